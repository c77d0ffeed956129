/*
 * Inspects platform images, makes alpha masks and placeholder images, draws nine-slice images and
 * remaps mask bytes. The functions do not depend on one another and keep no state between calls;
 * the two that make images return none on failure. The nine-slice draw has the longest path:
 * bands() cuts each axis into three, and each crossing is cropped, then stretched or tiled inside
 * one transparency layer.
 */
#include "color/PlatformImages.h"

#include "color/SharedColorSpaces.h"

#include <GXGraphicsInternal/PixelMath.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace QX {

bool gx_image_has_alpha(const GXImage& image) {
    return image.hasAlpha() || image.alphaInfo() == GXImageAlphaInfo::alphaOnly;
}

// The order of the tests decides: a PQ or HLG name wins over extended range, and extended range
// over bit depth. Only the RGB model can count as wide, so a 16-bit grey image gets 1.
ColorDepth gx_image_required_depth(const GXImage& image) {
    const GXColorSpace& space = image.colorSpace();
    const auto name = space.name();
    if (name && (*name == SharedColorSpaceName::bt2100PQ || *name == SharedColorSpaceName::bt2100HLG)) return 4;
    if (space.supportsExtendedRange()) return 5;
    const bool wide = space.model() == GXColorSpaceModel::rgb && space.isWideGamut();
    if (image.bitsPerComponent() > 8) return wide ? 3 : 1;
    return wide ? 2 : 0;
}

std::optional<GXImage> gx_image_alpha_mask(const GXImage& image) {
    if (image.alphaInfo() == GXImageAlphaInfo::alphaOnly) return image;
    auto mask = GXContext::makeAlphaBitmap(image.width(), image.height());
    if (!mask) return std::nullopt;
    mask->setBlendMode(GXBlendMode::copy);
    mask->drawImage(GXRect(0, 0, double(image.width()), double(image.height())), image);
    return mask->makeImage();
}

std::optional<GXImage> gx_image_create_placeholder(uint64_t seed, uint32_t width, uint32_t height, bool translucent) {
    if (width == 0 || height == 0 || width > GXContext::maximumSide || height > GXContext::maximumSide) {
        return std::nullopt;
    }
    const auto s = static_cast<uint16_t>(seed);
    // Only the low 16 bits of the seed count, so 1 and 65537 give the same colours. erand48 keeps
    // its state in this array, which makes the six draws repeatable.
    unsigned short state[3] = {s, static_cast<unsigned short>(s * 33u), static_cast<unsigned short>(s * 1089u)};
    uint8_t drawn[6];
    for (uint8_t& byte : drawn) byte = static_cast<uint8_t>(std::lround(255 * erand48(state)));
    const uint8_t alpha = translucent ? 127 : 255;
    // Colour bytes in memory order (blue, green, red, alpha). The translucent colour is stored
    // premultiplied, as the layout says, so that no channel exceeds its alpha.
    auto premultiplied = [alpha](uint8_t value) { return static_cast<uint8_t>(gxpixel::multiplyBytes(value, alpha)); };
    const uint8_t colors[2][4] = {{drawn[0], drawn[1], drawn[2], 255},
                                  {premultiplied(drawn[4]), premultiplied(drawn[5]), premultiplied(drawn[3]), alpha}};

    const uint32_t larger_half = std::max(width, height) / 2;
    uint32_t tile = 4;
    // The largest edge strictly below half the longer side wins: 100 by 40 gives 50 and so 32,
    // while 16 by 16 gives 8 and stays at 4.
    for (uint32_t edge : {64u, 32u, 16u, 8u}) {
        if (edge < larger_half) {
            tile = edge;
            break;
        }
    }
    // Rows are padded to a multiple of 64 bytes: 10 pixels take 40 and get 64, 17 take 68 and get
    // 128.
    const size_t row_bytes = (size_t(width) * 4 + 63) / 64 * 64;
    std::vector<uint8_t> pixels(row_bytes * height);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + row_bytes * y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* color = colors[((y / tile) + (x / tile)) % 2];
            std::copy(color, color + 4, row + size_t(x) * 4);
        }
    }
    const GXBitmapInfo info{translucent ? GXImageAlphaInfo::premultipliedFirst : GXImageAlphaInfo::noneSkipFirst,
                            GXImageByteOrder::little32};
    return GXImage::makeWithBitmap(width, height, 8, row_bytes, srgb_colorspace(), info, std::move(pixels));
}

namespace {

// The three bands along one axis: stops in the source (pixels) and in the destination.
struct Bands {
    double source[4];
    double destination[4];
};

constexpr double max_tiles = 65536;

// The image is one unit wide and high in the destination, so the inset fractions serve there as
// lengths. With size 100, both insets 0.25 and extent 3 from 0, the source stops are 0, 25, 75,
// 100 and the destination stops 0, 0.25, 2.75, 3. The extent must not be negative, as std::clamp
// needs ordered bounds.
Bands bands(double size, double first, double last, double origin, double extent) {
    Bands b{};
    b.source[0] = 0;
    b.source[1] = first * size;
    b.source[2] = size - size * last;
    b.source[3] = size;
    const double d0 = origin, d3 = origin + extent;
    double d1 = std::clamp(d0 + first, d0, d3), d2 = std::clamp(d3 - last, d0, d3);
    // Overlapping insets meet halfway and leave the middle band empty: with extent 0.4 the stops
    // 0.25 and 0.15 both become 0.2, and the borders are squeezed to fit.
    if (d2 < d1) d1 = d2 = (d1 + d2) / 2;
    b.destination[0] = d0;
    b.destination[1] = d1;
    b.destination[2] = d2;
    b.destination[3] = d3;
    return b;
}

} // namespace

void gx_draw_9_slice_image(GXContext& context, const GXImage& image, NineSliceInsets insets, const GXRect& rect,
                           bool tile, bool flip) {
    const bool no_insets = insets.left == 0 && insets.right == 0 && insets.top == 0 && insets.bottom == 0;
    if (no_insets && rect.size.width == 1 && rect.size.height == 1) {
        context.drawImage(rect, image);
        return;
    }
    context.saveGState();
    context.beginTransparencyLayer();
    // Set inside the layer, so that pieces replace layer pixels instead of blending where they
    // meet.
    context.setBlendMode(GXBlendMode::copy);
    context.setInterpolationQuality(GXInterpolationQuality::none);

    const double W = double(image.width()), H = double(image.height());
    const Bands along_x = bands(W, insets.left, insets.right, rect.origin.x, rect.size.width);
    const Bands along_y = bands(H, insets.top, insets.bottom, rect.origin.y, rect.size.height);
    for (int row = 0; row < 3; ++row) {
        const double dy = along_y.destination[row], dh = along_y.destination[row + 1] - dy;
        if (dh <= 0) continue;
        for (int column = 0; column < 3; ++column) {
            const double dx = along_x.destination[column], dw = along_x.destination[column + 1] - dx;
            if (dw <= 0) continue;
            double sx = along_x.source[column], sw = along_x.source[column + 1] - sx;
            double sy = along_y.source[row], sh = along_y.source[row + 1] - sy;
            // A band without source pixels repeats the one-pixel strip at its stop.
            if (sw <= 0) {
                // With 10 pixels and both insets 0.5 the stops are 0, 5, 5, 10, so the middle band
                // reads from 4.5 to 5.5.
                sx -= 0.5;
                sw = 1;
            }
            if (sh <= 0) {
                sy -= 0.5;
                sh = 1;
            }
            // Uses sh as widened above, so it must come after that step. Of 100 rows, the band 0
            // to 25 then reads 75 to 100.
            if (flip) sy = H - (sy + sh);
            const auto piece = image.cropped(GXRect(sx, sy, sw, sh));
            if (!piece) continue;
            const GXRect destination(dx, dy, dw, dh);
            const bool corner = row % 2 == 0 && column % 2 == 0;
            // A one-pixel piece of a 100 by 100 image is 0.01 units square; over 3 by 3 units that
            // makes 90000 tiles, above max_tiles.
            const double tile_w = double(piece->width()) / W, tile_h = double(piece->height()) / H;
            // Tiles too small to draw one by one in bounded time are stretched instead.
            const bool too_many = (dw / tile_w) * (dh / tile_h) > max_tiles;
            if (corner || !tile || too_many) {
                context.drawImage(destination, *piece);
                continue;
            }
            // Repeat the piece at its natural size from the destination's origin.
            context.saveGState();
            // The clip cuts off the last tiles where they run past the band.
            context.clipToRect(destination);
            for (double y = dy; y < dy + dh; y += tile_h) {
                for (double x = dx; x < dx + dw; x += tile_w) context.drawImage(GXRect(x, y, tile_w, tile_h), *piece);
            }
            context.restoreGState();
        }
    }
    context.endTransparencyLayer();
    context.restoreGState();
}

void gx_mask_apply_transfer(GXContext& context, const std::function<double(double)>* function) {
    if (!function || !*function) return;
    // Only one-byte-per-pixel bitmaps hold mask values.
    if (!context.isAlphaOnly() && !context.isGray()) return;
    // The function runs once per byte value, however large the bitmap. Results are clamped and
    // rounded to nearest: 0.5 gives 127.5 + 0.5, so 128.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        const double value = (*function)(0.00392156862745098 * i);
        table[i] = value <= 0 ? 0 : (value >= 1 ? 255 : static_cast<uint8_t>(value * 255 + 0.5));
    }
    uint8_t* data = context.data();
    const size_t row_bytes = context.bytesPerRow();
    for (size_t y = 0; y < context.height(); ++y) {
        uint8_t* row = data + row_bytes * y;
        for (size_t x = 0; x < context.width(); ++x) row[x] = table[row[x]];
    }
}

} // namespace QX
