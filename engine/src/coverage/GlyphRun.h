#pragma once

// The coverage of a run of glyphs of one font, laid out in em units (the item's transform
// carries the font size): its bounds with the slack glyph rendering needs, sub-pixel
// quantisation of its positions, interpolation, its archive message and description, and
// its drawing on a 2-D context. The GPU draws it through the glyph path cache.
//
// Quantisation of glyph positions is ours, defined once here (quantization_steps): glyph
// masks are made at four horizontal sub-pixel positions, and at four vertical ones too
// when the text is rotated or sheared; the exported functions follow the same rule.

#include "base/Fonts.h"
#include "base/Heap.h"
#include "coverage/Coverage.h"

#include <Vantrel/QXPath.h>

#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <optional>

namespace QX {
class Encoder;
class Decoder;
class GXContext;
namespace Fill {
struct Color;
}
namespace XML {
class Element;
}
namespace Path {
class Projection;
}
} // namespace QX

namespace QX::Coverage {

// The dilation preset of a rendering style, scaled and limited to 0.3 per component.
Point2f font_dilation_parameters(uint32_t style, Point2f dilation, float scale);

// Steps per device pixel in x and y (0 for none) of a transform, by our rule.
std::pair<int, int> quantization_steps(const AffineTransform& transform, uint32_t style);

struct QuantizationLevel {
    Point2f level; // steps per device pixel; zero means no quantisation
    Point2f reciprocal;

    QuantizationLevel() = default;
    QuantizationLevel(const AffineTransform& transform, uint32_t style);
    static QuantizationLevel with_level(Point2f level);
    // How far the position moves, in device pixels, to reach its quantised place.
    Point2f offset(Point2f position, const AffineTransform& transform) const;
};

class Glyphs {
public:
    // The platform's rendering-style word. With the preset-family bit, a three-bit code
    // picks the dilation preset; without it, the older encoding picks one by a two-bit
    // weight and two further bits.
    enum StyleBit : uint32_t {
        style_preset_family = 1u << 1,
        style_subpixel_quantization = 1u << 3,
        style_preset_code_unit = 1u << 4,
        style_preset_code = 7u * style_preset_code_unit,
        style_weight_unit = 1u << 7,
        style_weight = 3u * style_weight_unit,
        style_weight_request = 1u << 10,
        style_weight_disabled = 1u << 11,
    };
    static constexpr uint32_t style_preset_code_count = 8;
    // The bounds' flags: a run that quantises its glyphs widens its bounds by a pixel
    // unless told not to.
    enum BoundsFlag : uint32_t { bounds_without_quantization_margin = 1u << 1 };

    Glyphs() = default;
    Glyphs(Heap& heap, const Font* font, uint32_t count, const uint16_t* glyphs, const Point2f* positions,
           uint32_t rendering_style, Point2f dilation, uint8_t rendering_mode, float distance,
           bool should_draw_bitmap_runs);
    // A copy into another heap (cached bounds kept), or of a sub-range (cleared).
    Glyphs(const Glyphs& other, Heap& heap);
    Glyphs(const Glyphs& other, Heap& heap, uint32_t start, uint32_t count);

    const Font* font() const { return font_; }
    uint32_t count() const { return count_; }
    const Point2f* positions() const { return positions_; }
    Point2f* positions() { return positions_; }
    const uint16_t* glyphs() const { return glyphs_; }
    uint32_t rendering_style() const { return rendering_style_; }
    Point2f dilation() const { return dilation_; }
    uint8_t rendering_mode() const { return rendering_mode_; }
    float distance() const { return distance_; }
    bool should_draw_bitmap_runs() const { return bitmap_runs_; }
    // What a shape object changes of the run it holds.
    void set_dilation(Point2f dilation) {
        dilation_ = dilation;
        cached_bounds_ = Rect(0, 0, 3.4028235e38f, 3.4028235e38f);
    }
    void set_distance(float distance) { distance_ = distance; }
    void set_should_draw_bitmap_runs(bool on) { bitmap_runs_ = on; }
    // Draws the run with another font, kept alive by the heap's object table.
    void set_font(const Font* font, Heap& heap);

    Rect glyph_bounds(uint32_t start, uint32_t count) const;
    Rect bounds(const AffineTransform& transform, uint32_t flags) const;
    Point2f resolved_dilation(float scale) const {
        return font_dilation_parameters(rendering_style_, dilation_, scale);
    }
    void disable_subpixel_quantization(const AffineTransform& transform);

    Mixable can_mix(const MixOp& op, const Glyphs& other) const;
    void mix(const MixState& state, const Glyphs& other, const AffineTransform& A, const AffineTransform& B,
             const AffineTransform& C, Heap& heap);

    // The outlines bent along the projection as one path in the current transform's space
    // (the path the projected glyph item fills); none for an empty run.
    QXPath projected_outline(const QX::Path::Projection& projection, const AffineTransform* transform,
                             const AffineTransform& current) const;

    void show(GXContext& context, bool clip) const;
    void clip(GXContext& context) const;
    void fill(GXContext& context, const Fill::Color& color) const;
    std::optional<std::pair<GXImage, Rect>> make_image_mask(GXContext& context) const;

    void prepare_encode(Encoder& encoder) const;
    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);
    void attributes(XML::Element& element) const;

private:
    void adopt_arrays(Heap& heap, const uint16_t* glyphs, const Point2f* positions, uint32_t count);

    const Font* font_ = nullptr;
    Point2f* positions_ = nullptr;
    uint16_t* glyphs_ = nullptr;
    uint32_t count_ = 0;
    uint32_t rendering_style_ = 0;
    Point2f dilation_;
    mutable Rect cached_bounds_ = Rect(0, 0, 3.4028235e38f, 3.4028235e38f);
    float distance_ = 0;
    uint8_t rendering_mode_ = 0;
    bool bitmap_runs_ = false;
};

} // namespace QX::Coverage
