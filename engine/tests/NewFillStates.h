#pragma once

// A frame of fill states: a colour tile, then one tile of each gradient kind, edge mode, stop
// form and mixing space, every draw a state of its own blending over what is there. The
// generic pipeline tests draw it on a device that has not seen it, and so does the
// benchmark of a first frame of new states.

#include "base/BlendMode.h"
#include "base/Heap.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "gpu/DrawFormats.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/VulkanFrame.h"

#include <array>
#include <cstring>
#include <set>
#include <vector>

namespace qxtest {

inline constexpr uint32_t fill_state_tile = 8, fill_state_columns = 4, fill_state_rows = 3;

namespace fill_states {

using QX::Vulkan::Device;
using QX::Vulkan::Frame;
using QX::Vulkan::Pass;
using QX::Vulkan::Target;
constexpr uint32_t tile = fill_state_tile, columns = fill_state_columns;

inline void bind_plane(Pass& pass, const QX::Rect& rect) {
    QX::Shader::PlaneGlobals plane{};
    QX::Coverage::set_plane(plane, pass, rect);
    QX::BufferRegion region = pass.frame().alloc_buffer_region(sizeof plane, 4, 0);
    if (!region.buffer) return;
    std::memcpy(region.data(), &plane, sizeof plane);
    pass.bind_parameters(region);
}

// The gradients of the frame: every kind, edge mode, stop form and mixing space the paint
// has, so that each is a state of its own.
struct GradientCase {
    QX::Fill::Gradient::Type type;
    uint64_t count;
    const double* locations;
    QX::float2 start, end;
    float r0, r1;
    uint32_t flags;
};

inline const QXColor colors[] = {{1, 0.9f, 0, 1}, {0.8f, 0.1f, 0.5f, 0.7f}, {0, 0.6f, 0.6f, 1}, {0.1f, 0.1f, 0.9f, 0.5f}};
inline const double locations[] = {0, 0.2, 0.7, 1};

inline std::vector<GradientCase> gradient_cases() {
    using Type = QX::Fill::Gradient::Type;
    using QX::Fill::Gradient;
    const uint32_t linear = Gradient::interpolate_linear << Gradient::color_interpolation_shift,
                   perceptual = Gradient::interpolate_perceptual << Gradient::color_interpolation_shift;
    return {
        {Type::axial, 2, nullptr, {0, 0}, {32, 16}, 0, 0, 0},
        {Type::axial, 4, locations, {1, 3}, {30, 12}, 0, 0, 0},
        {Type::axial, 3, nullptr, {0, 0}, {32, 32}, 0, 0, 0},
        {Type::axial, 4, locations, {2, 8}, {28, 8}, 0, 0, Gradient::stops_smooth},
        {Type::radial, 3, nullptr, {16, 14}, {16, 14}, 3, 15, 0},
        {Type::radial, 2, nullptr, {12, 18}, {18, 14}, 2, 16, 0},
        {Type::conic, 3, nullptr, {16, 16}, {16, 16}, 0.3f, 0, 0},
        {Type::axial, 3, nullptr, {0, 0}, {32, 0}, 0, 0, linear},
        {Type::axial, 3, nullptr, {0, 0}, {32, 0}, 0, 0, perceptual},
    };
}

// Draws the scene into the target in a frame of its own: a colour tile, then one tile of
// each gradient, every draw blending over what is there. The pixels and the states drawn.
inline std::vector<uint8_t> draw_scene(Device& device, Target& target, std::set<QX::RenderState>* states = nullptr) {
    Frame frame(device);
    {
        Pass pass(frame, target, std::array<float, 4>{0.1f, 0.1f, 0.1f, 1});
        const QX::RenderState over = QX::blend_bits(uint8_t(QX::BlendMode::source_over));
        // The colour paint's record: the plane, then the colour as halves.
        struct {
            QX::Shader::PlaneGlobals plane;
            QX::half4 color;
        } record{};
        QX::Coverage::set_plane(record.plane, pass, QX::Rect(0, 0, tile, tile));
        record.color = {QX::half(0.5f), QX::half(0.25f), QX::half(0), QX::half(0.5f)};
        QX::BufferRegion region = frame.alloc_buffer_region(sizeof record, 4, 0);
        if (!region.buffer) return {};
        std::memcpy(region.data(), &record, sizeof record);
        pass.bind_parameters(region);
        const QX::RenderState color = QX::Program::accumulator_color | over;
        pass.draw_indexed_primitives(color, QX::Bounds(0, 0, tile, tile), QX::PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        if (states) states->insert(color);
        uint32_t index = 1;
        for (const GradientCase& c : gradient_cases()) {
            alignas(16) char block[2048];
            QX::Heap heap{block, sizeof block, 0};
            const QX::Fill::Gradient gradient(heap, c.type, c.count, colors, QX::srgb_space, 0, c.locations, c.start,
                                              c.end, c.r0, c.r1, c.flags);
            QX::RenderState state = QX::Program::accumulator_gradient | over;
            gradient.set_fill_state(state, pass, 1);
            QX::Shader::GradientGlobals globals{};
            gradient.set_gradient(globals, 1, pass, QX::AffineTransform{});
            QX::BufferRegion fill = frame.alloc_buffer_region(sizeof globals, 4, 0);
            if (!fill.buffer) return {};
            std::memcpy(fill.data(), &globals, sizeof globals);
            pass.fill_globals = pass.binding(fill);
            const QX::Rect rect((index % columns) * tile, (index / columns) * tile, tile, tile);
            bind_plane(pass, rect);
            pass.draw_indexed_primitives(state, QX::Bounds(rect), QX::PrimitiveType::triangle_strip,
                                         pass.device().path_quad_region(), 4, 1);
            if (states) states->insert(state);
            ++index;
        }
        pass.end();
    }
    frame.read_back(target);
    if (!frame.submit()) return {};
    return target.pixels();
}

} // namespace fill_states

// Draws the frame into the target (fill_state_columns by fill_state_rows tiles); its pixels,
// or none when the frame failed, and the states drawn when asked.
inline std::vector<uint8_t> draw_fill_states(QX::Vulkan::Device& device, QX::Vulkan::Target& target,
                                             std::set<QX::RenderState>* states = nullptr) {
    return fill_states::draw_scene(device, target, states);
}
inline size_t fill_state_count() { return 1 + fill_states::gradient_cases().size(); }

} // namespace qxtest
