// The 2-D drawing of axial and radial gradients against Cairo's own gradients on the same
// stops and geometry, padded past both ends, pixel by pixel within a small tolerance.

#include "base/Heap.h"
#include "cpu/Context.h"
#include "displaylist/fills/Gradient.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using QX::Fill::Gradient;

namespace {

// Draws the same gradient twice on a 64 by 64 bitmap, once through Cairo and once through the
// engine, and compares the results byte by byte. Both helpers take the same type, geometry and
// stops and return straight RGBA rows from the top, 64 x 64 x 4 = 16384 bytes, so equal indexes
// mean the same pixel and channel. The Cairo side has to flip y and undo premultiplied alpha to
// reach that layout. The test then looks for the largest difference in each case.
constexpr int size = 64;

struct Stop {
    QXColor color;
    double location;
};

// Straight RGBA rows from the top, as the engine's bitmap gives them.
std::vector<uint8_t> cairo_pixels(Gradient::Type type, QX::float2 start, QX::float2 end, float r0, float r1,
                                  const std::vector<Stop>& stops) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // The engine's context has y pointing up from the bottom edge.
    const auto y = [](float v) { return double(size) - v; };
    // Only the centres are flipped, since radii do not depend on the direction of y: a start at y
    // = 10 becomes 64 - 10 = 54.
    cairo_pattern_t* pattern = type == Gradient::Type::axial
                                   ? cairo_pattern_create_linear(start.x, y(start.y), end.x, y(end.y))
                                   : cairo_pattern_create_radial(start.x, y(start.y), r0, end.x, y(end.y), r1);
    for (const Stop& s : stops)
        cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.red, s.color.green, s.color.blue, s.color.alpha);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    // Pending drawing must be finished before the pixel memory is read directly.
    cairo_surface_flush(surface);
    std::vector<uint8_t> out(size_t(size) * size * 4);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // Cairo chooses the row length, which may include padding, so rows are stepped by stride and
    // not by size * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < size; ++row) {
        for (int x = 0; x < size; ++x) {
            uint32_t argb;
            // ARGB32 pixels are native-endian 32-bit words. Copying into an integer keeps the
            // shifts below right on either byte order and avoids an unaligned or aliased read.
            std::memcpy(&argb, data + row * stride + x * 4, 4);
            const uint32_t a = argb >> 24;
            uint8_t* px = &out[(size_t(row) * size + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const uint32_t premultiplied = (argb >> (16 - 8 * c)) & 0xFF;
                // Rounded division back to straight colour: alpha 128 with premultiplied 64 gives
                // (64 x 255 + 64) / 128 = 128. Alpha 0 has no colour to recover and must not reach
                // the division.
                px[c] = uint8_t(a ? (premultiplied * 255 + a / 2) / a : 0);
            }
            px[3] = uint8_t(a);
        }
    }
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

std::vector<uint8_t> engine_pixels(Gradient::Type type, QX::float2 start, QX::float2 end, float r0, float r1,
                                   const std::vector<Stop>& stops) {
    alignas(16) char block[1024];
    // The heap starts in the stack block and is declared before the gradient, so both outlive the
    // gradient built with it.
    QX::Heap heap{block, sizeof block, 0};
    std::vector<QXColor> colors;
    std::vector<double> locations;
    for (const Stop& s : stops) {
        colors.push_back(s.color);
        locations.push_back(s.location);
    }
    const Gradient gradient(heap, type, colors.size(), colors.data(), QX::srgb_space, 0, locations.data(), start, end,
                            r0, r1, 0);
    auto bitmap = ::GXContext::makeBitmap(size, size, GXColorSpace::sRGB());
    // An empty result fails the size check in the test, before any pixel is indexed.
    if (!bitmap) return {};
    QX::GXContext context(*bitmap, QX::srgb_space, 1);
    gradient.fill(context);
    return bitmap->makeImage().straightRGBA8();
}

} // namespace

TEST(GradientCairo, AxialAndRadialMatchCairoWithinTolerance) {
    // Opaque stops: both sides then interpolate the same straight values.
    const std::vector<Stop> three = {{{1, 0, 0, 1}, 0}, {{0.2f, 0.9f, 0.1f, 1}, 0.3}, {{0, 0.1f, 1, 1}, 1}};
    // These stops begin at 0.2 and end at 0.8, so padding also shows between the start and end
    // points, not just beyond them.
    const std::vector<Stop> two = {{{1, 1, 0, 1}, 0.2}, {{0.1f, 0.1f, 0.4f, 1}, 0.8}};
    struct Case {
        const char* name;
        Gradient::Type type;
        QX::float2 start, end;
        float r0, r1;
        const std::vector<Stop>* stops;
    };
    // In the first case columns left of x = 12 and right of x = 52 are padding, and the 0.3 stop
    // falls at 12 + 0.3 x 40 = 24. The offset circles are nested: their centres are about 10.8
    // apart, less than the radius difference of 26, so the whole bitmap is covered.
    const Case cases[] = {
        {"axial, horizontal, padded past both ends", Gradient::Type::axial, {12, 0}, {52, 0}, 0, 0, &three},
        {"axial, diagonal", Gradient::Type::axial, {8, 10}, {50, 56}, 0, 0, &two},
        {"radial, concentric", Gradient::Type::radial, {32, 32}, {32, 32}, 4, 26, &three},
        {"radial, offset circles", Gradient::Type::radial, {24, 28}, {34, 32}, 2, 28, &two},
    };
    // Both draw 8-bit results from float stops through different conversions: one level of
    // rounding apart at most.
    constexpr int tolerance = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> ours = engine_pixels(c.type, c.start, c.end, c.r0, c.r1, *c.stops);
        const std::vector<uint8_t> theirs = cairo_pixels(c.type, c.start, c.end, c.r0, c.r1, *c.stops);
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        size_t worst_at = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int d = std::abs(int(ours[i]) - int(theirs[i]));
            if (d > worst) {
                worst = d;
                worst_at = i;
            }
        }
        // The byte index is unpacked for the message: 1030 is pixel 257, which is column 1, row 4,
        // with channel 2, blue.
        EXPECT_LE(worst, tolerance) << "pixel " << (worst_at / 4) % size << "," << (worst_at / 4) / size << " channel "
                                    << worst_at % 4 << ": " << int(ours[worst_at]) << " vs " << int(theirs[worst_at]);
    }
}
