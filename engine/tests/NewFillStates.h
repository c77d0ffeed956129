#pragma once

// A frame of fill states, every draw a state of its own blending over what is there: over
// planes a colour, one gradient of each kind, edge mode, stop form and mixing space, and an
// image; then, in a pass with a coverage target, a star's coverage painted by a colour by
// the non-zero and the even-odd rule, by gradients and by an image. The generic pipeline
// tests draw it on a device that has not seen it, and so does the benchmark of a first
// frame of new states. The star's coverage program is no fill: warm_path_coverage draws it
// once ahead.

#include "base/BlendMode.h"
#include "base/Heap.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "gpu/DrawFormats.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/VulkanFrame.h"

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace qxtest {

inline constexpr uint32_t fill_state_tile = 8, fill_state_columns = 4, fill_state_rows = 4;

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

inline const QXColor colors[] = {{1, 0.9f, 0, 1},
                                 {0.8f, 0.1f, 0.5f, 0.7f},
                                 {0, 0.6f, 0.6f, 1},
                                 {0.1f, 0.1f, 0.9f, 0.5f}};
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

const QX::RenderState over = QX::blend_bits(uint8_t(QX::BlendMode::source_over));

inline QX::Rect tile_rect(uint32_t index) {
    return QX::Rect(float((index % columns) * tile), float((index / columns) * tile), tile, tile);
}

// A colour over the rectangle: its record is the plane, then the colour as halves.
inline bool bind_color(Pass& pass, const QX::Rect& rect, const QX::half4& color) {
    struct {
        QX::Shader::PlaneGlobals plane;
        QX::half4 color;
    } record{};
    QX::Coverage::set_plane(record.plane, pass, rect);
    record.color = color;
    QX::BufferRegion region = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
    if (!region.buffer) return false;
    std::memcpy(region.data(), &record, sizeof record);
    pass.bind_parameters(region);
    return true;
}

// A gradient's fill state, globals and stop table; the state with them.
inline std::optional<QX::RenderState> bind_gradient(Pass& pass, const GradientCase& c, QX::RenderState state) {
    alignas(16) char block[2048];
    QX::Heap heap{block, sizeof block, 0};
    const QX::Fill::Gradient gradient(heap, c.type, c.count, colors, QX::srgb_space, 0, c.locations, c.start, c.end,
                                      c.r0, c.r1, c.flags);
    gradient.set_fill_state(state, pass, 1);
    QX::Shader::GradientGlobals globals{};
    gradient.set_gradient(globals, 1, pass, QX::AffineTransform{});
    QX::BufferRegion fill = pass.frame().alloc_buffer_region(sizeof globals, 4, 0);
    if (!fill.buffer) return std::nullopt;
    std::memcpy(fill.data(), &globals, sizeof globals);
    pass.fill_globals = pass.binding(fill);
    return state;
}

// An image of 4 x 4 texels, each its own colour, over the rectangle, clamped to it and
// tinted or not; the state with its flags.
inline std::optional<QX::RenderState> bind_image(Pass& pass, Frame& frame, const QX::Rect& rect, bool tinted,
                                                 QX::RenderState state) {
    static const std::vector<uint8_t> texels = [] {
        std::vector<uint8_t> bytes;
        for (uint8_t y = 0; y < 4; ++y)
            for (uint8_t x = 0; x < 4; ++x) bytes.insert(bytes.end(), {uint8_t(x * 60), uint8_t(y * 60), 200, 255});
        return bytes;
    }();
    const QX::Texture* texture =
        frame.add_texture(&texels, 4, 4, VK_FORMAT_R8G8B8A8_UNORM, texels, QX::ColorSpace(0x11));
    if (!texture) return std::nullopt;
    QX::Fill::ImageData data;
    data.word = QX::Fill::ImageData::clamped | (QX::Interpolation::none << QX::Fill::ImageData::mode_shift);
    data.matrix = QX::ProjectionMatrix{{rect.size.x, 0, 0, 0, rect.size.y, 0, rect.origin.x, rect.origin.y, 1}};
    QX::Shader::ImageGlobals globals{};
    QX::Fill::set_image(globals, pass, texture, QX::AffineTransform::identity(), data, tinted ? 0.5f : 1.0f);
    state |= QX::RenderState(globals.flags) << QX::fill_state_shift;
    if (!QX::Fill::set_image_globals(pass, &globals, sizeof globals, 4, state)) return std::nullopt;
    return state;
}

// A five-pointed star in the tile, its winding added into the coverage target's green by
// the interior fan (the path's record, then its line buffer).
constexpr QX::RenderState star_coverage = QX::Program::path_interior |
                                          (QX::RenderState(1) << QX::coverage_state_shift) |
                                          (QX::RenderState(uint8_t(QX::BlendMode::additive)) << QX::blend_mode_shift);
inline bool draw_star(Pass& pass, const QX::Rect& rect) {
    std::array<float, 2> star[6];
    for (int k = 0; k <= 5; ++k) {
        const double angle = -M_PI / 2 + (k % 5) * 4 * M_PI / 5;
        star[k] = {float(4.0 + 3.6 * std::cos(angle)), float(4.15 + 3.6 * std::sin(angle))};
    }
    const float record[13] = {1,
                              0,
                              0,
                              1,
                              rect.origin.x,
                              rect.origin.y,
                              pass.device_scale[0],
                              pass.device_scale[1],
                              4,
                              4,
                              0,
                              float(columns * tile),
                              0};
    QX::BufferRegion parameters = pass.frame().alloc_buffer_region(sizeof record, 4, 0);
    QX::BufferRegion segments = pass.frame().alloc_buffer_region(8 * (std::size(star) + 1), 8, 0);
    if (!parameters.buffer || !segments.buffer) return false;
    const uint32_t count = std::size(star) - 1;
    std::memcpy(parameters.data(), record, sizeof record);
    std::memcpy(segments.data(), &count, 4);
    for (size_t i = 0; i < std::size(star); ++i) std::memcpy(segments.data() + 8 * (i + 1), star[i].data(), 8);
    pass.bind_parameters(parameters);
    pass.bind_segments(segments);
    pass.draw_indexed_primitives(star_coverage, QX::Bounds(rect), QX::PrimitiveType::triangles,
                                 pass.device().path_triangle_region(), 63, 1);
    return true;
}

// Draws the scene into the target in a frame of its own; its pixels, none when it failed.
inline std::vector<uint8_t> draw_scene(Device& device, Target& target, std::set<QX::RenderState>* states = nullptr) {
    auto coverage = Target::make_coverage(device, target.width(), target.height());
    if (!coverage) return {};
    Frame frame(device);
    uint32_t index = 0;
    auto draw = [&](Pass& pass, QX::RenderState state, const QX::Rect& rect) {
        pass.draw_indexed_primitives(state, QX::Bounds(rect), QX::PrimitiveType::triangle_strip,
                                     pass.device().path_quad_region(), 4, 1);
        if (states) states->insert(state);
    };
    const std::vector<GradientCase> gradients = gradient_cases();
    {
        Pass pass(frame, target, std::array<float, 4>{0.1f, 0.1f, 0.1f, 1});
        QX::Rect rect = tile_rect(index++);
        if (!bind_color(pass, rect, {QX::half(0.5f), QX::half(0.25f), QX::half(0), QX::half(0.5f)})) return {};
        draw(pass, QX::Program::accumulator_color | over, rect);
        for (const GradientCase& c : gradients) {
            const std::optional<QX::RenderState> state =
                bind_gradient(pass, c, QX::Program::accumulator_gradient | over);
            if (!state) return {};
            rect = tile_rect(index++);
            bind_plane(pass, rect);
            draw(pass, *state, rect);
        }
        rect = tile_rect(index++);
        const std::optional<QX::RenderState> image =
            bind_image(pass, frame, rect, false, QX::Program::accumulator_image | over);
        if (!image) return {};
        bind_plane(pass, rect);
        draw(pass, *image, rect);
        pass.end();
    }
    {
        // Each paint clears the coverage it read for the next star.
        Pass pass(frame, target, std::nullopt, coverage.get());
        const QX::RenderState filled = QX::RenderState(QX::CoverageCode::filled) << QX::coverage_state_shift,
                              even_odd = QX::RenderState(QX::CoverageCode::even_odd) << QX::coverage_state_shift;
        auto through_star = [&](auto bind) {
            const QX::Rect rect = tile_rect(index++);
            if (!draw_star(pass, rect)) return false;
            const std::optional<QX::RenderState> state = bind(rect);
            if (!state) return false;
            draw(pass, *state, rect);
            return true;
        };
        const QX::half4 blue{QX::half(0), QX::half(0.2f), QX::half(0.8f), QX::half(0.8f)};
        for (const QX::RenderState rule : {filled, filled | even_odd})
            if (!through_star([&](const QX::Rect& rect) -> std::optional<QX::RenderState> {
                    if (!bind_color(pass, rect, blue)) return std::nullopt;
                    return QX::Program::accumulator_color | rule | over;
                }))
                return {};
        for (size_t g : {size_t(1), size_t(4)})
            if (!through_star([&](const QX::Rect& rect) -> std::optional<QX::RenderState> {
                    bind_plane(pass, rect);
                    return bind_gradient(pass, gradients[g],
                                         QX::Program::accumulator_gradient | filled | even_odd | over);
                }))
                return {};
        if (!through_star([&](const QX::Rect& rect) -> std::optional<QX::RenderState> {
                const std::optional<QX::RenderState> state =
                    bind_image(pass, frame, rect, true, QX::Program::accumulator_image | filled | over);
                bind_plane(pass, rect);
                return state;
            }))
            return {};
        pass.end();
    }
    frame.read_back(target);
    if (!frame.submit()) return {};
    return target.pixels();
}

// A frame of one star's coverage alone, so that its program is made before the fill states
// are drawn.
inline bool warm_path_coverage(Device& device, Target& target) {
    auto coverage = Target::make_coverage(device, target.width(), target.height());
    if (!coverage) return false;
    Frame frame(device);
    {
        Pass pass(frame, target, std::array<float, 4>{0, 0, 0, 0}, coverage.get());
        if (!draw_star(pass, tile_rect(0))) return false;
        pass.end();
    }
    return frame.submit();
}

} // namespace fill_states

// Draws the frame into the target (fill_state_columns by fill_state_rows tiles, row by row:
// the plane fills from tile 0, the star's non-zero and even-odd colours in tiles 11 and 12);
// its pixels, or none when the frame failed, and the states drawn (the fills only) when asked.
inline std::vector<uint8_t> draw_fill_states(QX::Vulkan::Device& device, QX::Vulkan::Target& target,
                                             std::set<QX::RenderState>* states = nullptr) {
    return fill_states::draw_scene(device, target, states);
}
// The number of states it draws.
inline size_t fill_state_count() { return fill_states::gradient_cases().size() + 7; }
inline bool warm_path_coverage(QX::Vulkan::Device& device, QX::Vulkan::Target& target) {
    return fill_states::warm_path_coverage(device, target);
}

} // namespace qxtest
