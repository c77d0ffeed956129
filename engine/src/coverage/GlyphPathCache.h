#pragma once

// Flattened glyph outlines kept per GPU device: one entry per glyph, font, scale bucket,
// dilation and option bits, so a glyph is flattened once and reused across frames until
// it ages out. Scales are bucketed (powers of two, or of 1.25 when dilated) so zooming
// reuses entries; ages count sixtieths of a second. Frames on several threads draw from
// the cache while the device's collection prunes it: its calls lock it, a glyph is
// flattened outside the lock, and an entry handed out stays whole while it is held, even
// once pruned.

#include "base/Vector.h"
#include "coverage/GlyphRun.h"
#include "geometry/Geometry.h"
#include "gpu/Frame.h"

#include <GXGraphics/GXFont.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace QX {

namespace GlyphPathCacheDetails {

struct GlyphKey {
    uint32_t font;
    float scale_bucket;
    float dilation[2];
    uint8_t options;
    uint16_t glyph;
    uint32_t hash;

    static GlyphKey make(uint32_t font, float scale_bucket, Point2f dilation, uint8_t options, uint16_t glyph);
    bool operator==(const GlyphKey& other) const;
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& key) const { return key.hash; }
};

} // namespace GlyphPathCacheDetails

class GlyphPathCache {
public:
    enum Option : uint8_t {
        option_normalize = 1u << 0,       // through the path normalisation
        option_normalized_cache = 1u << 1 // through the font's normalised outlines, flattened finer
    };

    // 32 bytes: a curve piece drawn in 1 / step_reciprocal steps from where the record
    // before it ends; a contour start has step 0, infinite controls and the contour's first
    // point as its end. The first record of an outline holds (records - 1, total steps).
    struct Record {
        uint32_t first_step;
        float step_reciprocal;
        Point2f control1, control2, end;
    };
    static_assert(sizeof(Record) == 32);

    struct Path {
        GlyphPathCacheDetails::GlyphKey key;
        float unit_scale = 1;
        Rect bounds;
        vector<Record> records;
        uint32_t total_steps = 0;
        uint32_t identifier = 0;
        uint32_t last_used = 0; // changed under the cache's lock
    };

    GlyphPathCache();
    ~GlyphPathCache();
    GlyphPathCache(const GlyphPathCache&) = delete;
    GlyphPathCache& operator=(const GlyphPathCache&) = delete;

    // The scale bucket of a transform's scale: the power of 1.25 at or below it when
    // dilated, else the power of two above it.
    static float scale_bucket(float scale, bool dilated);

    // The run's dilation in glyph-run units at the bucketed scale of the transform.
    static Point2f glyph_dilation(uint32_t rendering_style, Point2f dilation, const AffineTransform& transform);
    static Point2f glyph_dilation(const Coverage::Glyphs& run, const AffineTransform& transform) {
        return glyph_dilation(run.rendering_style(), run.dilation(), transform);
    }

    // The entry of the glyph, found or built, held by the caller for as long as it reads
    // it; its use is stamped with the frame's tick and the transform's linear part is
    // scaled so that it maps the entry's font units.
    std::shared_ptr<const Path> lookup_glyph(const GXFont& font, uint16_t glyph, AffineTransform& transform,
                                             Point2f dilation, const RenderParams& params, uint8_t options,
                                             uint8_t rendering_mode_flatness_of = 0);
    // Evicts entries by age; true while the cache still holds any bytes.
    bool prune(uint32_t now);

    uint64_t bytes() const;
    uint64_t hits() const;
    uint64_t misses() const;
    uint64_t count() const;
    uint32_t oldest_use() const;

    static std::atomic<uint32_t> last_id;

private:
    // A new entry of the glyph, flattened.
    static std::shared_ptr<Path> flatten(const GXFont& font, uint16_t glyph, const GlyphPathCacheDetails::GlyphKey& key,
                                         Point2f dilation, uint8_t options);

    mutable std::mutex lock_;
    std::unordered_map<GlyphPathCacheDetails::GlyphKey, std::shared_ptr<Path>, GlyphPathCacheDetails::GlyphKeyHash>
        entries_;
    uint64_t bytes_ = 0;
    uint32_t oldest_use_ = 0xffffffffu;
    uint64_t hits_ = 0, misses_ = 0;
};

// The device's glyph outline cache, made on first use (Device::cache).
std::shared_ptr<GlyphPathCache> glyph_path_cache(Device& device);
bool has_glyph_path_cache(const Device& device);

} // namespace QX
