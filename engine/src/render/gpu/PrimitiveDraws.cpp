#include "render/gpu/PrimitiveDraws.h"

#include "base/BlendMode.h"
#include "displaylist/fills/Gradient.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/PrimitivePrograms.h"
#include "render/gpu/PlanePaints.h"

#include <cstring>
#include <optional>

namespace QX::GPURender {

namespace {

bool same_region(const IndexRegion& a, const IndexRegion& b) { return a.buffer == b.buffer && a.offset == b.offset; }

// Queues the primitive's draws: the parameters (its globals, then the fill's record) in a
// region of the frame, its mesh, then its solid interior (the coverage type 1) in the
// interior's blend mode.
void draw_mesh(RenderPass& pass, RenderState state, uint8_t interior_blend, const Shader::PrimitiveGlobals& globals,
               const Coverage::Primitive::Mesh& mesh, const Bounds& bounds, const void* fill, size_t fill_size) {
    BufferRegion parameters = pass.frame().alloc_buffer_region(sizeof globals + fill_size, 4, 0);
    if (parameters.buffer) {
        std::memcpy(parameters.data(), &globals, sizeof globals);
        if (fill_size) std::memcpy(parameters.data() + sizeof globals, fill, fill_size);
    }
    pass.bind_parameters(parameters);
    // The quad is one strip of four corners (its region holds it twice over).
    const bool quad = same_region(mesh.coverage, pass.device().quad_region());
    pass.draw_indexed_primitives(state, bounds, PrimitiveType::triangle_strip, mesh.coverage,
                                 quad ? 4 : mesh.coverage.count, 1);
    if (!mesh.interior.buffer) return;
    constexpr RenderState type_bits = RenderState(Shader::coverage_type_mask) << coverage_state_shift;
    constexpr RenderState blend_field = blend_mode_mask << blend_mode_shift;
    const RenderState interior = (state & ~type_bits & ~blend_field) |
                                 (RenderState(Shader::type_solid) << coverage_state_shift) | blend_bits(interior_blend);
    pass.draw_indexed_primitives(interior, bounds, PrimitiveType::triangle_strip, mesh.interior, mesh.interior.count,
                                 1);
}

// The primitive's set-up for the programs: none when they do not draw it; nothing to draw
// when its set-up says so (drawn false).
struct SetUp {
    bool drawn = false;
    Shader::PrimitiveGlobals globals;
    Coverage::Primitive::Mesh mesh;
    Bounds bounds;
    RenderState coverage_bits = 0;
};

std::optional<SetUp> set_up(const RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                            uint8_t blend) {
    // A stroke of a shape stored stretched (ellipses, elliptical corners) would be stretched
    // with it: its outline goes by the path route.
    const bool stroked = primitive.line_width > 0 && !primitive.is_line();
    if (stroked && primitive.x_scale != 1) return std::nullopt;
    // A square cap of no length covers an upright square of its width on the CPU renderer,
    // where the primitive's own set-up draws nothing: its outline goes by the path route.
    if (primitive.kind == Coverage::Primitive::square_line && primitive.size == Point2f{0, 0}) return std::nullopt;
    SetUp s;
    uint8_t type = 0;
    if (!primitive.set_globals(s.globals, pass, m, blend, type, s.mesh, &s.bounds)) return s;
    Shader::PrimitiveCoverageState coverage = type;
    primitive.set_coverage_state(coverage);
    if (!Vulkan::primitive_programs_draw(coverage)) return std::nullopt;
    s.drawn = true;
    s.coverage_bits = RenderState(coverage) << coverage_state_shift;
    return s;
}

RenderState state_of(uint8_t program, const RenderPass& pass, const SetUp& s, bool clipped, uint8_t blend) {
    RenderState state = program | s.coverage_bits | blend_bits(blend);
    if (clipped) state |= fill_flag_bit;
    if (pass.kind == RenderPass::second_kind) state |= second_pass_kind_bit;
    return state;
}

// An opaque fill over the solid interior replaces what is there, unless the clip mask is
// to weigh it against what is there.
uint8_t interior_blend(uint8_t blend, bool clipped, bool opaque) {
    const bool over = blend == uint8_t(BlendMode::source_over) || blend == uint8_t(BlendMode::pass_through);
    return over && !clipped && opaque ? uint8_t(BlendMode::copy) : blend;
}

} // namespace

bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      const Fill::Color& color, bool clipped, uint8_t blend) {
    const std::optional<SetUp> s = set_up(pass, m, primitive, blend);
    if (!s) return false;
    if (!s->drawn) return true;
    const half4 prepared = color.prepare(pass.color_space, pass.headroom);
    draw_mesh(pass, state_of(Program::primitive_color, pass, *s, clipped, blend),
              interior_blend(blend, clipped, float(prepared.a) == 1), s->globals, s->mesh, s->bounds, &prepared,
              sizeof prepared);
    return true;
}

bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      const Fill::Gradient& gradient, bool clipped, float alpha, uint8_t blend) {
    // A gradient map's alpha gradient has no plane program of its own to weigh.
    if (gradient.type == Fill::Gradient::Type::alpha) return false;
    const std::optional<SetUp> s = set_up(pass, m, primitive, blend);
    if (!s) return false;
    if (!s->drawn) return true;
    RenderState state = state_of(Program::primitive_gradient, pass, *s, clipped, blend);
    gradient.set_fill_state(state, pass, alpha);
    gradient.bind_gradient(pass, alpha, m);
    draw_mesh(pass, state, interior_blend(blend, clipped, alpha == 1 && gradient.is_opaque()), s->globals, s->mesh,
              s->bounds, nullptr, 0);
    pass.fill_globals = pass.gradient = Binding();
    return true;
}

bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      const Fill::Image& image, const Texture* texture, bool clipped, float alpha, uint8_t blend) {
    const std::optional<SetUp> s = set_up(pass, m, primitive, blend);
    if (!s) return false;
    if (!s->drawn) return true;
    const Shader::ImageGlobals globals = image_globals(pass, image, texture, m, alpha);
    const RenderState state = state_of(Program::primitive_image, pass, *s, clipped, blend) |
                              (RenderState(globals.flags) << fill_state_shift);
    // Without room for its globals the image draws nothing, as over a path's coverage.
    if (Fill::set_image_globals(pass, &globals, sizeof globals, 4, state))
        draw_mesh(pass, state, interior_blend(blend, clipped, globals.flags & ImageFlag::opaque), s->globals, s->mesh,
                  s->bounds, nullptr, 0);
    pass.fill_globals = Binding();
    pass.set_texture(0, nullptr);
    return true;
}

bool render_primitive(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                      RenderState fill_state, bool clipped, uint8_t blend) {
    const std::optional<SetUp> s = set_up(pass, m, primitive, blend);
    if (!s) return false;
    if (!s->drawn) return true;
    // What the texture holds is not known to be opaque: the interior blends as the mesh.
    draw_mesh(pass, state_of(Program::primitive_image, pass, *s, clipped, blend) | fill_state, blend, s->globals,
              s->mesh, s->bounds, nullptr, 0);
    return true;
}

bool primitive_programs_take(const RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                             uint8_t blend) {
    return set_up(pass, m, primitive, blend).has_value();
}

bool render_primitive_coverage(RenderPass& pass, const AffineTransform& m, const Coverage::Primitive& primitive,
                               float alpha, uint8_t blend) {
    const std::optional<SetUp> s = set_up(pass, m, primitive, blend);
    if (!s) return false;
    if (!s->drawn) return true;
    // The alpha as a half, and two bytes to keep the record in whole words.
    const half record[2] = {half(alpha), half(0.0f)};
    draw_mesh(pass, state_of(Program::primitive_coverage, pass, *s, false, blend), blend, s->globals, s->mesh,
              s->bounds, record, sizeof record);
    return true;
}

} // namespace QX::GPURender
