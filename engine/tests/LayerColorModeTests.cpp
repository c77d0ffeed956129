// Layers in colour modes and pixel formats beyond 8-bit sRGB: the format a layer's frames
// take, each mode's frame probed in the pool surface it is presented in, extended range
// kept beyond the gamut, and the public properties.

#include "PresentationSupport.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/VulkanFunctions.h"
#include "surface/FramePixels.h"
#include "surface/Surface.h"

#include <Vantrel/QXLayer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace QX::Presentation;
namespace Formats = QX::Presentation::FrameFormats;
using QX::ColorSpace;
using QX::refcounted_ptr;
using qxtest::state_of;

namespace {

// Public colour spaces and components.
constexpr QXColorSpace public_display_p3 = 3;
constexpr QXColorComponent public_eight_bits = 2;

// Simple public modes: sRGB, linear sRGB, extended linear sRGB in half floats, extended sRGB
// in half floats, low-depth sRGB, ten-bit sRGB.
enum SimpleMode : QXColorMode {
    srgb_mode = 0,
    linear_mode = 1,
    extended_linear_mode = 2,
    low_mode = 3,
    extended_srgb_mode = 11,
    ten_bit_mode = 16
};

std::shared_ptr<QX::Presentation::Layer> visible_layer(int side) {
    auto layer = QX::Presentation::Layer::make();
    layer->set_bounds(GXRect(0, 0, side, side));
    layer->did_become_visible(true);
    return layer;
}

// The colour of the presented frame's pixel at (x, y) from the top: straight components in
// sRGB, extended beyond 0...1 where the frame keeps them.
std::array<float, 4> probe(const FrameSurface& frame, uint32_t x, uint32_t y) {
    const FrameFormat& format = frame.format();
    const auto c =
        load_pixel(frame.pixels() + frame.bytes_per_row() * y + format.bytes_per_pixel() * x, format.pixel_format);
    if (c[3] <= 0) return c;
    const ColorSpace::Conversion to_srgb(format.stored_space(), 1, QX::srgb_space, 1);
    const QX::float3v v = to_srgb(QX::float3v{c[0] / c[3], c[1] / c[3], c[2] / c[3]});
    return {v.r, v.g, v.b, c[3]};
}

refcounted_ptr<FrameSurface> presented(QX::Presentation::Layer& layer) {
    layer.display();
    auto queue_layer = layer.queue_layer();
    return queue_layer ? queue_layer->surface : refcounted_ptr<FrameSurface>();
}

TEST(LayerColorModes, TheFrameFormatFollowsTheModeTheRequestAndTheContent) {
    struct Case {
        const char* name;
        QXColorMode mode;
        QX::PixelFormat requested;
        bool opaque, promotes;
        QX::ColorDepth content;
        QX::PixelFormat format;
        ColorSpace space;
    };
    const QXColorMode p3_mode = QXColorModeMake(public_eight_bits, public_display_p3);
    for (const Case& c : {
             Case{"sRGB", srgb_mode, 0, true, true, 0, Formats::bgra8, QX::srgb_space},
             Case{"linear sRGB", linear_mode, 0, false, true, 0, Formats::bgra8_srgb, QX::srgb_linear_space},
             Case{"extended linear", extended_linear_mode, 0, false, true, 0, Formats::rgba16_float,
                  QX::srgb_linear_space},
             Case{"extended sRGB", extended_srgb_mode, 0, false, true, 0, Formats::rgba16_float, QX::srgb_space},
             Case{"ten bits, opaque", ten_bit_mode, 0, true, true, 0, Formats::bgr10a2, QX::srgb_space},
             Case{"ten bits with alpha", ten_bit_mode, 0, false, true, 0, Formats::rgba16_float, QX::srgb_space},
             Case{"low depth, opaque", low_mode, 0, true, true, 0, Formats::bgr5a1, QX::srgb_space},
             Case{"Display P3", p3_mode, 0, false, true, 0, Formats::bgra8, QX::display_p3_space},
             Case{"16-bit asked for", srgb_mode, Formats::rgba16, false, true, 0, Formats::rgba16, QX::srgb_space},
             Case{"a planar format asked for", srgb_mode, 500, false, true, 0, Formats::bgra8, QX::srgb_space},
             Case{"extended content promotes", srgb_mode, 0, false, true, 2, Formats::rgba16_float, QX::srgb_space},
             Case{"unless not promoting", srgb_mode, 0, false, false, 2, Formats::bgra8, QX::srgb_space},
         }) {
        const FrameFormat f = layer_frame_format(c.mode, c.requested, c.opaque, c.promotes, c.content);
        EXPECT_EQ(f.pixel_format, c.format) << c.name;
        EXPECT_EQ(f.color_space, c.space) << c.name;
    }
    // The shared surfaces' 8-bit BGRA in sRGB is drawn into directly; the others through a
    // bitmap of their own, extended frames in wider primaries than their own.
    EXPECT_TRUE((FrameFormat{Formats::bgra8, QX::srgb_space}.drawn_directly()));
    EXPECT_TRUE((FrameFormat{Formats::bgra8_srgb, QX::srgb_linear_space}.drawn_directly()));
    EXPECT_FALSE((FrameFormat{Formats::bgr10a2, QX::srgb_space}.drawn_directly()));
    EXPECT_EQ((FrameFormat{Formats::rgba16_float, QX::srgb_linear_space}.drawing_space()), QX::display_p3_space);
}

TEST(LayerColorModes, EachModePresentsItsColoursInItsFormat) {
    struct Case {
        const char* name;
        QXColorMode mode;
        QX::PixelFormat requested;
        bool opaque;
        QX::PixelFormat format;
        float tolerance;
    };
    const QXColorMode p3_mode = QXColorModeMake(public_eight_bits, public_display_p3);
    for (const Case& c : {
             Case{"sRGB", srgb_mode, 0, true, Formats::bgra8, 0.003f},
             Case{"linear sRGB", linear_mode, 0, false, Formats::bgra8_srgb, 0.003f},
             Case{"extended linear", extended_linear_mode, 0, false, Formats::rgba16_float, 0.008f},
             Case{"extended sRGB", extended_srgb_mode, 0, false, Formats::rgba16_float, 0.008f},
             Case{"ten bits", ten_bit_mode, 0, true, Formats::bgr10a2, 0.004f},
             Case{"low depth", low_mode, 0, true, Formats::bgr5a1, 0.02f},
             Case{"Display P3", p3_mode, 0, false, Formats::bgra8, 0.008f},
             Case{"16-bit", srgb_mode, Formats::rgba16, false, Formats::rgba16, 0.003f},
             Case{"32-bit floats", srgb_mode, Formats::rgba32_float, false, Formats::rgba32_float, 0.003f},
         }) {
        auto layer = visible_layer(8);
        layer->set_color_mode(c.mode);
        layer->set_pixel_format(c.requested);
        layer->set_opaque(c.opaque);
        layer->set_draw([](QX::Presentation::Layer&, QX::DisplayList::List& list) {
            qxtest::draw_rect(state_of(list), GXRect(0, 0, 4, 8), 0.8f, 0.4f, 0.2f);
        });
        auto frame = presented(*layer);
        ASSERT_NE(frame.get(), nullptr) << c.name;
        EXPECT_EQ(frame->format().pixel_format, c.format) << c.name;
        EXPECT_EQ(layer->frame_format(), frame->format()) << c.name;
        // The pool surface is of the frame's format and space, and tells its space.
        EXPECT_EQ(frame->pool_surface().pixel_format(), c.format) << c.name;
        EXPECT_EQ(frame->pool_surface().color_space(), frame->format().color_space) << c.name;
        const QX::XSurface& pixels = *frame->pool_surface().xsurface();
        EXPECT_TRUE(pixels.color_space_description() || pixels.color_code_points().first != 0) << c.name;

        const auto inside = probe(*frame, 1, 5), outside = probe(*frame, 6, 5);
        const std::array<float, 4> drawn{0.8f, 0.4f, 0.2f, 1};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(inside[i], drawn[i], c.tolerance) << c.name << " channel " << i;
        // The background: opaque black, or transparent.
        EXPECT_NEAR(outside[3], c.opaque ? 1 : 0, c.tolerance) << c.name;
        if (c.opaque) EXPECT_NEAR(outside[0], 0, c.tolerance) << c.name;
    }
}

TEST(LayerColorModes, ExtendedRangeKeepsColoursBeyondTheGamut) {
    // Display P3's red lies beyond sRGB's gamut: in extended sRGB its red exceeds 1 and its
    // green and blue are below 0.
    auto draw_p3_red = [](QX::Presentation::Layer&, QX::DisplayList::List& list) {
        QXShapeRef shape = QXShapeCreateRect(GXRect(0, 0, 8, 8), 0);
        QXFillRef fill = QXFillCreateColor(QXColorMake(1.093f, -0.227f, -0.150f, 1), 0);
        QXDrawingStateDrawShape(state_of(list), shape, fill, 1, 0);
        QXFillRelease(fill);
        QXShapeRelease(shape);
    };
    struct Case {
        const char* name;
        QXColorMode mode;
        bool promotes;
        bool extended;
    };
    for (const Case& c : {
             Case{"extended linear sRGB", extended_linear_mode, true, true},
             Case{"extended sRGB", extended_srgb_mode, true, true},
             Case{"sRGB promoted by the content", srgb_mode, true, true},
             Case{"sRGB kept at 8 bits", srgb_mode, false, false},
         }) {
        auto layer = visible_layer(8);
        layer->set_color_mode(c.mode);
        layer->promotes_framebuffer = c.promotes;
        layer->set_draw(draw_p3_red);
        auto frame = presented(*layer);
        ASSERT_NE(frame.get(), nullptr) << c.name;
        EXPECT_EQ(frame->format().extended(), c.extended) << c.name;
        const auto srgb = probe(*frame, 4, 4);
        if (c.extended) {
            // P3 red in sRGB: about (1.093, -0.227, -0.150).
            EXPECT_NEAR(srgb[0], 1.093f, 0.01f) << c.name;
            EXPECT_NEAR(srgb[1], -0.227f, 0.01f) << c.name;
            EXPECT_NEAR(srgb[2], -0.150f, 0.01f) << c.name;
        } else {
            EXPECT_LE(srgb[0], 1.0f) << c.name;
            EXPECT_GE(srgb[1], 0.0f) << c.name;
        }
    }
}

// Frames that keep a headroom above white are drawn on a GPU device in half floats: their
// pixels hold what the processor's drawing holds, a colour 1.8 times as bright as white
// included, and Display P3's red beyond sRGB's gamut, which the device keeps exactly (the
// processor's 8 bits over the headroom bring its components below 0 nearer to it).
TEST(LayerColorModes, FramesAboveWhiteDrawnOnTheDeviceHoldTheProcessorsValues) {
    QX::Vulkan::Device* gpu = QX::Vulkan::shared_device_with_shaders();
    if (!gpu) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    struct Probe {
        uint32_t x, y;
    };
    // The bright colour, the wide red, and the clear colour beside them.
    const Probe probes[] = {{1, 1}, {6, 2}, {3, 6}};
    for (const QXColorMode mode : {extended_linear_mode, extended_srgb_mode}) {
        std::array<float, 4> seen[2][std::size(probes)];
        for (const bool on_device : {false, true}) {
            const std::string name = std::to_string(mode) + (on_device ? ", device" : ", processor");
            auto layer = visible_layer(8);
            layer->set_color_mode(mode);
            layer->hdr_mode = QX::Presentation::Layer::hdr_content;
            layer->display_headroom_limit = 4;
            layer->set_opaque(false);
            layer->clear_color = {0.25f, 0.5f, 1, 0.5f};
            if (on_device) layer->set_device(gpu);
            layer->set_draw([](QX::Presentation::Layer&, QX::DisplayList::List& list) {
                qxtest::draw_bright_and_wide(state_of(list));
            });
            auto frame = presented(*layer);
            ASSERT_NE(frame.get(), nullptr) << name;
            EXPECT_GT(frame->format().drawing_scale(), 1.0f) << name;
            EXPECT_EQ(frame->drawn_on_device(), on_device) << name;
            for (size_t i = 0; i < std::size(probes); ++i) seen[on_device][i] = probe(*frame, probes[i].x, probes[i].y);
            // Above white, and below 0 beyond sRGB's gamut, on both.
            EXPECT_GT(seen[on_device][0][0], 1.2f) << name;
            EXPECT_LT(seen[on_device][1][1], -0.1f) << name;
        }
        for (size_t i = 0; i < std::size(probes); ++i)
            for (int k = 0; k < 4; ++k) {
                // P3 red in sRGB: about (1.093, -0.227, -0.150).
                const float expected = i == 1 ? std::array<float, 4>{1.093f, -0.227f, -0.150f, 1}[k] : seen[0][i][k];
                EXPECT_NEAR(seen[1][i][k], expected, 0.02f + 0.02f * std::fabs(expected))
                    << "mode " << mode << ", probe " << i << ", component " << k;
            }
    }
}

TEST(LayerColorModes, OnlyFramesThatKeepExtendedRangeAskForTheDisplaysHeadroom) {
    // Content of headroom 2, shown up to its own headroom, in a frame of the mode's format.
    for (const QXColorMode mode : {srgb_mode, extended_linear_mode}) {
        auto layer = visible_layer(8);
        layer->set_color_mode(mode);
        layer->hdr_mode = QX::Presentation::Layer::hdr_content;
        layer->promotes_framebuffer = false;
        layer->display_headroom_limit = 4;
        layer->set_draw([](QX::Presentation::Layer&, QX::DisplayList::List& list) {
            QXDrawingStateAddContentHeadroom(state_of(list), 2);
            qxtest::draw_rect(state_of(list), GXRect(0, 0, 8, 8), 0.5f, 0.5f, 0.5f);
        });
        auto frame = presented(*layer);
        ASSERT_NE(frame.get(), nullptr) << mode;
        const bool extended = mode == extended_linear_mode;
        EXPECT_EQ(frame->format().extended(), extended) << mode;
        // The pool surface carries the headroom the frame was drawn for.
        EXPECT_EQ(frame->pool_surface().headroom(), 2.0f) << mode;
        EXPECT_EQ(layer->queue_layer()->wants_extended_range, extended) << mode;
        EXPECT_EQ(layer->queue_layer()->max_desired_headroom, extended ? 2.0f : 0.0f) << mode;
    }
}

TEST(LayerColorModes, PublicPropertiesKeepOnlySharedSurfaceFormats) {
    auto layer = QXLayer::make();
    EXPECT_EQ(layer->colorMode(), QXColorMode(0));
    EXPECT_EQ(layer->pixelFormat(), 0u);
    layer->setPixelFormat(Formats::rgba16_float);
    EXPECT_EQ(layer->pixelFormat(), uint64_t(Formats::rgba16_float));
    layer->setPixelFormat(999); // no shared surface has it
    EXPECT_EQ(layer->pixelFormat(), 0u);
    layer->setPixelFormat(uint64_t(Formats::bgr10a2) | (uint64_t(1) << 40));
    EXPECT_EQ(layer->pixelFormat(), 0u);
    layer->setPixelFormat(Formats::bgr10a2);
    layer->setColorMode(extended_linear_mode); // resets the format
    EXPECT_EQ(layer->colorMode(), QXColorMode(extended_linear_mode));
    EXPECT_EQ(layer->pixelFormat(), 0u);
}

} // namespace
