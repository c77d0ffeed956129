// The draws of the alpha effects: one quad on the GPU over the layer's texture with the
// effect's values in the shared alpha-effect globals, and their forms on a 2-D context.

#include "displaylist/styles/AlphaEffects.h"

#include "color/PixelFormat.h"
#include "cpu/Context.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/GradientRendering.h"
#include "gpu/DrawFormats.h"
#include "gpu/ShaderGlobals.h"

#include <algorithm>
#include <cstring>

namespace QX {

namespace {

// The effect's own values, packed in the order its shader reads them.
class Values {
public:
    // Values are packed without padding, so the calls must follow the shader's order and widths
    // exactly.
    void f32(float v) { put(&v, sizeof v); }
    void f16(float v) {
        const half h(v);
        put(&h, sizeof h);
    }
    void color(const half4& c) { put(&c, sizeof c); }
    void bytes(const void* p, size_t n) { put(p, n); }
    const uint8_t* data() const { return data_; }

private:
    void put(const void* p, size_t n) {
        // A value that doesn't fit whole is dropped, and the bytes stay zero. The highlight effect
        // packs the most single values, 28 of the 32 bytes: two floats, a colour of four halves
        // and six more halves.
        if (used_ + n > sizeof data_) return;
        std::memcpy(data_ + used_, p, n);
        used_ += n;
    }
    // Starts as zeros, so the part an effect leaves unused reaches the shader as zero. The globals
    // copy their whole values array from here, which therefore must not be larger than this one.
    uint8_t data_[32] = {};
    size_t used_ = 0;
};

// A texture of colour with alpha keeps its components apart; only an alpha texture's
// single component stands for every one of them.
bool source_is_alpha_only(const Texture& texture) { return texture.format == PixelFormats::a8_unorm; }

// Draws the effect's quad: over the whole target when the effect paints outside its
// content, else over the destination's pixels.
void draw_alpha_effect(RenderPass& pass, const EffectDraw& d, bool whole_target, uint32_t variant, const Values& values,
                       RenderState fill_state = 0) {
    // Without a source texture there is nothing to sample, so no draw is made.
    if (!d.source) return;
    Rect bounds = Coverage::pass_rect(pass);
    if (!whole_target) {
        // The destination is first turned into whole pixels, so the quad's edges fall on pixel
        // borders.
        const Bounds pixels(d.destination);
        bounds = Rect(float(pixels.x), float(pixels.y), float(pixels.width), float(pixels.height));
    }
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof(Shader::AlphaEffectGlobals), 4, 0);
    if (auto* globals = reinterpret_cast<Shader::AlphaEffectGlobals*>(region.data())) {
        Shader::PlaneGlobals plane;
        Coverage::set_plane(plane, pass, bounds);
        std::memcpy(globals->axis_x, plane.axis_x, sizeof plane.axis_x);
        std::memcpy(globals->axis_y, plane.axis_y, sizeof plane.axis_y);
        std::memcpy(globals->origin, plane.origin, sizeof plane.origin);
        globals->depth = plane.depth;
        // The globals take a map from the target back to the texture, hence the inverse of the
        // texture's transform.
        AffineTransform inverse = d.texture_transform;
        if (!inverse.invert()) inverse = d.texture_transform;
        set_custom_matrix_from_inverse(globals->texture_map, pass, inverse);
        const Point2f max = d.source_rect.max();
        globals->source_min[0] = d.source_rect.origin.x;
        globals->source_min[1] = d.source_rect.origin.y;
        globals->source_max[0] = max.x;
        globals->source_max[1] = max.y;
        std::memcpy(globals->values, values.data(), sizeof globals->values);
    }
    // The variant sits above the program number in the state word, and the pass-kind and flag bits
    // are added to it.
    uint32_t first = alpha_effect_program | (variant << coverage_state_shift);
    if (pass.kind == RenderPass::second_kind) first |= uint32_t(second_pass_kind_bit);
    if (d.flag) first |= uint32_t(fill_flag_bit);
    // A gradient's fill state keeps its own bits, above the pass-kind bit.
    const RenderState state = (fill_state & fill_state_mask) | first | blend_bits(uint8_t(d.blend));
    pass.fill_globals = pass.binding(region);
    pass.set_texture(0, d.source, d.interpolation != 0 ? 2 : 1);
    IndexRegion quad = pass.device().quad_region();
    quad.count = 4;
    pass.draw_indexed_primitives(state, Bounds(bounds), PrimitiveType::triangle_strip, quad, 4, 1);
    // The binding and the texture are cleared so that the next draw in the pass doesn't inherit
    // them.
    pass.fill_globals = Binding();
    pass.set_texture(0, nullptr);
}

// For an alpha-only texture the component is ignored and variant 0 is used, as there is only one
// to read.
uint32_t component_variant(uint8_t component, const EffectDraw& d) {
    return d.source && source_is_alpha_only(*d.source) ? 0 : (component & AlphaEffectVariant::component_mask);
}

// Adds how the distances are held to the component and effect. Computed distances set none of the
// three bits, while stored_inverse sets all of them: stored, byte and inverse.
uint32_t glass_variant(uint8_t component, DistanceGradient kind, AlphaEffectVariant::Kind effect, const EffectDraw& d) {
    using enum DistanceGradient;
    uint32_t variant = component_variant(component, d) | AlphaEffectVariant::of_kind(effect);
    if (kind != computed) variant |= AlphaEffectVariant::stored_distances;
    if (kind == stored || kind == stored_inverse) variant |= AlphaEffectVariant::byte_distances;
    if (kind == stored_inverse || kind == stored_float_inverse) variant |= AlphaEffectVariant::inverse_distances;
    return variant;
}

// Equal ends would divide by zero, so the caller's scale stands in. A range of 0.25 to 0.75 gives
// 2.
float scale_of(Point2f range, float equal_scale) { return range.y == range.x ? equal_scale : 1 / (range.y - range.x); }

} // namespace

void AlphaThresholdEffect::render(RenderPass& pass, const EffectDraw& d) const {
    // The two numbers describe a line, v * scale - range.x * scale, which is 0 at range.x and 1 at
    // range.y. For 0.25 to 0.75 they are 2 and -0.5. A one-sided threshold has no upper end, so
    // its slope is 1.
    const float scale = one_sided() ? 1 : 1 / (std::max(range.y, range.x) - range.x);
    Values values;
    values.f32(scale);
    values.f32(-range.x * scale);
    Fill::Color painted = color;
    // The draw's alpha is folded into the colour before it is prepared for the pass: 0.5 and 0.5
    // give 0.25.
    painted.a = half(float(color.a) * d.alpha);
    values.color(painted.prepare(pass.color_space, pass.headroom));
    uint32_t variant = component_variant(component, d);
    variant |= AlphaEffectVariant::of_kind(one_sided() ? AlphaEffectVariant::one_sided_threshold
                                                       : AlphaEffectVariant::threshold);
    // With a lower limit of 0 or less, the clear pixels around the content pass too, so the quad
    // must cover the whole target. The same holds if the blend mode can't skip transparent pixels.
    draw_alpha_effect(pass, d, range.x <= 0 || !may_discard_alpha(d.blend), variant, values);
}

void AlphaGradientEffect::render(RenderPass& pass, const EffectDraw& d) const {
    // Equal ends become a very steep ramp, in effect a step: 0.5 to 0.5 gives a scale of 1e6 and
    // an offset of -5e5.
    const float scale = scale_of(range, 1e6f);
    Values values;
    values.f32(scale);
    values.f32(-range.x * scale);
    Shader::GradientColor colors;
    gradient.set_gradient_color(colors, d.alpha, pass);
    // The two floats before this leave 24 bytes. A larger gradient colour block would be dropped
    // whole.
    values.bytes(&colors, sizeof colors);
    RenderState fill_state = 0;
    // The gradient adds its own bits to the draw's state, and draw_alpha_effect keeps those within
    // the fill mask.
    gradient.set_fill_state(fill_state, pass, d.alpha);
    const uint32_t variant = component_variant(component, d) |
                             AlphaEffectVariant::of_kind(AlphaEffectVariant::gradient);
    // A gradient that needs alpha 0 also colours the empty surroundings, so it is drawn over the
    // whole target.
    draw_alpha_effect(pass, d, needs_zero_alpha() || !may_discard_alpha(d.blend), variant, values, fill_state);
}

void GlassHighlightEffect::render(RenderPass& pass, const EffectDraw& d) const {
    float spread_cos = std::cos(spread);
    // At a bias of 1 the last packed value, 1 / bias - 2, is -1 as well. The cosine is moved to
    // -1.01 so that the two are never both exactly -1.
    if (spread_cos == -1 && bias == 1) spread_cos -= 0.01f;
    Values values;
    values.f32(range.x - range.y);
    values.f32(offset - range.x);
    Fill::Color painted = color;
    painted.a = half(float(color.a) * d.alpha);
    values.color(painted.prepare(pass.color_space, pass.headroom));
    values.f16(height);
    values.f16(-std::sin(angle));
    values.f16(std::cos(angle));
    values.f16(curvature);
    values.f16(spread_cos);
    // A bias of 0.5 gives 0 and a bias of 1 gives -1.
    values.f16(1 / bias - 2);
    draw_alpha_effect(pass, d, !may_discard_alpha(d.blend),
                      glass_variant(component, distance_gradient, AlphaEffectVariant::glass_highlight, d), values);
}

// Packs height and mask offset as full floats, and the direction and curvature as halves. No
// colour is packed, unlike in the highlight.
void GlassDisplacementEffect::render(RenderPass& pass, const EffectDraw& d) const {
    Values values;
    values.f32(range.x - range.y);
    values.f32(offset - range.x);
    values.f32(height);
    values.f32(mask_offset);
    values.f16(-std::cos(angle));
    values.f16(-std::sin(angle));
    values.f16(curvature);
    draw_alpha_effect(pass, d, !may_discard_alpha(d.blend),
                      glass_variant(component, distance_gradient, AlphaEffectVariant::glass_displacement, d), values);
}

// On a 2-D context.

void AlphaThresholdEffect::render(GXContext& context) const {
    // The range and colour go in as they are; the scale and offset of the GPU form aren't needed
    // here.
    apply_component_threshold(context, component, range, color);
}

// The same mapping that a generic item with an alpha gradient uses on its own bitmap, here with
// the effect's component and range.
void AlphaGradientEffect::render(GXContext& context) const { gradient.map_component(context, component, range); }

void GlassHighlightEffect::render(GXContext& context) const { apply_glass_highlight(context, *this); }

} // namespace QX
