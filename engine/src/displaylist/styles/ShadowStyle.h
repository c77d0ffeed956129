#pragma once

// A blurred, offset, tinted copy of everything drawn through the drawing state, below,
// above or instead of it; an inner shadow with inverted alpha, or knocked out where the
// content is.

#include "base/BlendMode.h"
#include "color/FillColor.h"
#include "displaylist/Style.h"

namespace QX {
class AlphaGradientEffect;
class ProtobufDecoder;
} // namespace QX

namespace QX::DisplayList {

template <typename T>
class GenericEffect;

class ShadowStyle final : public Style {
public:
    enum ShadowFlag : uint32_t {
        above = 1,
        only = 2,
        inverse = 4,
        no_layer = 8,
        dither = 16,
        knock_out = 32,
    };
    static constexpr uint32_t all_flags = above | only | inverse | no_layer | dither | knock_out;
    // The flags a description names (all but knock_out).
    static constexpr uint32_t printed_flags = above | only | inverse | no_layer | dither;

    Point2f offset;
    float radius = 0;
    float midpoint = 0.5f;
    Fill::Color color{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
    BlendMode blend = BlendMode::source_over;
    uint32_t flags = 0;

    ShadowStyle() = default;
    ShadowStyle(float radius, float midpoint, Point2f offset, const Fill::Color& color, BlendMode blend, uint32_t flags)
        : offset(offset), radius(radius), midpoint(midpoint), color(color), blend(blend), flags(flags) {}

    uint32_t type_id() const override { return 0; }
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) override;
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t draw_flags) const override;
    // The content and the region the shadow is offset from.
    void map_roi(Rect& rect, AffineTransform& transform) const override { rect = grow(rect, transform, true); }
    // The shadow paints its own colour, so it answers a predicate by that colour.
    uint32_t matches(const Predicate& predicate) const override;
    // An item kept only for its shadow keeps just the shadow.
    void apply_predicate(const InvertiblePredicate&, bool kept_by_style) override {
        if (kept_by_style) flags |= only;
    }
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t print_flags) const override;
    // Reads the payload message of style field 4.
    void decode(ProtobufDecoder& decoder);

    // The rectangle, given in transform m, grown by what the shadow adds; toward the
    // content when asked for the region of interest.
    Rect grow(Rect r, AffineTransform& m, bool region_of_interest) const;

private:
    // The gradient map of a shadow whose alpha ramp is not linear.
    GenericEffect<AlphaGradientEffect>* ramp_effect(Builder& builder) const;
    void draw_content_only(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) const;
    Item* blur_tint_and_offset(Builder& builder, Item* shadow) const;
    void draw_in_order(Builder& builder, Layer& target, uint32_t target_flags, Item* item, Item* shadow,
                       bool item_consumed) const;
};

} // namespace QX::DisplayList
