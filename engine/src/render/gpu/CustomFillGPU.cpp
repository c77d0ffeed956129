/*
 * Evaluates a custom fill's function across a whole target in one pass, drawing a single quad over
 * the pass's bounds. The fill supplies the compiled function and render state first, then the
 * globals and argument block, which are copied into frame buffers and bound just before the draw.
 */
#include "render/gpu/CustomFillGPU.h"

#include "base/BlendMode.h"
#include "displaylist/fills/Custom.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "shaders/CompiledFunction.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QX::GPURender {

std::string unsupported_custom(const Fill::Custom& fill) {
    if (!fill.closure.function) return "a custom fill without a function";
    if (fill.flags & (Fill::Custom::dither | Fill::Custom::linear_color))
        return "a custom fill that dithers or works on linear colour";
    return {};
}

bool draw_custom_fill(Vulkan::Frame& frame, Vulkan::Target& target, const Fill::Custom& fill, const AffineTransform& m) {
    Vulkan::Pass pass(frame, target, std::array<float, 4>{0, 0, 0, 0});
    QX::Function* compiled = fill.function(pass);
    if (!compiled) {
        // The pass had to be open for the fill to look up its function, so it is ended here too.
        pass.end();
        return false;
    }
    RenderState state = Program::accumulator_custom | blend_bits(uint8_t(BlendMode::source_over));
    fill.set_fill_state(state, *compiled, pass);
    Shader::CustomGlobals globals{};
    // At least 4 bytes, so a function with a block size of 0 still gets a real pointer to write
    // through and a region that is not empty; 48 stays 48.
    std::vector<uint8_t> block(std::max<uint32_t>(compiled->info().block_size, 4));
    const bool bound = fill.set_custom(globals, *compiled, block.data(), 1, pass, fill.transform * m);
    auto bind = [&](const void* bytes, size_t size) {
        BufferRegion region = frame.alloc_buffer_region(size, 4, 0);
        if (region.buffer) std::memcpy(region.data(), bytes, size);
        return pass.binding(region);
    };
    if (bound) {
        pass.custom_globals = bind(&globals, sizeof globals);
        pass.custom_args = bind(block.data(), block.size());
        Shader::PlaneGlobals plane{};
        Coverage::set_plane(plane, pass);
        pass.parameters = bind(&plane, sizeof plane);
        pass.draw_indexed_primitives(state, pass.bounds, PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
    }
    // Reached whether or not the arguments bound, and after the draw that uses them.
    fill.reset_custom(pass);
    pass.end();
    return bound;
}

} // namespace QX::GPURender
