#include "render/gpu/FillTargetsGPU.h"

#include "base/BlendMode.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/MeshRendering.h"
#include "gpu/DrawFormats.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "shaders/CompiledFunction.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QX::GPURender {

namespace {

using Mesh = Fill::MeshGradient;

// The map from the mesh's space into normalised device coordinates (y up) as three
// columns, then the draw's depth.
struct MeshParameters {
    float x_axis[2], y_axis[2], origin[2];
    float depth;
};
static_assert(sizeof(MeshParameters) == 28);

// A vertex as the mesh program reads it: position, then the premultiplied colour.
struct MeshVertex {
    float2 position;
    half4 color;
};
static_assert(sizeof(MeshVertex) == Shader::mesh_vertex_size);

// The patches cut into separate triangles, in one region of the frame; empty when there
// are none or no room.
std::vector<Mesh::MeshBuffer> patch_triangle_buffers(RenderPass& pass, const Mesh& mesh,
                                                     const Mesh::ColorConversion& convert, float scale) {
    std::vector<MeshVertex> vertices;
    Fill::mesh_patch_triangles(mesh, convert, scale, [&](const auto& points, const auto& colors) {
        for (int k = 0; k < 3; ++k) vertices.push_back({points[k], colors[k]});
    });
    if (vertices.empty()) return {};
    const uint64_t size = vertices.size() * sizeof(MeshVertex);
    const BufferRegion region = pass.frame().alloc_buffer_region(size, 8, 0);
    if (!region.data()) return {};
    std::memcpy(region.data(), vertices.data(), size);
    return {{region.buffer, region.offset, size, 0, uint32_t(vertices.size() / 3)}};
}

// Draws the mesh onto its background into the target, its colours mixed in the space: the
// target's own, or the one the mesh mixes them in when the target is the half-float one
// they are converted from.
bool draw_mesh_in(Vulkan::Frame& frame, Vulkan::Target& target, const Mesh& mesh, const AffineTransform& m,
                  ColorSpace space) {
    const Mesh::ColorConversion convert(1, mesh.background.space.value_or(space), float(mesh.background.headroom),
                                        space, 0, mesh.flags);
    const half4 back = convert.convert(mesh.background.rgba());
    Vulkan::Pass pass(frame, target, std::array<float, 4>{float(back.r), float(back.g), float(back.b), float(back.a)});
    pass.color_space = space;
    const AffineTransform T = mesh.transform ? *mesh.transform * m : m;
    // Each triangle replaces what lies under it with its interpolated premultiplied colour,
    // as the 2-D context path writes it: a translucent corner lets no background through.
    // The triangles cover their pixels whole (they are not antialiased), so the copy is a
    // fixed blend.
    RenderState state = Program::accumulator_mesh_gradient | blend_bits(uint8_t(BlendMode::copy)) |
                        RenderState(mesh_whole_coverage) << coverage_state_shift;
    // The colours are drawn as they are, in the space they mix in: the state names no mixing.
    mesh.set_fill_state(state, pass, 1, true);
    std::vector<Mesh::MeshBuffer> buffers;
    if (mesh.primitive_type()) {
        Shader::MeshGradientGlobals globals{};
        mesh.make_buffers(buffers, globals, 1, pass, T, Bounds::infinite());
    } else {
        // Patches are drawn as the triangles the 2-D context path cuts them into.
        buffers = patch_triangle_buffers(pass, mesh, convert, float(T.scale()));
        state = (state & ~fill_state_mask) | (RenderState(mesh_variant_key(mesh_triangles)) << fill_state_shift);
    }
    if (buffers.empty()) {
        pass.end();
        return mesh.count == 0;
    }
    const float sx = pass.device_scale[0], sy = pass.device_scale[1];
    const MeshParameters parameters{{float(T.a) * sx, -float(T.b) * sy},
                                    {float(T.c) * sx, -float(T.d) * sy},
                                    {float(T.tx) * sx - 1, 1 - float(T.ty) * sy},
                                    pass.draw_depth};
    BufferRegion region = frame.alloc_buffer_region(sizeof parameters, 4, 0);
    if (!region.buffer) return false;
    std::memcpy(region.data(), &parameters, sizeof parameters);
    pass.bind_parameters(region);
    // One instance a triangle: three vertices each, or the strip's run of them.
    const bool strip = mesh.primitive_type() == PrimitiveType::triangle_strip;
    for (const Mesh::MeshBuffer& buffer : buffers) {
        const uint32_t triangles = strip ? (buffer.count >= 3 ? buffer.count - 2 : 0) : buffer.count;
        pass.segments = {frame.buffer_id(buffer.buffer), uint32_t(buffer.offset), uint32_t(buffer.length)};
        pass.draw_indexed_primitives(state, pass.bounds, PrimitiveType::triangles, pass.device().quad_region(), 3,
                                     triangles);
    }
    pass.end();
    return true;
}

// Converts the mixed colours into the target, pixel for pixel, from the space they were
// mixed in to the target's (out of OKLab into that space first, when they were mixed so):
// a copy over transparent black, as the frame's converting copies draw.
bool convert_mixed(Vulkan::Frame& frame, Vulkan::Target& target, Vulkan::Target& mixed, ColorSpace mixed_in,
                   bool oklab) {
    Vulkan::Pass pass(frame, target, std::array<float, 4>{0, 0, 0, 0});
    const Vulkan::ColorConversionRecord conversion =
        Vulkan::color_conversion_record(mixed_in, 0, target.color_space(), 0);
    const float plane[7] = {2, 0, 0, 2, -1, -1, 0};
    BufferRegion parameters = frame.alloc_buffer_region(sizeof plane, 4, 0);
    BufferRegion globals = frame.alloc_buffer_region(sizeof conversion, 4, 0);
    if (!parameters.buffer || !globals.buffer) {
        pass.end();
        return false;
    }
    std::memcpy(parameters.data(), plane, sizeof plane);
    std::memcpy(globals.data(), &conversion, sizeof conversion);
    pass.bind_parameters(parameters);
    pass.fill_globals = pass.binding(globals);
    constexpr uint8_t nearest_sampler = 1;
    pass.set_texture(0, frame.sample(mixed.image()), nearest_sampler);
    const RenderState fill = oklab ? RenderState(Vulkan::CopyFill::from_oklab) << fill_state_shift : 0;
    pass.draw_indexed_primitives(RenderState(Program::resolve_sample) | fill |
                                     blend_bits(uint8_t(BlendMode::source_over)),
                                 pass.bounds, PrimitiveType::triangle_strip, pass.device().path_quad_region(), 4, 1);
    pass.end();
    return true;
}

} // namespace

bool draw_mesh(Vulkan::Frame& frame, Vulkan::Target& target, const Mesh& mesh, const AffineTransform& m,
               Vulkan::Target*& mixing) {
    const ColorSpace space = target.color_space();
    // The space the processor mixes the mesh's colours in for this target, and whether in
    // OKLab over that space's linear light.
    const Mesh::ColorConversion mixing_conversion(1, space, 0, space, 0, mesh.flags);
    const ColorSpace mixed_in = mixing_conversion.space;
    const bool oklab = mixing_conversion.oklab;
    if (mixed_in == space && !oklab) return draw_mesh_in(frame, target, mesh, m, space);
    // Mixed in another space, the colours are drawn into a half-float target (which holds
    // them past the target's gamut and without its 8-bit steps, and OKLab's negative
    // axes), then converted into the target. One such target of each size serves every
    // mesh of the frame, as the targets they are converted into do.
    if (!mixing || mixing->width() != target.width() || mixing->height() != target.height()) {
        mixing = frame.keep(Vulkan::Target::make_layer(frame.vulkan(), target.width(), target.height(),
                                                       VK_FORMAT_R16G16B16A16_SFLOAT, mixed_in));
        if (!mixing) return false;
    }
    return draw_mesh_in(frame, *mixing, mesh, m, mixed_in) && convert_mixed(frame, target, *mixing, mixed_in, oklab);
}

std::string unsupported_custom(const Fill::Custom& fill) {
    if (!fill.closure.function) return "a custom fill without a function";
    return {};
}

bool draw_custom_fill(Vulkan::Frame& frame, Vulkan::Target& target, const Fill::Custom& fill,
                      const AffineTransform& m) {
    // Linear light is brought back to the target by the sRGB curve, the one its spaces hold.
    const ColorSpace space = target.color_space();
    if ((fill.flags & Fill::Custom::linear_color) && !space.is_linear() &&
        space.transfer_type() != ColorSpace::srgb_transfer)
        return false;
    Vulkan::Pass pass(frame, target, std::array<float, 4>{0, 0, 0, 0});
    QX::Function* compiled = fill.function(pass);
    if (!compiled) {
        pass.end();
        return false;
    }
    RenderState state = Program::accumulator_custom | blend_bits(uint8_t(BlendMode::source_over));
    fill.set_fill_state(state, *compiled, pass);
    Shader::CustomGlobals globals{};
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
    fill.reset_custom(pass);
    pass.end();
    return bound;
}

RenderState bind_pixel_image_globals(RenderPass& pass, float alpha, const std::array<float, 6>& map,
                                     const std::array<float, 4>& clamp) {
    // The image's globals: its flags (affine, tinted), the tint as four halves, the map
    // from clip space to texture coordinates and the clamp rectangle.
    constexpr uint32_t tinted = 1u << 10;
    struct {
        uint32_t flags;
        half4 tint;
        float map[6];
        float clamp[4];
    } globals{tinted,
              {half(alpha), half(alpha), half(alpha), half(alpha)},
              {map[0], map[1], map[2], map[3], map[4], map[5]},
              {clamp[0], clamp[1], clamp[2], clamp[3]}};
    static_assert(sizeof(globals) == 52);
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof(globals), 4, 0);
    if (region.buffer) std::memcpy(region.data(), &globals, sizeof(globals));
    pass.fill_globals = pass.binding(region);
    return RenderState(tinted) << fill_state_shift;
}

RenderState bind_projected_image_globals(RenderPass& pass, float alpha, const std::array<float, 9>& map,
                                         const std::array<float, 4>& bounds) {
    constexpr uint32_t projected = 4, tinted = 1u << 10;
    struct {
        uint32_t flags;
        half4 tint;
        float map[9];
        float bounds[4];
    } globals{projected | tinted,
              {half(alpha), half(alpha), half(alpha), half(alpha)},
              {map[0], map[1], map[2], map[3], map[4], map[5], map[6], map[7], map[8]},
              {bounds[0], bounds[1], bounds[2], bounds[3]}};
    static_assert(sizeof(globals) == 64);
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof(globals), 4, 0);
    if (region.buffer) std::memcpy(region.data(), &globals, sizeof(globals));
    pass.fill_globals = pass.binding(region);
    return RenderState(projected | tinted) << fill_state_shift;
}

} // namespace QX::GPURender
