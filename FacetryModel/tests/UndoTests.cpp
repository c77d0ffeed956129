/*
 * Exercises undo and redo on a model of compositions, groups and layers attached to a test
 * document. Edits go through the members' setters and list operations, the document records a
 * registration and a member for them, and undo() or redo() replays a whole step. Tests wrap edits
 * in step(), make single edits directly, or end a run loop pass to close a burst. Assertions then
 * compare values, list order, parent and document links and the recorded members. The last tests
 * use weak pointers to check who keeps whom alive, with and without a document.
 */
#include "CompositionTestSupport.h"
#include "SpecializationTestSupport.h"

#include <gtest/gtest.h>

#include <DKFoundation/RunLoop.h>
#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {
namespace {

using testing::TestDocument;
using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

using testing::specialization::pocketaDark;

// Gives every visited property a specialisation for one slot, writing through
// the member's setter.
struct Specializer : GenericIconCompositionPropertyVisitor<Specializer> {
    // Works on a copy because the value arrives as const. Only the pocketaDark slot is set and the
    // default stays as it was. Writing back through the accessor makes it an ordinary edit, so
    // each visit produces one undo registration.
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType) {
        auto changed = value;
        changed.setExplicitValue(testing::sampleValue(value.defaultValue()), pocketaDark);
        accessor.write(*member, changed);
    }
};

// Remembers every visited property's value, to compare with later.
struct Recorder : GenericIconCompositionPropertyVisitor<Recorder> {
    // The closure holds the member by shared pointer and the value by copy, so a check can run
    // after later edits and still compare the member's current value with the one seen at visiting
    // time.
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType type) {
        checks.push_back(
            {std::string(type.rawValue()), [member, value, accessor] { return accessor.read(*member) == value; }});
    }
    // Reads the members anew at each call, so one Recorder can be asked repeatedly as the model
    // moves back and forth. An empty result means the recorded state is fully back.
    std::vector<std::string> mismatches() const {
        std::vector<std::string> names;
        for (const auto& [name, check] : checks) {
            if (!check()) names.push_back(name);
        }
        return names;
    }
    // A list rather than a map, so a property name met on several members keeps one entry per
    // member and the size equals the number of visits.
    std::vector<std::pair<std::string, std::function<bool()>>> checks;
};

// Supplies a fresh document and composition to each test. The counts {2, 1} mean group g0 with
// layers g0.l0 and g0.l1, and group g1 with layer g1.l0; the tests rely on these names and
// indices.
class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        composition = testing::makeComposition({2, 1});
        // Must come before the edits, since registrations go to the associated document. Building
        // the composition beforehand keeps its construction out of the counts.
        composition->associateWithDocument(document);
    }
    std::shared_ptr<TestDocument> document = std::make_shared<TestDocument>();
    std::shared_ptr<IconComposition> composition;
};

// Takes snapshots on both sides of one big step, then goes undo, redo, undo. The second undo shows
// that redo registered a complete inverse of its own.
TEST_F(UndoTest, EveryPropertyChangeIsUndoneAndRedoneExactly) {
    Recorder before;
    composition->enumerateProperties(before, true);
    // One property of the composition, ten for each of 2 groups and eight for each of 3 layers: 1
    // + 20 + 24 = 45. A new property in the enumeration changes this sum.
    ASSERT_EQ(before.checks.size(), 1u + 2 * 10 + 3 * 8);

    document->step([&] {
        Specializer specializer;
        composition->enumerateProperties(specializer, true);
    });
    Recorder after;
    composition->enumerateProperties(after, true);
    // Guards the rest of the test: a sample value equal to what was already there would let the
    // undo checks pass without proving anything.
    EXPECT_EQ(before.mismatches().size(), before.checks.size()) << "every property changed";
    EXPECT_EQ(document->registrations(), before.checks.size());

    document->undo();
    EXPECT_TRUE(before.mismatches().empty());
    document->redo();
    EXPECT_TRUE(after.mismatches().empty());
    document->undo();
    EXPECT_TRUE(before.mismatches().empty());
}

TEST_F(UndoTest, CompositionSettingsUndoWithTheCompositionAsMember) {
    document->step([&] {
        composition->setSupportedPlatforms(SupportedPlatforms::uniqueWristal());
        composition->setAssumedSVGColorSpace(AssumedSVGColorSpace::displayP3);
        composition->setImplicitAssetMirroring(true);
    });
    document->undo();
    EXPECT_EQ(composition->supportedPlatforms(), SupportedPlatforms::defaultValue());
    EXPECT_EQ(composition->assumedSVGColorSpace(), std::nullopt);
    EXPECT_FALSE(composition->implicitAssetMirroring());
    // One undo reverts three settings and reports a member for each, so the list holds three
    // entries, all of them the composition.
    ASSERT_EQ(document->reportedMembers.size(), 3u);
    for (const auto& member : document->reportedMembers) EXPECT_EQ(member.get(), composition.get());
    document->redo();
    EXPECT_EQ(composition->supportedPlatforms(), SupportedPlatforms::uniqueWristal());
    EXPECT_TRUE(composition->implicitAssetMirroring());
}

TEST_F(UndoTest, AnEqualWriteIsSilentButStillRegistersUndo) {
    auto group = composition->groups()[0];
    testing::ChangeCounter groupChanges(group, Group::opacityKey);
    testing::ChangeCounter fillChanges(composition, IconComposition::fillKey);
    group->setOpacity(group->opacity());
    composition->setFill(composition->fill());
    EXPECT_EQ(groupChanges.count, 0);
    EXPECT_EQ(fillChanges.count, 0);
    // Notification and registration are separate decisions: the two equal writes above announce
    // nothing, yet each adds a registration.
    EXPECT_EQ(document->registrations(), 2u);

    // NaN never equals itself, so such a write always counts as a change.
    group->setOpacity(SpecializableProperty<double>(std::nan("")));
    // The stored value is already NaN here, so this write is the one that depends on the
    // comparison failing; the count goes from 1 to 2.
    group->setOpacity(SpecializableProperty<double>(std::nan("")));
    EXPECT_EQ(groupChanges.count, 2);

    // An in-place edit is announced and registered even when it changes nothing.
    group->modifyPosition([](auto&) {});
    // Two equal writes, two NaN writes and this empty edit: 2 + 2 + 1 = 5.
    EXPECT_EQ(document->registrations(), 5u);
}

TEST_F(UndoTest, AssetStoreChangesUndoWithNoMember) {
    IconComposition::AssetStore store;
    store.set(AssetName("a.png"), AssetFile({1, 2, 3}));
    testing::ChangeCounter changes(composition, IconComposition::assetStoreKey);
    document->step([&] { composition->setAssetStore(store); });
    // Writes the same store again in its own step. It still needs its own undo, which is why two
    // undo() calls are required before the store is empty.
    document->step([&] { composition->setAssetStore(store); });
    EXPECT_EQ(changes.count, 2) << "stores are always announced";
    // A store change registers a null member, unlike the composition's settings, which register
    // the composition itself.
    EXPECT_EQ(document->registeredMembers, (std::vector<std::shared_ptr<FacetryDocumentMember>>{nullptr, nullptr}));
    document->undo();
    document->undo();
    EXPECT_TRUE(composition->assetStore().assets.empty());
}

TEST_F(UndoTest, RemovingSeveralGroupsIsOneStepThatRestoresTheOrder) {
    auto composition5 = testing::makeComposition({0, 0, 0, 0, 0});
    composition5->associateWithDocument(document);
    const auto groups = composition5->groups();
    // Removes the groups at positions 1 and 3 together. Going back must put each at its old index,
    // not append it, so that g0, g2, g4 becomes g0 to g4 again.
    document->step([&] { composition5->removeGroups({groups[1], groups[3]}); });
    EXPECT_EQ(testing::groupNames(*composition5), (std::vector<std::string>{"g0", "g2", "g4"}));
    EXPECT_EQ(groups[1]->iconComposition(), nullptr);
    EXPECT_EQ(groups[1]->document(), nullptr);

    document->undo();
    EXPECT_EQ(testing::groupNames(*composition5), (std::vector<std::string>{"g0", "g1", "g2", "g3", "g4"}));
    // Restoring the list alone is not enough: the back links to the composition and the document,
    // cleared by the removal, have to return too.
    EXPECT_EQ(groups[3]->iconComposition(), composition5);
    EXPECT_EQ(groups[3]->document(), document);
    document->redo();
    EXPECT_EQ(testing::groupNames(*composition5), (std::vector<std::string>{"g0", "g2", "g4"}));
}

TEST_F(UndoTest, RemovingLayersAndMovingThemBetweenGroupsUndoes) {
    auto first = composition->groups()[0];
    auto second = composition->groups()[1];
    auto moved = first->layers()[1];
    auto kept = second->layers()[0];

    // Only the receiving group is written, but the layer must also leave its former one. A single
    // undo therefore has to repair both lists and the layer's group link.
    document->step([&] { second->setLayers({moved, kept}); });
    EXPECT_EQ(testing::layerNames(*first), (std::vector<std::string>{"g0.l0"}));
    EXPECT_EQ(testing::layerNames(*second), (std::vector<std::string>{"g0.l1", "g1.l0"}));
    EXPECT_EQ(moved->group(), second);
    EXPECT_EQ(moved->document(), document);

    document->undo();
    EXPECT_EQ(testing::layerNames(*first), (std::vector<std::string>{"g0.l0", "g0.l1"}));
    EXPECT_EQ(testing::layerNames(*second), (std::vector<std::string>{"g1.l0"}));
    EXPECT_EQ(moved->group(), first);

    // The argument list is built before the call starts, so both layers are named even though the
    // removal then empties the group.
    document->step([&] { first->removeLayers({first->layers()[0], first->layers()[1]}); });
    EXPECT_TRUE(first->layers().empty());
    document->undo();
    EXPECT_EQ(testing::layerNames(*first), (std::vector<std::string>{"g0.l0", "g0.l1"}));
}

TEST_F(UndoTest, SetGroupsTakesGroupsFromAnotherComposition) {
    auto other = testing::makeComposition({1});
    other->associateWithDocument(document);
    auto foreign = other->groups()[0];
    auto own = composition->groups();

    document->step([&] { composition->setGroups({own[1], foreign, own[0]}); });
    EXPECT_TRUE(other->groups().empty());
    // The foreign group is also called g0, because names are numbered per composition. The order
    // is own g1, foreign g0, own g0, so names alone can't tell the last two apart.
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"g1", "g0", "g0"}));
    EXPECT_EQ(foreign->iconComposition(), composition);

    document->undo();
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"g0", "g1"}));
    // Compares pointers rather than names, proving that the same group object went home and not a
    // look-alike.
    EXPECT_EQ(other->groups(), (IconComposition::GroupList{foreign}));
    EXPECT_EQ(foreign->iconComposition(), other);
}

TEST_F(UndoTest, ReorderingThroughTheListLenseIsOneStep) {
    auto groups = composition->groups();
    // The final true makes the composition the registered member; the call with false further down
    // registers null instead.
    composition->change(composition->groupsLenseForUndo(), IconComposition::GroupList{groups[1], groups[0]}, true);
    EXPECT_EQ(document->registrations(), 1u);
    EXPECT_EQ(document->registeredMembers[0].get(), composition.get());
    document->undo();
    EXPECT_EQ(composition->groups(), groups);
    document->redo();
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"g1", "g0"}));

    // Equal values write and register nothing; the flag chooses the reported member.
    auto group = groups[0];
    // Taken after the undo and redo above, so the following check measures only the equal write,
    // whatever those added.
    const size_t before = document->registrations();
    group->change(group->layersLenseForUndo(), group->layers(), true);
    EXPECT_EQ(document->registrations(), before);
    const auto reversed = IconComposition::LayerList{group->layers()[1], group->layers()[0]};
    group->change(group->layersLenseForUndo(), reversed, false);
    EXPECT_EQ(document->registeredMembers.back(), nullptr);
    document->undo();
    EXPECT_EQ(testing::layerNames(*group), (std::vector<std::string>{"g0.l0", "g0.l1"}));
}

TEST_F(UndoTest, InsertionUndoesWithoutCallingTheDelegateAgain) {
    struct Delegate : IconCompositionDelegate {
        void didInsert(const std::shared_ptr<Group>& group) override {
            inserted.push_back(group);
            // Reads the links during the callback, which shows that the group is already connected
            // to composition and document when the delegate hears of it.
            hadCompositionAndDocument = group->iconComposition() && group->document();
        }
        IconComposition::GroupList inserted;
        bool hadCompositionAndDocument = false;
    };
    auto delegate = std::make_shared<Delegate>();
    composition->setDelegate(delegate);
    auto group = Group::make("new", {Layer::make("new.l0")});
    document->step([&] { composition->insertGroup(group, 1); });
    EXPECT_EQ(delegate->inserted, (IconComposition::GroupList{group}));
    EXPECT_TRUE(delegate->hadCompositionAndDocument);
    EXPECT_EQ(group->layers()[0]->document(), document);
    EXPECT_EQ(document->registeredMembers.back(), nullptr);

    document->undo();
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"g0", "g1"}));
    // Undoing the insertion clears the document from the group's layers as well, not only from the
    // group.
    EXPECT_EQ(group->layers()[0]->document(), nullptr);
    EXPECT_EQ(document->reportedMembers.back(), nullptr);
    document->redo();
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"g0", "new", "g1"}));
    // Still one call after the redo: replaying an insertion puts the group back without telling
    // the delegate.
    EXPECT_EQ(delegate->inserted.size(), 1u);
}

TEST_F(UndoTest, RemovingALanguageWithCullingRegistersLanguagesThenAssets) {
    AssetFile file({1});
    file.setLocalizedVariant(AssetFile::Data{2}, Localization::LanguageID("ar"));
    file.setLocalizedVariant(AssetFile::Data{3}, Localization::LanguageID("fr"));
    IconComposition::AssetStore store;
    store.set(AssetName("a.png"), file);
    composition->setAssetStore(store);
    composition->addSpecializableLanguageIDs({Localization::LanguageID("ar"), Localization::LanguageID("fr")});
    // The store and language writes above register too, although they are outside step(). This
    // count then serves as the index of the first entry made by the removal.
    const size_t before = document->registrations();

    Localization current = Localization::language(Localization::LanguageID("ar"));
    document->step(
        [&] { composition->removeSpecializableLanguageIDs({Localization::LanguageID("ar")}, true, current); });
    // The current localization is passed by reference and is updated: it was the removed "ar", so
    // it falls back to the general right-to-left one.
    EXPECT_EQ(current, Localization::rightToLeft());
    EXPECT_EQ(document->registrations(), before + 2);
    EXPECT_EQ(document->registeredMembers[before].get(), composition.get());
    // The order matters: the language list registers first with the composition as member, then
    // the culled store with none. One undo reverts both.
    EXPECT_EQ(document->registeredMembers[before + 1], nullptr);
    const auto culled = *composition->assetStore()[AssetName("a.png")];
    EXPECT_FALSE(culled.hasExplicitVariant(Localization::LanguageID("ar")));
    EXPECT_TRUE(culled.hasExplicitVariant(Localization::LanguageID("fr")));

    document->undo();
    EXPECT_EQ(composition->specializableLanguageIDs().size(), 2u);
    EXPECT_EQ(*composition->assetStore()[AssetName("a.png")], file);
}

TEST_F(UndoTest, AssociationReachesEveryMemberInOrder) {
    std::vector<std::string> order;
    auto composition2 = testing::makeComposition({2});
    auto group = composition2->groups()[0];
    composition2->associateWithDocument(document);
    for (const auto& layer : group->layers()) EXPECT_EQ(layer->document(), document);
    EXPECT_EQ(group->document(), document);

    // The group announces its document; its layers are cleared before it.
    auto token = group->observe(Group::documentKey, [&] {
        // Runs while the group announces its document. Looking at the layer at that moment reveals
        // the order: a layer still attached would mean the group was cleared first.
        order.push_back(group->layers()[0]->document() ? "group before layers" : "group after layers");
    });
    composition2->disassociateWithDocument();
    token->cancel();
    EXPECT_EQ(order, (std::vector<std::string>{"group after layers"}));
    EXPECT_EQ(composition2->document(), nullptr);

    // Attaching to a member without a document changes nothing.
    auto loose = Layer::make();
    loose->setDocument(document);
    loose->attachDocumentAssociation(*composition2);
    EXPECT_EQ(loose->document(), document);
    // Detaching clears the layer's document even though composition2 has none itself, whereas
    // attaching to it left the document in place.
    loose->detachDocumentAssociation(*composition2);
    EXPECT_EQ(loose->document(), nullptr);
}

TEST_F(UndoTest, WritingThroughABoxRegistersTheMembersStep) {
    auto group = composition->groups()[0];
    AnyLayerOrGroupBox box(group);
    box.modifyOpacity([](auto& opacity) { opacity.setExplicitValue(0.5, SpecializationSlot::dark()); });
    ASSERT_EQ(document->registrations(), 1u);
    EXPECT_EQ(document->registeredMembers[0].get(), group.get());
    document->undo();
    EXPECT_TRUE(group->opacity().specializations().empty());
}

TEST(UndoBurstTest, ChangesOfOneRunLoopPassUndoAsOneStep) {
    auto document = std::make_shared<TestDocument>(true);
    auto composition = testing::makeComposition({1, 1, 1});
    composition->associateWithDocument(document);
    auto& loop = dk::RunLoop::current();
    // Runs the current loop once with the present time as limit, so it ends the pass without
    // waiting. Edits made since the previous pass form one undo step.
    auto endPass = [&] { loop.runOnce(dk::RunLoop::defaultMode, dk::Clock::system()->now()); };

    // One burst: a setting, a layer edit and a removal.
    const auto groups = composition->groups();
    auto layer = groups[0]->layers()[0];
    composition->setImplicitAssetMirroring(true);
    layer->modifyOpacity([](auto& opacity) { opacity.setExplicitValue(0.3, SpecializationSlot::dark()); });
    composition->removeGroups({groups[1], groups[2]});
    endPass();
    // A second burst.
    layer->setIsGlass(SpecializableProperty<bool>(false));
    endPass();

    // Reverts only the second burst, the glass setting. The first burst's removal stands, so 1 of
    // 3 groups remains.
    document->undo();
    EXPECT_TRUE(layer->isGlass().defaultValue());
    EXPECT_EQ(composition->groups().size(), 1u) << "the first burst is still done";
    document->undo();
    EXPECT_EQ(composition->groups(), groups);
    EXPECT_FALSE(composition->implicitAssetMirroring());
    EXPECT_TRUE(layer->opacity().specializations().empty());
    // Two undos used up the whole stack, so the five edits' worth of state came from exactly two
    // steps and association left none behind.
    EXPECT_FALSE(document->undoManager.canUndo());
    document->redo();
    EXPECT_EQ(composition->groups().size(), 1u);
    EXPECT_TRUE(composition->implicitAssetMirroring());
    EXPECT_EQ(layer->opacity().effectiveValue(SpecializationSlot::dark()), 0.3);
}

TEST(DetachedModelTest, WithoutADocumentNothingIsRegisteredOrKeptAlive) {
    auto composition = testing::makeComposition({2, 1});
    // Only weak pointers are kept, so the test itself is no owner. The lock() results below are
    // temporaries that end with their statement, after which expiry can be checked.
    std::weak_ptr<Group> weakGroup = composition->groups()[1];
    std::weak_ptr<Layer> weakLayer = composition->groups()[0]->layers()[0];

    composition->groups()[0]->removeLayer(weakLayer.lock());
    composition->removeGroup(weakGroup.lock());
    // Back references point up weakly: nothing but the removed member's own
    // holders kept it, and they are gone.
    EXPECT_TRUE(weakGroup.expired());
    EXPECT_TRUE(weakLayer.expired());

    // A member outlives its owner without keeping it.
    auto layer = composition->groups()[0]->layers()[0];
    std::weak_ptr<IconComposition> weakComposition = composition;
    std::weak_ptr<Group> weakOwner = layer->group();
    composition.reset();
    EXPECT_TRUE(weakComposition.expired());
    EXPECT_TRUE(weakOwner.expired());
    EXPECT_EQ(layer->group(), nullptr);
    EXPECT_EQ(layer->iconComposition(), nullptr);
}

TEST(DetachedModelTest, RemovedMembersLiveOnlyWhileAnUndoStepCanRestoreThem) {
    auto document = std::make_shared<TestDocument>();
    auto composition = testing::makeComposition({1});
    composition->associateWithDocument(document);
    std::weak_ptr<Layer> weakLayer = composition->groups()[0]->layers()[0];
    // The layer is now out of its group, and the temporary from lock() is gone, so what still
    // holds it is the recorded step.
    document->step([&] { weakLayer.lock()->removeFromGroup(); });
    EXPECT_FALSE(weakLayer.expired());
    document->undoManager.removeAllActions();
    // This record holds shared pointers to members, so it is emptied along with the undo actions
    // before expiry is checked.
    document->registeredMembers.clear();
    EXPECT_TRUE(weakLayer.expired());

    // The document is not kept alive by its members either.
    std::weak_ptr<TestDocument> weakDocument = document;
    document.reset();
    EXPECT_TRUE(weakDocument.expired());
    EXPECT_EQ(composition->document(), nullptr);
    EXPECT_EQ(composition->groups()[0]->document(), nullptr);
}

} // namespace
} // namespace facetry
