// The application's named images: every name the inspectors, the toolbar and the other
// views ask for has a drawing, and the ones the engine ships are drawn from its symbol
// files, marks in the primary colour and plates in the secondary.

#include "QtTestApplication.h"

#include <FacetryKit/DocumentCommands.h>
#include <FacetryKit/ExportSheet.h>
#include <FacetryKit/ImageResources.h>
#include <FacetryKit/LanguageList.h>
#include <FacetryKit/PropertyInspectors.h>
#include <FacetryModel/Diagnostic.h>

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>

#include <Vantrel/QXSymbol.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace facetry {
namespace {

namespace fs = std::filesystem;

std::string readSource(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names written in the sources where they are handed to an image lookup: the views'
// calls, the inspector setups, the layer rows and the language list's menus and buttons.
std::set<std::string> namesAskedFor() {
    std::set<std::string> names;
    const fs::path root = FACETRY_SOURCE_DIR;
    const auto collect = [&](const fs::path& file, const std::regex& pattern) {
        const std::string text = readSource(file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
    };
    static const std::regex call(
        R"re((?:symbolIcon|DKSymbolImages::pixmap|DKSymbolImages::hasImage|DKSymbolImages::image)\(\s*"([^"]+)")re");
    static const std::regex paneButton(R"re(paneButton\(\s*"[^"]*",\s*"([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(root / "FacetryKit" / "views" / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        collect(entry.path(), call);
        collect(entry.path(), paneButton);
    }
    // The rows' symbols and eye, the language list's menu items and accessory buttons.
    collect(root / "FacetryKit" / "src" / "outline" / "LayerOutline.cpp",
            std::regex(R"re(return (?:std::string\()?(?:\w+ \? )?"([a-z][a-z0-9.]+)")re"));
    collect(root / "FacetryKit" / "src" / "outline" / "LayerOutline.cpp", std::regex(R"re(: "([a-z][a-z0-9.]+)"\))re"));
    collect(root / "FacetryKit" / "src" / "inspectors" / "LanguageList.cpp",
            std::regex(R"re(\{"[^"]+", "([a-z][a-z0-9.]+)")re"));
    // The menus' items: a title (or a choice of two) and the image after it.
    for (const auto& entry : fs::directory_iterator(root / "FacetryKit" / "src" / "menus")) {
        if (entry.path().extension() != ".cpp") continue;
        collect(entry.path(), std::regex(R"re("[^"\n]*"\s*,\s*"([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    }
    // The tables the kit hands the views.
    names.insert(DocumentCommands::undoSymbol);
    names.insert(DocumentCommands::redoSymbol);
    for (int kind = 0; kind <= int(PropertyInspectorKind::iconAssetMirroring); ++kind) {
        const std::string icon = PropertyInspectorSetup::of(PropertyInspectorKind(kind)).icon;
        if (!icon.empty()) names.insert(icon);
    }
    for (const auto severity :
         {Diagnostic::Severity::notice, Diagnostic::Severity::warning, Diagnostic::Severity::error})
        names.insert(std::string(Diagnostic::imageName(severity)));
    names.insert(SupportedLanguagesList::badgeSymbol);
    names.insert(ExportSheetModel::sizeWarningSymbol);
    return names;
}

int coveredPixels(const QImage& image) {
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) covered += image.pixelColor(x, y).alpha() > 128;
    return covered;
}

// Every symbol the views ask for is one of the engine's symbol files; the only other named
// images are the kit's own pictures (the placeholder, the custom-image badges).
TEST(SymbolImageSource, EveryImageTheViewsAskForIsASymbolFile) {
    const std::set<std::string> names = namesAskedFor();
    // The sources were read: the Layout row, the toolbar's panes, the sidebar's buttons and
    // the menus.
    for (const char* name : {"arrow.up.left.and.down.right.and.arrow.up.right.and.down.left", "paintbrush", "document",
                             "plus", "eye.slash", "rectangle.portrait.and.arrow.right", "align.horizontal.left",
                             "sidebar.left", "trash", "arrow.uturn.backward", "square.3.layers.3d.top.filled"})
        EXPECT_TRUE(names.count(name)) << name;
    const std::vector<std::string> shipped = QXSymbolShippedNames();
    const std::vector<std::string>& kit = ImageResource::names();
    const fs::path symbolFiles = fs::path(FACETRY_SOURCE_DIR) / "engine" / "Resources" / "Symbols";
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const bool kitImage = std::find(kit.begin(), kit.end(), name) != kit.end();
        if (!kitImage) {
            EXPECT_TRUE(fs::is_regular_file(symbolFiles / (name + ".svg"))) << "no symbol file";
            EXPECT_TRUE(std::binary_search(shipped.begin(), shipped.end(), name)) << "not shipped";
        }
        ASSERT_TRUE(DKSymbolImages::hasImage(name)) << "no drawing";
        const auto pixmap = DKSymbolImages::pixmap(name, {.pointSize = 20, .pixelRatio = 2});
        ASSERT_TRUE(pixmap);
        EXPECT_GT(coveredPixels(pixmap->toImage()), 20) << "nothing drawn";
    }
}

TEST(SymbolImageSource, ShippedSymbolsAreTheApplicationsImages) {
    const std::vector<std::string> shipped = QXSymbolShippedNames();
    EXPECT_GE(shipped.size(), 12u);
    std::set<std::string> seen;
    for (const auto& name : shipped) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(DKSymbolImages::hasImage(name));
        const auto image = DKSymbolImages::image(name, {.pointSize = 20, .pixelRatio = 2});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 40u);
        const QImage shown = DKQImageFromGXImage(*image);
        const int covered = coveredPixels(shown);
        EXPECT_GT(covered, 30);
        EXPECT_LT(covered, 40 * 40);
        EXPECT_TRUE(
            seen.insert(std::string(reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes())).second)
            << "looks like another symbol";
    }

    // Marks take the primary colour, the plates behind them the secondary.
    const DKSymbolConfiguration configuration{.pointSize = 20,
                                              .pixelRatio = 1,
                                              .primary = GXColor::sRGB(1, 1, 1),
                                              .secondary = GXColor::sRGB(0, 0, 1)};
    const auto pixmap = DKSymbolImages::pixmap("chevron.down.circle.fill", configuration);
    ASSERT_TRUE(pixmap);
    const QImage shown = pixmap->toImage();
    EXPECT_EQ(shown.pixelColor(10, 12), QColor(Qt::white)); // the chevron's tip
    EXPECT_EQ(shown.pixelColor(10, 4), QColor(Qt::blue));   // the disc above it
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace facetry
