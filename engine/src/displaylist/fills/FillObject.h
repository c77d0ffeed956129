#pragma once

// A fill as recorders set it up call by call: one fill and the arena of its side data
// (gradient stops, transforms, the image it keeps alive), set from public colours, colour
// spaces and images. The public fill object is one of these.

#include "base/Heap.h"
#include "displaylist/fills/FillData.h"

#include <Vantrel/QXFill.h>

namespace QX {

struct FillObject {
    alignas(16) char inline_block[64];
    Heap heap{inline_block, sizeof inline_block, 0};
    FillData data;
    float headroom = 0; // the last value given to the headroom setter

    FillObject() = default;
    FillObject(const FillObject&) = delete;
    FillObject& operator=(const FillObject&) = delete;
    ~FillObject() { data.data = std::monostate(); }

    // Drops the side data of the current fill and starts the arena again.
    void reset() {
        data.data = std::monostate();
        heap.reset(inline_block, sizeof inline_block);
    }

    void set_color(QXColor color, QXColorSpace space);
    // A platform colour in sRGB; clear when there is none.
    void set_gx_color(const GXColor* color);
    // Fewer than two stops are a plain colour.
    void set_gradient(Fill::Gradient::Type type, size_t count, const QXColor* colors, QXColorSpace space,
                      const double* locations, GXPoint start, GXPoint end, double first, double second, uint32_t flags);
    bool is_color() const { return std::holds_alternative<Fill::Color>(data.data); }
    // Two stops derived from the current colour by the style; nothing unless the fill is a colour.
    void set_axial_gradient_style(int32_t style, GXPoint start, GXPoint end);
    void set_image(QXImage image, GXAffineTransform transform, QXInterpolationMode interpolation, QXColor tint,
                   QXColorSpace space, uint32_t flags);
    void set_tiled_image(QXImage image, GXAffineTransform transform, GXRect source, QXInterpolationMode interpolation,
                         QXColor tint, QXColorSpace space, uint32_t flags);
    void concat(const GXAffineTransform& transform);

    // The image fill's data: its transform, tint, interpolation and flags.
    static Fill::ImageData image_data(GXAffineTransform m, QXInterpolationMode interpolation, QXColor tint,
                                      QXColorSpace space, uint32_t flags, uint8_t kind);
    // Keeps the image's texture when it shows the same image, with the new data.
    void set_image_data(QXImage image, const Fill::ImageData& data);
};

} // namespace QX
