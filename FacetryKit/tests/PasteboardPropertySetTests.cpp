// Copied styles: the exact bytes of each kind of set, whole and per-slot copies
// and pastes, the kind a set is tied to, the images that travel with image
// names, and the style commands over a window's selection.

#include <gtest/gtest.h>

#include <FacetryKit/PasteboardMembers.h>
#include <FacetryKit/PasteboardPropertySet.h>
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>

#include "PasteboardTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using PropertyType = CopyablePropertyType;
using Layer = IconComposition::Layer;
using Group = IconComposition::Group;
using Slot = SpecializationSlot;

// In these tests this slot takes its value from the base unless it has one of its own, just as the
// dark slot for the same idiom takes its value from the general dark slot before the base.
const Slot pocketaLight{Idiom::Pocketa, Appearance::light};

// Copy commands write to this pasteboard and paste commands read from it, so its contents carry
// over between cases. Tests clear it where an older copy could give a false result.
DKPasteboard& properties() {
    auto& pasteboard = *PasteboardPropertySet::propertiesPasteboard();
    return pasteboard;
}

// Builds a fresh handler for the named members. The beep callback keeps the raw pointer, so the
// counter must outlive the handler; with a null pointer beeps go uncounted.
PropertiesPasteboardCommandHandler handlerFor(const std::shared_ptr<IconComposition>& composition,
                                              std::initializer_list<std::string> members, int* beeps = nullptr) {
    return {selectionOf(composition, members), composition, [beeps] {
                if (beeps) ++*beeps;
            }};
}

std::shared_ptr<IconComposition> redBackgroundDocument() {
    auto composition = compositionWith({});
    // The red is an explicit base value and automatic the default, so the icon has a style of its
    // own to copy.
    composition->setFill(universal(IconFill::solid(IconColor::sRGB(1, 0, 0, 1)), IconFill::automatic()));
    return composition;
}

TEST(PasteboardPropertySet, SetsAreWrittenAsOtherProcessesReadThem) {
    struct Case {
        const char* what;
        std::function<void()> copy;
        const char* setFixture;
        const char* assetsFixture;
    };
    const auto signs = signDocument();
    const auto sun = sunDocument();
    const auto icon = redBackgroundDocument();
    // A null assets fixture means that no assets payload may be written at all. Copying a whole
    // style brings no images, not even for a layer that shows one; copying the image name does.
    const Case cases[] = {
        {"a layer's style", [&] { EXPECT_TRUE(handlerFor(signs, {"Exit / Sortie"}).copyStyle()); }, "layer-style.json",
         nullptr},
        {"a group's style", [&] { EXPECT_TRUE(handlerFor(sun, {"Sun/Moon"}).copyStyle()); }, "group-style.json",
         nullptr},
        {"the icon's style", [&] { EXPECT_TRUE(handlerFor(icon, {"icon"}).copyStyle()); }, "icon-style.json", nullptr},
        {"one slot's image", [&] { handlerFor(signs, {"Exit / Sortie"}).copy({PropertyType::imageName}, darkSlot); },
         "image-slot-copy.json", "image-slot-copy-assets.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a copy that wrote nothing could pass on the item left by the case before.
        properties().clearContents();
        c.copy();
        ASSERT_EQ(properties().pasteboardItems()->size(), 1u);
        std::vector<std::string> types{PasteboardPropertySet::propertySetType};
        if (c.assetsFixture) types.push_back(assetsPasteboardType);
        EXPECT_EQ(itemTypes(properties(), 0), types);
        EXPECT_EQ(payloadText(properties(), 0, PasteboardPropertySet::propertySetType),
                  text(pasteboardFixture(c.setFixture)));
        if (c.assetsFixture) {
            EXPECT_EQ(payloadText(properties(), 0, assetsPasteboardType), text(pasteboardFixture(c.assetsFixture)));
        }
        // Read back: the same set, with its images.
        const auto read = PasteboardPropertySet::read(properties());
        ASSERT_TRUE(read);
        // The set that was read is written out again and compared with the same fixture, so a
        // property lost while reading shows up as a difference in the text.
        EXPECT_EQ(dk::jsonData(*read, true, true), text(pasteboardFixture(c.setFixture)));
        // For a set without images the store is absent, not merely empty.
        EXPECT_EQ(read->assetStore.has_value(), c.assetsFixture != nullptr);
    }
}

TEST(PasteboardPropertySet, RequiredTargetKindDecidesWherePasteStyleGoes) {
    const auto composition = compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}});
    struct Case {
        std::optional<SelectableIconMember::Kind> kind;
        std::initializer_list<std::string> selection;
        bool accepted;
    };
    using K = SelectableIconMember::Kind;
    // A set tied to a kind needs all selected members to be of that kind, so G together with a is
    // refused for a group's set. A set without a kind goes to groups and layers alike, but not to
    // an empty selection nor to the icon together with a layer.
    const Case cases[] = {
        {K::group, {"G"}, true},
        {K::group, {"G", "H"}, true},
        {K::group, {"a"}, false},
        {K::group, {"icon"}, false},
        {K::group, {"G", "a"}, false},
        {K::layer, {"a", "c"}, true},
        {K::layer, {"G"}, false},
        {K::icon, {"icon"}, true},
        {K::icon, {"a"}, false},
        {std::nullopt, {"G", "a"}, true},
        {std::nullopt, {"icon"}, true},
        {std::nullopt, {}, false},
        {std::nullopt, {"icon", "a"}, false},
    };
    for (const auto& c : cases) {
        const auto selection = selectionOf(composition, c.selection);
        SCOPED_TRACE(::testing::PrintToString(namesInOrder(selection)));
        properties().clearContents();
        // The set holds no properties, so the answer depends on the required kind and the
        // selection alone.
        PasteboardPropertySet set;
        set.requiredTargetKind = c.kind;
        properties().writeItems({[&] {
            DKPasteboardItem item;
            item.setString(dk::jsonData(set, true, true), PasteboardPropertySet::propertySetType);
            return item;
        }()});
        EXPECT_EQ(selection.canPasteProperties(), c.accepted);
        // Asking whether a paste is possible and doing it must agree, or a command would be
        // offered and then refused.
        EXPECT_EQ(pasteStyle(selection), c.accepted);
    }
    properties().clearContents();
    // With nothing on the pasteboard, even a selection that would otherwise qualify is refused.
    EXPECT_FALSE(selectionOf(composition, {"a"}).canPasteProperties());
    EXPECT_FALSE(pasteStyle(selectionOf(composition, {"a"})));
}

class PropertyPaste : public SelectionDocumentTest {};

TEST_F(PropertyPaste, WholeAndSlotCopiesPasteAsTheyWereTaken) {
    // Entries in any order; the property keeps them in its own.
    const auto opacity = [](std::vector<SpecializableProperty<double>::Specialization> list) {
        // The default is 1.0, so an empty list stands for a property without variations that reads
        // as 1.0 in any slot.
        SpecializableProperty<double> property(1.0);
        for (const auto& entry : list) property.setExplicitValue(entry.value, entry.slot);
        return property;
    };
    // No copy slot means the whole property with its variations is copied, and no paste slot means
    // the whole target property is replaced. `result` is the target's property after the paste,
    // which for a refused paste equals what it was before.
    struct Case {
        const char* what;
        SpecializableProperty<double> source;
        std::optional<Slot> copySlot;
        SpecializableProperty<double> target;
        std::optional<Slot> pasteSlot;
        bool pasted;
        SpecializableProperty<double> result;
    };
    // With base 0.4 and dark 0.6, a copy from `pocketaDark` takes 0.6, the value shown there, and
    // a whole paste stores it as the base. Pasting 0.4 into `pocketaLight` of a target with base
    // 0.9 and dark 0.2 changes the base to 0.4, because the base supplies that slot, and leaves
    // dark alone. When the target has just dark 0.2, nothing supplies `pocketaLight`, so the slot
    // gets a value of its own.
    const Case cases[] = {
        {"no variations copied return the target to its default", opacity({}), std::nullopt,
         opacity({{Slot::base(), 0.3}, {darkSlot, 0.2}}), std::nullopt, true, opacity({})},
        {"no variations pasted into a slot set the default there", opacity({}), std::nullopt,
         opacity({{darkSlot, 0.2}}), pocketaLight, true, opacity({{pocketaLight, 1.0}, {darkSlot, 0.2}})},
        {"whole properties replace every variation", opacity({{Slot::base(), 0.4}, {darkSlot, 0.6}}), std::nullopt,
         opacity({{pocketaLight, 0.9}}), std::nullopt, true, opacity({{Slot::base(), 0.4}, {darkSlot, 0.6}})},
        {"several variations do not go into one slot", opacity({{Slot::base(), 0.4}, {darkSlot, 0.6}}), std::nullopt,
         opacity({}), darkSlot, false, opacity({})},
        {"a slot copy takes the value the slot shows", opacity({{Slot::base(), 0.4}, {darkSlot, 0.6}}), pocketaDark,
         opacity({}), std::nullopt, true, opacity({{Slot::base(), 0.6}})},
        {"a value pasted into an inherited slot lands where it comes from", opacity({{Slot::base(), 0.4}}),
         std::nullopt, opacity({{Slot::base(), 0.9}, {darkSlot, 0.2}}), pocketaLight, true,
         opacity({{Slot::base(), 0.4}, {darkSlot, 0.2}})},
        {"a slot copy pastes into any slot", opacity({{darkSlot, 0.6}}), darkSlot,
         opacity({{Slot::base(), 0.9}, {darkSlot, 0.2}}), pocketaDark, true,
         opacity({{Slot::base(), 0.9}, {darkSlot, 0.6}})},
        {"an inherited value copied from a slot", opacity({{Slot::base(), 0.3}}), pocketaDark,
         opacity({{Slot::base(), 0.9}}), darkSlot, true, opacity({{Slot::base(), 0.3}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = Layer::make("source");
        source->setOpacity(c.source);
        auto target = Layer::make("target");
        target->setOpacity(c.target);
        // Both layers are put into a newly opened document for each case, so undo steps and values
        // from an earlier case do not count here.
        open(IconComposition::make({Group::make("G", {source, target})}));
        handlerFor(composition(), {"source"}).copy({PropertyType::opacity}, c.copySlot);
        int beeps = 0;
        const auto paste = [&] {
            EXPECT_EQ(handlerFor(composition(), {"target"}, &beeps).paste({PropertyType::opacity}, c.pasteSlot),
                      c.pasted);
        };
        if (c.pasted) {
            // A paste that succeeds must register exactly one undo step under this name.
            expectOneUndoStep("Opacity Setting", paste);
        } else {
            paste();
        }
        // A refused paste beeps once and a successful one stays silent, so the user can tell that
        // nothing happened.
        EXPECT_EQ(beeps, c.pasted ? 0 : 1);
        EXPECT_EQ(target->opacity(), c.result);
        // Asked after the paste, with the same set still on the pasteboard: pasting neither uses
        // the set up nor changes whether it fits.
        EXPECT_EQ(handlerFor(composition(), {"target"}).canPaste({PropertyType::opacity}, c.pasteSlot), c.pasted);
    }
}

TEST_F(PropertyPaste, CopiedImagesComeAlongAndJoinTheDocumentOnce) {
    // Copy one slot's image out of the sign document.
    const auto signs = signDocument();
    // The copy carries the file "sign-dark.svg" along with its name, so the paste below does not
    // need the sign document to be open.
    handlerFor(signs, {"Exit / Sortie"}).copy({PropertyType::imageName}, darkSlot);

    // Here "sign-dark.svg" names other bytes.
    auto first = Layer::make("first");
    auto second = Layer::make("second");
    open(IconComposition::make({Group::make("G", {first, second})},
                               IconAssetStore({{AssetName("sign-dark.svg"), AssetFile(svgBytes("123"))}})));
    // Two layers change and an asset is added, yet one undo has to take all of it back.
    expectOneUndoStep("Paste Style", [&] {
        EXPECT_TRUE(handlerFor(composition(), {"first", "second"}).paste({PropertyType::imageName}, std::nullopt));
    });
    for (const auto& layer : {first, second}) {
        // The name "sign-dark.svg" is taken by other contents, so the pasted image gets a number
        // and both layers refer to the new name.
        EXPECT_EQ(layer->imageName().effectiveValue(Slot::base()), AssetName("sign-dark 2.svg"));
    }
    // One copy of the clashing image, not one per member.
    EXPECT_EQ(composition()->assetStore().assets.size(), 2u);
    EXPECT_EQ(composition()->assetStore()[AssetName("sign-dark 2.svg")],
              signs->assetStore()[AssetName("sign-dark.svg")]);
    // The image that was there before keeps its name and contents, so layers already showing it
    // would not change.
    EXPECT_EQ(composition()->assetStore()[AssetName("sign-dark.svg")], AssetFile(svgBytes("123")));

    // Into one slot: the image renamed by this paste lands in the slot that
    // supplies the value there (each paste merges its images once).
    expectOneUndoStep("Paste Style", [&] {
        EXPECT_TRUE(handlerFor(composition(), {"first"}).paste({PropertyType::imageName}, pocketaDark));
    });
    // "sign-dark.svg" and "sign-dark 2.svg" are both taken, so this paste ends up with 3, although
    // the second file already holds the same contents. The layer has just a base value, which
    // supplies `pocketaDark`, so the new name replaces the base.
    EXPECT_EQ(first->imageName().explicitValue(Slot::base()), AssetName("sign-dark 3.svg"));
    // The base was replaced; no separate value for `pocketaDark` was added beside it.
    EXPECT_EQ(first->imageName().specializations().size(), 1u);
}

TEST(PasteboardPropertySet, CopyIsOfferedWhenTheMembersAgree) {
    const auto composition = compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}});
    const auto layer = [&](const char* name) { return memberNamed(composition, name).layer(); };
    // Layer a has 0.5 in dark and the default 1.0 elsewhere. Layer b has an explicit base of 1.0,
    // and c and the groups are left at their defaults.
    layer("a")->setOpacity(SpecializableProperty<double>({{darkSlot, 0.5}}, 1.0));
    layer("b")->setOpacity(SpecializableProperty<double>({{Slot::base(), 1.0}}, 1.0));
    struct Case {
        std::initializer_list<std::string> members;
        std::optional<Slot> slot;
        bool offered;
    };
    // Without a slot, the members must have the same variations; with one, the values shown there
    // must match. In dark, a shows 0.5 and b 1.0, so copying is refused. There b and c both show
    // 1.0 and agree, although b's is explicit and c's is the default. Groups and layers can agree
    // in one slot, as b and G do in light.
    const Case cases[] = {
        {{"a", "b"}, std::nullopt, false}, // the same light value, different variations
        {{"a", "b"}, pocketaLight, true},  {{"a", "b"}, pocketaDark, false},  {{"b", "c"}, pocketaDark, true},
        {{"G", "H"}, std::nullopt, true},  {{"a", "G"}, std::nullopt, false}, {{"b", "G"}, pocketaLight, true},
        {{}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto handler = handlerFor(composition, c.members);
        EXPECT_EQ(handler.canCopy({PropertyType::opacity}, c.slot), c.offered)
            << ::testing::PrintToString(namesInOrder(handler.selection));
    }
    // Nothing is copied from nothing.
    properties().clearContents();
    // Copying from an empty selection neither throws nor writes a set, so the pasteboard stays as
    // cleared above.
    handlerFor(composition, {}).copy({PropertyType::opacity}, std::nullopt);
    EXPECT_FALSE(handlerFor(composition, {}).copyStyle());
    EXPECT_EQ(PasteboardPropertySet::read(properties()), std::nullopt);
}

TEST(PasteboardPropertySet, AFailedCopyLeavesThePasteboardEmpty) {
    // A name that is no UTF-8 cannot be written as JSON: neither the image's
    // value nor its asset can be carried.
    auto layer = layerShowingAsset("broken", "\xFF.svg");
    const auto composition = IconComposition::make({Group::make("G", {layer})},
                                                   IconAssetStore({{AssetName("\xFF.svg"), AssetFile(svgBytes("1"))}}));
    // Puts something on the pasteboard first, so that finding it empty at the end shows the failed
    // copy removed the older contents too.
    properties().setString("earlier", DKPasteboardTypeString);
    // The opacity could be written by itself, but the copy fails as a whole and does not leave a
    // set with the image name dropped.
    EXPECT_THROW(
        handlerFor(composition, {"broken"}).copy({PropertyType::imageName, PropertyType::opacity}, std::nullopt),
        DKError);
    // Nothing is left to paste, neither the earlier text nor part of the new set, so a later paste
    // cannot take an old style for the one just copied.
    EXPECT_EQ(properties().pasteboardItems(), std::nullopt);
}

} // namespace
} // namespace facetry
