// The mask draws: many small coverage masks in one instanced draw, added into the coverage
// target or painted straight with a fill. Recorded, a draw binds the records, the mask bytes
// and its globals and lets them go; on the GPU each mask covers exactly its pixels by its
// bytes.

#include "PixelProbes.h"
#include "VulkanTestSupport.h"
#include "base/BlendMode.h"
#include "base/Heap.h"
#include "coverage/PathRenderer.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/GradientRendering.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "gpu/Recording.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "render/gpu/MaskDrawsGPU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using QX::GPURender::MaskRecord;
using QX::Vulkan::Frame;
using QX::Vulkan::Target;
using qxtest::gpu;

// A mask: its pixel rectangle and its bytes, rows of width.
struct TestMask {
    int16_t x, y, width, height;
    std::vector<uint8_t> bytes;
    uint8_t at(int px, int py) const {
        if (px < x || py < y || px >= x + width || py >= y + height) return 0;
        return bytes[size_t(py - y) * size_t(width) + size_t(px - x)];
    }
};

// Two masks that meet at (3, 2) and (4, 2), and two apart.
const std::vector<TestMask> meeting = {
    {1, 1, 4, 2, {0, 64, 128, 255, 32, 96, 160, 224}},
    {3, 2, 3, 3, {128, 128, 128, 128, 128, 128, 128, 128, 128}},
};
const std::vector<TestMask> apart = {
    {1, 1, 4, 2, {0, 64, 128, 255, 32, 96, 160, 224}},
    {5, 3, 2, 2, {255, 17, 200, 90}},
};

// The masks' records and bytes in regions of the frame; the bytes start past a few of
// another's, so that the records' offsets count from the buffer's start.
struct MaskUpload {
    QX::BufferRegion records, data;
};
MaskUpload upload(QX::RenderFrame& frame, const std::vector<TestMask>& masks) {
    size_t bytes = 0;
    for (const TestMask& m : masks) bytes += m.bytes.size();
    MaskUpload u;
    u.data = frame.alloc_buffer_region(bytes + 8, 4, 0);
    u.records = frame.alloc_buffer_region(masks.size() * sizeof(MaskRecord), 4, 0);
    if (!u.data.buffer || !u.records.buffer) return {};
    uint64_t at = u.data.offset + 8;
    for (size_t i = 0; i < masks.size(); ++i) {
        const TestMask& m = masks[i];
        std::memcpy(u.data.buffer->contents() + at, m.bytes.data(), m.bytes.size());
        const MaskRecord r{m.x, m.y, m.width, m.height, uint32_t(at), uint32_t(m.bytes.size())};
        std::memcpy(u.records.data() + i * sizeof r, &r, sizeof r);
        at += m.bytes.size();
    }
    return u;
}

// An orange of the alpha (fill colours are not premultiplied).
QX::Fill::Color color_of(float alpha) {
    QX::Fill::Color c{};
    c.r = QX::half(1.0f);
    c.g = QX::half(0.5f);
    c.b = QX::half(0.25f);
    c.a = QX::half(alpha);
    return c;
}
QX::Fill::Color mask_opaque_color() { return color_of(1); }

// An axial gradient from red to blue across the 8 pixels of the targets.
struct TestGradient {
    alignas(16) char block[1024];
    QX::Heap heap{block, sizeof block, 0};
    const QXColor colors[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    QX::Fill::Gradient gradient{
        heap, QX::Fill::Gradient::Type::axial, 2, colors, QX::srgb_space, 0, nullptr, {0, 0}, {8, 0}, 0, 0, 0};
};

// The five draws with the same masks, as the table below names them.
enum class Draw { accumulate, coverage, color, gradient, image };

void draw(QX::RenderPass& pass, Draw kind, const QX::Bounds& bounds, uint32_t count, const QX::BufferRegion& records,
          QX::Buffer* data, const TestGradient& g) {
    using namespace QX::GPURender;
    const uint8_t over = uint8_t(QX::BlendMode::source_over);
    switch (kind) {
    case Draw::accumulate: render_masks_accumulate(pass, bounds, count, records, data); break;
    case Draw::coverage: render_masks_coverage(pass, bounds, count, records, data, 0.5f, over); break;
    case Draw::color: render_masks(pass, bounds, count, records, data, mask_opaque_color(), false, over); break;
    case Draw::gradient:
        render_masks(pass, bounds, count, records, data, QX::AffineTransform{}, g.gradient, false, 1, over);
        break;
    case Draw::image: {
        QX::Shader::ImageGlobals globals{};
        render_masks(pass, bounds, count, records, data, globals, false, over);
        break;
    }
    }
}

struct RecordedCase {
    const char* name;
    Draw kind;
    uint8_t program;
    uint8_t blend;
    uint32_t parameter_bytes; // the mask globals and the fill's record
};

const RecordedCase recorded_cases[] = {
    {"accumulate", Draw::accumulate, QX::Program::mask_accumulate, uint8_t(QX::BlendMode::source_over), 28},
    {"coverage", Draw::coverage, QX::Program::mask_coverage, uint8_t(QX::BlendMode::source_over), 32},
    {"colour", Draw::color, QX::Program::mask_color, uint8_t(QX::BlendMode::source_over), 36},
    {"gradient", Draw::gradient, QX::Program::mask_gradient, uint8_t(QX::BlendMode::source_over), 28},
    {"image", Draw::image, QX::Program::mask_image, uint8_t(QX::BlendMode::source_over), 28},
};

} // namespace

// Without a mask data buffer, or without masks, a draw records nothing and leaves the
// pass's bindings as they were; with them it binds the records and the whole data buffer,
// draws one quad per mask and lets those bindings go.
TEST(MaskDraws, RecordOneInstancedQuadPerMaskOrNothing) {
    QX::Device device;
    TestGradient g;
    for (const RecordedCase& c : recorded_cases) {
        SCOPED_TRACE(c.name);
        QX::RecordingFrame frame(device);
        QX::RecordingPass pass(frame);
        pass.bounds = QX::Bounds(0, 0, 8, 6);
        const MaskUpload u = upload(frame, meeting);
        ASSERT_TRUE(u.records.buffer && u.data.buffer);
        const QX::Binding earlier{7, 16, 32};
        pass.parameters = pass.segments = pass.extra = earlier;
        draw(pass, c.kind, pass.bounds, 2, u.records, nullptr, g);
        draw(pass, c.kind, pass.bounds, 0, u.records, u.data.buffer, g);
        EXPECT_TRUE(pass.draws.empty());
        EXPECT_EQ(pass.parameters, earlier);
        EXPECT_EQ(pass.segments, earlier);
        EXPECT_EQ(pass.extra, earlier);

        draw(pass, c.kind, QX::Bounds(1, 1, 5, 4), 2, u.records, u.data.buffer, g);
        ASSERT_EQ(pass.draws.size(), 1u);
        const QX::RecordingPass::Draw& d = pass.draws[0];
        EXPECT_EQ(d.program(), c.program);
        EXPECT_EQ(uint8_t(d.state >> QX::blend_mode_shift), c.blend);
        EXPECT_EQ(d.instances, 2u);
        EXPECT_EQ(d.indices_per_instance, 4u);
        EXPECT_EQ(d.primitive, QX::PrimitiveType::triangle_strip);
        EXPECT_EQ(d.bounds, QX::Bounds(1, 1, 5, 4));
        EXPECT_EQ(d.segments, pass.binding(u.records));
        EXPECT_EQ(d.extra, (QX::Binding{frame.buffer_id(u.data.buffer), 0, 0}));
        EXPECT_EQ(d.parameters.size, c.parameter_bytes);
        // The globals map pass pixels to clip space at the pass's depth.
        QX::GPURender::MaskGlobals globals{};
        std::memcpy(&globals, frame.buffer(d.parameters.buffer)->contents() + d.parameters.offset, sizeof globals);
        EXPECT_EQ(globals.axis_x[0], pass.device_scale[0]);
        EXPECT_EQ(globals.axis_y[1], -pass.device_scale[1]);
        EXPECT_EQ(globals.origin[0], -1.0f);
        EXPECT_EQ(globals.origin[1], 1.0f);
        EXPECT_EQ(pass.segments, QX::Binding());
        EXPECT_EQ(pass.extra, QX::Binding());
    }
}

namespace {

// What a draw leaves in an 8 x 6 target cleared to transparent black: the pixels, none when
// the frame failed. The pass has a coverage target when asked; before the masks is drawn
// what `before` draws.
std::vector<uint8_t> drawn_masks(const std::vector<TestMask>& masks,
                                 const std::function<void(QX::Vulkan::Pass&, const MaskUpload&)>& draw_them,
                                 bool coverage) {
    auto target = Target::make(*gpu(), 8, 6, QX::srgb_space);
    EXPECT_NE(target, nullptr);
    if (!target) return {};
    auto accumulator = coverage ? Target::make_coverage(*gpu(), 8, 6) : nullptr;
    if (accumulator) accumulator->set_transient(true);
    Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0}, accumulator.get());
        const MaskUpload u = upload(frame, masks);
        EXPECT_TRUE(u.records.buffer && u.data.buffer);
        if (!u.records.buffer || !u.data.buffer) return {};
        draw_them(pass, u);
        pass.end();
    }
    frame.read_back(*target);
    EXPECT_TRUE(frame.submit());
    return target->pixels();
}

// The fill's pixel (4 channels) over the whole target, as its plane program paints it.
using PlanePixels = std::function<std::array<float, 4>(int x, int y)>;

// Every pixel of the target against the fill's pixels through the masks' coverage: each mask
// painted over the last (source over), or, accumulated, the fill painted once through
// their coverage, each mask over the last.
void expect_pixels(const std::vector<uint8_t>& pixels, const std::vector<TestMask>& masks, const PlanePixels& fill,
                   bool accumulated) {
    ASSERT_EQ(pixels.size(), 8u * 6 * 4);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::array<float, 4> c = fill(x, y);
            std::array<float, 4> want{0, 0, 0, 0};
            if (accumulated) {
                float uncovered = 1;
                for (const TestMask& m : masks) uncovered *= 1 - m.at(x, y) / 255.0f;
                for (int k = 0; k < 4; ++k) want[k] = c[k] * (1 - uncovered);
            } else {
                for (const TestMask& m : masks) {
                    const float w = m.at(x, y) / 255.0f;
                    const float keep = 1 - c[3] * w;
                    for (int k = 0; k < 4; ++k) want[k] = c[k] * w + want[k] * keep;
                }
            }
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(pixels[(size_t(y) * 8 + x) * 4 + k], qxtest::byte_of(want[k]), 1)
                    << "pixel " << x << "," << y << " channel " << k;
        }
}

// The colour premultiplied, as the pass holds it.
PlanePixels uniform(const QX::Fill::Color& c) {
    const float a = float(c.a);
    return [=](int, int) { return std::array<float, 4>{float(c.r) * a, float(c.g) * a, float(c.b) * a, a}; };
}

// The pixels of a plane program over the whole target, as fractions.
PlanePixels plane_of(const std::function<void(QX::Vulkan::Pass&)>& paint) {
    auto target = Target::make(*gpu(), 8, 6, QX::srgb_space);
    EXPECT_NE(target, nullptr);
    if (!target) return {};
    Frame frame(*gpu());
    {
        QX::Vulkan::Pass pass(frame, *target, std::array<float, 4>{0, 0, 0, 0});
        paint(pass);
        pass.end();
    }
    frame.read_back(*target);
    EXPECT_TRUE(frame.submit());
    const std::vector<uint8_t> pixels = target->pixels();
    return [pixels](int x, int y) {
        std::array<float, 4> c{};
        for (int k = 0; k < 4; ++k) c[k] = pixels[(size_t(y) * 8 + x) * 4 + k] / 255.0f;
        return c;
    };
}

// One quad of the state's plane program over the whole target.
void paint_whole_plane(QX::Vulkan::Pass& pass, QX::RenderState state) {
    QX::Shader::PlaneGlobals plane{};
    QX::Coverage::set_plane(plane, pass, QX::Rect(0, 0, 8, 6));
    QX::BufferRegion region = pass.frame().alloc_buffer_region(sizeof plane, 4, 0);
    ASSERT_NE(region.buffer, nullptr);
    std::memcpy(region.data(), &plane, sizeof plane);
    pass.bind_parameters(region);
    pass.draw_indexed_primitives(state, pass.bounds, QX::PrimitiveType::triangle_strip,
                                 pass.device().path_quad_region(), 4, 1);
}

const uint8_t mask_source_over = uint8_t(QX::BlendMode::source_over);

// A 2 x 2 image of four colours stretched over the target, sampled without filtering.
struct TestImage {
    std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    QX::Fill::ImageData data;
    TestImage() {
        data.word = QX::Fill::ImageData::clamped | (QX::Interpolation::none << QX::Fill::ImageData::mode_shift);
        data.matrix = QX::ProjectionMatrix{{8, 0, 0, 0, 6, 0, 0, 0, 1}};
    }
    const QX::Texture* texture(Frame& frame) const {
        return frame.add_texture(this, 2, 2, VK_FORMAT_R8G8B8A8_UNORM, texels, QX::srgb_space);
    }
};

} // namespace

// Each mask covers its own pixels by its bytes: a colour straight through them, a
// translucent one painted once over their accumulated coverage (where they meet, 128 over 160 covers
// 209), and a gradient and an image as their plane programs paint them, weighted by the
// bytes.
TEST(MaskDraws, CoverTheirPixelsByTheirBytesOnTheGPU) {
    REQUIRE_GPU();
    const QX::Fill::Color color = mask_opaque_color(), translucent = color_of(0.5f);
    {
        SCOPED_TRACE("colour");
        const auto pixels = drawn_masks(
            meeting,
            [&](QX::Vulkan::Pass& pass, const MaskUpload& u) {
                QX::GPURender::render_masks(pass, QX::Bounds(0, 0, 8, 6), 2, u.records, u.data.buffer, color, false,
                                            mask_source_over);
            },
            false);
        expect_pixels(pixels, meeting, uniform(color), false);
    }
    {
        SCOPED_TRACE("accumulated, then painted once");
        const auto pixels = drawn_masks(
            meeting,
            [&](QX::Vulkan::Pass& pass, const MaskUpload& u) {
                QX::GPURender::render_masks_accumulate(pass, QX::Bounds(1, 1, 5, 4), 2, u.records, u.data.buffer);
                QX::Path::Renderer resolve(pass, false, 0, 0, nullptr, 0);
                QX::Path::ColorPaint paint(translucent, false, mask_source_over);
                paint.fill(resolve, QX::Bounds(1, 1, 5, 4), 1);
            },
            true);
        expect_pixels(pixels, meeting, uniform(translucent), true);
    }
    TestGradient g;
    {
        SCOPED_TRACE("gradient");
        const PlanePixels plane = plane_of([&](QX::Vulkan::Pass& pass) {
            QX::RenderState state = QX::Program::accumulator_gradient | QX::blend_bits(mask_source_over);
            g.gradient.set_fill_state(state, pass, 1);
            QX::Shader::GradientGlobals globals{};
            g.gradient.set_gradient(globals, 1, pass, QX::AffineTransform{});
            QX::BufferRegion fill = pass.frame().alloc_buffer_region(sizeof globals, 4, 0);
            ASSERT_NE(fill.buffer, nullptr);
            std::memcpy(fill.data(), &globals, sizeof globals);
            pass.fill_globals = pass.binding(fill);
            paint_whole_plane(pass, state);
        });
        ASSERT_TRUE(plane);
        const auto pixels = drawn_masks(
            apart,
            [&](QX::Vulkan::Pass& pass, const MaskUpload& u) {
                QX::GPURender::render_masks(pass, QX::Bounds(0, 0, 8, 6), 2, u.records, u.data.buffer,
                                            QX::AffineTransform{}, g.gradient, false, 1, mask_source_over);
            },
            false);
        expect_pixels(pixels, apart, plane, false);
    }
    TestImage image;
    {
        SCOPED_TRACE("image");
        const PlanePixels plane = plane_of([&](QX::Vulkan::Pass& pass) {
            QX::Shader::ImageGlobals globals{};
            QX::Fill::set_image(globals, pass, image.texture(static_cast<Frame&>(pass.frame())),
                                QX::AffineTransform::identity(), image.data, 1.0f);
            const QX::RenderState state = QX::Program::accumulator_image |
                                          (QX::RenderState(globals.flags) << QX::fill_state_shift) |
                                          QX::blend_bits(mask_source_over);
            ASSERT_TRUE(QX::Fill::set_image_globals(pass, &globals, sizeof globals, 4, state));
            paint_whole_plane(pass, state);
        });
        ASSERT_TRUE(plane);
        const auto pixels = drawn_masks(
            apart,
            [&](QX::Vulkan::Pass& pass, const MaskUpload& u) {
                QX::Shader::ImageGlobals globals{};
                QX::Fill::set_image(globals, pass, image.texture(static_cast<Frame&>(pass.frame())),
                                    QX::AffineTransform::identity(), image.data, 1.0f);
                QX::GPURender::render_masks(pass, QX::Bounds(0, 0, 8, 6), 2, u.records, u.data.buffer, globals, false,
                                            mask_source_over);
                EXPECT_EQ(pass.textures[0].texture, nullptr);
            },
            false);
        expect_pixels(pixels, apart, plane, false);
    }
}

// Masks drawn as coverage in a clip mode make the pass's clip mask, and a clipped colour
// through masks is weighted by it.
TEST(MaskDraws, ClippedMasksAreWeightedByTheClipMask) {
    REQUIRE_GPU();
    const QX::Fill::Color color = mask_opaque_color();
    // A clip mask over the whole target, rising pixel by pixel.
    std::vector<TestMask> clip_mask = {{0, 0, 8, 6, std::vector<uint8_t>(48)}};
    for (int i = 0; i < 48; ++i) clip_mask[0].bytes[i] = uint8_t(i * 5);
    const auto pixels = drawn_masks(
        apart,
        [&](QX::Vulkan::Pass& pass, const MaskUpload& u) {
            const MaskUpload c = upload(pass.frame(), clip_mask);
            ASSERT_TRUE(c.records.buffer && c.data.buffer);
            QX::GPURender::render_masks_coverage(pass, QX::Bounds(0, 0, 8, 6), 1, c.records, c.data.buffer, 1,
                                                 uint8_t(QX::BlendMode::clip_copy));
            QX::GPURender::render_masks(pass, QX::Bounds(0, 0, 8, 6), 2, u.records, u.data.buffer, color, true,
                                        mask_source_over);
        },
        true);
    const PlanePixels through_clip = [&](int x, int y) {
        const float w = clip_mask[0].at(x, y) / 255.0f;
        return std::array<float, 4>{float(color.r) * w, float(color.g) * w, float(color.b) * w, w};
    };
    expect_pixels(pixels, apart, through_clip, false);
}
