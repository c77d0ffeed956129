#include "gpu/vulkan/StrokePrograms.h"

#include "color/EnumConverters.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/glsl/Modules.h"

#include <string>

namespace QX::Vulkan {

namespace {

// The coverage state of the stroke draws: the cap in bits 0-2, the join in bits 3-4, bit 5
// for an aliased stroke and bit 6 when the points' alphas vary.
constexpr uint32_t cap_mask = 7, aliased_bit = 1u << 5;
constexpr uint32_t stroke_state(RenderState state) { return uint32_t(state >> coverage_state_shift) & 127; }

// The constants the stroke modules start with: the cap, aliasing and the caps by name.
std::string stroke_prelude(uint32_t cap, bool aliased, VariantConstants& constants) {
    return program_prelude() + constants.number("cap", cap) + constants.flag("aliased", aliased) +
           "const uint round_cap = " + std::to_string(unsigned(LineCap::round)) +
           "u, square_cap = " + std::to_string(unsigned(LineCap::square)) +
           "u, outwards_cap = " + std::to_string(unsigned(LineCap::outwards_triangle)) +
           "u, inwards_cap = " + std::to_string(unsigned(LineCap::inwards_triangle)) +
           "u, forwards_cap = " + std::to_string(unsigned(LineCap::forwards_triangle)) +
           "u, backwards_cap = " + std::to_string(unsigned(LineCap::backwards_triangle)) + "u;\n" +
           std::string(Glsl::stroke_prelude);
}

// One of the stroke programs' stages: the prelude, and for a segment's stages the kinds
// of its ends.
std::string stroke_stage(uint32_t cap, bool aliased, VariantConstants& constants, std::string_view module,
                         bool ends = false) {
    return stroke_prelude(cap, aliased, constants) + (ends ? std::string(Glsl::stroke_end_kinds) : std::string()) +
           std::string(module);
}

} // namespace

std::optional<ProgramSource> stroke_program_source(RenderState state, uint32_t targets, VariantConstants& constants) {
    const uint8_t program = state_program(state);
    if (program != Program::stroke_lines && program != Program::stroke_joins && program != Program::stroke_particles)
        return std::nullopt;
    const uint32_t cap = stroke_state(state) & cap_mask;
    const bool aliased = (stroke_state(state) & aliased_bit) != 0;
    if (!(targets & PassTarget::coverage) || cap > uint32_t(LineCap::backwards_triangle)) return std::nullopt;
    if (program == Program::stroke_lines)
        return ProgramSource{stroke_stage(cap, aliased, constants, Glsl::stroke_lines_vertex, true),
                             stroke_stage(cap, aliased, constants, Glsl::stroke_lines_fragment, true)};
    if (program == Program::stroke_particles)
        return ProgramSource{stroke_stage(cap, aliased, constants, Glsl::stroke_particles_vertex),
                             stroke_stage(cap, aliased, constants, Glsl::stroke_particles_fragment)};
    return ProgramSource{stroke_stage(cap, aliased, constants, Glsl::stroke_joins_vertex),
                         stroke_stage(cap, aliased, constants, Glsl::stroke_joins_fragment)};
}

} // namespace QX::Vulkan
