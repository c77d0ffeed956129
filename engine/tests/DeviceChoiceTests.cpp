// The choice of the process's default device: a Vulkan device where one can be made, the
// CPU path otherwise, and QX_DEVICE forcing either. The choice is made once per process, so
// each case runs this test program again in a fresh process with its own environment and
// reads what the device said it was.

#include "QXDeviceAccess.h"
#include "gpu/vulkan/VulkanFrame.h"

#include <Vantrel/QXDevice.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* child_switch = "VANTREL_DEVICE_CHOICE_CHILD";
constexpr const char* test_name = "DeviceChoice.FollowsTheSwitchInAFreshProcess";

// Threads racing for the device of GPU 0: whether they all got the same one.
bool one_device_for_racing_threads() {
    std::vector<QXDevice*> seen(8);
    std::vector<std::thread> threads;
    for (QXDevice*& slot : seen) threads.emplace_back([&slot] { slot = QXDevice::sharedDevice(0); });
    for (std::thread& thread : threads) thread.join();
    return seen[0] && std::count(seen.begin(), seen.end(), seen[0]) == 8;
}

// In the child: whether handing the device out opened Vulkan, then what the device is.
void report_choice() {
    if (std::string(std::getenv(child_switch)) == "table") {
        // The default device is the CPU here, so GPU 0's device comes from the table.
        std::string reason;
        const uint32_t usable = QX::Vulkan::Device::usable_count(reason);
        const bool same = one_device_for_racing_threads();
        QXDevice* gpu = QXDevice::sharedDevice(0);
        const auto all = QXDevice::allDevices();
        std::printf("table: same=%d kind=%s default-listed=%d gpu-listed=%d past-end=%s\n", same ? 1 : 0,
                    gpu && gpu->kind() == QXDevice::Kind::vulkan ? "vulkan" : "none",
                    std::count(all.begin(), all.end(), QXDevice::sharedDefaultDevice()) == 1 ? 1 : 0,
                    std::count(all.begin(), all.end(), gpu) == 1 ? 1 : 0,
                    QXDevice::sharedDevice(usable) ? "device" : "null");
        std::fflush(stdout);
        return;
    }
    QXDevice* device = QXDevice::sharedDefaultDevice();
    const bool opened_early = QX::Vulkan::Device::shared_requested();
    const bool vulkan = device->kind() == QXDevice::Kind::vulkan;
    std::printf("choice: opened-early=%d kind=%s concurrency=%u name=%s\n", opened_early ? 1 : 0,
                vulkan ? "vulkan" : "cpu", device->concurrency(), device->name().c_str());
    std::printf("choice-reason: %s\n", device->cpuReason().c_str());
    std::fflush(stdout);
}

// Runs this test in a fresh process with the environment assignments; its whole output,
// standard error included.
std::string run_child(const std::string& environment, const std::string& mode = "choice") {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "env " + environment + " " + child_switch + "=" + mode + " '" + program +
                                "' --gtest_filter=" + test_name + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
        EXPECT_EQ(::pclose(pipe), 0) << output;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    return output;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(DeviceChoice, FollowsTheSwitchInAFreshProcess) {
    if (std::getenv(child_switch)) return report_choice();
    // Whether this machine has a usable Vulkan device at all, asked of a device of the
    // test's own (the process's shared one follows this process's switch).
    std::string reason;
    const bool have_vulkan = QX::Vulkan::Device::make(reason) != nullptr;

    // Unset: the GPU where there is one. Handing the device out opens nothing.
    const std::string chosen = run_child("-u QX_DEVICE");
    EXPECT_TRUE(has(chosen, "choice: opened-early=0 ")) << chosen;
    EXPECT_TRUE(has(chosen, have_vulkan ? "kind=vulkan" : "kind=cpu")) << chosen;

    const std::string cpu = run_child("QX_DEVICE=cpu");
    EXPECT_TRUE(has(cpu, "kind=cpu concurrency=")) << cpu;
    EXPECT_TRUE(has(cpu, "choice-reason: the switch QX_DEVICE asks for the CPU device")) << cpu;

    const std::string vulkan = run_child("QX_DEVICE=vulkan");
    EXPECT_TRUE(has(vulkan, have_vulkan ? "kind=vulkan" : "kind=cpu")) << vulkan;

    // Forcing Vulkan where no driver can be found falls back to the CPU with the reason
    // logged, and the process carries on.
    const std::string no_driver = run_child("QX_DEVICE=vulkan VK_ICD_FILENAMES=/nonexistent/icd.json "
                                            "VK_DRIVER_FILES=/nonexistent/icd.json");
    EXPECT_TRUE(has(no_driver, "kind=cpu ")) << no_driver;
    EXPECT_TRUE(has(no_driver, " name=CPU\n")) << no_driver;
    EXPECT_TRUE(has(no_driver, "QX_DEVICE asks for a Vulkan device, but none can be used: ")) << no_driver;
    EXPECT_TRUE(has(no_driver, "drawing stays on the CPU")) << no_driver;

    // A value naming neither device is said to be wrong and forces nothing.
    const std::string unknown = run_child("QX_DEVICE=gpu");
    EXPECT_TRUE(has(unknown, "QX_DEVICE is \"gpu\", neither \"cpu\" nor \"vulkan\"")) << unknown;
    EXPECT_TRUE(has(unknown, have_vulkan ? "kind=vulkan" : "kind=cpu")) << unknown;
}

TEST(DeviceChoice, OneDevicePerGPUAndTheDefaultForEveryDisplay) {
    if (std::getenv(child_switch)) return;
    std::string reason;
    const bool have_vulkan = QX::Vulkan::Device::usable_count(reason) > 0;
    EXPECT_EQ(QXDevice::isSupported(), have_vulkan) << reason;
    // Headless: every display is the default device's.
    EXPECT_EQ(QXDevice::sharedDeviceForDisplay(0), QXDevice::sharedDefaultDevice());
    EXPECT_EQ(QXDevice::sharedDeviceForDisplay(3), QXDevice::sharedDefaultDevice());
    if (!have_vulkan) GTEST_SKIP() << "no Vulkan device: " << reason;

    // The default device, once it is a GPU, is the first GPU's device.
    QXDevice* gpu = QXDevice::sharedDevice(0);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->kind(), QXDevice::Kind::vulkan);
    if (QXDevice::sharedDefaultDevice()->kind() == QXDevice::Kind::vulkan)
        EXPECT_EQ(gpu, QXDevice::sharedDefaultDevice());
    EXPECT_TRUE(one_device_for_racing_threads());
    const uint32_t usable = QX::Vulkan::Device::usable_count(reason);
    EXPECT_EQ(QXDevice::sharedDevice(usable), nullptr);
    const auto all = QXDevice::allDevices();
    EXPECT_EQ(std::count(all.begin(), all.end(), gpu), 1);

    // With the CPU as default device, the GPU's device is made in the table, once.
    const std::string table = run_child("QX_DEVICE=cpu", "table");
    EXPECT_TRUE(has(table, "table: same=1 kind=vulkan default-listed=1 gpu-listed=1 past-end=null")) << table;
}

TEST(DeviceChoice, PurgingDropsWhatTheGPUKeeps) {
    if (std::getenv(child_switch)) return;
    QXDevice* device = QXDevice::sharedDevice(0);
    QX::Vulkan::Device* gpu = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    if (!gpu) GTEST_SKIP() << "no Vulkan device";
    {
        QX::Vulkan::Frame frame(*gpu);
        ASSERT_NE(frame.alloc_buffer_region(64, 4, 0).buffer, nullptr);
        ASSERT_NE(frame.alloc_texture(VK_FORMAT_R8G8B8A8_UNORM, 70, 8, 8, 1, std::nullopt,
                                      QX::Vulkan::TextureUsage::render_target),
                  nullptr);
        ASSERT_TRUE(frame.submit());
    }
    ASSERT_GT(gpu->pool_counts().shared_buffers + gpu->pool_counts().recycled_textures, 0u);
    QXDevice::purgeAllResources();
    const auto counts = gpu->pool_counts();
    EXPECT_EQ(counts.shared_buffers + counts.recycled_textures + counts.recycled_heaps + counts.texture_views, 0u);
    EXPECT_EQ(gpu->pipeline_count(), 0u);
}

TEST(DeviceChoice, PrioritiesResolveFromTheFrameDownToTheQueue) {
    if (std::getenv(child_switch)) return;
    // The process's defaults: unset until set; 256 and above clear them.
    EXPECT_EQ(QXDevice::defaultGPUPriority(), QXDevice::noPriority);
    QXDevice::setDefaultGPUPriority(255);
    EXPECT_EQ(QXDevice::defaultGPUPriority(), 255u);
    QXDevice::setDefaultGPUPriority(300);
    EXPECT_EQ(QXDevice::defaultGPUPriority(), QXDevice::noPriority);

    QXDevice* device = QXDevice::sharedDevice(0);
    QX::Vulkan::Device* gpu = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    if (!gpu) GTEST_SKIP() << "no Vulkan device";
    EXPECT_EQ(device->GPUPriority(), QXDevice::noPriority);
    auto submitted = [&](std::optional<uint8_t> own) {
        QX::Vulkan::Frame frame(*gpu);
        frame.gpu_priority = own;
        EXPECT_TRUE(frame.submit());
        return gpu->current_priority();
    };
    // The queue's own, then the default, the device's and the frame's, each over the last.
    EXPECT_EQ(submitted(std::nullopt), 1u);
    QXDevice::setDefaultGPUPriority(9);
    EXPECT_EQ(submitted(std::nullopt), 9u);
    device->setGPUPriority(7);
    EXPECT_EQ(device->GPUPriority(), 7u);
    EXPECT_EQ(submitted(std::nullopt), 7u);
    EXPECT_EQ(submitted(3), 3u);
    device->setGPUPriority(300);
    EXPECT_EQ(device->GPUPriority(), QXDevice::noPriority);
    QXDevice::setDefaultGPUPriority(256);
    EXPECT_EQ(submitted(std::nullopt), 1u);
    // The background priority resolves the same way on its own.
    device->setBackgroundGPUPriority(4);
    EXPECT_EQ(device->backgroundGPUPriority(), 4u);
    submitted(std::nullopt);
    EXPECT_EQ(gpu->current_background_priority(), 4u);
    device->setBackgroundGPUPriority(1000);
    submitted(std::nullopt);
    EXPECT_EQ(gpu->current_background_priority(), 2u);
}
