#include "coverage/GlyphMasks.h"

#include "base/Fonts.h"
#include "gpu/Frame.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXPath.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

namespace QX {

namespace {

// Age limits tried in turn, in ticks, while the cache holds at least budget_bytes.
constexpr uint32_t age_limits[] = {384, 192, 96, 48, 24, 12, 6, 3, 1};
constexpr uint64_t budget_bytes = uint64_t(4) << 20;
// Glyph origins further out than this are not placed (no pass is that large).
constexpr double farthest_origin = 1e9;

// The coverage of an outline in pass pixels, its first pixel at (left, top).
std::shared_ptr<GlyphMaskCache::Mask> rasterise(const GXPath& outline) {
    auto mask = std::make_shared<GlyphMaskCache::Mask>();
    if (outline.isEmpty()) return mask;
    const GXRect box = outline.boundingBox();
    if (box.isNull() || !std::isfinite(box.minX()) || !std::isfinite(box.maxX()) || !std::isfinite(box.minY()) ||
        !std::isfinite(box.maxY()))
        return nullptr;
    const double left = std::floor(box.minX()), top = std::floor(box.minY());
    const double width = std::ceil(box.maxX()) - left, height = std::ceil(box.maxY()) - top;
    if (width < 1 || height < 1) return mask;
    if (width * height > double(GlyphMaskCache::max_mask_pixels) || width > 0x7fff || height > 0x7fff ||
        std::fabs(left) > farthest_origin || std::fabs(top) > farthest_origin)
        return nullptr;
    std::unique_ptr<::GXContext> bitmap = ::GXContext::makeAlphaBitmap(size_t(width), size_t(height));
    if (!bitmap) return nullptr;
    // The bitmap's own space has y up; the outline's rows run down from its top.
    bitmap->scaleCTM(1, -1);
    bitmap->translateCTM(-left, -(top + height));
    bitmap->addPath(outline);
    bitmap->fillPath(GXPathFillRule::winding);
    const uint8_t* rows = bitmap->data();
    mask->left = int32_t(left);
    mask->top = int32_t(top);
    mask->width = uint16_t(width);
    mask->height = uint16_t(height);
    mask->bytes.resize(size_t(width) * size_t(height));
    for (size_t y = 0; y < mask->height; ++y)
        std::memcpy(mask->bytes.data() + y * mask->width, rows + y * bitmap->bytesPerRow(), mask->width);
    return mask;
}

} // namespace

size_t GlyphMaskCache::KeyHash::operator()(const Key& key) const {
    size_t h = std::hash<uint32_t>()(key.font);
    auto mix = [&](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    // Keys compare by value, so -0 and 0 (common in turned transforms) must hash alike:
    // adding zero turns -0 into 0.
    mix(std::bit_cast<uint32_t>(key.size + 0.0f));
    mix(uint64_t(key.glyph) | uint64_t(uint8_t(key.step_x)) << 16 | uint64_t(uint8_t(key.step_y)) << 24);
    for (double v : {key.a, key.b, key.c, key.d}) mix(std::bit_cast<uint64_t>(v + 0.0));
    return h;
}

GlyphMaskCache::GlyphMaskCache(uint64_t byte_limit) : byte_limit_(byte_limit) {}
GlyphMaskCache::~GlyphMaskCache() = default;

std::optional<GlyphMaskCache::Placed> GlyphMaskCache::find(const Font& font, uint16_t glyph, const AffineTransform& T,
                                                           uint32_t tick, bool* full) {
    if (full) *full = false;
    if (!std::isfinite(T.tx) || !std::isfinite(T.ty) || std::fabs(T.tx) > farthest_origin ||
        std::fabs(T.ty) > farthest_origin)
        return std::nullopt;
    // The whole pixels move the mask; the rest, in steps, is part of its key.
    double whole_x = std::floor(T.tx), whole_y = std::floor(T.ty);
    int step_x = int(std::lround((T.tx - whole_x) * subpixel_steps));
    int step_y = int(std::lround((T.ty - whole_y) * subpixel_steps));
    if (step_x == subpixel_steps) whole_x += 1, step_x = 0;
    if (step_y == subpixel_steps) whole_y += 1, step_y = 0;
    const GXFont& face = font.font();
    const Key key{font.identifier(), float(face.size()), glyph, int8_t(step_x), int8_t(step_y), T.a, T.b, T.c, T.d};
    std::shared_ptr<const Mask> mask;
    {
        std::lock_guard guard(lock_);
        if (auto found = masks_.find(key); found != masks_.end()) {
            use(found->second, tick);
            mask = found->second->mask;
        }
    }
    if (!mask) {
        // Rasterised outside the lock; a frame on another thread that made the same mask
        // meanwhile keeps its own.
        const GXPath outline =
            face.glyphPath(glyph, GXAffineTransform(T.a, T.b, T.c, T.d, double(step_x) / subpixel_steps,
                                                    double(step_y) / subpixel_steps));
        std::shared_ptr<Mask> made = rasterise(outline);
        if (!made) return std::nullopt;
        std::lock_guard guard(lock_);
        ++rasterised_;
        auto found = masks_.find(key);
        if (found == masks_.end()) {
            // Room is made from the least recently used end, up to the first mask this tick
            // uses: from there on every mask is in use.
            const uint64_t size = made->bytes.size() + sizeof(Mask);
            while (bytes_ + size > byte_limit_ && !order_.empty() && order_.back().last_used != tick)
                erase(std::prev(order_.end()));
            if (bytes_ + size > byte_limit_) {
                if (full) *full = true;
                return std::nullopt;
            }
            order_.push_front({key, std::move(made), tick});
            found = masks_.emplace(key, order_.begin()).first;
            bytes_ += size;
        }
        use(found->second, tick);
        mask = found->second->mask;
    }
    const int64_t x = int64_t(whole_x) + mask->left, y = int64_t(whole_y) + mask->top;
    return Placed{std::move(mask), x, y};
}

void GlyphMaskCache::use(Entries::iterator entry, uint32_t tick) {
    entry->last_used = tick;
    order_.splice(order_.begin(), order_, entry);
}

void GlyphMaskCache::erase(Entries::iterator entry) {
    bytes_ -= entry->mask->bytes.size() + sizeof(Mask);
    masks_.erase(entry->key);
    order_.erase(entry);
}

bool GlyphMaskCache::prune(uint32_t now) {
    std::lock_guard guard(lock_);
    for (uint32_t limit : age_limits) {
        if (limit != age_limits[0] && bytes_ < budget_bytes) break;
        // From the least recently used end, so that a frame's prune costs what it evicts:
        // frames stamp their ticks in turn, so the masks last used by the cutoff lie there.
        const uint32_t cutoff = now - limit;
        while (!order_.empty() && order_.back().last_used <= cutoff) erase(std::prev(order_.end()));
    }
    return !masks_.empty();
}

void GlyphMaskCache::set_byte_limit(uint64_t limit) {
    std::lock_guard guard(lock_);
    byte_limit_ = limit;
}

uint64_t GlyphMaskCache::bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

uint64_t GlyphMaskCache::count() const {
    std::lock_guard guard(lock_);
    return masks_.size();
}

uint64_t GlyphMaskCache::rasterised() const {
    std::lock_guard guard(lock_);
    return rasterised_;
}

// The device keeps the glyph mask cache in a slot; it is made and aged here, where its type
// is known.
std::shared_ptr<GlyphMaskCache> glyph_mask_cache(Device& device) {
    return std::static_pointer_cast<GlyphMaskCache>(device.cache(Device::CacheSlot::glyph_masks, [] {
        return Device::Cache{std::make_shared<GlyphMaskCache>(),
                             [](void* cache, uint32_t now) { return static_cast<GlyphMaskCache*>(cache)->prune(now); }};
    }));
}

bool has_glyph_mask_cache(const Device& device) { return device.has_cache(Device::CacheSlot::glyph_masks); }

} // namespace QX
