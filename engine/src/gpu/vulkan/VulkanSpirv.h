#pragma once

// Shader libraries given as SPIR-V data: a module is taken only once it is whole SPIR-V that
// the validator accepts for Vulkan 1.3, names the function as a fragment entry point, and
// binds nothing but what the device's one descriptor set and pass constants hold, so that a
// malformed or foreign module is refused with a report instead of reaching the driver.

#include "gpu/DeviceError.h"
#include "gpu/vulkan/ShaderCompiler.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QX::Vulkan {

// The module's words, ready for a fragment stage whose entry point is the one named.
struct SpirvProgram {
    std::vector<uint32_t> words;
    std::string entry;
};

// The program of the entry point in the module's bytes (either byte order), or none with a
// shader-compile error that says what is wrong with them. The device's compiler library
// validates the module.
std::optional<SpirvProgram> load_spirv_fragment(std::string_view bytes, const std::string& entry,
                                                ShaderCompiler& validator, DeviceError& error);

// The most memory a program may keep for each invocation in its private and function
// variables: far beyond what a shader needs, and small enough that the driver's own compile
// of the program stays bounded (it lays such variables out per invocation, and an array of
// millions of elements drives it through gigabytes).
inline constexpr uint64_t max_invocation_bytes = 65536;

// The bytes of the module's private and function variables (each counted once, arrays at
// their full length); UINT64_MAX for a module it cannot read or sizes past any bound.
uint64_t invocation_bytes(std::span<const uint32_t> words);

} // namespace QX::Vulkan
