// The image provider on the processor: memory sizes, the phases and their waiting, the
// pixels handed out as an image and as raw bytes, and the completion on its queue. On the
// Vulkan device: the same pixels as the processor's, in a pool surface, for every kind.

#include "PixelProbes.h"
#include "PresentationSupport.h"
#include "ShapeRecording.h"
#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "presentation/ImageProvider.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanFunctions.h"
#include "shaders/VulkanPipelines.h"
#include "surface/FramePixels.h"
#include "surface/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

using QX::ImageProvider;
using QX::refcounted_ptr;
using qxtest::draw_rect;
using qxtest::image_pixel;
using qxtest::near;

namespace {

// A recording of a red rectangle in the top-left quarter of a 4 x 4 pixel target.
QX::DisplayList::Contents* quarter() {
    QXDisplayListRef list = QXDisplayListCreate(true);
    draw_rect(QXDisplayListGetState(list), GXRect(0, 0, 2, 2), 1, 0, 0);
    auto* contents = reinterpret_cast<QX::DisplayList::Contents*>(QXDisplayListMoveContents(list));
    QXDisplayListRelease(list);
    return contents;
}

refcounted_ptr<ImageProvider> provider(ImageProvider::Parameters parameters, bool with_contents = true) {
    QX::DisplayList::Contents* contents = with_contents ? quarter() : nullptr;
    auto made = refcounted_ptr<ImageProvider>::adopt(new ImageProvider(nullptr, contents, std::move(parameters)));
    if (contents) contents->release();
    return made;
}

ImageProvider::Parameters sized(uint32_t width, uint32_t height,
                                QX::PixelFormat format = ImageProvider::Formats::bgra8) {
    ImageProvider::Parameters parameters;
    parameters.width = width;
    parameters.height = height;
    parameters.pixel_format = format;
    return parameters;
}

TEST(ImageProvider, MemoryRowsAndFormats) {
    struct Case {
        uint32_t width, height;
        QX::PixelFormat format;
        uint32_t flags;
        QX::PixelFormat normalized;
        ImageProvider::Kind kind;
        uint32_t row_bytes, size;
    };
    using F = ImageProvider::Formats;
    for (const Case& c : {
             Case{1, 1, F::bgra8, 2, F::rgba8, ImageProvider::unorm8, 64, 64},
             Case{32, 2, F::bgra8, 2, F::rgba8, ImageProvider::unorm8, 192, 384}, // not 128
             Case{10, 3, F::bgra8_srgb, 2, F::rgba8_srgb, ImageProvider::unorm8, 64, 192},
             Case{10, 1, F::engine_rgb8, 2, F::rgba8, ImageProvider::unorm8, 64, 64},
             Case{10, 1, F::bgr10a2, 2, F::rgba16_float, ImageProvider::float16, 128, 128},
             Case{10, 1, 999, 2, F::rgba16_float, ImageProvider::float16, 128, 128},
             Case{100, 2, F::bgra8, 2 | 8, F::r8, ImageProvider::unorm8, 128, 256},
             Case{0x40000000, 4, F::bgra8, 2, F::rgba8, ImageProvider::unorm8, 0, 0}, // overflows
         }) {
        auto parameters = sized(c.width, c.height, c.format);
        parameters.flags = c.flags;
        auto p = provider(parameters, false);
        EXPECT_EQ(p->pixel_format(), c.normalized) << c.width << " " << c.format;
        EXPECT_EQ(p->kind(), c.kind) << c.width << " " << c.format;
        EXPECT_EQ(p->row_bytes(), c.row_bytes) << c.width << " " << c.format;
        EXPECT_EQ(p->memory_size(), c.size) << c.width << " " << c.format;
    }
}

TEST(ImageProvider, WaitingOnAnUnstartedProviderRendersIt) {
    auto p = provider(sized(4, 4));
    EXPECT_EQ(p->phase(), ImageProvider::created);
    p->wait_phase(ImageProvider::completed);
    EXPECT_EQ(p->phase(), ImageProvider::completed);
    EXPECT_FALSE(p->failed());
    auto image = p->make_image();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 4u);
    EXPECT_EQ(image->bytesPerRow(), 64u);
    EXPECT_TRUE(near(image_pixel(*image, 0, 0), {255, 0, 0, 255})); // the top-left quarter
    EXPECT_TRUE(near(image_pixel(*image, 3, 3), {0, 0, 0, 0}));
    // The image shows the provider's own memory.
    EXPECT_EQ(image->data().data(), p->bitmap_data());
}

TEST(ImageProvider, ImageOutlivesTheProviderAndStartsNothingTwice) {
    std::optional<GXImage> image;
    {
        auto p = provider(sized(4, 4));
        p->start_rendering(false);
        EXPECT_EQ(p->phase(), ImageProvider::completed);
        p->start_rendering(false); // already under way: nothing
        image = p->make_image();
    }
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(near(image_pixel(*image, 1, 1), {255, 0, 0, 255}));
}

TEST(ImageProvider, ClearBackgroundAlphaOnlyAndHalfFloats) {
    auto cleared = sized(4, 4);
    cleared.background = {0, 0, 1, 1};
    cleared.flags |= ImageProvider::opaque;
    auto p = provider(cleared);
    auto image = p->make_image();
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(near(image_pixel(*image, 3, 3), {0, 0, 255, 255}));
    EXPECT_FALSE(image->hasAlpha());

    auto alpha = sized(4, 4);
    alpha.flags |= ImageProvider::alpha_only;
    auto mask = provider(alpha);
    const uint8_t* bytes = mask->bitmap_data();
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[3 * mask->row_bytes() + 3], 0);
    ASSERT_TRUE(mask->make_image().has_value());
    EXPECT_EQ(mask->make_image()->alphaInfo(), GXImageAlphaInfo::alphaOnly);

    auto wide = provider(sized(4, 4, ImageProvider::Formats::rgba16_float));
    const auto* halves = reinterpret_cast<const uint16_t*>(wide->bitmap_data());
    ASSERT_NE(halves, nullptr);
    // Red, green, blue, alpha as half floats: 1, 0, 0, 1 in the top-left pixel.
    EXPECT_EQ(halves[0], 0x3C00);
    EXPECT_EQ(halves[1], 0);
    EXPECT_EQ(halves[3], 0x3C00);
    EXPECT_FALSE(wide->make_image().has_value()); // no float images on this platform
}

TEST(ImageProvider, CompletionRunsOnItsQueueWithSuccess) {
    dk::RunLoop& loop = dk::RunLoop::current();
    auto p = provider(sized(4, 4));
    int calls = 0;
    bool success = false;
    p->set_completion(
        [&](ImageProvider&, bool ok) {
            ++calls;
            success = ok;
            loop.stop();
        },
        &loop);
    p->start_rendering(true);
    loop.run(dk::RunLoop::defaultMode, dk::Clock::offset(loop.now(), dk::Clock::Seconds(10)));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(success);
}

TEST(ImageProvider, NoMemoryCompletesWithoutPixels) {
    auto p = provider(sized(0x40000000, 4));
    p->wait_phase(ImageProvider::completed);
    EXPECT_FALSE(p->failed());
    EXPECT_EQ(p->bitmap_data(), nullptr);
    EXPECT_FALSE(p->make_image().has_value());
}

// The side of the pictures the device and the processor draw: large enough that their
// shapes' edges, where the two differ most, stay below 0.5 % of the pixels.
constexpr uint32_t provider_side = 240;

// The provider's pixels as premultiplied 8-bit red, green, blue, alpha, first row at the
// top, read in the layout its kind and device give.
std::vector<uint8_t> picture(ImageProvider& p, bool device) {
    using F = ImageProvider::Formats;
    const uint8_t* data = p.bitmap_data();
    const uint32_t width = provider_side, height = provider_side, row = p.row_bytes();
    std::vector<uint8_t> out;
    if (!data) return out;
    const bool alpha = p.pixel_format() == F::r8;
    // 8-bit colour without a device is blue first; otherwise the normalised format's own.
    const QX::PixelFormat read_as = p.kind() == ImageProvider::unorm8 && !device ? QX::Presentation::FrameFormats::bgra8
                                                                                 : p.pixel_format();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (alpha) {
                out.insert(out.end(), {0, 0, 0, data[size_t(row) * y + x]});
                continue;
            }
            const auto c =
                QX::Presentation::load_pixel(data + size_t(row) * y + size_t(p.bytes_per_pixel()) * x, read_as);
            for (float v : c) out.push_back(uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
        }
    return out;
}

TEST(ImageProvider, DeviceDrawsTheProcessorsPixelsIntoAPoolSurface) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (!device) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    qxtest::ShapeRecording r;
    r.draw(r.state, r.rect({{20, 10}, {150, 100}}), r.color(1, 0.2f, 0));
    r.draw(r.state, r.ellipse({{70, 50}, {150, 170}}), r.color(0, 0.3f, 1, 0.6f));
    r.draw(r.state, r.rect({{0, 180}, {240, 40}}, 15), r.color(0.1f, 0.8f, 0.3f));
    r.finish();

    using F = ImageProvider::Formats;
    struct Case {
        const char* name;
        QX::PixelFormat format;
        uint32_t flags;
        std::array<float, 4> background;
        ImageProvider::Kind device_kind;
    };
    for (const Case& c : {
             Case{"8-bit", F::bgra8, ImageProvider::renderer, {0, 0, 0, 0}, ImageProvider::unorm8},
             Case{"8-bit over an opaque background",
                  F::bgra8_srgb,
                  ImageProvider::renderer | ImageProvider::opaque,
                  {0.9f, 0.9f, 0.2f, 1},
                  ImageProvider::unorm8},
             Case{"half floats", F::rgba16_float, ImageProvider::renderer, {0, 0, 0, 0}, ImageProvider::float16},
             Case{"packed 10-bit",
                  F::bgr10a2,
                  ImageProvider::renderer | ImageProvider::opaque,
                  {0, 0, 0, 1},
                  ImageProvider::unorm10},
             Case{"alpha only",
                  F::bgra8,
                  ImageProvider::renderer | ImageProvider::alpha_only,
                  {0, 0, 0, 0},
                  ImageProvider::unorm8},
         }) {
        ImageProvider::Parameters parameters = sized(provider_side, provider_side, c.format);
        parameters.flags = c.flags;
        parameters.background = c.background;
        auto on_cpu = refcounted_ptr<ImageProvider>::adopt(new ImageProvider(nullptr, &r.contents(), parameters));
        auto on_gpu = refcounted_ptr<ImageProvider>::adopt(new ImageProvider(device, &r.contents(), parameters));
        EXPECT_EQ(on_gpu->kind(), c.device_kind) << c.name;
        on_gpu->wait_phase(ImageProvider::completed);
        EXPECT_FALSE(on_gpu->failed()) << c.name;
        ASSERT_NE(on_gpu->surface(), nullptr) << c.name;
        EXPECT_EQ(on_gpu->surface()->usage(), QX::SurfaceUsage::image_renderer) << c.name;
        EXPECT_EQ(on_gpu->surface()->pixel_format(), on_gpu->pixel_format()) << c.name;
        EXPECT_EQ(on_gpu->bitmap_data(), on_gpu->surface()->xsurface()->base_address()) << c.name;

        const auto reference = picture(*on_cpu, false), drawn = picture(*on_gpu, true);
        ASSERT_EQ(reference.size(), size_t(provider_side * provider_side * 4)) << c.name;
        ASSERT_EQ(drawn.size(), reference.size()) << c.name;
        const qxtest::Agreement a = qxtest::compare_pictures(reference, drawn, provider_side, provider_side);
        EXPECT_TRUE(a.agrees()) << c.name << ": " << a.beyond_two << " of " << a.pixels << " pixels beyond two levels, "
                                << a.beyond_two_off_edge << " off edges, worst " << a.worst;
    }

    // 8-bit colour from the device is handed out red first.
    ImageProvider::Parameters parameters = sized(provider_side, provider_side);
    auto on_gpu = refcounted_ptr<ImageProvider>::adopt(new ImageProvider(device, &r.contents(), parameters));
    auto image = on_gpu->make_image();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->alphaInfo(), GXImageAlphaInfo::premultipliedLast);
    EXPECT_TRUE(near(qxtest::image_pixel(*image, 40, 20), {0, 51, 255, 255})); // red, green, blue read as b, g, r
}

} // namespace

namespace {

// Holds the provider queue until released: what is dispatched onto it waits.
struct HeldProviderQueue {
    std::promise<void> release;
    HeldProviderQueue() {
        std::shared_future<void> released = release.get_future().share();
        ImageProvider::provider_queue().perform(0, {dk::RunLoop::defaultMode}, [released] { released.wait(); });
    }
    ~HeldProviderQueue() { resume(); }
    void resume() {
        if (!resumed) release.set_value();
        resumed = true;
    }
    bool resumed = false;
};

bool is_pending(const ImageProvider* p) {
    for (const auto& pending : ImageProvider::pending_image_providers())
        if (pending.get() == p) return true;
    return false;
}

// 8-bit premultiplied red, green, blue, alpha at (x, y), top row first, of a finished
// provider of 8-bit colour.
std::array<int, 4> pixel_at(ImageProvider& p, uint32_t x, uint32_t y, bool device) {
    const uint8_t* data = p.bitmap_data();
    const QX::PixelFormat layout = device ? p.pixel_format() : QX::Presentation::FrameFormats::bgra8;
    const auto c = QX::Presentation::load_pixel(data + size_t(p.row_bytes()) * y + 4 * size_t(x), layout);
    std::array<int, 4> out;
    for (int k = 0; k < 4; ++k) out[k] = int(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255));
    return out;
}

bool within_one(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    for (int k = 0; k < 4; ++k)
        if (std::abs(a[k] - b[k]) > 1) return false;
    return true;
}

} // namespace

// Providers that draw on a device are pending from their start until they complete; those
// the processor draws never are.
TEST(ImageProvider, DeviceProvidersArePendingUntilTheyComplete) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (!device) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    QX::DisplayList::Contents* contents = quarter();
    auto on_gpu = refcounted_ptr<ImageProvider>::adopt(new ImageProvider(device, contents, sized(4, 4)));
    contents->release();
    auto on_cpu = provider(sized(4, 4));
    const ImageProvider* gpu = on_gpu.get();
    {
        HeldProviderQueue held;
        EXPECT_FALSE(is_pending(gpu));
        on_gpu->start_rendering(true);
        on_cpu->start_rendering(true);
        EXPECT_TRUE(is_pending(gpu));
        EXPECT_FALSE(is_pending(on_cpu.get()));
        // The list keeps the provider drawing when everyone else has let it go.
        on_gpu.reset();
        EXPECT_TRUE(is_pending(gpu));
        held.resume();
        on_cpu->wait_phase(ImageProvider::completed);
        // The queue is serial: the device's provider, started first, has finished too.
        EXPECT_FALSE(is_pending(gpu));
    }
}

// The contents are drawn in the working space and handed out in the output space: sRGB red
// is (234, 51, 35) in Display P3.
TEST(ImageProvider, DrawsInTheWorkingSpaceAndHandsOutTheOutputSpace) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    struct Case {
        QX::ColorSpace output, working;
        QX::PixelFormat format;
        std::array<int, 4> red;
    };
    using F = ImageProvider::Formats;
    for (const Case& c : {
             Case{QX::srgb_space, QX::srgb_space, F::bgra8, {255, 0, 0, 255}},
             Case{QX::display_p3_space, QX::srgb_space, F::bgra8, {234, 51, 35, 255}},
             Case{QX::display_p3_space, QX::srgb_space, F::bgra8_srgb, {234, 51, 35, 255}},
             Case{QX::display_p3_space, QX::display_p3_space, F::bgra8, {234, 51, 35, 255}},
             Case{QX::srgb_space, QX::display_p3_space, F::bgra8, {255, 0, 0, 255}},
         }) {
        for (bool on_device : {false, true}) {
            // The device is checked drawing in sRGB, as it does whatever the space.
            if (on_device && (!device || c.working != QX::srgb_space)) continue;
            ImageProvider::Parameters parameters = sized(4, 4, c.format);
            parameters.output_space = c.output;
            parameters.working_space = c.working;
            QX::DisplayList::Contents* contents = quarter();
            auto p = refcounted_ptr<ImageProvider>::adopt(
                new ImageProvider(on_device ? device : nullptr, contents, parameters));
            contents->release();
            p->wait_phase(ImageProvider::completed);
            const auto red = pixel_at(*p, 0, 0, on_device);
            EXPECT_TRUE(within_one(red, c.red))
                << int(c.output.value) << " from " << int(c.working.value) << (on_device ? " on the device" : "")
                << ": " << red[0] << " " << red[1] << " " << red[2] << " " << red[3];
            EXPECT_TRUE(within_one(pixel_at(*p, 3, 3, on_device), {0, 0, 0, 0}));
            if (on_device) EXPECT_EQ(p->surface()->color_space(), c.output);
        }
    }
}

// A half-float output that keeps headroom 2 holds a colour 1.8 times as bright as white and
// Display P3's red (red above 1, green below 0, with the sRGB curve), on the processor and on
// the device, which draws it in half floats; without a headroom it stops at white.
TEST(ImageProvider, HalfFloatOutputsKeepBrightnessAboveWhiteAndWideColours) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    const QX::float3v p3_red =
        QX::ColorSpace::Conversion(QX::display_p3_space, 1, QX::srgb_space, 1)(QX::float3v{1, 0, 0});
    for (bool on_device : {false, true}) {
        if (on_device && !device) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
        for (float headroom : {2.0f, 0.0f}) {
            ImageProvider::Parameters parameters = sized(8, 4, ImageProvider::Formats::rgba16_float);
            parameters.content_headroom = headroom;
            QXDisplayListRef list = QXDisplayListCreate(true);
            qxtest::draw_bright_and_wide(QXDisplayListGetState(list));
            auto* contents = reinterpret_cast<QX::DisplayList::Contents*>(QXDisplayListMoveContents(list));
            QXDisplayListRelease(list);
            const uint32_t frames = device ? device->completed_frame() : 0;
            auto p = refcounted_ptr<ImageProvider>::adopt(
                new ImageProvider(on_device ? device : nullptr, contents, parameters));
            contents->release();
            const uint8_t* data = p->bitmap_data();
            ASSERT_NE(data, nullptr);
            auto at = [&](size_t x) {
                return QX::Presentation::load_pixel(data + p->row_bytes() + 8 * x,
                                                    ImageProvider::Formats::rgba16_float);
            };
            const std::string name =
                std::string(on_device ? "device" : "processor") + ", headroom " + std::to_string(int(headroom));
            if (on_device) EXPECT_NE(device->completed_frame(), frames) << name << ": drawn on the device";
            if (headroom != 0) {
                EXPECT_NEAR(at(1)[0], QX::srgb_encode(qxtest::bright_linear_red), 0.02f) << name;
                EXPECT_NEAR(at(1)[1], 0.5f, 0.02f) << name;
                EXPECT_NEAR(at(6)[0], p3_red.r, 0.02f) << name;
                EXPECT_LT(at(6)[1], -0.05f) << name;
            } else {
                EXPECT_LE(at(1)[0], 1.0f) << name;
            }
        }
    }
}

// A grey output stores grey, on the processor and on the device: 8-bit grey with alpha, or
// without when opaque, half-float grey for deeper formats; the quarter's red is its
// luminance (0.2126 linear) with the grey's curve, and 8-bit grey is handed out as a grey
// image.
TEST(ImageProvider, GreyOutputsStoreGrey) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    using F = ImageProvider::Formats;
    namespace FF = QX::Presentation::FrameFormats;
    struct Case {
        QX::PixelFormat requested;
        uint32_t flags;
        QX::PixelFormat stored;
        uint32_t bytes_per_pixel;
    };
    for (bool on_device : {false, true}) {
        if (on_device && !device) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
        for (const Case& c : {
                 Case{F::bgra8, ImageProvider::renderer, FF::la8, 2},
                 Case{F::bgra8, ImageProvider::renderer | ImageProvider::opaque, FF::l8, 1},
                 Case{F::rgba16_float, ImageProvider::renderer, FF::la16_float, 4},
                 Case{F::bgr10a2, ImageProvider::renderer | ImageProvider::opaque, FF::l16_float, 2},
             }) {
            ImageProvider::Parameters parameters = sized(4, 4, c.requested);
            parameters.flags = c.flags;
            parameters.output_space = QX::gray_space;
            QX::DisplayList::Contents* contents = quarter();
            auto p = refcounted_ptr<ImageProvider>::adopt(
                new ImageProvider(on_device ? device : nullptr, contents, parameters));
            contents->release();
            const std::string name =
                std::string(on_device ? "device, " : "processor, ") + QX::pixel_format_name(c.stored);
            EXPECT_EQ(p->pixel_format(), c.stored) << name;
            EXPECT_EQ(p->bytes_per_pixel(), c.bytes_per_pixel) << name;
            const uint8_t* data = p->bitmap_data();
            ASSERT_NE(data, nullptr) << name;
            const auto red = QX::Presentation::load_pixel(data, c.stored);
            const auto empty =
                QX::Presentation::load_pixel(data + 3 * p->row_bytes() + 3 * c.bytes_per_pixel, c.stored);
            EXPECT_NEAR(red[0], QX::srgb_encode(0.2126f), 0.01f) << name;
            EXPECT_NEAR(red[3], 1.0f, 0.01f) << name;
            EXPECT_NEAR(empty[0], 0.0f, 0.01f) << name;
            if (!(c.flags & ImageProvider::opaque)) EXPECT_NEAR(empty[3], 0.0f, 0.01f) << name;
            if (p->kind() == ImageProvider::unorm8) {
                auto image = p->make_image();
                ASSERT_TRUE(image.has_value()) << name;
                EXPECT_EQ(image->colorSpace().model(), GXColorSpaceModel::monochrome) << name;
                EXPECT_EQ(image->bitsPerPixel(), c.bytes_per_pixel * 8) << name;
            }
        }
    }
}

// The first opaque pixel of a frame drawn by the renderers, or none.
std::array<int, 4> first_opaque(const QX::GPURender::FrameResult& frame) {
    for (size_t i = 0; i + 3 < frame.pixels.size(); i += 4)
        if (frame.pixels[i + 3] == 255) return {frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2], 255};
    return {0, 0, 0, 0};
}

// The CPU renderer draws in the request's colour space where it can: sRGB red is (234, 51,
// 35) in Display P3; a grey request is drawn in sRGB, and the frame says so.
TEST(ImageProvider, TheCPURendererDrawsInTheRequestsSpace) {
    struct Case {
        QX::ColorSpace requested, drawn;
        std::array<int, 4> red;
    };
    for (const Case& c : {
             Case{QX::srgb_space, QX::srgb_space, {255, 0, 0, 255}},
             Case{QX::display_p3_space, QX::display_p3_space, {234, 51, 35, 255}},
             Case{QX::gray_space, QX::srgb_space, {255, 0, 0, 255}},
         }) {
        QX::GPURender::FrameRequest request;
        request.width = request.height = 4;
        request.color_space = c.requested;
        QX::DisplayList::Contents* contents = quarter();
        const QX::GPURender::FrameResult frame = QX::GPURender::render_on_cpu(*contents, request, {});
        contents->release();
        EXPECT_EQ(frame.color_space, c.drawn) << int(c.requested.value);
        EXPECT_TRUE(within_one(first_opaque(frame), c.red)) << int(c.requested.value);
    }
}

// A frame the CPU drew in the GPU's place says why by its failure code: no device, a lost
// device, targets the device cannot make (as when memory runs out), content without a GPU
// path; a frame the GPU drew has none.
TEST(ImageProvider, FrameResultsSayWhyTheCPUDrewThem) {
    using Failure = QX::GPURender::FrameResult::Failure;
    QX::GPURender::FrameRequest request;
    request.width = request.height = 4;
    QX::DisplayList::Contents* plain = quarter();
    // A soft mask whose layer reads its backdrop over two items has no GPU path.
    qxtest::ShapeRecording r;
    QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 1);
    r.draw(mask, r.rect(GXRect(0, 0, 2, 2)), r.color(0, 0, 0));
    QXDrawingStateClipLayer(r.state, mask, 1, 0);
    r.draw(r.state, r.rect(GXRect(0, 0, 2, 2)), r.color(1, 0, 0));
    r.draw(r.state, r.rect(GXRect(1, 1, 2, 2)), r.color(0, 0, 1));
    r.finish();
    const QX::DisplayList::Contents* unsupported = &r.contents();
    const auto without = QX::GPURender::render(nullptr, *plain, request);
    EXPECT_EQ(without.failure, Failure::no_device);
    EXPECT_FALSE(without.on_gpu);

    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (device) {
        QX::GPURender::FrameRequest too_wide = request;
        too_wide.width = device->max_texture_size() + 1;
        struct Case {
            const char* name;
            const QX::DisplayList::Contents* contents;
            const QX::GPURender::FrameRequest& request;
            Failure failure;
        };
        for (const Case& c : {
                 Case{"drawn", plain, request, Failure::none},
                 Case{"too wide", plain, too_wide, Failure::out_of_memory},
                 Case{"unsupported", unsupported, request, Failure::unsupported_content},
             }) {
            const auto frame = QX::GPURender::render(device, *c.contents, c.request);
            EXPECT_EQ(frame.failure, c.failure) << c.name;
            EXPECT_EQ(frame.on_gpu, c.failure == Failure::none) << c.name;
            EXPECT_FALSE(frame.pixels.empty()) << c.name;
        }
        std::string reason;
        std::unique_ptr<QX::Vulkan::Device> lost = QX::Vulkan::Device::make(reason);
        ASSERT_NE(lost, nullptr) << reason;
        QX::Vulkan::use_pipeline_descriptions(*lost);
        lost->inject_device_loss();
        EXPECT_EQ(QX::GPURender::render(lost.get(), *plain, request).failure, Failure::device_lost);
    }
    plain->release();
    if (!device) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
}

// A frame the device takes and then fails is drawn once more into the same surface, from
// the provider queue, and only once.
TEST(ImageProvider, AFrameTheDeviceFailsIsDrawnOnceMore) {
    if (!QX::Vulkan::shared_device_with_shaders())
        GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> made = QX::Vulkan::Device::make(reason);
    ASSERT_NE(made, nullptr) << reason;
    QX::Vulkan::use_pipeline_descriptions(*made);
    // The pool may keep the surfaces made for the device past the test: it stays.
    QX::Vulkan::Device* device = made.release();

    QX::DisplayList::Contents* contents = quarter();
    auto p = refcounted_ptr<ImageProvider>::adopt(new ImageProvider(device, contents, sized(4, 4)));
    contents->release();
    {
        HeldProviderQueue held;
        device->inject_device_loss();
        p->start_rendering(false);
        EXPECT_EQ(p->phase(), ImageProvider::retrying);
        EXPECT_TRUE(is_pending(p.get()));
        QX::Surface* first = p->surface();
        ASSERT_NE(first, nullptr);
        held.resume();
        // Waiting for the frame to be scheduled waits for the retry's.
        p->wait_phase(ImageProvider::scheduled);
        EXPECT_GE(p->phase(), ImageProvider::retry_scheduled);
        p->wait_phase(ImageProvider::completed);
        EXPECT_EQ(p->surface(), first);
    }
    // The retry found the device lost too, and the processor drew the picture: it is kept.
    EXPECT_FALSE(p->failed());
    EXPECT_FALSE(is_pending(p.get()));
    EXPECT_TRUE(within_one(pixel_at(*p, 0, 0, true), {255, 0, 0, 255}));
    EXPECT_TRUE(within_one(pixel_at(*p, 3, 3, true), {0, 0, 0, 0}));
}

// A fill that names its colour space is drawn in it: sRGB red given as Display P3
// components draws as sRGB red.
TEST(ImageProvider, AFillNamingItsSpaceIsDrawnInIt) {
    constexpr QXColorSpace display_p3 = 3; // the public number of Display P3
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXShapeRef shape = QXShapeCreateRect(GXRect(0, 0, 2, 2), 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(234 / 255.0f, 51 / 255.0f, 35 / 255.0f, 1), display_p3);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
    auto* contents = reinterpret_cast<QX::DisplayList::Contents*>(QXDisplayListMoveContents(list));
    QXDisplayListRelease(list);
    auto p = refcounted_ptr<ImageProvider>::adopt(new ImageProvider(nullptr, contents, sized(4, 4)));
    contents->release();
    p->wait_phase(ImageProvider::completed);
    const auto red = pixel_at(*p, 0, 0, false);
    EXPECT_TRUE(std::abs(red[0] - 255) <= 2 && red[1] <= 2 && red[2] <= 2 && red[3] == 255)
        << red[0] << " " << red[1] << " " << red[2] << " " << red[3];
}
