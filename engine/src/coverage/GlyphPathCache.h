#pragma once

// Flattened glyph outlines kept per GPU device: one entry per glyph, font, scale bucket,
// dilation and option bits, so a glyph is flattened once and reused across frames until
// it ages out. Scales are bucketed (powers of two, or of 1.25 when dilated) so zooming
// reuses entries; ages count sixtieths of a second.

#include "base/Table.h"
#include "base/Vector.h"
#include "coverage/GlyphRun.h"
#include "geometry/Geometry.h"
#include "gpu/Frame.h"

#include <GXGraphics/GXFont.h>

#include <cstdint>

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
        uint32_t last_used = 0;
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

    // The entry of the glyph, found or built; its use is stamped with the frame's tick and
    // the transform's linear part is scaled so that it maps the entry's font units.
    const Path& lookup_glyph(const GXFont& font, uint16_t glyph, AffineTransform& transform, Point2f dilation,
                             const RenderParams& params, uint8_t options, uint8_t rendering_mode_flatness_of = 0);
    // Evicts entries by age; true while the cache still holds any bytes.
    bool prune(uint32_t now);

    uint64_t bytes() const { return bytes_; }
    uint64_t hits() const { return hits_; }
    uint64_t misses() const { return misses_; }
    uint64_t count() const { return entries_.count(); }
    uint32_t oldest_use() const { return oldest_use_; }

    static uint32_t last_id;

private:
    Table<const GlyphPathCacheDetails::GlyphKey*, Path*> entries_;
    uint64_t bytes_ = 0;
    uint32_t oldest_use_ = 0xffffffffu;
    uint64_t hits_ = 0, misses_ = 0;
};

} // namespace QX
