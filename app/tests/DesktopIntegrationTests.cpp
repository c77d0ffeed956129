// The staged launcher entry and document type must agree with each other and
// with the executable they name.

#include <DKFoundation/DKFileManager.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string staged(const std::string& path) {
    const auto bytes = DKFileManager::contentsOfFile(std::string(FACETRY_STAGE_DIR) + "/" + path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(DesktopIntegration, TheLauncherOpensPackagesOfTheDocumentType) {
    std::map<std::string, std::string> entry;
    std::istringstream lines(staged("share/applications/com.tessaly.Facetry.desktop"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(lines, line)) {
        if (const auto equals = line.find('='); equals != std::string::npos)
            entry[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Exec"], "Facetry %F"); // several packages at once, as paths
    EXPECT_TRUE(DKFileManager::fileExists(std::string(FACETRY_STAGE_DIR) + "/bin/Facetry"));

    const std::string mime = staged("share/mime/packages/com.tessaly.Facetry.xml");
    std::smatch type;
    ASSERT_TRUE(std::regex_search(mime, type, std::regex("<mime-type type=\"([^\"]+)\">")));
    EXPECT_EQ(entry["MimeType"], type[1].str() + ";");
    EXPECT_NE(mime.find("<glob pattern=\"*.icon\"/>"), std::string::npos);
    // Packages are folders holding the manifest.
    EXPECT_NE(mime.find("<sub-class-of type=\"inode/directory\"/>"), std::string::npos);
    EXPECT_NE(mime.find("<treematch path=\"icon.json\" type=\"file\"/>"), std::string::npos);
}

} // namespace
