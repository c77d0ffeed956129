#pragma once

// A view of the pixels of a drawing context: premultiplied 8-bit components in
// 32-bit little-endian words (blue, green, red, alpha in memory), rows top to
// bottom.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphicsInternal/Lanes4.h>

#include "raster/Plane.h"

namespace lmf {

struct PixelView {
    std::uint8_t* data = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t bytesPerRow = 0;

    static constexpr int blue = 0, green = 1, red = 2, alpha = 3;

    explicit PixelView(GXContext& context)
        : data(context.data()), width(context.width()), height(context.height()), bytesPerRow(context.bytesPerRow()) {}

    PixelView(std::uint8_t* data_, std::size_t width_, std::size_t height_, std::size_t bytesPerRow_)
        : data(data_), width(width_), height(height_), bytesPerRow(bytesPerRow_) {}

    std::uint8_t* pixel(std::size_t x, std::size_t y) const { return data + y * bytesPerRow + x * 4; }

    // The pixels of a rectangle within these.
    PixelView area(std::size_t x, std::size_t y, std::size_t width_, std::size_t height_) const {
        return {pixel(x, y), width_, height_, bytesPerRow};
    }
};

// Rows of pixels to read: a view's, where they lie, or rows painted one at a time where
// they are read, so that pixels a picture would only hold to be read need not be held
// as a whole (the plate under a picture's first layer, before the picture has pixels of
// its own).
class PixelRows {
public:
    // Paints row y, all of its pixels, into `row`.
    using Painter = std::function<void(std::size_t y, std::uint32_t* row)>;

    PixelRows(const PixelView& pixels) // NOLINT(google-explicit-constructor): a view is rows as they lie
        : pixels_(pixels), width_(pixels.width), height_(pixels.height) {}
    PixelRows(std::size_t width, std::size_t height, Painter paint)
        : paint_(std::make_shared<const Painter>(std::move(paint))), width_(width), height_(height),
          paintedWidth_(width) {}

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    // The rows of a rectangle within these.
    PixelRows area(std::size_t x, std::size_t y, std::size_t width, std::size_t height) const {
        PixelRows part = *this;
        if (!paint_) part.pixels_ = pixels_.area(x, y, width, height);
        part.left_ += x, part.top_ += y, part.width_ = width, part.height_ = height;
        return part;
    }

    // How many pixels of scratch a painted row takes: none when the rows lie in memory.
    std::size_t scratchPixels() const { return paintedWidth_; }

    // Row y's pixels, where they lie, or painted into `scratch` (scratchPixels() of them).
    const std::uint32_t* row(std::size_t y, std::uint32_t* scratch) const {
        if (!paint_) return reinterpret_cast<const std::uint32_t*>(pixels_.pixel(0, y));
        (*paint_)(top_ + y, scratch);
        return scratch + left_;
    }

private:
    PixelView pixels_{nullptr, 0, 0, 0};
    std::shared_ptr<const Painter> paint_;
    std::size_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    // The width of the whole rows the painter paints.
    std::size_t paintedWidth_ = 0;
};

// Premultiplied colour of one pixel in 0...1, in the order red, green, blue, alpha.
struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;
};

inline Premultiplied readPixel(const std::uint8_t* p) {
    constexpr float k = 1.f / 255;
    return {p[PixelView::red] * k, p[PixelView::green] * k, p[PixelView::blue] * k, p[PixelView::alpha] * k};
}

// Without branches: written so the compiler clamps with min and max (not a number
// gives 0), since pixels that round this way alternate unpredictably.
inline std::uint8_t toByte(float value) {
    const float low = value > 0.f ? value : 0.f;
    const float clamped = low < 1.f ? low : 1.f;
    return std::uint8_t(clamped * 255.f + 0.5f);
}

// Writes a premultiplied colour, keeping every component within the alpha.
inline void writePixel(std::uint8_t* p, const Premultiplied& c) {
    const std::uint8_t a = toByte(c.a);
    auto component = [a](float v) {
        const std::uint8_t byte = toByte(v);
        return byte > a ? a : byte;
    };
    p[PixelView::red] = component(c.r);
    p[PixelView::green] = component(c.g);
    p[PixelView::blue] = component(c.b);
    p[PixelView::alpha] = a;
}

// The four components of a pixel word as floats in 0...255, in memory order (blue,
// green, red, alpha): a pass that does the same to every component does it to all
// four at once.
using gxpixel::Components;

inline Components components(std::uint32_t pixel) {
#if defined(__SSE2__)
    // The bytes widened in place: no component goes through a general register.
    return Components(gxpixel::lanes::Lanes4::bytesAsFloats(pixel));
#else
    using Integers = std::int32_t __attribute__((vector_size(16)));
    const Integers values = {std::int32_t(pixel & 0xff), std::int32_t((pixel >> 8) & 0xff),
                             std::int32_t((pixel >> 16) & 0xff), std::int32_t(pixel >> 24)};
    return __builtin_convertvector(values, Components);
#endif
}

// Components brought within what a pixel holds (alpha in 0...255, each colour
// component in 0...alpha), not rounded.
inline Components withinAlpha(Components c) {
    const float a = c[3] > 0.f ? (c[3] < 255.f ? c[3] : 255.f) : 0.f;
    const Components zero = {0, 0, 0, 0}, alpha = {a, a, a, a};
    c = c > zero ? c : zero;
    return c < alpha ? c : alpha;
}

// The pixel word of components, rounded as toByte rounds, each component within
// the alpha.
inline std::uint32_t pixelWord(Components c) {
    const Components half = {0.5f, 0.5f, 0.5f, 0.5f};
#if defined(__SSE2__)
    // Truncated to integers, then narrowed to bytes in place (every value is within
    // 0...255 by then, so the saturating packs change nothing).
    return gxpixel::lanes::Lanes4::truncatedBytes(gxpixel::lanes::Lanes4::Floats(withinAlpha(c) + half));
#else
    using Integers = std::int32_t __attribute__((vector_size(16)));
    const Integers bytes = __builtin_convertvector(withinAlpha(c) + half, Integers);
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
#endif
}

// The alpha of every pixel, as a plane.
Plane alphaPlane(const PixelView& pixels);

// The premultiplied channels of the pixels as four planes (red, green, blue, alpha).
struct ColorPlanes {
    Plane r, g, b, a;
};
// At 1/factor of the resolution, each sample the mean of a factor x factor block.
ColorPlanes colorPlanes(const PixelRows& pixels, std::size_t factor = 1);

} // namespace lmf
