#pragma once

// The device's GLSL compiler and SPIR-V validator. They live in a library of the engine's
// own, libVantrelShaderCompiler.so beside the file that holds the engine's code, which is
// loaded and bound with the first shader compiled or checked and kept for the process: a
// process that never compiles a shader never relocates the compiler's tables. A library that
// cannot be loaded or bound fails each compile with a message saying why.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct QXShaderCompiler;

namespace QX::Vulkan {

enum class ShaderStage : uint8_t { vertex, fragment };

// What one compile of text the engine did not write may take: the address space and the
// processor seconds of the process it runs in, and the seconds the device waits for it.
struct CompileBounds {
    uint64_t memory_bytes = uint64_t(1) << 30;
    uint32_t cpu_seconds = 10;
    double wall_seconds = 20;
};

class ShaderCompiler {
public:
    // The library beside the engine's own file.
    ShaderCompiler();
    // The library at that path.
    explicit ShaderCompiler(std::string library);
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler&) = delete;
    ShaderCompiler& operator=(const ShaderCompiler&) = delete;

    // The SPIR-V words of the GLSL text of a stage, or none with `message` saying why. Several
    // threads may compile at once.
    std::optional<std::vector<uint32_t>> compile(std::string_view source, ShaderStage stage, const std::string& name,
                                                 std::string& message);
    // As compile, in a process of its own (the compile program beside the library) held to
    // the bounds: a compile that passes them is ended and fails with a message saying so.
    std::optional<std::vector<uint32_t>> compile_bounded(std::string_view source, ShaderStage stage,
                                                         const std::string& name, const CompileBounds& bounds,
                                                         std::string& message);
    // Whether the module is valid SPIR-V for the Vulkan version the device compiles for; when
    // it is not, `message` says why.
    bool validate(std::span<const uint32_t> words, std::string& message);
    // Text that changes when the compiler library does (its path, size and time of change),
    // found without loading it; empty when the library cannot be found.
    std::string identity() const;

private:
    struct Functions;

    // The library's functions and the compiler object, made once; false with the reason in
    // failure_ when they cannot be.
    bool load();

    // The library's path: the one given, else the one beside the engine.
    std::optional<std::string> library_path() const;
    std::optional<std::string> library_;
    std::once_flag loaded_;
    std::unique_ptr<Functions> functions_;
    QXShaderCompiler* compiler_ = nullptr;
    std::string failure_;
};

} // namespace QX::Vulkan
