/*
 * Turns glyph outlines into byte-per-pixel coverage through Cairo and caches the results with the
 * font. A lookup goes through the hashed key under the lock; on a miss the outline callback runs
 * and is rendered with the lock released, and the lock is taken again to store the mask. Masks are
 * shared pointers, so one already handed out outlives its removal from the cache.
 */
#include "context/GlyphMasks.h"

#include "context/ContextImpl.h"

#include <cmath>
#include <functional>

namespace gxglyphs {

size_t GlyphMaskKeyHash::operator()(const GlyphMaskKey& key) const {
    size_t h = std::hash<GXGlyph>()(key.glyph);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<GXFloat>()(key.size));
    mix(std::hash<GXFloat>()(key.a));
    mix(std::hash<GXFloat>()(key.b));
    mix(std::hash<GXFloat>()(key.c));
    mix(std::hash<GXFloat>()(key.d));
    // Packs both offsets and the fill rule into one number: offsets 3 and 5 with even-odd give (3
    // * 16 + 5) * 2 + 1 = 107.
    mix(static_cast<size_t>(key.subpixelX * kSubpixelSteps + key.subpixelY) * 2 + (key.evenOdd ? 1 : 0));
    return h;
}

std::shared_ptr<GlyphMaskCache> GlyphMaskCache::of(const GXFont& font) {
    return std::static_pointer_cast<GlyphMaskCache>(
        font.attachment("GXContext.glyphMasks", [] { return std::make_shared<GlyphMaskCache>(); }));
}

std::shared_ptr<const GlyphMask> GlyphMaskCache::find(const GlyphMaskKey& key, const std::function<GXPath()>& outline) {
    {
        std::lock_guard guard(lock_);
        if (auto it = masks_.find(key); it != masks_.end()) return it->second;
    }
    // Rendered outside the lock: other threads keep finding their masks meanwhile.
    std::shared_ptr<const GlyphMask> mask = renderGlyphMask(outline(), key.evenOdd);
    // A refusal is not cached, so the outline is built again each time such a key is asked for.
    if (!mask) return nullptr;
    std::lock_guard guard(lock_);
    const size_t size = mask->coverage.size() + sizeof(GlyphMask);
    if (bytes_ + size > kMaximumCacheBytes) {
        masks_.clear();
        bytes_ = 0;
    }
    // Another thread may have stored the same key meanwhile; its mask then stays and the bytes are
    // not counted twice.
    if (masks_.emplace(key, mask).second) bytes_ += size;
    return mask;
}

std::shared_ptr<const GlyphMask> renderGlyphMask(const GXPath& outline, bool evenOdd) {
    auto mask = std::make_shared<GlyphMask>();
    if (outline.isEmpty()) return mask;
    const GXRect box = outline.boundingBox();
    if (!std::isfinite(box.minX()) || !std::isfinite(box.maxX()) || !std::isfinite(box.minY()) ||
        !std::isfinite(box.maxY()))
        return nullptr;
    const double left = std::floor(box.minX()), top = std::floor(box.minY());
    const double width = std::ceil(box.maxX()) - left, height = std::ceil(box.maxY()) - top;
    // Tested in double before the casts below, so neither the product nor an edge can overflow an
    // int.
    if (width * height > double(kMaximumMaskPixels) || std::fabs(left) > 1e9 || std::fabs(top) > 1e9) return nullptr;
    if (width < 1 || height < 1) return mask;
    mask->left = static_cast<int>(left);
    mask->top = static_cast<int>(top);
    mask->width = static_cast<int>(width);
    mask->height = static_cast<int>(height);

    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, mask->width, mask->height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    CairoContextPtr cr(cairo_create(surface.get()));
    cairo_translate(cr.get(), -left, -top);
    appendToCairo(cr.get(), outline);
    cairo_set_fill_rule(cr.get(), evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr.get());
    // The context goes and the surface is flushed before its bytes are read, so that all drawing
    // has reached them.
    cr.reset();
    cairo_surface_flush(surface.get());

    mask->stride = cairo_image_surface_get_stride(surface.get());
    const uint8_t* rows = cairo_image_surface_get_data(surface.get());
    mask->coverage.assign(rows, rows + size_t(mask->stride) * size_t(mask->height));
    return mask;
}

} // namespace gxglyphs
