// The choice of the process's default device: a Vulkan device where one can be made, the
// CPU path otherwise, and QX_DEVICE forcing either. The choice is made once per process, so
// each case runs this test program again in a fresh process with its own environment and
// reads what the device said it was.

#include "gpu/vulkan/VulkanDevice.h"

#include <Vantrel/QXDevice.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* child_switch = "VANTREL_DEVICE_CHOICE_CHILD";
constexpr const char* test_name = "DeviceChoice.FollowsTheSwitchInAFreshProcess";

// In the child: whether handing the device out opened Vulkan, then what the device is.
void report_choice() {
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
std::string run_child(const std::string& environment) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "env " + environment + " " + child_switch + "=1 '" + program + "' --gtest_filter=" + test_name + " 2>&1";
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
