#pragma once

// Fonts between two fonts, for interpolated glyph runs and font terms: two fonts mix when
// they are the same font, perhaps at different variation instances, and the font at a
// fraction between them is an instance of the first whose axis values are interpolated.
// Interpolation asks the same questions every frame, so both answers are cached (least
// recently used entries give way).

#include "base/Fonts.h"
#include "base/Refcount.h"

#include <GXGraphics/GXFont.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace QX {

class FontMixer {
public:
    // Whether glyphs of two fonts are the same glyph: each is mapped through its font's
    // glyph map, when there is one holding it, to the number in the font both came from.
    struct GlyphEquality {
        const std::map<uint16_t, uint16_t>* map_a = nullptr;
        const std::map<uint16_t, uint16_t>* map_b = nullptr;
        bool operator()(uint16_t a, uint16_t b) const;
    };

    static constexpr uint32_t pair_sets = 8, pair_ways = 4, mixed_fonts = 4;

    // The process-wide mixer, made on first use and never destroyed.
    static FontMixer& shared();

    FontMixer() = default;
    FontMixer(const FontMixer&) = delete;
    FontMixer& operator=(const FontMixer&) = delete;

    // The same object mixes; a missing font never does. When equality is given and a font
    // came from an archive, it is filled with both fonts' glyph maps.
    bool can_mix(const Font* a, const Font* b, GlyphEquality* equality = nullptr);
    // The font at t between a and b, owned by the caller: a itself for t = 0 or for the same
    // object, b for t = 1 (unless an archived font is involved), an instance of a with
    // interpolated axis values otherwise (a itself when it has no axes); none when the two
    // cannot mix.
    refcounted_ptr<const Font> mix(const Font* a, const Font* b, float t);

private:
    struct Pair {
        uint32_t a = 0, b = 0;
        uint32_t stamp = 0;
        bool can_mix = false;
        bool decoded = false;
        std::vector<GXFontVariationAxis> axes; // of font a, only when the pair can mix
    };
    struct Mixed {
        refcounted_ptr<const Font> font;
        uint32_t a = 0, b = 0;
        float t = 0;
        uint32_t stamp = 0;
    };

    // The pair's entry, made on a miss; the lock must be held.
    Pair& get_info(const Font& a, const Font& b);

    std::mutex lock_;
    uint32_t pair_clock_ = 0;
    uint32_t font_clock_ = 0;
    Pair pairs_[pair_sets][pair_ways];
    Mixed mixed_[mixed_fonts];
};

} // namespace QX
