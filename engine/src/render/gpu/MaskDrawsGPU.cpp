/*
 * Draws a batch of masks with one instanced draw, filled with a colour, a gradient or an image, or
 * written as bare coverage. Each entry point picks a program and blend state and sets up its fill,
 * then passes through one shared routine that uploads the parameters and queues the draw. Bindings
 * live on the pass, so they are set before the draw and cleared after it to keep them from
 * reaching the next one.
 */
#include "render/gpu/MaskDrawsGPU.h"

#include "base/BlendMode.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/fills/ImageRendering.h"

#include <cstring>

namespace QX::GPURender {

namespace {

// The program, blend and flags are combined by OR into one word, so each must keep to its own
// bits.
RenderState mask_state(uint8_t program, const RenderPass& pass, bool clip, uint8_t blend) {
    RenderState state = program | blend_bits(blend);
    if (clip) state |= fill_flag_bit;
    if (pass.kind == RenderPass::second_kind) state |= second_pass_kind_bit;
    return state;
}

// Binds the records, the data and the parameters (the mask globals, then the fill's
// record of extra bytes), queues the draw and lets the mask bindings go.
void draw_masks(RenderPass& pass, RenderState state, const Bounds& bounds, uint32_t count, const BufferRegion& masks,
                Buffer* data, const void* extra, size_t extra_size) {
    const MaskGlobals globals = mask_globals(pass);
    BufferRegion parameters = pass.frame().alloc_buffer_region(sizeof globals + extra_size, 4, 0);
    if (parameters.buffer) {
        std::memcpy(parameters.data(), &globals, sizeof globals);
        // The extra bytes follow the globals with no padding, where the program must expect them.
        // A null extra is allowed only with a size of 0, which skips the copy.
        if (extra_size) std::memcpy(parameters.data() + sizeof globals, extra, extra_size);
    }
    pass.bind_parameters(parameters);
    pass.bind_segments(masks);
    pass.extra = pass.binding({data, 0, 0});
    // Four indices make one quad as a strip, repeated once for each of the count masks.
    pass.draw_indexed_primitives(state, bounds, PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4,
                                 count);
    pass.segments = pass.extra = Binding();
}

} // namespace

MaskGlobals mask_globals(const RenderPass& pass) {
    const float sx = pass.device_scale[0], sy = pass.device_scale[1];
    // Takes pixels to clip space as x * sx - 1 and 1 - y * sy, turning y over because pixel rows
    // run down. With sx at 0.01, x of 0, 100 and 200 land at -1, 0 and 1.
    return {{sx, 0}, {0, -sy}, {-1, 1}, pass.draw_depth};
}

void render_masks_accumulate(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks,
                             Buffer* data) {
    // With no data buffer or no masks nothing is bound or queued; the other entry points keep the
    // same rule.
    if (!data || count == 0) return;
    // Each mask goes over the coverage before it (its program gives its coverage as alpha
    // too), so that masks which meet cover as the processor's glyphs drawn one over another.
    const RenderState state = mask_state(Program::mask_accumulate, pass, false, uint8_t(BlendMode::source_over));
    draw_masks(pass, state, bounds, count, masks, data, nullptr, 0);
}

void render_masks_coverage(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks,
                           Buffer* data, float alpha, uint8_t blend) {
    if (!data || count == 0) return;
    // The alpha travels as the extra parameter bytes, copied during the call, so pointing at the
    // argument is enough.
    draw_masks(pass, mask_state(Program::mask_coverage, pass, false, blend), bounds, count, masks, data, &alpha,
               sizeof alpha);
}

void render_masks(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks, Buffer* data,
                  const Fill::Color& color, bool clip, uint8_t blend) {
    if (!data || count == 0) return;
    // The colour is converted for this pass's colour space and headroom, so the prepared value
    // belongs to this pass alone.
    const half4 prepared = color.prepare(pass.color_space, pass.headroom);
    draw_masks(pass, mask_state(Program::mask_color, pass, clip, blend), bounds, count, masks, data, &prepared,
               sizeof prepared);
}

void render_masks(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks, Buffer* data,
                  const AffineTransform& m, const Fill::Gradient& gradient, bool clip, float alpha, uint8_t blend) {
    if (!data || count == 0) return;
    RenderState state = mask_state(Program::mask_gradient, pass, clip, blend);
    // The gradient adds its own bits to the state, so this must come before the draw takes the
    // state by value.
    gradient.set_fill_state(state, pass, alpha);
    gradient.bind_gradient(pass, alpha, m);
    draw_masks(pass, state, bounds, count, masks, data, nullptr, 0);
    pass.fill_globals = pass.gradient = Binding();
}

void render_masks(RenderPass& pass, const Bounds& bounds, uint32_t count, const BufferRegion& masks, Buffer* data,
                  const Shader::ImageGlobals& image, bool clip, uint8_t blend) {
    if (!data || count == 0) return;
    const RenderState state = mask_state(Program::mask_image, pass, clip, blend) |
                              (RenderState(image.flags) << fill_state_shift);
    // The draw is queued only if the image's globals could be set; the bindings and texture slot 0
    // are cleared either way.
    if (Fill::set_image_globals(pass, &image, sizeof image, 4, state))
        draw_masks(pass, state, bounds, count, masks, data, nullptr, 0);
    pass.fill_globals = Binding();
    pass.set_texture(0, nullptr);
}

} // namespace QX::GPURender
