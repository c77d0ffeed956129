#pragma once

// Compiled programs kept between runs: the SPIR-V of each GLSL text the device compiled, in a
// folder beside the pipeline cache, one file per text named by a hash of the text, the stage
// and the compiler that made it. A second process finds its fixed programs there and never
// loads the compiler for them. Files are read as the pipeline cache is (regular files only,
// reached through no link, without waiting, bounded), checked whole before use (the text's
// two hashes and length, the words' checksum, the SPIR-V magic number), and written beside
// their name and renamed over it; the folder holds a bounded number of them, the oldest
// going first.

#include "gpu/vulkan/ShaderCompiler.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QX::Vulkan {

class SpirvStore {
public:
    // The largest program file, and the most files the folder keeps.
    static constexpr size_t max_file_bytes = size_t(4) << 20;
    static constexpr size_t max_files = 1024;

    // A store in the folder for programs of the compiler named by `compiler` (any text that
    // changes when the compiler does); an empty folder keeps nothing.
    SpirvStore() = default;
    SpirvStore(std::string folder, std::string compiler) : folder_(std::move(folder)), compiler_(std::move(compiler)) {}
    const std::string& folder() const { return folder_; }

    // The words kept for the text, or none.
    std::optional<std::vector<uint32_t>> find(std::string_view source, ShaderStage stage) const;
    // Keeps the words of the text; false when they cannot be written.
    bool keep(std::string_view source, ShaderStage stage, std::span<const uint32_t> words) const;

    // The file's name for a text, and what it holds: exposed for the tests and the fuzzer.
    std::string file_name(std::string_view source, ShaderStage stage) const;
    std::vector<char> encode(std::string_view source, ShaderStage stage, std::span<const uint32_t> words) const;
    // The words of a file's bytes when they are the program of this text, else none.
    std::optional<std::vector<uint32_t>> decode(std::span<const char> bytes, std::string_view source,
                                                ShaderStage stage) const;

private:
    std::string folder_, compiler_;
    // Removes the oldest files until a quarter of the places is free.
    void make_room() const;
};

} // namespace QX::Vulkan
