// Groups and layers as pasteboard items: the exact bytes other processes read,
// the reader's rules, asset merging, and drags resolved within one document.

#include <gtest/gtest.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryModel/ElementSnapshots.h>

#include "PasteboardTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

// Pairs give the type first and the text second, the reverse of the order `setString` takes.
DKPasteboardItem itemWith(std::initializer_list<std::pair<std::string, std::string>> payloads) {
    DKPasteboardItem item;
    for (const auto& [type, text] : payloads) item.setString(text, type);
    return item;
}

// An assets payload with no entries is not the same as no payload: the reader takes a member with
// this text beside it, but ignores a member that has no assets payload at all.
const std::string noAssets = R"({"baseData":[],"variantData":[]})";

// Compares payload text with the fixtures character by character, so a change of key order,
// spacing or line ends fails here even when the JSON means the same.
TEST(PasteboardMembers, PayloadsAreWrittenAsOtherProcessesReadThem) {
    const auto sun = sunDocument();
    const auto pasteboard = freshPasteboard();
    // The checks below index item 0, so a failed copy has to end the test here.
    ASSERT_TRUE(selectionOf(sun, {"Sun/Moon"}).copySelection(*pasteboard));
    ASSERT_EQ(pasteboard->pasteboardItems()->size(), 1u);
    EXPECT_EQ(itemTypes(*pasteboard, 0), (std::vector<std::string>{groupPasteboardType, assetsPasteboardType}));
    EXPECT_EQ(payloadText(*pasteboard, 0, groupPasteboardType), text(pasteboardFixture("group.json")));
    EXPECT_EQ(payloadText(*pasteboard, 0, assetsPasteboardType), text(pasteboardFixture("group-assets.json")));

    // A dragged row also says where it came from.
    const auto signs = signDocument();
    const auto sign = memberNamed(signs, "Exit / Sortie").layer();
    const DKPasteboardItem layerItem = asPasteboardMemberItem(sign, fixtureDocumentID).asPasteboardItem();
    // The order counts too: the member's own payload comes first, then its assets, then the drag
    // source.
    EXPECT_EQ(layerItem.types(), (std::vector<std::string>{layerPasteboardType, assetsPasteboardType,
                                                           pasteboardMemberItemDragSourceType}));
    EXPECT_EQ(text(*layerItem.dataForType(layerPasteboardType)), text(pasteboardFixture("layer.json")));
    EXPECT_EQ(text(*layerItem.dataForType(assetsPasteboardType)), text(pasteboardFixture("layer-assets.json")));
    EXPECT_EQ(text(*layerItem.dataForType(pasteboardMemberItemDragSourceType)),
              text(pasteboardFixture("layer-drag-source.json")));
    const auto groupItem = asPasteboardMemberItem(memberNamed(sun, "Sun/Moon").group(), fixtureDocumentID);
    EXPECT_EQ(text(*groupItem.asPasteboardItem().dataForType(pasteboardMemberItemDragSourceType)),
              text(pasteboardFixture("group-drag-source.json")));

    // No document identifier, or no composition, makes no drag source.
    EXPECT_EQ(asPasteboardMemberItem(sign, std::nullopt).dragSource, std::nullopt);
    // The layer stands in no composition, so there is no group and layer index to record, even
    // though a document identifier is given.
    EXPECT_EQ(asPasteboardMemberItem(Layer::make("free"), fixtureDocumentID).dragSource, std::nullopt);
}

// The way back from the test above: the fixture texts go onto the pasteboard by hand, so reading
// is checked without relying on the writer.
TEST(PasteboardMembers, TheFixturesReadBackAsTheMembersTheyDescribe) {
    const auto pasteboard = freshPasteboard();
    pasteboard->writeItems(
        {itemWith({{layerPasteboardType, text(pasteboardFixture("layer.json"))},
                   {assetsPasteboardType, text(pasteboardFixture("layer-assets.json"))},
                   {pasteboardMemberItemDragSourceType, text(pasteboardFixture("layer-drag-source.json"))}})});
    const auto read = PasteboardMembers::read(*pasteboard);
    ASSERT_TRUE(read);
    // The members are a variant, and `get_if` gives null when it holds something other than
    // layers, so the pointer is checked before use.
    const auto* layers = std::get_if<PasteboardMembers::LayerItems>(&read->members);
    ASSERT_TRUE(layers);
    ASSERT_EQ(layers->size(), 1u);
    const auto original = memberNamed(signDocument(), "Exit / Sortie").layer();
    // A member read from text is a new object, so it is compared with the original by snapshot and
    // not by identity.
    EXPECT_EQ(layers->front().member->snapshot(), original->snapshot());
    // The indices say group first, then layer: the sign layer is the second layer of the first
    // group.
    EXPECT_EQ(layers->front().dragSource, (PasteboardMemberItemDragSource{fixtureDocumentID, {0, 1}}));
    EXPECT_EQ(read->assetStore, signDocument()->assetStore());
    EXPECT_EQ(read->uniformDragSourceDocumentID(), fixtureDocumentID);
    EXPECT_TRUE(read->hasContent());
}

// What a read gives, in a few words: each member with its first layer's base
// image, how many assets came along, and whether every item came from one drag.
std::string summary(const std::optional<PasteboardMembers>& read) {
    if (!read) return "none";
    std::string text;
    for (const auto& member : read->documentMembers()) {
        const auto selectable = member->asSelectableIconMember();
        // A group is described by its first layer, so a group given to this helper needs at least
        // one layer, and that layer needs an image name that applies at the base slot. Neither is
        // checked before it is dereferenced.
        const auto layer = selectable.layer() ? selectable.layer() : selectable.group()->layers().front();
        text +=
            *selectable.name() + ":" + layer->imageName().effectiveValue(SpecializationSlot::base())->fileName + " ";
    }
    text += "assets=" + std::to_string(read->assetStore.assets.size());
    // The word appears when the read reports one common source document. A single item without a
    // usable drag source is enough to lose it for the whole read.
    if (read->uniformDragSourceDocumentID()) text += " dragged";
    return text;
}

// The parts are joined without escaping, so names with quotes or backslashes would give broken
// JSON.
std::string layerJSON(const char* name, const char* asset) {
    return std::string(R"({"name":")") + name + R"(","image-name":")" + asset + R"("})";
}

// A layer item showing `asset`, with the assets payload and drag source given.
DKPasteboardItem layerItem(const char* name, const char* asset, const std::string& assets = noAssets,
                           std::optional<std::string> dragSource = std::nullopt) {
    // The assets payload is written even when it has no entries, since the reader would otherwise
    // skip the layer and the case would test something else.
    auto item = itemWith({{layerPasteboardType, layerJSON(name, asset)}, {assetsPasteboardType, assets}});
    // The text goes in as given, which lets the cases pass drag sources that are not JSON or name
    // no document.
    if (dragSource) item.setString(*dragSource, pasteboardMemberItemDragSourceType);
    return item;
}

TEST(PasteboardMembers, ReaderRules) {
    // `baseData` is one flat list in which a name is followed by its contents, as in
    // ["x.svg","QQ=="].
    const auto assetsJSON = [](const char* name, const char* base64) {
        return std::string(R"({"baseData":[")") + name + R"(",")" + base64 + R"("],"variantData":[]})";
    };
    // The place is group 0, layer 0 for all items built here. That two items name the same place
    // does not matter in these cases, as the read is given no document to look the place up in.
    const auto fromDocument = [](const char* id) {
        return std::string(R"({"documentID":")") + id + R"(","groupAndLayerIndex":{"groupIndex":0,"layerIndex":0}})";
    };
    const std::string dragged = fromDocument("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    // The group and its layer use names and an image that differ from the layer items', so the
    // summary "g:y.svg" shows that the group payload won over "a:x.svg" when an item has both.
    const std::string group = R"({"name":"g","layers":[)" + layerJSON("l", "y.svg") + "]}";
    struct Case {
        const char* what;
        std::vector<DKPasteboardItem> items;
        const char* read;
    };
    // Assets merge by name and contents. Two items bringing "x.svg" with equal contents leave one
    // asset. With different contents the second becomes "x 2.svg", the number going before the
    // extension, and the second layer's image name follows it while the first layer keeps "x.svg".
    const Case cases[] = {
        {"two layers sharing an image keep one name",
         {layerItem("a", "x.svg", assetsJSON("x.svg", "QQ==")), layerItem("b", "x.svg", assetsJSON("x.svg", "QQ=="))},
         "a:x.svg b:x.svg assets=1"},
        {"a clashing name is renamed for its own member",
         {layerItem("a", "x.svg", assetsJSON("x.svg", "QQ==")), layerItem("b", "x.svg", assetsJSON("x.svg", "Qg=="))},
         "a:x.svg b:x 2.svg assets=2"},
        {"a group item and a layer item read as nothing",
         {itemWith({{groupPasteboardType, group}, {assetsPasteboardType, noAssets}}), layerItem("a", "x.svg")},
         "none"},
        {"an image file is no member", {itemWith({{DKPasteboardTypeFileURL, "file:///tmp/a.png"}})}, "none"},
        {"a member without assets is no member", {itemWith({{layerPasteboardType, layerJSON("a", "x.svg")}})}, "none"},
        {"assets without a member are no member", {itemWith({{assetsPasteboardType, noAssets}})}, "none"},
        {"an item with both payloads is a group",
         {itemWith({{layerPasteboardType, layerJSON("a", "x.svg")},
                    {groupPasteboardType, group},
                    {assetsPasteboardType, noAssets}})},
         "g:y.svg assets=0"},
        {"every item dragged from one document",
         {layerItem("a", "x.svg", noAssets, dragged), layerItem("b", "x.svg", noAssets, dragged)},
         "a:x.svg b:x.svg assets=0 dragged"},
        {"one item without a drag source",
         {layerItem("a", "x.svg", noAssets, dragged), layerItem("b", "x.svg")},
         "a:x.svg b:x.svg assets=0"},
        {"a drag source that is not JSON is no drag source",
         {layerItem("a", "x.svg", noAssets, "{not json")},
         "a:x.svg assets=0"},
        {"a drag source naming no document is no drag source",
         {layerItem("a", "x.svg", noAssets, fromDocument("not-a-document"))},
         "a:x.svg assets=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pasteboard = freshPasteboard();
        pasteboard->writeItems(c.items);
        // The whole result is compared as one string, so the order of the members and the number
        // of assets are checked along with the names.
        EXPECT_EQ(summary(PasteboardMembers::read(*pasteboard)), c.read);
    }
    // A cleared pasteboard holds no members.
    EXPECT_EQ(PasteboardMembers::read(*freshPasteboard()), std::nullopt);
}

// The selection is given as c, a, but the items come out as a, c: the order in the document
// decides, not the order of selecting.
TEST(PasteboardMembers, CopiedLayersWriteOneItemEachInListOrder) {
    const auto composition = compositionWith({{"G", {"a", "b", "c"}}});
    // The document's store has no such file, so c can show what is written for an image that
    // cannot be found.
    memberNamed(composition, "c")
        .layer()
        ->setImageName(universal(std::optional(AssetName("missing.svg")), std::optional<AssetName>()));
    const auto pasteboard = freshPasteboard();
    ASSERT_TRUE(selectionOf(composition, {"c", "a"}).copySelection(*pasteboard));
    ASSERT_EQ(pasteboard->pasteboardItems()->size(), 2u);
    // Both items have the assets payload, also c with its missing image. Without it c could not be
    // read back as a member.
    for (std::size_t index : {0u, 1u}) {
        EXPECT_EQ(itemTypes(*pasteboard, index), (std::vector<std::string>{layerPasteboardType, assetsPasteboardType}));
    }
    // The quotes are part of the search, so this finds the JSON string "a" and not just the letter
    // in some other word.
    EXPECT_NE(payloadText(*pasteboard, 0, layerPasteboardType).find("\"a\""), std::string::npos);
    // An image the store lacks leaves the assets empty.
    EXPECT_EQ(payloadText(*pasteboard, 1, assetsPasteboardType),
              "{\n  \"baseData\" : [],\n  \"variantData\" : []\n}\n");
}

class SameDocumentDrags : public SelectionDocumentTest {};

// Reading with a document at hand can give back the document's own members in place of copies. The
// drags differ in the identifier they carry, in whether places repeat, and in whether the places
// still exist.
TEST_F(SameDocumentDrags, ResolveToTheDocumentsOwnMembersWhileTheirPlacesExist) {
    open(compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}}));
    // The identifier is a parameter so that members of the open document can be written as if they
    // had been dragged from another one.
    const auto dragged = [&](const std::vector<std::string>& names, const DKUUID& id) {
        const auto pasteboard = freshPasteboard();
        std::vector<DKPasteboardItem> items;
        for (const auto& name : names) {
            const auto member = memberNamed(composition(), name);
            items.push_back(member.group() ? asPasteboardMemberItem(member.group(), id).asPasteboardItem()
                                           : asPasteboardMemberItem(member.layer(), id).asPasteboardItem());
        }
        pasteboard->writeItems(items);
        return pasteboard;
    };
    // True when the read gives exactly these members, as the same objects and in the same order,
    // and brings no assets along.
    const auto isOwn = [&](const PasteboardMembers& read, const std::vector<std::string>& names) {
        const auto members = read.documentMembers();
        if (members.size() != names.size()) return false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!(members[i]->asSelectableIconMember() == memberNamed(composition(), names[i]))) return false;
        }
        return read.assetStore.assets.empty();
    };

    const auto groups = PasteboardMembers::read(*dragged({"B", "A"}, document->id()), *document);
    // The result keeps the order of the dragged items, B before A, though the document lists A
    // first.
    EXPECT_TRUE(isOwn(*groups, {"B", "A"}));
    const auto layers = PasteboardMembers::read(*dragged({"a2", "b1"}, document->id()), *document);
    // The layers come from different groups, so each one is looked up by its own group index.
    EXPECT_TRUE(isOwn(*layers, {"a2", "b1"}));
    // Once the members are the document's own, the read no longer reports a drag source.
    EXPECT_EQ(layers->uniformDragSourceDocumentID(), std::nullopt);

    // From another window: copies.
    const auto other = PasteboardMembers::read(*dragged({"a2"}, DKUUID()), *document);
    EXPECT_FALSE(isOwn(*other, {"a2"}));
    // The drag is still accepted; it gives a copy of a2 instead of a2 itself.
    EXPECT_EQ(other->documentMembers().size(), 1u);

    // Two items naming one place give the copies, never one member twice.
    const auto twice = dragged({"a1"}, document->id());
    // This adds to what the pasteboard holds, so there are now two items and both record the place
    // of a1.
    twice->writeItems({twice->pasteboardItems()->front()});
    const auto doubled = PasteboardMembers::read(*twice, *document);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->documentMembers().size(), 2u);
    EXPECT_FALSE(isOwn(*doubled, {"a1", "a1"}));
    // A copy stands in no group, while the document's a1 has group A as its parent. This tells the
    // two apart.
    EXPECT_EQ(doubled->documentMembers()[0]->asSelectableIconMember().layer()->group(), nullptr);

    // A recorded place that no longer exists gives the copies.
    const auto stale = dragged({"b1"}, document->id());
    // The drag has to be written before the layer goes, as a layer outside the composition gets no
    // drag source. Removing b1 leaves B without layers, so the recorded layer index 0 points at
    // nothing.
    memberNamed(composition(), "B").group()->removeLayer(memberNamed(composition(), "b1").layer());
    const auto copies = PasteboardMembers::read(*stale, *document);
    ASSERT_TRUE(copies);
    EXPECT_EQ(copies->documentMembers().front()->asSelectableIconMember().layer()->group(), nullptr);
}

} // namespace
} // namespace facetry
