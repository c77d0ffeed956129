// The headless libraries must stay headless: Qt enters only at the desktop layer.

#include <DKFoundation/DKFileManager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Layering, NothingBelowTheDesktopLayerIncludesQt) {
    const std::filesystem::path source(FACETRY_SOURCE_DIR);
    size_t filesRead = 0;
    for (const char* folder :
         {"platform/core", "platform/graphics", "svg", "FacetryModel", "lumaform", "engine", "facettool"}) {
        if (!std::filesystem::exists(source / folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".c")) continue;
            ++filesRead;
            std::ifstream file(entry.path());
            std::string line;
            while (std::getline(file, line)) {
                const bool includesQt = line.rfind("#include <Q", 0) == 0 || line.rfind("#include <qt", 0) == 0;
                EXPECT_FALSE(includesQt) << entry.path() << ": " << line;
            }
        }
    }
    EXPECT_GT(filesRead, 100u);
}

} // namespace
