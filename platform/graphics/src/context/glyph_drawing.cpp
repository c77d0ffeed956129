// Filling a shaped line from cached glyph coverage: the fill colour is drawn
// through each glyph's mask, or, when it is not opaque, through one mask of
// the whole line, so the line is covered once as a filled path would be.
// Patterns, blend modes other than normal, mask clips and a path already begun
// keep the path route, whose rules they need.

#include "context/ContextImpl.h"
#include "context/GlyphMasks.h"

#include <GXGraphics/GXFont.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct PlacedMask {
    std::shared_ptr<const gxglyphs::GlyphMask> mask;
    int64_t left = 0, top = 0; // device pixel of the mask's first byte
};

// out[i] = min(255, out[i] + in[i]), eight bytes at a time: the low seven bits
// of each byte are added without carrying into the next, the top bit is added
// apart, and bytes whose sum passed 255 are filled.
void addSaturating(uint8_t* out, const uint8_t* in, size_t count) {
    constexpr uint64_t low = 0x7f7f7f7f7f7f7f7full, high = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, out + i, 8);
        std::memcpy(&b, in + i, 8);
        const uint64_t sum = ((a & low) + (b & low)) ^ ((a ^ b) & high);
        const uint64_t overflow = ((a & b) | ((a | b) & ~sum)) & high;
        const uint64_t result = sum | ((overflow >> 7) * 0xff);
        std::memcpy(out + i, &result, 8);
    }
    for (; i < count; ++i) out[i] = static_cast<uint8_t>(std::min(255, out[i] + in[i]));
}

// Adds each mask into a line mask, clipped to the line mask's area.
void addMasks(const std::vector<PlacedMask>& placed, int64_t left, int64_t top, int width, int height, uint8_t* rows,
              size_t stride) {
    for (const PlacedMask& p : placed) {
        const gxglyphs::GlyphMask& m = *p.mask;
        const int64_t x0 = std::max(p.left, left), x1 = std::min(p.left + m.width, left + width);
        const int64_t y0 = std::max(p.top, top), y1 = std::min(p.top + m.height, top + height);
        if (x0 >= x1) continue;
        for (int64_t y = y0; y < y1; ++y) {
            const uint8_t* in = m.coverage.data() + size_t(y - p.top) * size_t(m.stride) + size_t(x0 - p.left);
            addSaturating(rows + size_t(y - top) * stride + size_t(x0 - left), in, size_t(x1 - x0));
        }
    }
}

// Draws the current source through coverage bytes laid out as an A8 surface,
// its first byte at device pixel (left, top).
void drawThroughCoverage(cairo_t* cr, uint8_t* bytes, int width, int height, int stride, int64_t left, int64_t top) {
    CairoSurfacePtr mask(cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_A8, width, height, stride));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_mask_surface(cr, mask.get(), double(left), double(top));
    // The bytes are not Cairo's: it lets go of them before they may be freed.
    cairo_surface_finish(mask.get());
}

void drawThroughMask(cairo_t* cr, const gxglyphs::GlyphMask& mask, int64_t left, int64_t top) {
    // Cairo only reads a source mask's pixels.
    drawThroughCoverage(cr, const_cast<uint8_t*>(mask.coverage.data()), mask.width, mask.height, mask.stride, left,
                        top);
}

// Adds the glyphs' coverage into one mask for the line, limited to the bitmap,
// and draws through it once: the alpha then applies to the line as a whole and
// glyphs that overlap do not darken where they meet.
void composeThroughLineMask(cairo_t* cr, const std::vector<PlacedMask>& placed, int64_t minX, int64_t minY,
                            int64_t maxX, int64_t maxY, size_t bitmapWidth, size_t bitmapHeight) {
    minX = std::max<int64_t>(minX, 0);
    minY = std::max<int64_t>(minY, 0);
    maxX = std::min<int64_t>(maxX, static_cast<int64_t>(bitmapWidth));
    maxY = std::min<int64_t>(maxY, static_cast<int64_t>(bitmapHeight));
    if (minX >= maxX || minY >= maxY) return;
    const int width = static_cast<int>(maxX - minX), height = static_cast<int>(maxY - minY);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    std::vector<uint8_t> coverage(size_t(stride) * size_t(height), 0);
    addMasks(placed, minX, minY, width, height, coverage.data(), size_t(stride));
    drawThroughCoverage(cr, coverage.data(), width, height, stride, minX, minY);
}

} // namespace

void GXContext::fillGlyphs(const GXFont& font, const GXGlyphLine& line, const GXAffineTransform& t,
                           GXPathFillRule rule) {
    auto& impl = *impl_;
    const Impl::State& s = impl.state();
    cairo_t* cr = impl.cr.get();
    auto byPath = [&] {
        addPath(font.linePath(line, t));
        fillPath(rule);
    };
    if (!s.ctmUsable) {
        beginPath();
        return;
    }
    if (s.fillPattern || s.mask || s.blendMode != GXBlendMode::normal || !isPathEmpty()) return byPath();

    cairo_matrix_t userToDevice;
    cairo_get_matrix(cr, &userToDevice);
    const GXAffineTransform lineToDevice = t.concat(fromCairoMatrix(userToDevice));
    const std::shared_ptr<gxglyphs::GlyphMaskCache> cache = gxglyphs::GlyphMaskCache::of(font);
    const bool evenOdd = rule == GXPathFillRule::evenOdd;
    constexpr int steps = gxglyphs::kSubpixelSteps;

    std::vector<PlacedMask> placed;
    placed.reserve(line.glyphs.size());
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const GXShapedGlyph& g : line.glyphs) {
        const GXAffineTransform toDevice =
            GXAffineTransform::makeTranslation(g.position.x, g.position.y).concat(lineToDevice);
        if (!std::isfinite(toDevice.tx) || !std::isfinite(toDevice.ty) || std::fabs(toDevice.tx) > 1e9 ||
            std::fabs(toDevice.ty) > 1e9)
            return byPath();
        // Glyphs that land wholly off the bitmap cost no mask.
        const GXRect onDevice = toDevice.apply(font.glyphBoundingBox(g.glyph));
        if (onDevice.isNull() || onDevice.maxX() < 0 || onDevice.maxY() < 0 ||
            onDevice.minX() > static_cast<double>(impl.width) || onDevice.minY() > static_cast<double>(impl.height))
            continue;
        // The whole pixels move the mask; the rest, in steps, is part of its key.
        double wholeX = std::floor(toDevice.tx), wholeY = std::floor(toDevice.ty);
        int stepX = static_cast<int>(std::lround((toDevice.tx - wholeX) * steps));
        int stepY = static_cast<int>(std::lround((toDevice.ty - wholeY) * steps));
        if (stepX == steps) wholeX += 1, stepX = 0;
        if (stepY == steps) wholeY += 1, stepY = 0;
        const gxglyphs::GlyphMaskKey key{g.glyph,    evenOdd,    font.size(), toDevice.a, toDevice.b,
                                         toDevice.c, toDevice.d, stepX,       stepY};
        std::shared_ptr<const gxglyphs::GlyphMask> mask = cache->find(key, [&] {
            return font.glyphPath(g.glyph, GXAffineTransform(key.a, key.b, key.c, key.d, double(stepX) / steps,
                                                             double(stepY) / steps));
        });
        if (!mask) return byPath();
        if (mask->width == 0) continue;
        const PlacedMask p{mask, static_cast<int64_t>(wholeX) + mask->left, static_cast<int64_t>(wholeY) + mask->top};
        minX = std::min(minX, p.left);
        minY = std::min(minY, p.top);
        maxX = std::max(maxX, p.left + mask->width);
        maxY = std::max(maxY, p.top + mask->height);
        placed.push_back(p);
    }
    beginPath();
    const double alpha = s.alpha * s.fill[3];
    if (placed.empty() || !(alpha > 0)) return;
    const GXDeviceColor& k = s.fill;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    setSolidSource(cr, {k[0], k[1], k[2], 1}, alpha);
    if (alpha >= 1) {
        // Opaque: a pixel two glyphs cover takes the colour either way, so each
        // glyph is drawn through its own mask, where it lies.
        for (const PlacedMask& p : placed) {
            const bool onBitmap = p.left < static_cast<int64_t>(impl.width) && p.left + p.mask->width > 0 &&
                                  p.top < static_cast<int64_t>(impl.height) && p.top + p.mask->height > 0;
            if (onBitmap) drawThroughMask(cr, *p.mask, p.left, p.top);
        }
    } else {
        composeThroughLineMask(cr, placed, minX, minY, maxX, maxY, impl.width, impl.height);
    }
    cairo_restore(cr);
}
