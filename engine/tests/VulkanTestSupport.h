#pragma once

// Guards of the tests that need a Vulkan device: each skips, with the reason the
// device gave, only where no device can be made. And the smallest fragment program those
// tests compile, with the word a compiled program starts with.

#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/VulkanFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qxtest {

// The process's shared device with the custom shader functions, or null.
inline QX::Vulkan::Device* gpu() { return QX::Vulkan::shared_device_with_shaders(); }

constexpr uint32_t spirv_magic = 0x07230203;
inline const std::string good_fragment =
    "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";

} // namespace qxtest

// Skips the test when the process has no shared device.
#define REQUIRE_GPU() \
    if (!qxtest::gpu()) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason()

// A device of the test's own, named `device`; skips the test when none can be made.
#define REQUIRE_DEVICE(device)                                                     \
    std::string reason;                                                            \
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason); \
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason
