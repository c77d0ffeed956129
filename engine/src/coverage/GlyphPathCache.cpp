/*
 * Turns glyph outlines into records of curve pieces and keeps them under a key of font, glyph,
 * scale bucket, dilation and option bits. A lookup buckets the transform's scale and searches
 * under the lock; on a miss the outline runs through a flattener, behind a dilator when dilated,
 * into GlyphSegments, which writes the records. The lookup then stamps the entry with the frame's
 * tick and rescales the caller's transform to the entry's units. Pruning evicts by those stamps,
 * with shorter age limits while the records weigh too much. The map, the byte count and the stamps
 * change only under the one lock.
 */
#include "coverage/GlyphPathCache.h"

#include "base/Fonts.h"
#include "base/Switches.h"
#include "coverage/GlyphMasks.h"
#include "coverage/GlyphRun.h"
#include "path/Flattener.h"
#include "path/Iteration.h"
#include "path/Mapper.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace QX {

using GlyphPathCacheDetails::GlyphKey;

std::atomic<uint32_t> GlyphPathCache::last_id{0};

namespace {

// log2(1.25): scales are bucketed in powers of 1.25 when dilated.
constexpr float log2_of_1_25 = 0.32192808f;
// Age limits tried in turn, in ticks, while the cache holds at least budget_bytes.
constexpr uint32_t age_limits[] = {384, 192, 96, 48, 24, 12, 6, 3, 1};
// 131072 bytes, which is 4096 records of 32 bytes.
constexpr uint64_t budget_bytes = 0x20000;

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// Thomas Wang's 32-bit integer hash.
uint32_t wang_hash(uint32_t h) {
    // Modulo 2^32 this equals h + ~(h << 15); the -2047 step below is the same form with a shift
    // of 11. The arithmetic must stay unsigned so that it wraps.
    h = static_cast<uint32_t>(-32767) * h - 1;
    h ^= h >> 10;
    h *= 9;
    h ^= h >> 6;
    h = static_cast<uint32_t>(-2047) * h - 1;
    h ^= h >> 16;
    return h;
}

// Writes flattened pieces into one entry's records.
class GlyphSegments final : public Path::FlattenedConsumer {
public:
    explicit GlyphSegments(GlyphPathCache::Path& path) : path_(path) {}
    void begin_subpath() override {
        // Marks where the subpath's records and steps begin, so that cull_subpath can drop both
        // together.
        subpath_records_ = path_.records.size();
        subpath_steps_ = steps_;
    }
    bool cull_subpath() override {
        while (path_.records.size() > subpath_records_) path_.records.pop_back();
        steps_ = subpath_steps_;
        return true;
    }
    bool pop_back() override {
        if (path_.records.empty()) return false;
        path_.records.pop_back();
        return true;
    }
    void push_back(Point2f p0, Point2f p1, Point2f p2, Point2f p3, uint32_t n) override {
        // A piece that does not continue from the last record's end first gets a contour start.
        // The very first piece always does, so records[0] is a contour start whenever there are
        // records. Pieces of 4, 2 and 1 steps in one contour give four records with first steps 0,
        // 0, 4 and 6, and 7 steps in total.
        if (path_.records.empty() || !(path_.records.back().end == p0))
            path_.records.push_back({steps_, 0, {INFINITY, INFINITY}, {INFINITY, INFINITY}, p0});
        path_.records.push_back({steps_, 1.0f / static_cast<float>(n), p1, p2, p3});
        steps_ += n;
    }
    uint32_t steps() const { return steps_; }

private:
    GlyphPathCache::Path& path_;
    uint32_t subpath_records_ = 0;
    uint32_t subpath_steps_ = 0;
    uint32_t steps_ = 0;
};

} // namespace

GlyphKey GlyphKey::make(uint32_t font, float scale_bucket, Point2f dilation, uint8_t options, uint16_t glyph) {
    GlyphKey key{font, scale_bucket, {dilation.x, dilation.y}, options, glyph, 0};
    // The hash is computed once and stored for GlyphKeyHash. Equality leaves it out, as it follows
    // from the other fields.
    uint32_t h = bits(dilation.x) ^ glyph ^ bits(dilation.y) ^ bits(scale_bucket) ^ (font << 8);
    if (options != 0) h = (0u - h) ^ options;
    key.hash = wang_hash(h);
    return key;
}

bool GlyphKey::operator==(const GlyphKey& other) const {
    return font == other.font && glyph == other.glyph && scale_bucket == other.scale_bucket &&
           options == other.options && dilation[0] == other.dilation[0] && dilation[1] == other.dilation[1];
}

GlyphPathCache::GlyphPathCache() = default;
GlyphPathCache::~GlyphPathCache() = default;

float GlyphPathCache::scale_bucket(float s, bool dilated) {
    // Rounds down to a power of 1.25: a scale of 2 gives floor(3.106) = 3, so the bucket is about
    // 1.953.
    if (dilated) return std::exp2(std::floor(std::log2(s) / log2_of_1_25) * log2_of_1_25);
    int exponent = 0;
    // The fraction lies in [0.5, 1), so the power of two is strictly above the scale: 3 is 0.75 *
    // 4 and gives 4, while 1 is 0.5 * 2 and gives 2.
    std::frexp(s, &exponent);
    return std::ldexp(1.0f, exponent);
}

Point2f GlyphPathCache::glyph_dilation(uint32_t style, Point2f dilation, const AffineTransform& transform) {
    // The parameters are taken at the bucket, not the exact scale, because the dilation is part of
    // the key: a value that followed every small zoom would defeat reuse. Dividing by the bucket
    // returns it to glyph-run units.
    const float b = scale_bucket(transform.scale(), true);
    const Point2f d = Coverage::font_dilation_parameters(style, dilation, b);
    return {d.x / b, d.y / b};
}

std::shared_ptr<GlyphPathCache::Path> GlyphPathCache::flatten(const GXFont& font, uint16_t glyph, const GlyphKey& key,
                                                              Point2f dilation, uint8_t options) {
    const bool dilated = dilation.x != 0 || dilation.y != 0;
    auto path = std::make_shared<Path>();
    path->key = key;
    // Identifiers start at 1, leaving 0 for a default Path. Relaxed order is enough, since only
    // uniqueness matters.
    path->identifier = last_id.fetch_add(1, std::memory_order_relaxed) + 1;
    std::shared_ptr<GlyphOutlineCache> normalized;
    if (options & option_normalized_cache) normalized = gx_font_get_normalized_path_cache(font);
    const std::optional<GXPath> outline = gx_font_get_glyph_path(font, glyph, normalized.get());
    const unsigned units_per_em = font.metrics().unitsPerEm;
    // The empty entry is still cached, with unit_scale 1 and no records, so a glyph without an
    // outline is not tried again until it is evicted.
    if (!outline || units_per_em == 0) return path;
    path->unit_scale = 1.0f / static_cast<float>(units_per_em);
    const RenderingMode mode = (options & option_normalized_cache) ? RenderingMode::inner_distance
                                                                   : RenderingMode::antialiased;
    // Converts the flatness to font units at the bucket's scale: with 1000 units per em and a
    // bucket of 16 it is divided by 0.016. An undilated bucket is above the real scale, so the
    // error there stays within the flatness; a dilated one can be exceeded by a factor of up to
    // 1.25.
    const float tolerance = bezier_flatness(mode) / (path->unit_scale * key.scale_bucket);
    GlyphSegments segments(*path);
    QX::Path::Flattener flattener(segments, tolerance, QX::Path::Flattener::unbounded());
    // Outlines come in em units; the entry keeps them in font units.
    const AffineTransform to_units{double(units_per_em), 0, 0, double(units_per_em), 0, 0};
    // Dilation takes the normalised route whether or not option_normalize is set. The dilator
    // feeds the flattener, so it is ended first, before the flattener is.
    if (dilated) {
        QX::Path::Dilator dilator(flattener, dilation.x * units_per_em, dilation.y * units_per_em);
        QX::Path::normalized_map(*outline, dilator, &to_units);
        dilator.endpath();
    } else if (options & option_normalize) {
        QX::Path::normalized_map(*outline, flattener, &to_units);
    } else {
        QX::Path::Iterator::walk(*outline, flattener, &to_units);
    }
    flattener.endpath();
    if (!path->records.empty()) {
        Record& first = path->records[0];
        // The first record is a contour start, known by its infinite controls, so its step fields
        // are free for the totals. The step count is stored as raw bits and must be read back with
        // a bit cast, not as a number.
        first.first_step = path->records.size() - 1;
        first.step_reciprocal = std::bit_cast<float>(segments.steps());
        path->total_steps = segments.steps();
        const Point2f lo = flattener.bounds_min(), hi = flattener.bounds_max();
        // An outline with no extent in one direction keeps its records but leaves the bounds at
        // their default.
        if (hi.x > lo.x && hi.y > lo.y) path->bounds = Rect::from_bounds(lo, hi);
    }
    return path;
}

// The transform is changed in place, so a caller drawing several glyphs must pass a fresh copy for
// each. Without a frame the use is stamped as tick 0.
std::shared_ptr<const GlyphPathCache::Path> GlyphPathCache::lookup_glyph(const GXFont& font, uint16_t glyph,
                                                                         AffineTransform& T, Point2f dilation,
                                                                         const RenderParams& params, uint8_t options,
                                                                         uint8_t) {
    const bool dilated = dilation.x != 0 || dilation.y != 0;
    const float bucket = scale_bucket(T.scale(), dilated);
    const GlyphKey key = GlyphKey::make(gx_font_identifier(font), bucket, dilation, options, glyph);
    const uint32_t tick = params.frame ? params.frame->tick() : 0;
    std::shared_ptr<Path> path;
    // Call only with the lock held: prune reads both values under it.
    auto stamp = [&] {
        path->last_used = tick;
        oldest_use_ = std::min(oldest_use_, tick);
    };
    {
        std::lock_guard guard(lock_);
        if (auto found = entries_.find(key); found != entries_.end()) {
            ++hits_;
            path = found->second;
            stamp();
        }
    }
    if (!path) {
        // Flattened outside the lock; a frame on another thread that flattened the same
        // glyph meanwhile has its entry kept, and this one is let go.
        std::shared_ptr<Path> made = flatten(font, glyph, key, dilation, options);
        std::lock_guard guard(lock_);
        ++misses_;
        // When the key is already there, emplace adds nothing and returns the existing entry. The
        // path is therefore taken from the map, and bytes are counted only for an entry really
        // added; the miss counts either way.
        const auto [entry, added] = entries_.emplace(key, std::move(made));
        if (added) bytes_ += uint64_t(entry->second->records.size()) * sizeof(Record);
        path = entry->second;
        stamp();
    }
    // Only the linear part is scaled; the translation already places the origin. With 1000 units
    // per em, a 16 becomes 0.016.
    T.a *= path->unit_scale;
    T.b *= path->unit_scale;
    T.c *= path->unit_scale;
    T.d *= path->unit_scale;
    return path;
}

bool GlyphPathCache::prune(uint32_t now) {
    // Entries are let go after the lock: a frame may still hold one it was handed.
    std::vector<std::shared_ptr<Path>> evicted;
    // Declared after the vector, so it unlocks before the evicted entries are destroyed.
    std::lock_guard guard(lock_);
    for (uint32_t limit : age_limits) {
        // The first limit applies whatever the size, the shorter ones only until the cache is
        // under budget. At tick 1000 the cutoffs run 616, 808, 904 and so on to 999, so entries
        // used in the current tick stay even over budget.
        if (limit != age_limits[0] && bytes_ < budget_bytes) break;
        const uint32_t cutoff = now - limit;
        // oldest_use_ is never later than the oldest stamp, so this skips a scan that would evict
        // nothing. Restamping an entry does not raise it; the scan below recomputes it from the
        // survivors.
        if (oldest_use_ > cutoff) continue;
        oldest_use_ = 0xffffffffu;
        std::erase_if(entries_, [&](auto& entry) {
            const std::shared_ptr<Path>& path = entry.second;
            if (path->last_used <= cutoff) {
                // Must subtract the same measure lookup_glyph added, so an entry's records may not
                // change size once it is in the map.
                bytes_ -= uint64_t(path->records.size()) * sizeof(Record);
                evicted.push_back(path);
                return true;
            }
            oldest_use_ = std::min(oldest_use_, path->last_used);
            return false;
        });
    }
    if (bytes_ != 0 && verbose_mode(verbose_glyph_paths_xml)) {
        std::printf("\n== glyph path cache ==\n  %d bytes; %d paths; %d/%d misses/hits (%g ratio)\n\n", int(bytes_),
                    int(entries_.size()), int(misses_), int(hits_), double(misses_) / double(hits_));
    }
    return bytes_ != 0;
}

uint64_t GlyphPathCache::bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

uint64_t GlyphPathCache::hits() const {
    std::lock_guard guard(lock_);
    return hits_;
}

uint64_t GlyphPathCache::misses() const {
    std::lock_guard guard(lock_);
    return misses_;
}

uint64_t GlyphPathCache::count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

uint32_t GlyphPathCache::oldest_use() const {
    std::lock_guard guard(lock_);
    return oldest_use_;
}

// The device keeps the glyph outline cache in a slot; it is made and aged here, where its
// type is known.
std::shared_ptr<GlyphPathCache> glyph_path_cache(Device& device) {
    // The cast is unchecked: it relies on this slot being filled with a GlyphPathCache, as the
    // lambda does, and the pruning callback relies on the same.
    return std::static_pointer_cast<GlyphPathCache>(device.cache(Device::CacheSlot::glyph_paths, [] {
        return Device::Cache{std::make_shared<GlyphPathCache>(),
                             [](void* cache, uint32_t now) { return static_cast<GlyphPathCache*>(cache)->prune(now); }};
    }));
}

bool has_glyph_path_cache(const Device& device) { return device.has_cache(Device::CacheSlot::glyph_paths); }

} // namespace QX
