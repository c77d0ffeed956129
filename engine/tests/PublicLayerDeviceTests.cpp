// The device a public layer draws on: its own, else its host's default, else its display's,
// else the process's default device; the null device keeps it on the processor. Frames and
// snapshots drawn on a GPU match the processor's.

#include "PresentationSupport.h"
#include "gpu/vulkan/VulkanDevice.h"

#include "QXDeviceAccess.h"

#include <Vantrel/QXLayer.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Display final : public QXScreen {
public:
    uint32_t displayID() const override { return 2; }
};

class DeviceHost final : public QXLayer::Host {
public:
    explicit DeviceHost(QXDevice* fallback, QXScreen* screen = nullptr) : fallback_(fallback), screen_(screen) {}
    QXScreen* screen() override { return screen_; }
    void frameInserted() override {}
    void setNeedsDisplay() override {}
    QXDevice* defaultDevice() override { return fallback_; }

private:
    QXDevice* fallback_;
    QXScreen* screen_;
};

// Red and green halves over a half-transparent clear colour.
void draw_halves(QXLayer&, QXDisplayListRef list) {
    QXDrawingStateRef state = QXDisplayListGetState(list);
    qxtest::draw_rect(state, GXRect(0, 0, 10, 12), 1, 0, 0);
    qxtest::draw_rect(state, GXRect(10, 0, 10, 12), 0, 1, 0, 0.5f);
}

std::optional<GXImage> snapshot(QXLayer& layer) {
    dk::RunLoop& loop = dk::RunLoop::current();
    std::optional<GXImage> image;
    layer.copyImageInRect(GXRect(0, 0, 20, 12), {}, loop, [&](std::optional<GXImage> copied) {
        image = std::move(copied);
        loop.stop();
    });
    loop.run(dk::RunLoop::defaultMode, dk::Clock::offset(loop.now(), dk::Clock::Seconds(10)));
    return image;
}

int worst_difference(const GXImage& a, const GXImage& b) {
    const auto left = a.premultipliedRGBA8(), right = b.premultipliedRGBA8();
    if (left.size() != right.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < left.size(); ++i) worst = std::max(worst, std::abs(int(left[i]) - int(right[i])));
    return worst;
}

TEST(PublicLayerDevice, ALayerDrawsOnItsOwnDeviceElseItsHostsElseItsDisplaysElseTheDefaultDevice) {
    QXDevice* device = QXDevice::sharedDevice(0);
    QX::Vulkan::Device* gpu = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    if (!gpu) GTEST_SKIP() << "no Vulkan device: " << QXDevice::sharedDefaultDevice()->cpuReason();
    // Where the process's default device is the processor (QX_DEVICE=cpu), a layer left
    // to it draws there.
    const bool default_on_gpu = QXDeviceAccess::vulkan(*QXDevice::sharedDefaultDevice()) == gpu;
    QXDevice* const null_device = QXNullDevice::sharedDevice();
    Display display;
    struct Case {
        const char* name;
        bool own;
        QXDevice* host_default;
        QXScreen* screen;
        bool on_gpu;
    };
    std::optional<GXImage> processor_frame, processor_snapshot;
    // The processor's case first: the others are compared with it. The layer is small
    // enough to be packed with others into the shared surfaces of its device.
    for (const Case& c : {
             Case{"the null device", false, null_device, nullptr, false},
             Case{"its own device", true, null_device, nullptr, true},
             Case{"the host's default device", false, device, nullptr, true},
             Case{"its display's device", false, nullptr, &display, default_on_gpu},
             Case{"the default device", false, nullptr, nullptr, default_on_gpu},
         }) {
        DeviceHost host(c.host_default, c.screen);
        auto layer = QXLayer::make();
        layer->setHost(&host);
        layer->setBounds(GXRect(0, 0, 20, 12));
        layer->setOpaque(false);
        layer->setClearsBackground(true);
        layer->setClearColor({0.2f, 0.4f, 0.6f, 0.5f});
        layer->setDraw(draw_halves);
        layer->didBecomeVisible(true);
        if (c.own) layer->setDevice(device);
        EXPECT_EQ(layer->device(), c.own ? device : nullptr) << c.name;

        const uint32_t before = gpu->completed_frame();
        layer->display();
        QXLayer::commitTransaction();
        auto frame = layer->takeFrame();
        ASSERT_TRUE(frame.has_value()) << c.name;
        EXPECT_EQ(gpu->completed_frame() != before, c.on_gpu) << c.name << ": frame";

        const uint32_t before_snapshot = gpu->completed_frame();
        auto copied = snapshot(*layer);
        ASSERT_TRUE(copied.has_value()) << c.name;
        EXPECT_EQ(gpu->completed_frame() != before_snapshot, c.on_gpu) << c.name << ": snapshot";

        if (!processor_frame) {
            processor_frame = frame;
            processor_snapshot = copied;
            continue;
        }
        EXPECT_LE(worst_difference(*frame, *processor_frame), 2) << c.name;
        EXPECT_LE(worst_difference(*copied, *processor_snapshot), 2) << c.name;
    }
}

// Unsetting the device gives the drawing back to the host's default: the processor, when
// that is the null device.
TEST(PublicLayerDevice, UnsettingTheDeviceDrawsOnTheProcessorAgain) {
    QXDevice* device = QXDevice::sharedDevice(0);
    QX::Vulkan::Device* gpu = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    if (!gpu) GTEST_SKIP() << "no Vulkan device: " << QXDevice::sharedDefaultDevice()->cpuReason();
    DeviceHost host(QXNullDevice::sharedDevice());
    auto layer = QXLayer::make();
    layer->setHost(&host);
    layer->setBounds(GXRect(0, 0, 20, 12));
    layer->setDraw(draw_halves);
    layer->didBecomeVisible(true);
    for (QXDevice* chosen : {device, static_cast<QXDevice*>(nullptr), device}) {
        layer->setDevice(chosen);
        const uint32_t before = gpu->completed_frame();
        layer->display();
        QXLayer::commitTransaction();
        ASSERT_TRUE(layer->takeFrame().has_value());
        EXPECT_EQ(gpu->completed_frame() != before, chosen != nullptr);
    }
}

TEST(PublicLayerDevice, TheNullDeviceIsOneProcessorDeviceThatOpensNoGPU) {
    QXNullDevice* null_device = QXNullDevice::sharedDevice();
    ASSERT_NE(null_device, nullptr);
    EXPECT_EQ(QXNullDevice::sharedDevice(), null_device);
    EXPECT_EQ(null_device->kind(), QXDevice::Kind::cpu);
    EXPECT_EQ(QXDeviceAccess::vulkan(*null_device), nullptr);
    EXPECT_FALSE(null_device->cpuReason().empty());
    EXPECT_NE(static_cast<QXDevice*>(null_device), QXDevice::sharedDefaultDevice());
}

} // namespace
