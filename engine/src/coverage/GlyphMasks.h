#pragma once

// Coverage masks of small glyphs, kept per GPU device across frames: a glyph at a linear
// map (the item's transform) and a sub-pixel offset (sixteenths of a pixel each way) is
// rasterised once, from its outline in pass pixels, into one byte a pixel, and placed at
// the whole pixels of its origin for every later draw. The rasteriser and the steps are
// those the processor's glyph drawing uses, so that a run drawn from masks covers the
// pixels it covers there. Ages count sixtieths of a second. Frames on several threads may
// share the cache: its calls lock it, and a placed mask stays alive while it is held.

#include "geometry/Geometry.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace QX {

class Device;

class Font;

class GlyphMaskCache {
public:
    static constexpr int subpixel_steps = 16;
    // A glyph whose mask would exceed this many pixels is not made into one.
    static constexpr int64_t max_mask_pixels = int64_t(1) << 20;

    struct Mask {
        // The mask's first pixel from the whole-pixel part of the glyph's origin.
        int32_t left = 0, top = 0;
        uint16_t width = 0, height = 0; // 0 for a glyph without contours
        std::vector<uint8_t> bytes;     // rows of width bytes
    };
    // A mask where the glyph lands: its first pixel in the pass.
    struct Placed {
        std::shared_ptr<const Mask> mask;
        int64_t x = 0, y = 0;
    };

    // What the masks may hold: text animated through many scales makes new masks every
    // frame, and the ageing of prune() runs only between frames, so a new mask first evicts
    // the least recently used masks the current tick has not used until it fits. When the
    // masks the current tick uses fill the cache, no new one is made (find says the cache
    // is full) and the run is drawn from its outlines instead. A mask a frame still holds
    // lives on until it is let go.
    static constexpr uint64_t default_byte_limit = uint64_t(32) << 20;

    explicit GlyphMaskCache(uint64_t byte_limit = default_byte_limit);
    ~GlyphMaskCache();
    GlyphMaskCache(const GlyphMaskCache&) = delete;
    GlyphMaskCache& operator=(const GlyphMaskCache&) = delete;

    // The mask of the glyph whose origin the transform (glyph-run units to pass pixels)
    // places, found or rasterised; its use is stamped with the tick. None when the glyph
    // has no mask: its origin is not finite or too far out, its outline too large, or the
    // cache is full of masks the tick uses (then full, when given, is set).
    std::optional<Placed> find(const Font& font, uint16_t glyph, const AffineTransform& placed, uint32_t tick,
                               bool* full = nullptr);
    // Evicts masks by age; true while the cache still holds any.
    bool prune(uint32_t now);
    // Changes what the masks may hold from now on.
    void set_byte_limit(uint64_t limit);

    uint64_t bytes() const;
    uint64_t count() const;
    // How many masks were rasterised (misses), from the cache's start.
    uint64_t rasterised() const;

private:
    struct Key {
        uint32_t font;
        float size;
        uint16_t glyph;
        int8_t step_x, step_y;
        double a, b, c, d;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Entry {
        Key key;
        std::shared_ptr<const Mask> mask;
        uint32_t last_used = 0;
    };
    using Entries = std::list<Entry>;
    // Moves the entry to the front of the use order and stamps it.
    void use(Entries::iterator entry, uint32_t tick);
    void erase(Entries::iterator entry);

    mutable std::mutex lock_;
    // Most recently used first; the map finds a key's entry.
    Entries order_;
    std::unordered_map<Key, Entries::iterator, KeyHash> masks_;
    uint64_t byte_limit_;
    uint64_t bytes_ = 0;
    uint64_t rasterised_ = 0;
};

// The device's masks of small glyphs, made on first use and held as the outlines are.
std::shared_ptr<GlyphMaskCache> glyph_mask_cache(Device& device);
bool has_glyph_mask_cache(const Device& device);

} // namespace QX
