/*
 * Holds the top of the icon tree: an ordered list of groups, the asset store their layers draw
 * from, and icon-wide settings. Group edits go through OrderedChildList, which stores the new list
 * first, then attaches or detaches each moved group, and registers undo only when the composition
 * has a document. Each asset store write also draws a new generation number, which layers compare
 * to tell whether a remembered content size still holds.
 */
#include <FacetryModel/IconComposition.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SelectableIconMember.h>

#include "OrderedChildList.h"

namespace facetry {

SpecializableProperty<IconComposition::Fill> IconComposition::initialFill() {
    return SpecializableProperty<Fill>(Fill(Fill::Kind::solid, Color::white(), Fill::defaultSecondaryColor(),
                                            Fill::Orientation::defaultOrientation()));
}

IconComposition::IconComposition(MakeKey) {}

std::shared_ptr<IconComposition> IconComposition::make(GroupList groups, AssetStore assetStore) {
    auto composition = std::make_shared<IconComposition>(MakeKey());
    composition->setAssetStore(std::move(assetStore));
    composition->storeChildList({});
    composition->appendGroups(groups);
    return composition;
}

FACETRY_DEFINE_SETTING(IconComposition, SupportedPlatforms, supportedPlatforms, SupportedPlatforms)
FACETRY_DEFINE_SETTING(IconComposition, std::optional<AssumedSVGColorSpace>, assumedSVGColorSpace, AssumedSVGColorSpace)
FACETRY_DEFINE_SETTING(IconComposition, bool, implicitAssetMirroring, ImplicitAssetMirroring)

#define FACETRY_DEFINE_COMPOSITION_PROPERTY(Type, name, Name, storedKey, initial) \
    FACETRY_DEFINE_MEMBER_PROPERTY(IconComposition, Type, name, Name)
FACETRY_COMPOSITION_PROPERTIES(FACETRY_DEFINE_COMPOSITION_PROPERTY)
#undef FACETRY_DEFINE_COMPOSITION_PROPERTY

void IconComposition::registerAssetStoreUndo(const AssetStore& previous) {
    // Undo writes through setAssetStore as well, so restoring an old store takes a fresh
    // generation and does not bring its former number back.
    registerSettingUndo(false, &IconComposition::assetStore, &IconComposition::setAssetStore, previous);
}

std::uint64_t IconComposition::freshAssetStoreGeneration() {
    // Process-wide, so a layer moved into another composition never matches a
    // value it kept from the first.
    static std::atomic<std::uint64_t> last{0};
    // fetch_add returns the count before the addition, so the first number handed out is 1.
    // Relaxed ordering is enough because only the uniqueness of the number matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The generation rises once the store holds its new value (also after an edit that
// threw) and before observers hear of the change, so none of them can keep a value
// measured from the new store under the old generation.
void IconComposition::setAssetStore(AssetStore value) {
    // Asset stores are not compared: every write is announced.
    storeObserved<AssetStore>(
        assetStoreKey, assetStore_, std::move(value),
        [&](const AssetStore& previous) {
            assetStoreGeneration_ = freshAssetStoreGeneration();
            registerAssetStoreUndo(previous);
        },
        [](const AssetStore&, const AssetStore&) { return false; });
}
// Edits the store in place; the callback receives the store as it was before the edit, which is
// the value undo has to restore.
void IconComposition::modifyAssetStore(const std::function<void(AssetStore&)>& edit) {
    modifyObserved<AssetStore>(assetStoreKey, assetStore_, edit, [&](const AssetStore& previous) {
        assetStoreGeneration_ = freshAssetStoreGeneration();
        registerAssetStoreUndo(previous);
    });
}

void IconComposition::setDelegate(std::shared_ptr<IconCompositionDelegate> delegate) {
    announceChange(delegateKey, [&] { delegate_ = std::move(delegate); });
}

void IconComposition::setSpecializableLanguageIDsStorage(LanguageIDSet languageIDs) {
    writeSetting(specializableLanguageIDsKey, specializableLanguageIDs_, std::move(languageIDs),
                 &IconComposition::specializableLanguageIDs, &IconComposition::setSpecializableLanguageIDsStorage);
}

// ---- Group list -------------------------------------------------------------------

IconComposition::LayerList IconComposition::flattenedLayers() const {
    LayerList layers;
    for (const auto& group : groups_) {
        // The named local makes begin and end belong to one and the same vector.
        const auto groupLayers = group->layers();
        layers.insert(layers.end(), groupLayers.begin(), groupLayers.end());
    }
    return layers;
}

IconComposition::LayerList IconComposition::deprecatedFlattenedLayersBackToFront() const {
    // Reversing the flat list turns round both the groups and the layers within them: groups [a,
    // b] and [c] flatten to a, b, c and come back as c, b, a.
    LayerList layers = flattenedLayers();
    std::reverse(layers.begin(), layers.end());
    return layers;
}

using GroupChildList = detail::OrderedChildList<IconComposition, IconComposition::Group>;

// Swaps and announces the list, nothing more. Parent links, documents and undo are the work of
// OrderedChildList, so a direct call leaves the groups' links as they were.
void IconComposition::storeChildList(GroupList groups) {
    storeObserved<GroupList>(groupsKey, groups_, std::move(groups));
}

void IconComposition::attachChild(const std::shared_ptr<Group>& group) {
    // The list already holds the group at this point. The link to the composition is set before
    // the document, so a group that learns of its document can already reach its composition.
    group->setIconComposition(self());
    if (auto owningDocument = document()) group->associateWithDocument(owningDocument);
}

void IconComposition::detachChild(const std::shared_ptr<Group>& group) {
    // The list no longer holds the group here. Its document is cleared without a check, the
    // layers' first and then its own.
    group->setIconComposition(nullptr);
    group->disassociateWithDocument();
}

void IconComposition::insertGroup(std::shared_ptr<Group> group, size_t index) {
    insertGroups({std::move(group)}, index);
}

void IconComposition::insertGroups(const GroupList& groups, size_t index) {
    detail::requireInsertionIndex(index, groups_.size());
    // A group listed twice could never be removed again.
    std::unordered_set<Group*> listed;
    // Starting from the present groups lets one failed insertion catch both cases: with [a]
    // listed, inserting [a] stops at once and inserting [b, b] stops at the second b. The loop
    // ends before the list is touched.
    listed.reserve(groups_.size() + groups.size());
    for (const auto& group : groups_) listed.insert(group.get());
    for (const auto& group : groups) {
        if (!listed.insert(group.get()).second) DK_FATAL("Group is already in this composition");
    }
    GroupChildList::insert(*this, groups, index);
    // The delegate hears of the groups once the list, the links and the undo steps are in place.
    // Undoing a removal calls GroupChildList::insert directly and does not pass through here.
    if (delegate_) {
        for (const auto& group : groups) delegate_->didInsert(group);
    }
}

// The group must be listed: remove compares the number of entries it took out with the size of the
// set and stops when they differ.
void IconComposition::removeGroup(const std::shared_ptr<Group>& group) { GroupChildList::remove(*this, {group}); }

void IconComposition::removeGroups(const GroupSet& groups) { GroupChildList::remove(*this, groups); }

void IconComposition::setGroups(const GroupList& groups) {
    // With [a, b] here and c in another composition, setting [b, c] takes c out of the other, then
    // a and b out of this one, then adds b and c. A group that stays is thus detached and attached
    // again.
    GroupChildList::replace(
        *this, groups, [](const std::shared_ptr<Group>& group) { return group->iconComposition(); },
        [this](const GroupList& list) { appendGroups(list); });
}

// Both closures hold the composition by shared_ptr, so the lense keeps it alive. Writing through
// it replaces the list without attaching or detaching a group.
MemberLense<IconComposition::GroupList> IconComposition::groupsLenseForUndo() {
    return MemberLense<GroupList>([composition = self()] { return composition->groups(); },
                                  [composition = self()](GroupList list) {
                                      composition->storeChildList(std::move(list));
                                  });
}

// ---- Membership ---------------------------------------------------------------------

std::vector<std::shared_ptr<FacetryDocumentMember>> IconComposition::children() const {
    // A new vector of base pointers is built on each call, so a walk over the children does not
    // depend on groups_ staying unchanged.
    return {groups_.begin(), groups_.end()};
}

SelectableIconMember IconComposition::asSelectableIconMember() { return SelectableIconMember::icon(self()); }

} // namespace facetry
