#pragma once

// A client's shader run over everything drawn through a drawing state, as the layer
// effect of the group it is drawn into: each output pixel computed from the group's
// pixels, or the pixels moved (a warp). The shader may read a second layer given with the
// style. The borders say how far the effect reaches beyond its input.

#include "displaylist/CustomEffect.h"
#include "displaylist/Style.h"
#include "shaders/CustomShader.h"

#include <functional>

namespace QX {
class Decoder;
class Encoder;
} // namespace QX

namespace QX::DisplayList {

class StyleEncodeReferences;

class CustomEffectStyle final : public Style {
public:
    CustomShader::Closure closure;
    Layer* layer = nullptr; // owned; its memory is the contents'
    Point2f border{0, 0};
    Point2f layer_border{0, 0};
    Rect effect_bounds; // none when empty
    uint32_t flags = 0;

    // The archive's values: no function, no layer, nothing around.
    CustomEffectStyle() = default;
    // The system's distance gradient and displacement map decide their own borders.
    CustomEffectStyle(const CustomShader::Closure& closure, Layer* layer, Point2f border, Point2f layer_border,
                      const Rect& bounds, uint32_t flags);
    ~CustomEffectStyle() override;
    CustomEffectStyle(const CustomEffectStyle&) = delete;
    CustomEffectStyle& operator=(const CustomEffectStyle&) = delete;

    uint32_t type_id() const override { return 15; }
    Style* copy(Builder& builder) const override;
    void apply_transform(CachedTransform& transform, bool) override;
    void draw(Builder& builder, Layer& target, Item* item, uint32_t draw_flags) override;
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t draw_flags) const override;
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void print(SexpString& sexp, uint32_t print_flags) const override;
    // Grown by the border in the style's space; infinite when the second layer widens it.
    void map_roi(Rect& rect, AffineTransform& transform) const override;

    // The closure and the second layer are shared objects of an archive: written only
    // through one (the plain encoder fails).
    void prepare_encode(Encoder& encoder, const std::function<void(const Layer&)>& prepare_layer) const;
    void encode(ProtobufEncoder& encoder) const override { encoder_fails(encoder); }
    void encode(Encoder& encoder, const std::function<void(const Layer&)>& write_layer) const;
    // Reads the payload; read_layer reads the current message into a new layer.
    void decode(Decoder& decoder, const std::function<Layer*()>& read_layer);

private:
    static void encoder_fails(ProtobufEncoder& encoder);
    void adjust_for_system_function();
};

} // namespace QX::DisplayList
