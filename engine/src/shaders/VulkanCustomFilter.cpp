#include "shaders/VulkanCustomFilter.h"

#include "gpu/ColorFilterDraws.h"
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
    *text += "\n#line 1 \"custom filter\"\nlayout(std430, set = 0, binding = " +
             std::to_string(DescriptorBinding::parameters) +
             ") readonly buffer QX_FilterGlobals { float words[]; } QX_filter;\nlayout(set = 0, binding = " +
             std::to_string(custom_filter_layer_binding) + ") uniform sampler2D QX_layer;\n";
    if (dither)
        text->append("layout(set = 0, binding = " + std::to_string(DescriptorBinding::noise) +
                     ") uniform sampler2D QX_noise;\n");
    text->append(R"(layout(location = 0) out vec4 QX_color;
float QX_g(uint i) { return QX_filter.words[i]; }
vec3 QX_decode(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045))); }
vec3 QX_encode(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308)));
}
void main() {
    const vec2 p = gl_FragCoord.xy;
    vec4 c = texelFetch(QX_layer, ivec2(floor(p + vec2(QX_g(2u), QX_g(3u)))), 0);
    const vec2 position = vec2(QX_g(8u), QX_g(9u)) * p.x + vec2(QX_g(10u), QX_g(11u)) * p.y + vec2(QX_g(12u), QX_g(13u));
)");
    if (linear) text->append("    if (c.a > 0.0) c.rgb = QX_decode(clamp(c.rgb / c.a, 0.0, 1.0)) * c.a;\n");
    text->append("    vec4 o = custom_fn(position, c);\n");
    if (linear) text->append("    if (o.a > 0.0) o.rgb = QX_encode(clamp(o.rgb / o.a, 0.0, 1.0)) * o.a;\n");
    if (dither)
        text->append(R"(    const vec3 noise = texelFetch(QX_noise, ivec2(gl_FragCoord.xy) & 31, 0).rgb;
    o.rgb = clamp(o.rgb + (noise - 127.0 / 255.0) / 127.0, vec3(0.0), vec3(max(o.a, 0.0)));
)");
    text->append("    QX_color = o;\n}\n");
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
