#include "gpu/vulkan/PrimitivePrograms.h"

#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/ShaderBlending.h"
#include "gpu/vulkan/glsl/Modules.h"

#include <string>

namespace QX::Vulkan {

namespace {

// The coverage state's bits beyond the alpha-coverage one name nothing.
constexpr uint32_t known_state_bits = (1u << 9) - 1;

// The variant's constants the coverage module reads.
std::string coverage_constants(uint32_t coverage_state, VariantConstants& constants) {
    const uint32_t edge = (coverage_state >> Shader::coverage_edge_shift) & 3;
    return constants.number("primitive_type", coverage_state & Shader::coverage_type_mask) +
           constants.flag("primitive_aliased", edge == Shader::edge_aliased) +
           constants.flag("primitive_stroked", coverage_state & Shader::coverage_stroked) +
           constants.flag("primitive_inverse", coverage_state & Shader::coverage_inverse);
}

const std::string& primitive_vertex() {
    static const std::string text = program_prelude() + std::string(Glsl::primitive_vertex);
    return text;
}

// A fill's program over the whole plane made a primitive's: the primitive's mesh, and the
// fill's colour weighted by its coverage as its main function ends.
std::optional<ProgramSource> over_primitive(std::optional<ProgramSource> plane_fill, uint32_t coverage_state,
                                            VariantConstants& constants) {
    const std::string& prelude = program_prelude();
    if (!plane_fill || plane_fill->fragment_spirv || plane_fill->fragment.compare(0, prelude.size(), prelude) != 0)
        return std::nullopt;
    std::string& fragment = plane_fill->fragment;
    const size_t end = fragment.rfind('}');
    if (end == std::string::npos) return std::nullopt;
    fragment.insert(end, "    color *= primitive_coverage();\n");
    fragment.insert(prelude.size(),
                    coverage_constants(coverage_state, constants) + std::string(Glsl::primitive_coverage));
    plane_fill->vertex = primitive_vertex();
    return plane_fill;
}

} // namespace

bool primitive_programs_draw(uint32_t coverage_state) {
    using namespace Shader;
    const uint32_t type = coverage_state & coverage_type_mask;
    const uint32_t edge = (coverage_state >> coverage_edge_shift) & 3;
    const bool known_type = type == type_nothing || type == type_solid || type == type_rect ||
                            type == type_round_rect || type == type_ellipse || type == type_thin_rect;
    return known_type && (edge == edge_antialiased || edge == edge_aliased) && !(coverage_state & coverage_alpha) &&
           (coverage_state & ~known_state_bits) == 0;
}

std::optional<ProgramSource> primitive_program_source(RenderState state, uint32_t targets,
                                                      VariantConstants& constants) {
    const uint8_t program = state_program(state);
    const uint32_t coverage_state = state_coverage(state);
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    const bool has_coverage = targets & PassTarget::coverage;
    if ((program != Program::primitive_coverage && program != Program::primitive_color &&
         program != Program::primitive_gradient && program != Program::primitive_image) ||
        !primitive_programs_draw(coverage_state) || (clipped && !has_coverage) ||
        (layer && !(targets & PassTarget::layer)))
        return std::nullopt;
    // An image mixed with the backdrop in its program would be weighed by the coverage after
    // the mix: such blends go by the path route.
    if (program == Program::primitive_image &&
        blends_with_backdrop(uint8_t((state >> blend_mode_shift) & blend_mode_mask)))
        return std::nullopt;
    if (program == Program::primitive_gradient || program == Program::primitive_image) {
        // The fill's plane program (its gradient key or image flags in the fill state), over
        // the primitive.
        constexpr RenderState coverage_field = RenderState(coverage_state_width_mask) << coverage_state_shift;
        const uint8_t plane_program = program == Program::primitive_gradient ? Program::accumulator_gradient
                                                                             : Program::accumulator_image;
        const RenderState plane = (state & ~program_mask & ~coverage_field) | plane_program;
        return over_primitive(program_source(plane, nullptr, Device::FunctionSource{}, targets, constants),
                              coverage_state, constants);
    }
    if (state_fill(state) != 0) return std::nullopt;
    const std::string& vertex = primitive_vertex();
    const std::string head =
        program_prelude() + coverage_constants(coverage_state, constants) + std::string(Glsl::primitive_coverage);
    if (program == Program::primitive_coverage) {
        // Coverage alone goes into the coverage target, never under clip coverage.
        if (clipped || !has_coverage) return std::nullopt;
        return ProgramSource{vertex, head + coverage_output_text(state) + glsl_define("QX_PRIMITIVE_COLOR", 0) +
                                         std::string(Glsl::primitive_paint)};
    }
    return ProgramSource{vertex, head + paint_outputs_text(state, targets) + glsl_define("QX_PRIMITIVE_COLOR", 1) +
                                     std::string(Glsl::primitive_paint)};
}

} // namespace QX::Vulkan
