// The headless libraries must stay headless: Qt enters only at the desktop layer. And the
// platform layer stays below everything else: it includes none of the libraries above it.

#include <DKFoundation/DKFileManager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The C and C++ sources of a folder of the tree, recursively.
std::vector<std::filesystem::path> sourcesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp" || extension == ".c")) {
            sources.push_back(entry.path());
        }
    }
    return sources;
}

TEST(Layering, NothingInThePlatformLayerIncludesTheLibrariesAboveIt) {
    const std::filesystem::path source(FACETRY_SOURCE_DIR);
    const auto sources = sourcesIn(source / "platform");
    EXPECT_GT(sources.size(), 100u);
    for (const auto& path : sources) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (!line.starts_with("#include")) continue;
            for (const char* above :
                 {"Scalvex/", "FacetryModel/", "Lumaform/", "Vantrel/", "FacetryKit/", "FacetryKitViews/"}) {
                EXPECT_EQ(line.find(above), std::string::npos) << path << ": " << line;
            }
        }
    }
}

TEST(Layering, NothingBelowTheDesktopLayerIncludesQt) {
    const std::filesystem::path source(FACETRY_SOURCE_DIR);
    size_t filesRead = 0;
    for (const char* folder :
         {"platform/core", "platform/graphics", "svg", "FacetryModel", "lumaform", "engine", "facettool"}) {
        if (!std::filesystem::exists(source / folder)) continue;
        for (auto entry = std::filesystem::recursive_directory_iterator(source / folder);
             entry != std::filesystem::recursive_directory_iterator(); ++entry) {
            // The engine's layer view is a library of its own above both the engine and the
            // desktop layer: it is where presentation layers meet Qt windows.
            if (entry->path() == source / "engine" / "layerview") {
                entry.disable_recursion_pending();
                continue;
            }
            const auto extension = entry->path().extension();
            if (!entry->is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".c")) continue;
            ++filesRead;
            std::ifstream file(entry->path());
            std::string line;
            while (std::getline(file, line)) {
                const bool includesQt = line.rfind("#include <Q", 0) == 0 || line.rfind("#include <qt", 0) == 0;
                EXPECT_FALSE(includesQt) << entry->path() << ": " << line;
            }
        }
    }
    EXPECT_GT(filesRead, 100u);
}

} // namespace
