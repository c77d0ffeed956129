#pragma once

// Packages written for one test, and what the helpers' PNG files hold.

#include "ToolProcess.h"

#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace facetry::testing {

using facettool::testing::ScratchFolder;

// Writes the file, making the folders it goes in.
inline void writeFileMakingFolders(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    facettool::testing::writeFile(path, bytes);
}

// A package folder holding `manifest` as its icon.json.
inline std::string writePackage(const ScratchFolder& scratch, const std::string& name, const std::string& manifest) {
    const std::string package = scratch.path(name);
    writeFileMakingFolders(package + "/icon.json", manifest);
    return package;
}

inline const std::string samplePackage = std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon";

// The sample's groups and assets, with other supported platforms.
inline std::string sampleTargeting(const ScratchFolder& scratch, const std::string& name,
                                   const std::string& supportedPlatforms) {
    const std::string package = scratch.path(name);
    std::filesystem::copy(samplePackage, package, std::filesystem::copy_options::recursive);
    std::string manifest = facettool::testing::readFile(package + "/icon.json");
    const auto open = manifest.find('{');
    manifest.insert(open + 1, "\n    \"supported-platforms\": " + supportedPlatforms + ",");
    facettool::testing::writeFile(package + "/icon.json", manifest);
    return package;
}

// The alpha of the pixel in column x of row y (row 0 on top).
inline std::uint8_t alphaAt(const GXImage& image, size_t x, size_t y) {
    const auto rgba = image.straightRGBA8();
    return rgba[(y * image.width() + x) * 4 + 3];
}

// Whether every pixel of the rows and columns outside the square inset by
// `inset` pixels is fully transparent.
inline bool clearOutsideInset(const GXImage& image, size_t inset) {
    const auto rgba = image.straightRGBA8();
    for (size_t y = 0; y < image.height(); ++y) {
        for (size_t x = 0; x < image.width(); ++x) {
            const bool outside = x < inset || y < inset || x >= image.width() - inset || y >= image.height() - inset;
            if (outside && rgba[(y * image.width() + x) * 4 + 3] != 0) return false;
        }
    }
    return true;
}

} // namespace facetry::testing
