#pragma once

// The coverage of an arbitrary path filled by the non-zero or even-odd rule, optionally
// under its own transform, antialiased, aliased or drawn as a distance field; and the
// reductions that find a simpler coverage (a primitive, or a stroke over a strokeable path)
// for a path that is one shape or a plain stroke of one. The reductions report to a
// visitor; callers keep the path coverage when their visitor hears nothing.

#include "base/Switches.h"
#include "coverage/Coverage.h"
#include "path/Consumer.h"

#include <GXGraphics/GXImage.h>

#include <Vantrel/QXPath.h>

#include <optional>

namespace QX {
class Heap;
class GXContext;
class ProtobufEncoder;
class Decoder;
namespace Fill {
struct Color;
}
namespace XML {
class Element;
}
} // namespace QX

namespace QX::Coverage {

struct Primitive;
class Stroke;

class Visitor {
public:
    virtual void visit(const Primitive& primitive) = 0;
    virtual void visit(const Stroke& stroke) = 0;

protected:
    ~Visitor() = default;
};

class Path {
public:
    Path() = default;
    Path(QXPath path, const AffineTransform* transform, float amount, bool eo_fill, uint8_t rendering_mode);
    Path(const Path& other);
    Path& operator=(const Path& other);
    ~Path();

    QXPath path() const { return path_; }
    const AffineTransform* transform() const { return transform_; }
    float amount() const { return amount_; }
    bool eo_fill() const { return eo_fill_; }
    uint8_t rendering_mode() const { return rendering_mode_; }
    bool is_empty() const;

    // Replays the path under its transform followed by m.
    void map(::QX::Path::Consumer& consumer, const AffineTransform& m, const Rect& rect) const;
    Rect bounds(const AffineTransform& m, uint32_t flags = 0) const;
    float min_scale(const AffineTransform&) const { return rendering_mode_ == RenderingMode::aliased ? 1 : 0; }
    Mixable can_mix(const Path& other) const;
    void mix(float t, const Path& other, const AffineTransform& a, const AffineTransform& b, const AffineTransform& c,
             Heap& heap);

    void clip(GXContext& context) const;
    void fill(GXContext& context, const Fill::Color& color) const;
    std::optional<std::pair<GXImage, Rect>> make_image_mask(GXContext& context) const;

    void encode(ProtobufEncoder& encoder) const;
    void decode(Decoder& decoder);
    void attributes(XML::Element& element) const;

    // Whether the path was one shape; the visitor hears of the simpler coverage, if any.
    bool simplify(Visitor& visitor) const;

private:
    QXPath path_ = QXPathEmpty;
    const AffineTransform* transform_ = nullptr;
    float amount_ = 0;
    uint8_t eo_fill_ = 0;
    uint8_t rendering_mode_ = 0;
};

// Whether path simplification is on (the switch QX_PATH_PRIMITIVES, on when absent): read
// once per process, or afresh.
bool path_primitives_enabled();
bool read_path_primitives_switch();

} // namespace QX::Coverage
