// The image row of the layer inspector: what its menu says for one slot of
// several layers, replacing the image from a file, copying it, and the importer
// completion that refuses what is no image without touching the document.

#include <gtest/gtest.h>

#include <FacetryKit/ImageAssetInspector.h>

#include <DKFoundation/DKFileManager.h>

#include <fstream>

#include "BoundValues.h"
#include "KitTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Name = std::optional<AssetName>;

using BoundNames = BoundValues<Name>;

// One SVG and one PNG, so the tests can name two assets that exist and, with any other name, one
// that does not.
std::shared_ptr<IconComposition> compositionWithAssets() {
    IconComposition::AssetStore store;
    store.set(AssetName("a.svg"), svgAsset(8, "red"));
    store.set(AssetName("b.png"), pngAsset(2, 2, {0, 0, 255, 255}));
    return IconComposition::make({}, store);
}

TEST(ImageAssetInspector, TheMenuNamesTheCommonImage) {
    const auto composition = compositionWithAssets();
    const Name a = AssetName("a.svg");
    const Name b = AssetName("b.png");
    struct Case {
        const char* name;
        std::vector<Name> shown;
        std::string title;
        Name common;
        // Counts the slots whose name is found in the store, not the distinct assets: {a, a} gives
        // 2, while {none, a} gives 1.
        std::size_t namedAssets;
    };
    // The title and the common name follow different rules. With {none, a} the title is
    // "Multiple", yet the common name is still a because empty slots are ignored for it. A name
    // missing from the store still serves as title and common name but yields no asset, so it
    // cannot be copied.
    const Case cases[] = {
        {"one image everywhere", {a, a}, "a.svg", a, 2},
        {"different images", {a, b}, "Multiple", std::nullopt, 2},
        {"no image", {std::nullopt, std::nullopt}, "(none)", std::nullopt, 0},
        {"some without, the rest one image", {std::nullopt, a}, "Multiple", a, 1},
        {"a name the store lacks", {AssetName("gone.png")}, "gone.png", AssetName("gone.png"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoundNames names{c.shown};
        // The layer list is empty here, so these answers come from the bindings and the store
        // alone.
        const ImageAssetSliceContent content(composition, {}, names.bindings(), std::nullopt);
        EXPECT_EQ(content.menuTitle(), c.title);
        EXPECT_EQ(content.commonName(), c.common);
        EXPECT_EQ(content.canLocalize(), c.common.has_value());
        EXPECT_EQ(content.namedAssets().size(), c.namedAssets);
        EXPECT_EQ(content.canCopyImage(), c.namedAssets > 0);
    }
}

TEST(ImageAssetInspector, ReplacingRenamesLayersNamedAfterTheirImage) {
    const auto composition = compositionWithAssets();
    auto named = layerShowing("a.svg");
    // Matches the image's file name without its extension, which is the condition for being
    // renamed along with it: "a" becomes "b", while "Logo" is left alone.
    named->setName(std::string("a"));
    auto other = layerShowing("a.svg");
    other->setName(std::string("Logo"));
    BoundNames names{{AssetName("a.svg"), AssetName("a.svg")}};
    const ImageAssetSliceContent content(composition, {named, other}, names.bindings(), std::nullopt);

    // SVG data under a name the store already uses for its PNG. The incoming asset has to take
    // over that entry rather than be stored under some other name.
    const auto incoming = IncomingImageAsset::fromData(svgAsset(8, "blue").snapshot().baseVariantData, "b.png");
    content.replace(incoming);
    EXPECT_EQ(names.values, (std::vector<Name>{AssetName("b.png"), AssetName("b.png")}));
    EXPECT_EQ(named->name(), "b");
    EXPECT_EQ(other->name(), "Logo");
    EXPECT_EQ(composition->assetStore()[AssetName("b.png")], incoming.assetFile) << "the asset of that name replaced";
    EXPECT_TRUE(composition->assetStore()[AssetName("a.svg")]) << "the old asset stays";
}

TEST(ImageAssetInspector, CopyImageWritesOneItemPerNamedAsset) {
    const auto composition = compositionWithAssets();
    auto pasteboard = DKPasteboard::withUniqueName();
    // Old content that the copy must clear away. With three slots, one of them empty, exactly two
    // items may remain.
    pasteboard->setString("old", "text/plain");
    BoundNames names{{AssetName("a.svg"), AssetName("b.png"), std::nullopt}};
    ImageAssetSliceContent(composition, {}, names.bindings(), std::nullopt).copyImage(*pasteboard);
    const auto items = pasteboard->pasteboardItems();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 2u);

    BoundNames none{{std::nullopt}};
    ImageAssetSliceContent(composition, {}, none.bindings(), std::nullopt).copyImage(*pasteboard);
    EXPECT_FALSE(pasteboard->pasteboardItems()) << "nothing to copy still clears";
    // The pasteboard was created under a unique name for this test, so the test releases it when
    // done.
    pasteboard->releaseGlobally();
}

TEST(ImageAssetInspector, TheImporterRunsTheActionOnlyForAnImage) {
    const std::string folder = DKFileManager::temporaryDirectory() + "/image-import-" + std::to_string(::getpid());
    DKFileManager::createDirectory(folder, true);
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name) << text;
        return folder + "/" + name;
    };
    const auto image = svgAsset(8, "red").snapshot().baseVariantData;
    struct Case {
        const char* name;
        imageAssetInspector::ImporterResult result;
        bool runs;
    };
    // The files are written while this table is being built, so they exist before the first
    // import. The PNG row shows that content decides and not the extension.
    const Case cases[] = {
        {"an SVG file", write("good.svg", std::string(image.begin(), image.end())), true},
        {"a PNG name over text", write("bad.png", "not an image"), false},
        {"a missing file", folder + "/missing.svg", false},
        {"the importer's own error", DKError::make("Cancelled by the file system"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> received;
        ::testing::internal::CaptureStderr();
        imageAssetInspector::importImage(c.result, [&](const IncomingImageAsset& incoming) {
            received = incoming.sourceFilename;
        });
        // Ends the capture begun just before the import. It must finish in every pass, before the
        // next row starts a new capture.
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(received.has_value(), c.runs);
        // Checks both directions: the message appears when the action did not run and is absent
        // when it did.
        EXPECT_EQ(printed.find("Failed to import image: ") != std::string::npos, !c.runs) << printed;
    }
    DKFileManager::removeItemIfPresent(folder);
}

} // namespace
} // namespace facetry
