#pragma once

// Rewrites recorded content in place: every colour, or the colours that match a given one,
// become another, and the fonts of glyph runs become their mix toward another font. Terms
// apply in order, each seeing the earlier result.

#include "base/Fonts.h"
#include "base/Refcount.h"
#include "base/Vector.h"
#include "color/FillColor.h"
#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {
class ProtobufEncoder;
class ProtobufDecoder;
class Encoder;
class Decoder;
namespace XML {
class Document;
}
} // namespace QX

namespace QX::DisplayList {

class Transform {
public:
    struct Term {
        enum Kind : uint32_t { none = 0, color_to = 1, color_from_to = 2, font_mix = 3 };
        Kind kind = none;
        Fill::Color from{};
        Fill::Color to{};
        refcounted_ptr<const Font> font; // font_mix: the font runs are mixed toward
        float amount = 0;
        uint32_t flags = 0;
    };
    // Font-mix flags: which point of a run stays put when its glyphs change width, and
    // whether the glyphs close up to the new widths.
    static constexpr uint32_t align_center = 1, align_right = 2, pack_runs = 4;

    void clear() { terms_.clear(); }
    void add_color_to(const Fill::Color& to);
    void add_color_from_to(const Fill::Color& from, const Fill::Color& to);
    void add_font_mix_to(const Font* font, float amount, uint32_t flags);
    const vector<Term, 1>& terms() const { return terms_; }

    void apply_to_color(Fill::Color& color) const;
    // The run's font becomes its mix toward each font term's font; x positions follow the
    // change of the advances as the term's flags ask.
    void apply_to_font(refcounted_ptr<const Font>& font, const uint16_t* glyphs, Point2f* positions,
                       uint32_t count) const;
    // Moves x positions by how much each glyph narrowed (old minus new advance, in the
    // positions' units) as the flags ask.
    static void shift_positions(const float* old_advances, const float* new_advances, uint32_t flags,
                                Point2f* positions, uint32_t count);
    Mixable can_mix(const Transform& other) const;
    void mix(const Transform& other, float t);
    // One child of the current element per term, in order.
    void xml_elements(XML::Document& document) const;
    // Gives the fonts of font terms their entries in the archive before encode names them.
    void prepare_encode(Encoder& encoder) const;
    void encode(Encoder& encoder) const;
    // Without an archive a font term has nothing to name its font by: it fails the encoder.
    void encode(ProtobufEncoder& encoder) const { encode_terms(encoder, nullptr); }
    // Font terms read back their fonts only from an archive's decoder; a bare message gives
    // them no font.
    void decode(ProtobufDecoder& decoder) { decode_terms(decoder, nullptr); }
    void decode(Decoder& decoder);

private:
    void encode_terms(ProtobufEncoder& encoder, Encoder* archive) const;
    void decode_terms(ProtobufDecoder& decoder, Decoder* archive);

    vector<Term, 1> terms_;
};

} // namespace QX::DisplayList
