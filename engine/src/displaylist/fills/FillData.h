#pragma once

// One fill of any kind, as the fill object holds it and as an item's archived fill is
// read back. The alternatives are numbered by the variant's own order: 1 colour,
// 2 gradient, 3 mesh gradient, 4 image, 5 custom; archives and item type ids number them
// differently (FillKind numbers).

#include "color/FillColor.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/MeshGradient.h"

#include <cstdint>
#include <variant>

namespace QX {

class Decoder;
class Heap;
namespace XML {
class Element;
}

struct FillData {
    enum Type : int32_t { none = 0, color = 1, gradient = 2, mesh_gradient = 3, image = 4, custom = 5 };
    // Archive field numbers of the typed fill message.
    enum Field : uint32_t {
        color_field = 1,
        gradient_field = 2,
        image_field = 3,
        custom_field = 4,
        mesh_gradient_field = 5
    };

    std::variant<std::monostate, Fill::Color, Fill::Gradient, Fill::MeshGradient, Fill::Image, Fill::Custom> data;

    Type type() const { return static_cast<Type>(data.index()); }
    // No fill paints nothing; a colour fill is clear when its alpha is 0; the other kinds never are.
    bool is_clear() const;
    bool has_geometry() const;
    void concat(const AffineTransform& m, Heap& heap);
    void set_headroom(float headroom);
    // Reads a typed fill message; side data goes into the decoder's heap.
    void decode(Decoder& decoder);
    // The typed fill message of the current fill (nothing for none).
    void encode(Encoder& encoder) const;
    void prepare_encode(Encoder& encoder) const;
    void attributes(XML::Element& element) const;
};

} // namespace QX
