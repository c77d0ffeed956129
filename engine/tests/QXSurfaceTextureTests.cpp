// A surface given a GPU device keeps its picture as a texture there: read back, it holds the
// picture the processor draws; later updates draw only the area that changed; and an image
// of the surface in a display list is drawn by the GPU from that texture.

#include "PixelProbes.h"
#include "QXDeviceAccess.h"
#include "QXSurfaceState.h"
#include "VulkanTestSupport.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/QXSurface.h>

#include <GXGraphics/GXImage.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A list the test keeps drawing into.
class TextureList {
public:
    TextureList() : list_(QXDisplayListCreate(false)) {}
    ~TextureList() { QXDisplayListRelease(list_); }
    TextureList(const TextureList&) = delete;
    TextureList& operator=(const TextureList&) = delete;
    void draw(QXShapeRef shape, QXFillRef fill) {
        QXDrawingStateDrawShape(QXDisplayListGetState(list_), shape, fill, 1, 0);
        QXShapeRelease(shape);
        QXFillRelease(fill);
    }
    void rect(GXRect rect, QXColor color) { draw(QXShapeCreateRect(rect, 0), QXFillCreateColor(color, 1)); }
    void ellipse(GXRect rect, QXColor color) { draw(QXShapeCreateEllipse(rect), QXFillCreateColor(color, 1)); }
    QXDisplayListRef get() const { return list_; }

private:
    QXDisplayListRef list_;
};

QXDevice* cpu() { return QXNullDevice::sharedDevice(); }

// The first GPU's device; null where Vulkan lists none.
QXDevice* gpu_device() {
    QXDevice* device = QXDevice::sharedDevice(0);
    return device && QXDeviceAccess::vulkan(*device) ? device : nullptr;
}

#define REQUIRE_GPU_DEVICE() \
    if (!gpu_device()) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason()

// The surface's picture read back: premultiplied red, green, blue, alpha in tight rows from
// the top; empty when there is none.
std::vector<uint8_t> picture(QXSurface& surface, QXDevice* device) {
    std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> copy(surface.copyGXImageUsingDevice(device),
                                                                        QXGXImageRelease);
    if (!copy) return {};
    const GXImage& image = QXGXImageGetImage(copy.get());
    const auto bytes = image.data();
    std::vector<uint8_t> pixels(image.width() * image.height() * 4);
    for (size_t y = 0; y < image.height(); ++y)
        for (size_t x = 0; x < image.width(); ++x) {
            const uint8_t* in = bytes.data() + y * image.bytesPerRow() + 4 * x;
            uint8_t* out = pixels.data() + (y * image.width() + x) * 4;
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        }
    return pixels;
}

void expect_agree(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& drawn, uint32_t width,
                  uint32_t height) {
    ASSERT_EQ(reference.size(), size_t(width) * height * 4);
    ASSERT_EQ(drawn.size(), reference.size());
    const qxtest::Agreement a = qxtest::compare_pictures(reference, drawn, width, height);
    EXPECT_EQ(a.beyond_two_off_edge, 0u) << "worst difference " << a.worst;
    EXPECT_LE(double(a.beyond_two), 0.005 * double(a.pixels)) << "worst difference " << a.worst;
}

// Two surfaces of the same properties, one on each device.
struct Pair {
    QXSurface on_cpu, on_gpu;
    void each(const std::function<void(QXSurface&)>& change) {
        change(on_cpu);
        change(on_gpu);
    }
    void expect_same_picture() {
        const GXSize size = on_cpu.size();
        expect_agree(picture(on_cpu, cpu()), picture(on_gpu, gpu_device()), uint32_t(size.width),
                     uint32_t(size.height));
        EXPECT_EQ(on_cpu.state().texture, nullptr);
        EXPECT_NE(on_gpu.state().texture, nullptr) << "the GPU surface keeps a texture";
    }
};

// Shapes over a 128-pixel square, opaque and translucent; few pixels on their edges, where
// the GPU's coverage and the processor's may differ by more than two levels.
void scene(TextureList& list) {
    list.rect(GXRect{8, 8, 80, 56}, QXColor{0.9f, 0.3f, 0.1f, 1});
    list.rect(GXRect{40, 24, 72, 80}, QXColor{0.1f, 0.5f, 0.8f, 0.6f});
    list.ellipse(GXRect{90, 90, 24, 20}, QXColor{0.6f, 0.2f, 0.7f, 0.9f});
    list.rect(GXRect{20, 80, 60, 24}, QXColor{0.2f, 0.7f, 0.3f, 0.8f});
}

// Eight by eight texels of sharp colours, a quarter of them translucent.
std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> checker_image() {
    const size_t side = 8;
    std::vector<uint8_t> bytes(side * side * 4);
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
            uint8_t* p = &bytes[(y * side + x) * 4];
            const bool dark = (x + y) % 2 != 0;
            const uint8_t a = x < side / 2 && y < side / 2 ? 128 : 255;
            // Premultiplied, blue first.
            p[0] = uint8_t((dark ? 30 : 240) * a / 255);
            p[1] = uint8_t((dark ? 20 + 20 * x : 200) * a / 255);
            p[2] = uint8_t((dark ? 10 : 60 + 20 * y) * a / 255);
            p[3] = a;
        }
    return {QXGXImageCreate(
                GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::sRGB(),
                                        GXBitmapInfo{GXImageAlphaInfo::premultipliedFirst, GXImageByteOrder::little32},
                                        bytes)),
            QXGXImageRelease};
}

} // namespace

TEST(QXSurfaceTexture, TheGPUPictureIsTheProcessorsPicture) {
    REQUIRE_GPU_DEVICE();
    struct Case {
        const char* name;
        std::function<void(QXSurface&)> set;
    } cases[] = {
        {"cleared to transparent", [](QXSurface&) {}},
        {"cleared to an opaque colour",
         [](QXSurface& s) {
             s.setClearColor({0.95f, 0.9f, 0.8f, 1});
         }},
        {"cleared to a translucent colour",
         [](QXSurface& s) {
             s.setClearColor({0.2f, 0.2f, 0.6f, 0.5f});
         }},
        {"drawn at twice the scale", [](QXSurface& s) { s.setScale(2); }},
        {"of a fractional size",
         [](QXSurface& s) {
             s.setSize({61.7, 45.2});
         }},
        {"in linear light", [](QXSurface& s) { s.setColorMode(1); }},
    };
    TextureList list;
    scene(list);
    // An image magnified eightfold: its sharp texel edges part the renderers when one filters
    // texels of another curve than the picture's before converting them.
    QXFillRef checker = QXFillCreate();
    QXFillSetImage(checker, QXImageMakeGXImage(checker_image().get()), GXAffineTransform(64, 0, 0, 64, 60, 4), 1,
                   QXColor{1, 1, 1, 1}, 1, 0);
    list.draw(QXShapeCreateRect(GXRect{60, 4, 64, 64}, 0), checker);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        pair.each([&](QXSurface& s) {
            s.setSize({128, 128});
            s.setDisplayList(list.get());
            c.set(s);
        });
        pair.expect_same_picture();
    }
}

// The same changes on both devices leave the same picture, drawn over the same areas.
TEST(QXSurfaceTexture, ChangesRedrawTheSameAreasAsOnTheProcessor) {
    REQUIRE_GPU_DEVICE();
    for (const bool clears : {true, false}) {
        SCOPED_TRACE(clears ? "clearing" : "not clearing");
        TextureList first, second;
        scene(first);
        scene(second);
        second.rect(GXRect{0, 0, 128, 128}, QXColor{0.5f, 0.5f, 0.5f, 0.25f});
        Pair pair;
        pair.each([&](QXSurface& s) {
            s.setSize({128, 128});
            s.setClearColor({0.3f, 0.1f, 0.1f, 0.7f});
            s.setClearsBackground(clears);
            s.setDisplayList(first.get());
        });
        pair.expect_same_picture();

        first.rect(GXRect{88, 4, 32, 28}, QXColor{0.8f, 0.8f, 0.1f, 0.9f}); // the list grew
        pair.expect_same_picture();
        EXPECT_EQ(pair.on_gpu.state().last_redrawn, pair.on_cpu.state().last_redrawn);

        pair.each([&](QXSurface& s) { s.setDisplayList(second.get(), GXRect{8, 8, 20, 12}); });
        pair.expect_same_picture();
        EXPECT_EQ(pair.on_gpu.state().last_redrawn, (QX::Bounds{8, 8, 20, 12}));

        pair.each([&](QXSurface& s) { s.invalidateInRect(GXRect{30.5, 2.5, 9, 50}); });
        pair.expect_same_picture();
        EXPECT_EQ(pair.on_gpu.state().last_redrawn, (QX::Bounds{30, 2, 10, 51}));
    }
}

// On whichever device the process uses: each update counts the pixels it drew, and after a
// small change only those around it are drawn again.
TEST(QXSurfaceTexture, AnUpdateDrawsOnlyTheAreaThatChanged) {
    QXDevice* device = QXDevice::sharedDefaultDevice();
    TextureList list;
    list.rect(GXRect{0, 0, 100, 80}, QXColor{0.2f, 0.4f, 0.6f, 1});
    QXSurface surface;
    surface.setSize({100, 80});
    surface.setDisplayList(list.get());
    ASSERT_TRUE(surface.updateUsingDevice(device));
    const QXSurface::State& state = surface.state();
    EXPECT_EQ(state.last_redrawn, (QX::Bounds{0, 0, 100, 80})) << "a new picture is drawn whole";
    EXPECT_EQ(state.redrawn_pixels, 8000u);

    ASSERT_TRUE(surface.updateUsingDevice(device));
    EXPECT_TRUE(state.last_redrawn.is_empty()) << "nothing changed";
    EXPECT_EQ(state.redrawn_pixels, 8000u);

    list.rect(GXRect{70, 10, 8, 6}, QXColor{1, 1, 1, 1});
    ASSERT_TRUE(surface.updateUsingDevice(device));
    const QX::Bounds grown = state.last_redrawn;
    EXPECT_TRUE(grown.contains(QX::Bounds{70, 10, 8, 6}));
    EXPECT_LE(uint64_t(grown.width) * uint64_t(grown.height), 10u * 8u) << "the new item's area";
    EXPECT_EQ(state.redrawn_pixels, 8000u + uint64_t(grown.width) * uint64_t(grown.height));

    const uint64_t before = state.redrawn_pixels;
    surface.invalidateInRect(GXRect{10.5, 20.5, 4, 3});
    ASSERT_TRUE(surface.updateUsingDevice(device));
    EXPECT_EQ(state.last_redrawn, (QX::Bounds{10, 20, 5, 4}));
    EXPECT_EQ(state.redrawn_pixels, before + 20);
}

// A display list showing the surface as an image is drawn on the GPU, the surface's texture
// brought up to date inside the frame, and looks as the processor draws the surface's
// pixels in its place: in the space the frame draws in (colour mode 0) and in linear light
// (colour mode 1), whose texels are brought onto the frame's curve before they are
// filtered, as the processor converts them before it magnifies them.
TEST(QXSurfaceTexture, AnImageOfTheSurfaceIsDrawnOnTheGPU) {
    REQUIRE_GPU();
    QX::Vulkan::Device* vulkan = qxtest::gpu();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE("colour mode " + std::to_string(mode));
        TextureList shown;
        scene(shown);
        QXSurface surface;
        surface.setSize({64, 64});
        surface.setColorMode(mode);
        surface.setClearColor({0.9f, 0.9f, 0.85f, 1});
        surface.setDisplayList(shown.get());
        const auto frame_of = [](QXImage image) {
            TextureList list;
            list.rect(GXRect{0, 0, 96, 96}, QXColor{0.1f, 0.1f, 0.2f, 1});
            QXFillRef fill = QXFillCreate();
            QXFillSetImage(fill, image, GXAffineTransform(64, 0, 0, 64, 16, 16), 1, QXColor{1, 1, 1, 1}, 1, 0);
            list.draw(QXShapeCreateRect(GXRect{16, 16, 64, 64}, 0), fill);
            return QXDisplayListMoveContents(list.get());
        };
        const QX::GPURender::FrameRequest request{192, 192, 2};
        for (const bool grown : {false, true}) {
            SCOPED_TRACE(grown ? "after the list grew" : "first drawn");
            if (grown) shown.rect(GXRect{2, 2, 20, 20}, QXColor{0.8f, 0.1f, 0.6f, 1});
            QXDisplayListContentsRef drawn_contents = frame_of(QXImageMakeQXSurface(&surface));
            const QX::GPURender::FrameResult drawn =
                QX::GPURender::render(vulkan, *reinterpret_cast<QX::DisplayList::Contents*>(drawn_contents), request);
            QXDisplayListContentsRelease(drawn_contents);
            ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
            EXPECT_NE(QXSurfaceGetTexture(&surface), nullptr);
            EXPECT_TRUE(surface.state().dirty.is_empty()) << "prepared inside the frame";

            // The surface's own pixels, as a platform image the processor draws.
            std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> copy(surface.copyGXImageUsingDevice(
                                                                                    gpu_device()),
                                                                                QXGXImageRelease);
            ASSERT_NE(copy, nullptr);
            QXDisplayListContentsRef expected_contents = frame_of(QXImageMakeGXImage(copy.get()));
            const QX::GPURender::FrameResult expected =
                QX::GPURender::render_on_cpu(*reinterpret_cast<QX::DisplayList::Contents*>(expected_contents), request,
                                             {});
            QXDisplayListContentsRelease(expected_contents);
            expect_agree(expected.pixels, drawn.pixels, 192, 192);
        }
    }
}

// On a GPU the surface's texture is drawn into where it changed, and nothing else: no
// picture on the processor, no upload, the same texture kept, and what lies outside the
// redrawn area as it was.
TEST(QXSurfaceTexture, AGPUUpdateDrawsOnlyTheDirtyAreaIntoTheTexture) {
    REQUIRE_GPU_DEVICE();
    TextureList first, second;
    first.rect(GXRect{0, 0, 100, 80}, QXColor{0.2f, 0.4f, 0.6f, 1});
    second.rect(GXRect{0, 0, 100, 80}, QXColor{1, 1, 0, 1});
    QXSurface surface;
    surface.setSize({100, 80});
    surface.setDisplayList(first.get());
    ASSERT_TRUE(surface.updateUsingDevice(gpu_device()));
    const QXSurface::State& state = surface.state();
    const QX::Vulkan::Image* texture = QXSurfaceGetTexture(&surface);
    const std::vector<uint8_t> before = picture(surface, gpu_device());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(state.bitmap, nullptr) << "the picture lives on the GPU alone";
    EXPECT_EQ(state.texture_drawn_pixels, 8000u);

    surface.invalidateInRect(GXRect{10.5, 20.5, 4, 3});
    ASSERT_TRUE(surface.updateUsingDevice(gpu_device()));
    EXPECT_EQ(state.texture_drawn_pixels, 8020u) << "the dirty area alone";

    first.rect(GXRect{70, 10, 8, 6}, QXColor{1, 1, 1, 1}); // the list grew
    ASSERT_TRUE(surface.updateUsingDevice(gpu_device()));
    const QX::Bounds grown = state.last_redrawn;
    EXPECT_TRUE(grown.contains(QX::Bounds{70, 10, 8, 6}));
    EXPECT_EQ(state.texture_drawn_pixels, 8020u + uint64_t(grown.width) * uint64_t(grown.height));

    // Another list drawn into a rectangle of 20 by 10 pixels at (30, 40) (y up).
    surface.setDisplayList(second.get(), GXRect{30, 40, 20, 10});
    const std::vector<uint8_t> shown = picture(surface, gpu_device());
    ASSERT_EQ(shown.size(), 100u * 80u * 4u);
    ASSERT_EQ(before.size(), shown.size());
    const auto at = [](const std::vector<uint8_t>& pixels, size_t x, size_t y_up) {
        const uint8_t* p = &pixels[((79 - y_up) * 100 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(shown, 35, 45), (std::array<int, 4>{255, 255, 0, 255})) << "redrawn";
    EXPECT_EQ(at(shown, 29, 45), at(before, 29, 45)) << "kept";
    EXPECT_EQ(at(shown, 35, 50), at(before, 35, 50)) << "kept";
    EXPECT_EQ(at(shown, 74, 13), (std::array<int, 4>{255, 255, 255, 255})) << "the grown item kept";
    EXPECT_EQ(QXSurfaceGetTexture(&surface), texture) << "the texture is kept";
    EXPECT_EQ(state.uploaded_pixels, 0u) << "nothing uploaded";
}

// An area whose items have no GPU path is drawn on the processor over a copy of the texture,
// which takes the copy whole; later areas the GPU can draw go straight into the texture.
TEST(QXSurfaceTexture, AnAreaTheGPUCannotDrawIsDrawnOnTheProcessor) {
    REQUIRE_GPU_DEVICE();
    TextureList list;
    list.rect(GXRect{0, 0, 30, 64}, QXColor{0.95f, 0.9f, 0.8f, 1});
    // A soft mask reading its backdrop over two items, in a state of their own.
    QXDrawingStateRef masked = QXDrawingStateInit(QXDisplayListGetState(list.get()));
    QXDrawingStateRef mask = QXDrawingStateBeginLayer(masked, 1);
    const auto draw = [](QXDrawingStateRef state, QXShapeRef shape, QXColor color) {
        QXFillRef fill = QXFillCreateColor(color, 1);
        QXDrawingStateDrawShape(state, shape, fill, 1, 0);
        QXShapeRelease(shape);
        QXFillRelease(fill);
    };
    draw(mask, QXShapeCreateEllipse(GXRect{36, 4, 24, 24}), QXColor{0, 0, 0, 1});
    QXDrawingStateClipLayer(masked, mask, 1, 0);
    draw(masked, QXShapeCreateRect(GXRect{20, 20, 30, 30}, 0), QXColor{0.1f, 0.6f, 0.3f, 1});
    draw(masked, QXShapeCreateEllipse(GXRect{6, 6, 52, 52}), QXColor{0.8f, 0.2f, 0.3f, 0.9f});
    QXDrawingStateDestroy(masked);
    const auto& recorded = *reinterpret_cast<QX::DisplayList::List*>(list.get());
    ASSERT_TRUE(recorded.builder.has_value());
    if (QX::GPURender::unsupported_content(*recorded.builder->contents()).empty())
        GTEST_SKIP() << "the GPU draws every item of the list";

    Pair pair;
    pair.each([&](QXSurface& s) {
        s.setSize({64, 64});
        s.setClearColor({0.2f, 0.2f, 0.6f, 0.5f});
        s.setDisplayList(list.get());
    });
    pair.expect_same_picture();
    const QXSurface::State& state_on_gpu = pair.on_gpu.state();
    EXPECT_EQ(state_on_gpu.uploaded_pixels, 64u * 64u) << "the processor's picture uploaded";
    EXPECT_EQ(state_on_gpu.texture_drawn_pixels, 0u);

    list.rect(GXRect{40, 40, 8, 8}, QXColor{0.1f, 0.1f, 0.9f, 1}); // the list grew by an item the GPU draws
    pair.expect_same_picture();
    EXPECT_EQ(state_on_gpu.uploaded_pixels, 64u * 64u);
    EXPECT_GT(state_on_gpu.texture_drawn_pixels, 0u);
}

// A list that shows the surface itself asks for the texture the update draws: the update
// fails rather than recurse, and the surface draws again once the list no longer shows it.
TEST(QXSurfaceTexture, ASurfaceShowingItselfFailsItsUpdate) {
    REQUIRE_GPU_DEVICE();
    QXSurface surface;
    surface.setSize({32, 32});
    TextureList shows_itself, plain;
    plain.rect(GXRect{0, 0, 32, 32}, QXColor{0.2f, 0.4f, 0.6f, 1});
    QXFillRef fill = QXFillCreate();
    QXFillSetImage(fill, QXImageMakeQXSurface(&surface), GXAffineTransform(32, 0, 0, 32, 0, 0), 1, QXColor{1, 1, 1, 1},
                   1, 0);
    shows_itself.draw(QXShapeCreateRect(GXRect{0, 0, 32, 32}, 0), fill);
    surface.setDisplayList(shows_itself.get());
    EXPECT_FALSE(surface.updateUsingDevice(gpu_device()));
    surface.setDisplayList(plain.get());
    EXPECT_TRUE(surface.updateUsingDevice(gpu_device()));
    EXPECT_NE(QXSurfaceGetTexture(&surface), nullptr);
}

// Read back from a GPU, a surface keeps the layout the processor's copy has.
TEST(QXSurfaceTexture, AGPUPictureIsReadBackWithPaddedRows) {
    REQUIRE_GPU_DEVICE();
    TextureList list;
    list.rect(GXRect{0, 0, 50, 50}, QXColor{1, 0, 0, 1});
    QXSurface surface;
    surface.setSize({100.7, 50.2});
    surface.setDisplayList(list.get());
    std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> copy(surface.copyGXImageUsingDevice(gpu_device()),
                                                                        QXGXImageRelease);
    ASSERT_NE(copy, nullptr);
    const GXImage& image = QXGXImageGetImage(copy.get());
    EXPECT_EQ(image.width(), 100u);
    EXPECT_EQ(image.height(), 50u);
    EXPECT_EQ(image.bytesPerRow(), 448u);
    EXPECT_EQ(image.bitmapInfo(), GXBitmapInfo{});
    const auto bytes = image.data();
    EXPECT_EQ(bytes[2], 255); // the top-left pixel is red
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(bytes[4 * 75 + 3], 0) << "the right half is clear";
}
