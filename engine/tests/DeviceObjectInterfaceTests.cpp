// The device object's interface beyond choosing a device: one-call image rendering on each
// kind of device (synchronous, deferred and asynchronous, with its options), the thread's
// current device, the low-power device and the GPU family, collection, preloading a colour
// format's pipelines, the pixel format of a colour mode and the pipeline descriptions.

#include "QXDeviceAccess.h"
#include "color/ColorMode.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/PipelineJSON.h"
#include "shaders/PipelinePreload.h"
#include "shaders/RenderStateWord.h"

#include <Vantrel/QXDevice.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/RunLoopThread.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// An options dictionary of string keys; numbers are doubles unless given as integers.
class Options {
public:
    // The create call hands over one reference, which the destructor gives back.
    Options() : dictionary_(DKDictionaryCreateMutable()) {}
    // Every reference the object took is dropped here, so the dictionary from get() may be used
    // only while the Options object is alive.
    ~Options() {
        DKRelease(dictionary_);
        for (DKTypeRef object : owned_) DKRelease(object);
    }
    // The key string lives only for this call: it is released once the entry is set, which relies
    // on the dictionary holding its own reference to the key. The value's reference is left alone,
    // so a value created for the call must go through own() first. Returning the object lets calls
    // be chained.
    Options& set(const char* key, DKTypeRef value) {
        DKStringRef name = DKStringCreateWithCString(key);
        DKDictionarySetValue(dictionary_, name, value);
        DKRelease(name);
        return *this;
    }
    // Whole numbers are stored as doubles here too, so a scale of 2 goes in as 2.0. An option that
    // is to be an integer goes through integer().
    Options& number(const char* key, double value) { return set(key, own(DKNumberCreateWithDouble(value))); }
    Options& integer(const char* key, int64_t value) { return set(key, own(DKNumberCreateWithInt64(value))); }
    // The two boolean constants are not created here, so they are not put in owned_ and not
    // released.
    Options& flag(const char* key, bool value) { return set(key, value ? kDKBooleanTrue : kDKBooleanFalse); }
    // The value is the raw bytes of the four floats, 16 in all. sizeof gives the whole size
    // because components is a std::array and not a pointer.
    Options& color(const char* key, std::array<float, 4> components) {
        return set(key, own(DKDataCreate(reinterpret_cast<const uint8_t*>(components.data()), sizeof components)));
    }
    DKDictionaryRef get() const { return dictionary_; }

private:
    // Takes over the reference of a freshly created object and returns the same pointer, so that a
    // create call can be nested in the call to set().
    DKTypeRef own(DKTypeRef object) {
        owned_.push_back(object);
        return object;
    }
    DKMutableDictionaryRef dictionary_;
    // One entry for each created value, released after the dictionary, so the values outlast it
    // whether or not it holds references of its own.
    std::vector<DKTypeRef> owned_;
};

// Fills the unit square at (x, y) of the rendered rectangle's space.
void fill_square(QXDisplayListRef list, double x, double y, QXColor color) {
    QXShapeRef shape = QXShapeCreateRect(GXRect(x, y, 1, 1), 0);
    QXFillRef fill = QXFillCreateColor(color, 1);
    // The state is got from the list and not released here; only the shape and the fill were
    // created by this function. Both go right after the draw call, though a deferred or
    // asynchronous renderer may read the list later, so the list has to keep what it needs.
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
}

// Converts the whole image on each call, which is fine for the few pixels of these tests. The
// position is not checked, so x and y must lie inside the image.
std::array<uint8_t, 4> pixel(const GXImage& image, size_t x, size_t y) {
    const std::vector<uint8_t> rgba = image.premultipliedRGBA8();
    // Rows follow each other without padding, four bytes to a pixel: in an image 21 wide, pixel
    // (1, 1) starts at byte (1 * 21 + 1) * 4 = 88.
    const size_t at = (y * image.width() + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// The renderers every process has, and the GPU's when there is one.
std::vector<std::pair<std::string, QXImageRenderer*>> renderers() {
    // The pointers are to shared devices and are borrowed, so callers release nothing. The names
    // only label failures.
    std::vector<std::pair<std::string, QXImageRenderer*>> all = {{"null device", QXNullDevice::sharedDevice()},
                                                                 {"default device", QXDevice::sharedDefaultDevice()}};
    // Without a GPU the lookup gives null and the list keeps its two entries, so the tests that
    // loop over it still run.
    if (QXDevice* gpu = QXDevice::sharedDevice(0)) all.emplace_back("GPU device", gpu);
    return all;
}

} // namespace

TEST(ImageRenderer, RendersTheRectangleAtItsScaleOnEveryDevice) {
    Options options;
    options.number(QXImageRendererScale, 2).flag(QXImageRendererSynchronousRendering, true);
    for (const auto& [name, renderer] : renderers()) {
        // The drawing captures this local by reference and the count is read right after the call
        // returns, so a synchronous rendering must have run it exactly once by then.
        int calls = 0;
        const auto rendered =
            renderer->renderImageInRect(GXRect(5, 7, 10.2, 3.0), options.get(), [&](QXDisplayListRef list) {
                ++calls;
                // The rectangle's origin is the image's first pixel.
                fill_square(list, 5, 7, QXColorMake(1, 0, 0, 1));
            });
        EXPECT_EQ(calls, 1) << name;
        ASSERT_TRUE(rendered) << name;
        // The size is scaled and a partial pixel counts as a whole one: 10.2 * 2 = 20.4 gives 21
        // columns, and 3.0 * 2 gives 6 rows.
        EXPECT_EQ(rendered->width(), 21u) << name;
        EXPECT_EQ(rendered->height(), 6u) << name;
        const std::optional<GXImage> image = rendered->image();
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width(), 21u) << name;
        EXPECT_EQ(image->height(), 6u) << name;
        // At scale 2 the unit square covers pixels 0 and 1 both ways. So (0, 0) and (1, 1) are
        // red, (2, 2) is the first pixel past its corner, and (20, 5) is the last pixel of the
        // image.
        EXPECT_EQ(pixel(*image, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255})) << name;
        EXPECT_EQ(pixel(*image, 1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255})) << name;
        EXPECT_EQ(pixel(*image, 2, 2)[3], 0) << name;
        EXPECT_EQ(pixel(*image, 20, 5)[3], 0) << name;
    }
}

TEST(ImageRenderer, TheDrawingRunsWithTheRendererAsCurrentDevice) {
    // Starting with no current device gives the check after each rendering a known answer. The
    // device that was current is put back at the end.
    QXDevice* before = QXDeviceSwapCurrent(nullptr);
    for (const auto& [name, renderer] : renderers()) {
        // A value that is neither null nor a device, so a drawing that did not run cannot pass for
        // one that saw no current device. It is only compared, not dereferenced.
        QXDevice* seen = reinterpret_cast<QXDevice*>(1);
        const auto image = renderer->renderImageInRect(GXRect(0, 0, 2, 2), nullptr,
                                                       [&](QXDisplayListRef) { seen = QXDevice::currentDevice(); });
        ASSERT_TRUE(image) << name;
        // The null device draws with no device current; the others are current themselves.
        QXDevice* expected = renderer == QXNullDevice::sharedDevice() ? nullptr : static_cast<QXDevice*>(renderer);
        // The cast behind the expected value is valid because every renderer in the list other
        // than the null device is a QXDevice. A new kind of renderer there would need its own
        // case.
        EXPECT_EQ(seen, expected) << name;
        // The device is current only during the drawing; afterwards the thread is back to the null
        // set at the start.
        EXPECT_EQ(QXDevice::currentDevice(), nullptr) << name;
    }
    QXDeviceSwapCurrent(before);
}

TEST(ImageRenderer, AScaleOrSizeWithoutPixelsRendersNothing) {
    struct Case {
        const char* name;
        GXRect rect;
        double scale;
    };
    const Case cases[] = {{"zero scale", GXRect(0, 0, 4, 4), 0},
                          {"negative scale", GXRect(0, 0, 4, 4), -1},
                          {"not a number", GXRect(0, 0, 4, 4), std::nan("")},
                          {"empty width", GXRect(0, 0, 0, 4), 1},
                          {"negative height", GXRect(0, 0, 4, -3), 1},
                          {"past any image", GXRect(0, 0, 1e12, 1), 1}};
    // One completion thread serves all the cases. It is declared outside the loop so that it
    // outlives each promise its callbacks fill.
    dk::RunLoopThread completions;
    for (const Case& c : cases) {
        Options options;
        options.number(QXImageRendererScale, c.scale);
        // Shared by both renderings below, so one check at the end covers the null device and the
        // default device.
        int calls = 0;
        EXPECT_FALSE(QXNullDevice::sharedDevice()->renderImageInRect(c.rect, options.get(), [&](QXDisplayListRef) {
            ++calls;
        })) << c.name;
        // A failed rendering must still call its completion, with an empty image. If it did not,
        // the wait on the future would hang the test instead of failing it.
        std::promise<bool> heard;
        QXDevice::sharedDefaultDevice()->renderImageInRect(
            c.rect, options.get(), [&](QXDisplayListRef) { ++calls; }, &completions.runLoop(),
            [&](std::optional<GXImage> image) { heard.set_value(image.has_value()); });
        EXPECT_FALSE(heard.get_future().get()) << c.name;
        // Read only after the completion was heard, so the asynchronous call is over. A rectangle
        // without pixels is turned down before the drawing is run.
        EXPECT_EQ(calls, 0) << c.name;
    }
}

TEST(ImageRenderer, AsynchronousRenderingHandsTheImageToTheCompletionQueue) {
    dk::RunLoopThread completions;
    Options options;
    options.color(QXImageRendererBackgroundColor, {0, 0, 1, 1});
    for (const auto& [name, renderer] : renderers()) {
        std::promise<std::optional<GXImage>> done;
        // The callbacks use locals of this loop by reference. That holds because the wait on the
        // future keeps the iteration from ending before the completion has set the promise.
        renderer->renderImageInRect(
            GXRect(0, 0, 3, 2), options.get(),
            [](QXDisplayListRef list) { fill_square(list, 0, 0, QXColorMake(0, 1, 0, 1)); }, &completions.runLoop(),
            [&](std::optional<GXImage> image) {
                // An EXPECT, which carries on after a failure, so the promise is still set and the
                // waiting test thread is released.
                EXPECT_TRUE(completions.runLoop().isCurrent());
                done.set_value(std::move(image));
            });
        const std::optional<GXImage> image = done.get_future().get();
        ASSERT_TRUE(image) << name;
        // The green square covers only pixel (0, 0) of the 3 by 2 image, as no scale is given and
        // one unit is one pixel.
        EXPECT_EQ(pixel(*image, 0, 0), (std::array<uint8_t, 4>{0, 255, 0, 255})) << name;
        // Cleared to the background colour where nothing was drawn.
        EXPECT_EQ(pixel(*image, 2, 1), (std::array<uint8_t, 4>{0, 0, 255, 255})) << name;
    }
}

TEST(ImageRenderer, ADeferredImageRendersWhenItsPixelsAreAskedFor) {
    Options options;
    options.flag(QXImageRendererDeferRendering, true);
    for (const auto& [name, renderer] : renderers()) {
        // The drawing captures nothing, so it does not matter that it may run after this statement
        // has ended.
        const auto rendered = renderer->renderImageInRect(GXRect(0, 0, 2, 2), options.get(), [](QXDisplayListRef list) {
            fill_square(list, 1, 1, QXColorMake(1, 1, 1, 1));
        });
        ASSERT_TRUE(rendered) << name;
        // Asked before image(), so the size has to be known without the pixels having been asked
        // for.
        EXPECT_EQ(rendered->width(), 2u) << name;
        const std::optional<GXImage> image = rendered->image();
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(pixel(*image, 1, 1), (std::array<uint8_t, 4>{255, 255, 255, 255})) << name;
        EXPECT_EQ(pixel(*image, 0, 0)[3], 0) << name;
    }
}

TEST(ImageRenderer, OpaqueImagesHaveNoAlphaUnlessTheModeIsAlphaOnly) {
    Options opaque;
    opaque.flag(QXImageRendererOpaque, true).flag(QXImageRendererSynchronousRendering, true);
    // The grey square fills the whole 4 by 4 image with an alpha of 1, so every pixel is covered.
    const auto covered = [](QXDisplayListRef list) {
        QXShapeRef shape = QXShapeCreateRect(GXRect(0, 0, 4, 4), 0);
        QXFillRef fill = QXFillCreateColor(QXColorMake(0.5f, 0.5f, 0.5f, 1), 1);
        QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
        QXFillRelease(fill);
        QXShapeRelease(shape);
    };
    for (const auto& [name, renderer] : renderers()) {
        const auto image = renderer->renderImageInRect(GXRect(0, 0, 4, 4), opaque.get(), covered);
        ASSERT_TRUE(image && image->image()) << name;
        EXPECT_FALSE(image->image()->hasAlpha()) << name;
    }
    // Mode 9 draws alpha alone, whatever "opaque" says.
    opaque.integer(QXImageRendererColorMode, 9);
    // The options still carry the opaque flag from above, with the mode added to them, so this
    // shows which of the two wins.
    const auto mask = QXNullDevice::sharedDevice()->renderImageInRect(GXRect(0, 0, 4, 4), opaque.get(), covered);
    ASSERT_TRUE(mask && mask->image());
    EXPECT_EQ(mask->image()->alphaInfo(), GXImageAlphaInfo::alphaOnly);
}

TEST(DeviceInterface, TheCurrentDeviceIsPerThreadAndSwapsBack) {
    QXDevice* device = QXDevice::sharedDefaultDevice();
    QXDevice* before = QXDeviceSwapCurrent(device);
    EXPECT_EQ(QXDevice::currentDevice(), device);
    // Starts as the device, so the null expected below can only have been written by the new
    // thread, which has set no device of its own. The join makes the value ready to read.
    QXDevice* elsewhere = device;
    std::thread([&] { elsewhere = QXDevice::currentDevice(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    // The swap returns the device it replaced, which is how a caller saves and restores it.
    // setCurrentDevice returns nothing used here, so the last line restores from the saved
    // pointer.
    EXPECT_EQ(QXDeviceSwapCurrent(before), device);
    QXDevice::setCurrentDevice(device);
    EXPECT_EQ(QXDevice::currentDevice(), device);
    QXDevice::setCurrentDevice(before);
}

TEST(DeviceInterface, FamiliesFollowTheGPUsTypeAndVersion) {
    struct Case {
        uint32_t type, version, family;
        bool low_power;
    };
    // In these rows a processor is family 1 at either version. An integrated GPU is 1 and a
    // discrete one 2 below version 1.3, and each gains one at 1.3; a virtual GPU at 1.3 counts
    // like a discrete one. Low power depends on the type alone.
    const Case cases[] = {
        {VK_PHYSICAL_DEVICE_TYPE_CPU, VK_API_VERSION_1_3, 1, true},
        {VK_PHYSICAL_DEVICE_TYPE_CPU, VK_API_VERSION_1_1, 1, true},
        {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_API_VERSION_1_3, 2, true},
        {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_API_VERSION_1_2, 1, true},
        {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_API_VERSION_1_3, 3, false},
        {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_API_VERSION_1_2, 2, false},
        {VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, VK_API_VERSION_1_3, 3, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vulkan_gpu_family(c.type, c.version), c.family) << c.type << " " << c.version;
        EXPECT_EQ(vulkan_low_power(c.type), c.low_power) << c.type;
    }
    // The shared default device's family: its GPU's, or 0 when it draws on the processor.
    QXDevice* device = QXDevice::sharedDefaultDevice();
    // Null when the device has no Vulkan device behind it, which is the case that expects family
    // 0.
    const QX::Vulkan::Device* gpu = QXDeviceAccess::vulkan(*device);
    EXPECT_EQ(QXDevice::tessalyGPUFamily(),
              gpu ? vulkan_gpu_family(gpu->physical_properties().deviceType, gpu->physical_properties().apiVersion)
                  : 0u);
}

TEST(DeviceInterface, TheLowPowerDeviceIsALowPowerGPUOrTheDefault) {
    QXDevice* low = QXDevice::sharedLowPowerDevice();
    ASSERT_NE(low, nullptr);
    // A second call must give the same object, so callers can compare the pointer.
    EXPECT_EQ(QXDevice::sharedLowPowerDevice(), low);
    if (const QX::Vulkan::Device* gpu = QXDeviceAccess::vulkan(*low)) {
        EXPECT_TRUE(vulkan_low_power(gpu->physical_properties().deviceType));
    } else {
        EXPECT_EQ(low, QXDevice::sharedDefaultDevice());
    }
}

TEST(DeviceInterface, CollectingSchedulesOneCollectionOnTheGPU) {
    QXDevice* device = QXDevice::sharedDevice(0);
    // Both a missing device and one without Vulkan end up as null here, so one check skips the
    // test for either.
    QX::Vulkan::Device* gpu = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    if (!gpu) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    device->collectResources();
    // The device is shared, so an earlier request may already have scheduled the collection. The
    // check holds either way, as it asks only that one is pending.
    EXPECT_TRUE(gpu->collection_scheduled());
    // Nothing to collect on the processor.
    QXNullDevice::sharedDevice()->collectResources();
}

TEST(DeviceInterface, PreloadingMakesAFormatsPipelinesAhead) {
    // The colour target of each format's frames.
    EXPECT_EQ(QX::Vulkan::preload_target_format(80), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(QX::Vulkan::preload_target_format(115), VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_EQ(QX::Vulkan::preload_target_format(0x7777), VK_FORMAT_UNDEFINED);

    std::string reason;
    // A device of the test's own, not the shared one, so other users of the shared device cannot
    // change the pipeline counts compared below.
    auto gpu = QX::Vulkan::Device::make(reason);
    if (!gpu) GTEST_SKIP() << "no Vulkan device: " << reason;
    const size_t before = gpu->pipeline_count();
    // One promise for each request, since a promise can be set only once.
    std::promise<size_t> first, again, none;
    QX::Vulkan::preload_color_format(*gpu, 80, false, [&](size_t made) { first.set_value(made); });
    // The count comes through a callback, so the test waits for it before it looks at the device's
    // pipeline count.
    const size_t made = first.get_future().get();
    EXPECT_GT(made, 0u);
    EXPECT_EQ(gpu->pipeline_count(), before + made);
    // What exists is found, not made again; a format without a target makes nothing.
    QX::Vulkan::preload_color_format(*gpu, 70, false, [&](size_t n) { again.set_value(n); });
    // The number reported includes pipelines that were found, not just new ones. If the first
    // request made 12, this one for another format also reports 12, while the device's count stays
    // at before + 12.
    EXPECT_EQ(again.get_future().get(), made);
    EXPECT_EQ(gpu->pipeline_count(), before + made);
    QX::Vulkan::preload_color_format(*gpu, 0x7777, true, [&](size_t n) { none.set_value(n); });
    // A format without a target still calls back, with 0, so a caller that waits is not left
    // hanging.
    EXPECT_EQ(none.get_future().get(), 0u);
    EXPECT_TRUE(gpu->reports().empty());
}

TEST(DeviceInterface, PixelFormatsFollowTheModeTheDrawingAndTheAlphaFlag) {
    QXDevice* device = QXDevice::sharedDefaultDevice();
    const QX::DeviceFamily family = QXDeviceAccess::gpu_family(*device);
    // Four modes with the flag off and on make eight cases. With no drawing given, the device must
    // answer just as the colour mode does for its family.
    for (const QXColorMode mode : {0u, 1u, 2u, 9u}) {
        for (const uint32_t flags : {0u, 1u}) {
            EXPECT_EQ(device->pixelFormatForColorMode(mode, nullptr, flags),
                      QX::ColorMode(mode).pixel_format(family, flags))
                << mode << " " << flags;
        }
    }
    // A drawing that needs more than eight bits raises the depth unless told to ignore it.
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // The drawing asks for more than eight bits in two ways: this headroom of 4, and a fill below
    // whose components are 4, well above 1.
    QXDrawingStateAddContentHeadroom(state, 4);
    QXShapeRef shape = QXShapeCreateRect(GXRect(0, 0, 4, 4), 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(4, 4, 4, 1), 3);
    QXDrawingStateDrawShape(state, shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
    const uint32_t plain = device->pixelFormatForColorMode(0, nullptr, 1);
    // Flags 3 is the 1 used in the other two calls plus the bit of value 2. That bit is the only
    // difference from the next call, so it is what makes the drawing be ignored.
    const uint32_t ignoring = device->pixelFormatForColorMode(0, list, 3);
    const uint32_t needed = device->pixelFormatForColorMode(0, list, 1);
    EXPECT_EQ(ignoring, plain);
    EXPECT_NE(needed, plain);
    // Released only after the calls that read it. The state came from the list and is not released
    // separately.
    QXDisplayListRelease(list);
}

TEST(DeviceInterface, PipelineDescriptionsByFormat) {
    QXDevice* device = QXDevice::sharedDefaultDevice();
    // The repeated state is there on purpose: the second argument decides whether it is kept or
    // merged.
    const std::vector<std::string> states = {"C1b2", "C1b2", "D1"};
    // No states give an empty result for each kind, even for 0, which otherwise returns one
    // document.
    EXPECT_TRUE(device->pipelineDescriptions({}, 0).empty());
    EXPECT_TRUE(device->pipelineDescriptions({}, 1).empty());
    EXPECT_TRUE(device->pipelineDescriptions({}, 2).empty());
    // Kind 2 hands the states back as they are, in order and with the duplicate.
    EXPECT_EQ(device->pipelineDescriptions(states, 2), states);
    // One description per distinct state.
    const std::vector<std::string> described = device->pipelineDescriptions(states, 1);
    // Three states with one repeated leave two descriptions, the first being that of the first
    // state.
    ASSERT_EQ(described.size(), 2u);
    // Parsed before comparing, so spacing and the order of keys in the text do not matter.
    EXPECT_EQ(nlohmann::json::parse(described[0]), QX::FormattedRenderState("C1b2").description());
    // One document of the pipelines they need.
    const std::vector<std::string> set = device->pipelineDescriptions(states, 0);
    ASSERT_EQ(set.size(), 1u);
    // The expected set is built from the distinct states in the order they first appear, so the
    // duplicate must not show in the document.
    const std::vector<QX::FormattedRenderState> keys = {QX::FormattedRenderState("C1b2"),
                                                        QX::FormattedRenderState("D1")};
    EXPECT_EQ(nlohmann::json::parse(set[0]), QX::JSONPipeline::make_pipeline_set(keys));
}
