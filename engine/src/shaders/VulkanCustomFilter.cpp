#include "shaders/VulkanCustomFilter.h"

#include "gpu/ColorFilterDraws.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/glsl/Modules.h"
#include "shaders/CompiledFunction.h"
#include "shaders/VulkanFunctions.h"

#include <algorithm>

namespace QX::Vulkan {

namespace {

// Marshalling reads the pass's frame, device, colour space and headroom; a filter pass is
// not a render pass, so this one stands in for it and draws nothing.
class ArgumentPass final : public RenderPass {
public:
    ArgumentPass(RenderFrame& frame, ColorSpace space) : RenderPass(frame) { color_space = space; }
    void draw_indexed_primitives(RenderState, const Bounds&, PrimitiveType, const IndexRegion&, uint32_t,
                                 uint32_t) override {}
};

// The globals' words after the source mapping and clamp: the map from target pixels into
// the filter's space, as x' = m0 x + m2 y + m4 and y' = m1 x + m3 y + m5.
constexpr size_t map_word = 8;

} // namespace

std::optional<std::string> custom_filter_fragment(Function& function, bool linear, bool dither) {
    if (function.info().kind != CustomShader::Type::color_filter) return std::nullopt;
    std::optional<std::string> text = custom_function_text(function);
    if (!text) return std::nullopt;
    *text += "\n#line 1 \"custom filter\"\n" + glsl_define("QX_FILTER_GLOBALS_BINDING", DescriptorBinding::parameters) +
             glsl_define("QX_LAYER_BINDING", custom_filter_layer_binding) +
             glsl_define("QX_NOISE_BINDING", DescriptorBinding::noise) + glsl_define("QX_LINEAR", linear) +
             glsl_define("QX_DITHER", dither) + std::string(Glsl::custom_filter_main);
    return text;
}

std::optional<CustomFilterDraw> custom_filter_draw(Frame& frame, const CustomShader::Closure& closure,
                                                   const CustomFilterSettings& settings, ColorSpace space,
                                                   const Bounds& rect, Filter::Int2 source_origin,
                                                   const Texture* source, Filter::Int2 render_offset) {
    if (!closure.function) return std::nullopt;
    Function* made =
        closure.function->function(frame, CustomShader::Type::color_filter, closure.args.data(), closure.args.size());
    if (!made) return std::nullopt;
    use_function(frame, *made);
    // Linear light only where the layer holds the sRGB curve's encoding.
    const bool linear = (settings.flags & CustomFilterSettings::linear) &&
                        space.transfer_type() == ColorSpace::srgb_transfer;
    std::optional<std::string> fragment =
        custom_filter_fragment(*made, linear, (settings.flags & CustomFilterSettings::dither) != 0);
    if (!fragment) return std::nullopt;
    CustomFilterDraw custom;
    custom.fragment = std::move(*fragment);
    custom.arguments.assign(std::max<uint32_t>(made->info().block_size, 4), 0);
    ArgumentPass pass(frame, linear ? space.linear_form() : space);
    if (!closure.marshal_args(pass, *made, pass.color_space, settings.bounds.is_empty() ? nullptr : &settings.bounds,
                              custom.arguments.data(), custom.arrays, custom.textures))
        return std::nullopt;
    Filter::FilterDraw& draw = custom.draw;
    draw = Filter::pixel_filter_draw(rect, source_origin, source);
    draw.state = Program::filter_custom;
    // Target pixels less the layer's offset are the layer's; the inverse of the filter's
    // transform takes them into its space (the transform itself when it has none).
    AffineTransform inverse = settings.transform;
    if (!inverse.invert()) inverse = settings.transform;
    const double ox = -double(render_offset.x), oy = -double(render_offset.y);
    const double map[6] = {inverse.a,
                           inverse.b,
                           inverse.c,
                           inverse.d,
                           inverse.a * ox + inverse.c * oy + inverse.tx,
                           inverse.b * ox + inverse.d * oy + inverse.ty};
    for (size_t k = 0; k < 6; ++k) draw.globals[map_word + k] = float(map[k]);
    return custom;
}

} // namespace QX::Vulkan
