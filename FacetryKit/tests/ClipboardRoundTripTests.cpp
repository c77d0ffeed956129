// The payloads through the desktop's own carriers, offscreen: groups, layers and
// styles written to the Qt clipboard and pasted into a second document equal to
// the original, and real dropped item providers turned into images.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include <DKInterface/DKApplication.h>
#include <DKInterface/DKItemProvider.h>
#include <DKInterface/DKQtPasteboard.h>
#include <FacetryKit/ImageDropExtraction.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryKit/PasteboardPropertySet.h>
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "PasteboardTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;

// Sends copied groups, layers and styles through the Qt clipboard and compares what a second
// document gets from them with the source. The suite makes one application object if none exists
// yet, and a test gets its own DKPasteboard over the shared clipboard, emptied before and after
// it. The copy tests build their source document separately and then call open(), so composition()
// is the pasting side. offered() reads the same clipboard through Qt, past DKPasteboard. The last
// test leaves the pasteboard out and hands item providers to extractAssets.
class QtClipboardRoundTrip : public SelectionDocumentTest {
protected:
    // Qt picks its platform plugin while the application object is constructed, so the variable is
    // set first; the final 0 keeps a value already in the environment.
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // A process can hold one QCoreApplication. If one exists, the pointer stays null and the
        // teardown deletes nothing.
        if (!QCoreApplication::instance()) application = new DKApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
    }

    void SetUp() override {
        SelectionDocumentTest::SetUp();
        clipboard =
            std::make_unique<DKPasteboard>(DKPasteboardNameGeneral, std::make_shared<DKQtClipboardPasteboardBackend>());
        // The clipboard outlives a single test, so leftovers would otherwise reach the next one.
        clipboard->clearContents();
    }
    void TearDown() override {
        clipboard->clearContents();
        SelectionDocumentTest::TearDown();
    }

    // What another process finds on the system clipboard for the first item.
    std::string offered(const std::string& type) const {
        // Without clipboard data, or without this type, the result is an empty string.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? data->data(QString::fromStdString(type)).toStdString() : std::string();
    }

    // Qt needs argc and argv to stay valid as long as the application object lives, hence static
    // storage.
    static inline int argc = 1;
    static inline char name[] = "FacetryKitTests";
    static inline char* argv[] = {name, nullptr};
    static inline DKApplication* application = nullptr;
    std::unique_ptr<DKPasteboard> clipboard;
};

TEST_F(QtClipboardRoundTrip, GroupsAndLayersArriveInASecondDocumentEqualToTheOriginal) {
    const auto sun = sunDocument();
    ASSERT_TRUE(selectionOf(sun, {"Sun/Moon"}).copySelection(*clipboard));
    EXPECT_EQ(offered(groupPasteboardType), text(pasteboardFixture("group.json")));
    EXPECT_EQ(offered(assetsPasteboardType), text(pasteboardFixture("group-assets.json")));

    // The icon is selected, so the group lands in front of "Here", where the next check looks for
    // it.
    open(compositionWith({{"Here", {}}}));
    auto selection = selectionOf(composition(), {"icon"});
    expectOneUndoStep("Paste", [&] { ASSERT_TRUE(selection.paste(*clipboard)); });
    EXPECT_EQ(composition()->groups().front()->snapshot(), sun->groups().front()->snapshot());
    for (const char* asset : {"rays.svg", "disc.svg"}) {
        EXPECT_EQ(composition()->assetStore()[AssetName(asset)], sun->assetStore()[AssetName(asset)]) << asset;
    }

    // Layers with their language variants, a clashing image renamed.
    const auto signs = signDocument();
    ASSERT_TRUE(selectionOf(signs, {"Exit / Sortie"}).copySelection(*clipboard));
    EXPECT_EQ(offered(layerPasteboardType), text(pasteboardFixture("layer.json")));
    // Other bytes under the same name force the rename. The edit is made outside
    // expectOneUndoStep, so it is no part of the step checked there.
    composition()->modifyAssetStore(
        [](IconAssetStore& store) { store.set(AssetName("sign-dark.svg"), AssetFile(svgBytes("999"))); });
    settle();
    auto group = selectionOf(composition(), {"Here"});
    expectOneUndoStep("Paste", [&] { ASSERT_TRUE(group.paste(*clipboard)); });
    const auto pasted = memberNamed(composition(), "Exit / Sortie").layer();
    // The pasted layer's dark variant has to follow its image to the new name.
    EXPECT_EQ(pasted->imageName().effectiveValue(darkSlot), AssetName("sign-dark 2.svg"));
    EXPECT_EQ(composition()->assetStore()[AssetName("sign-dark 2.svg")],
              signs->assetStore()[AssetName("sign-dark.svg")]);
    EXPECT_EQ(composition()->assetStore()[AssetName("sign.svg")], signs->assetStore()[AssetName("sign.svg")]);
    const auto original = memberNamed(signs, "Exit / Sortie").layer();
    // The rename is the one expected difference, so it is undone before the snapshots are
    // compared.
    pasted->setImageName(original->imageName());
    EXPECT_EQ(pasted->snapshot(), original->snapshot());
}

TEST_F(QtClipboardRoundTrip, StylesArriveInASecondDocumentEqualToTheOriginal) {
    const auto signs = signDocument();
    const auto sign = memberNamed(signs, "Exit / Sortie").layer();
    PasteboardPropertySet::copyProperties({CopyablePropertyType::opacity, CopyablePropertyType::imageName}, sign,
                                          std::nullopt, *clipboard, SelectableIconMember::Kind::layer, *signs);
    const auto set = PasteboardPropertySet::read(*clipboard);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->requiredTargetKind, SelectableIconMember::Kind::layer);
    ASSERT_TRUE(set->assetStore);
    // The layer's image name has a variant, so copying that one property brings two images along.
    EXPECT_EQ(set->assetStore->assets.size(), 2u);

    auto target = IconComposition::Layer::make("target");
    open(IconComposition::make({IconComposition::Group::make("G", {target})}));
    expectOneUndoStep("Paste Style", [&] {
        ASSERT_TRUE(
            PasteboardPropertySet::pasteProperties({CopyablePropertyType::opacity, CopyablePropertyType::imageName},
                                                   *set, std::vector{target}, std::nullopt, *composition()));
    });
    EXPECT_EQ(target->opacity(), sign->opacity());
    EXPECT_EQ(target->imageName(), sign->imageName());
    // No image was added to the target here, so equal stores mean the paste brought them all.
    EXPECT_EQ(composition()->assetStore(), signs->assetStore());
}

TEST_F(QtClipboardRoundTrip, DroppedProvidersBecomeImages) {
    std::string pattern = DKFileManager::temporaryDirectory() + "/facetry-providers-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "Shapes");
    DKFileManager::writeFile((root / "Shapes/a.svg").string(), svgBytes("aaa"));
    DKFileManager::writeFile((root / "b.svg").string(), svgBytes("bbb"));

    // Three of the four give an image: the folder's SVG, the loose SVG and the PNG bytes. The
    // plain text gives none.
    const std::vector<DKItemProvider> providers{
        DKItemProvider::folder((root / "Shapes").string()),
        DKItemProvider::file((root / "b.svg").string()),
        DKItemProvider::image(pngBytes(), DKPasteboardTypePNG),
        DKItemProvider::svgText("not an image at all"),
    };
    // Stays empty until the callback runs, which tells "no answer" from "no images".
    std::optional<std::vector<IncomingImageAsset>> extracted;
    extractAssets(droppedItems(providers), [&](std::vector<IncomingImageAsset> assets) { extracted = assets; });
    pass();
    ASSERT_TRUE(extracted);
    std::vector<std::string> found;
    // Joins file name and suggested group, as in "a.svg@Shapes"; "-" stands for no group.
    for (const auto& asset : *extracted)
        found.push_back(asset.sourceFilename + "@" + asset.suggestedGroupName.value_or("-"));
    // Sorting makes the check independent of arrival order. Index 2 relies on the PNG's name
    // sorting after "b.svg".
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "a.svg@Shapes");
    EXPECT_EQ(found[1], "b.svg@-");
    EXPECT_TRUE(found[2].ends_with(".png@-")) << found[2];
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace facetry
