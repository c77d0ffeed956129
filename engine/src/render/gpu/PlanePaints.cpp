/*
 * Builds the render state bits and the parameter records shared by the paints that fill
 * accumulated coverage. A fill's paint joins its own fill bits to those of paint_state, binds its
 * globals, and binds the plane over its bounds before its quad is drawn. The records are written
 * into regions of the pass's frame.
 */
#include "render/gpu/PlanePaints.h"

#include "coverage/PathCoverage.h"
#include "gpu/ShaderGlobals.h"

#include <cstring>

namespace QX::GPURender {

RenderState paint_state(uint8_t program, uint32_t coverage_state, bool clipped, const RenderPass& pass, uint8_t blend) {
    RenderState state = program | (RenderState(coverage_state) << coverage_state_shift) | blend_bits(blend);
    if (clipped) state |= fill_flag_bit;
    if (pass.kind == RenderPass::second_kind) state |= second_pass_kind_bit;
    return state;
}

void bind_plane(RenderPass& pass, const Bounds& bounds) {
    Shader::PlaneGlobals plane{};
    Coverage::set_plane(plane, pass,
                        bounds.is_infinite()
                            ? Rect::infinite()
                            : Rect(float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height)));
    // A region that comes back without a buffer is not written to, but is still bound.
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof plane, 4, 0);
    if (region.buffer) std::memcpy(region.data(), &plane, sizeof plane);
    pass.bind_parameters(region);
}

Shader::ImageGlobals image_globals(RenderPass& pass, const Fill::Image& image, const Texture* texture,
                                   const AffineTransform& m, float alpha) {
    Shader::ImageGlobals globals{};
    Fill::set_image(globals, pass, texture, m, image.data, alpha);
    // The image programs filter nothing in the shader: the quadratic filter the 2-D
    // context asks for by default is sampled bilinearly, as the processor's bitmap
    // context samples it.
    if (globals.flags & ImageFlag::quadratic) {
        // Callers shift these flags into the render state, so the bit must be gone before they are
        // returned.
        globals.flags &= ~uint32_t(ImageFlag::quadratic);
        pass.set_texture(0, texture, image_filter_sampler(Fill::ImageData::linear_filter));
    }
    // The solid interior of a primitive reads this flag to replace pixels instead of blending, so
    // an alpha of even 0.99 must leave it unset.
    if (alpha == 1 && image.texture.opaque) globals.flags |= ImageFlag::opaque;
    return globals;
}

void bind_plane_alpha(RenderPass& pass, const Bounds& bounds, float alpha) {
    struct {
        Shader::PlaneGlobals plane;
        // The second half pads the alpha to four bytes.
        half alpha, unused;
    } record{};
    Coverage::set_plane(record.plane, pass,
                        Rect(float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height)));
    record.alpha = half(alpha);
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
    if (region.buffer) std::memcpy(region.data(), &record, sizeof record);
    pass.bind_parameters(region);
}

} // namespace QX::GPURender
