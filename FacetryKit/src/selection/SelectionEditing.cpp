// The structural edits of a selection: where new members go, imported images,
// moving and inserting pasted or dragged members, moving rows and removing.
//
// A member that gets a new group in one edit enters the group after the group
// has entered the document, so every step is recorded and undo and redo replay
// the same steps with the back references intact.

#include <FacetryKit/IconMemberSelection.h>

#include <algorithm>

#include <DKFoundation/DKError.h>
#include <DKFoundation/Locale.h>
#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

// Equal names compare as false both ways, which the standard sort requires.
bool ordersBeforeInFileBrowser(const std::string& a, const std::string& b) {
    return dk::Locale::localizedStandardCompare(a, b) < 0;
}

// Compares by identity, not content. An object missing from the list is a broken invariant, so
// there is no "not found" result to handle.
template <typename T>
std::int64_t positionIn(const std::vector<std::shared_ptr<T>>& list, const T* object) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == object; });
    if (found == list.end()) DK_UNREACHABLE();
    return found - list.begin();
}

// The group at a position, when the position names one.
std::shared_ptr<Group> groupAt(const IconComposition& composition, std::int64_t index) {
    const auto groups = composition.groups();
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) return nullptr;
    return groups[static_cast<std::size_t>(index)];
}

// For callers that cannot go on without the group; those that may quietly ignore a bad drop use
// groupAt.
std::shared_ptr<Group> requiredGroupAt(const IconComposition& composition, std::int64_t index) {
    auto group = groupAt(composition, index);
    if (!group) DK_FATAL("Index out of range");
    return group;
}

// A negative index would turn into a huge offset in the cast. The upper bound is not checked here,
// as it depends on the list.
std::size_t insertionOffset(std::int64_t index) {
    if (index < 0) DK_FATAL("Index out of range");
    return static_cast<std::size_t>(index);
}

// How many of the group's layers before `index` are among `moving`.
std::size_t movingLayersBefore(const Group& group, std::size_t index,
                               const std::vector<std::shared_ptr<Layer>>& moving) {
    // Used to correct a drop position for layers about to leave. With a, b, c, d, a drop before d
    // at index 3 and a and c moving, the count is 2; once they are gone, 3 - 2 = 1 is the place
    // between b and d.
    const auto layers = group.layers();
    // An index equal to the number of layers is valid and means after the last one; beyond it the
    // iterator below would leave the list.
    if (index > layers.size()) DK_FATAL("Index out of range");
    return static_cast<std::size_t>(
        std::count_if(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(index), [&](const auto& layer) {
            return std::find(moving.begin(), moving.end(), layer) != moving.end();
        }));
}

// The list passed in shares ownership, so the layers survive between leaving one group and
// entering the next.
void detach(const std::vector<std::shared_ptr<Layer>>& layers) {
    for (const auto& layer : layers) layer->removeFromGroup();
}

// The layers, detached from where they were, in a new unnamed group at the position.
void insertInNewGroup(IconComposition& composition, const std::vector<std::shared_ptr<Layer>>& layers,
                      std::size_t position) {
    detach(layers);
    auto group = Group::make();
    composition.insertGroup(group, position);
    group->insertLayers(layers, 0);
}

// The groups at `sources` moved, in their order, to before the group at
// `destination`, written as one undoable change of the list.
void reorderGroups(IconComposition& composition, const std::set<std::size_t>& sources, std::size_t destination) {
    // Returning here keeps an empty move from being recorded as an undo step.
    if (sources.empty()) return;
    const auto groups = composition.groups();
    if (destination > groups.size()) DK_FATAL("Index out of range");
    composition.change(composition.groupsLenseForUndo(), movingElements(groups, sources, destination), false);
}

IconMemberSelection::MemberSet membersOf(const std::vector<std::shared_ptr<Layer>>& layers) {
    IconMemberSelection::MemberSet members;
    for (const auto& layer : layers) members.insert(SelectableIconMember::layer(layer));
    return members;
}

IconMemberSelection::MemberSet membersOf(const std::vector<std::shared_ptr<Group>>& groups) {
    IconMemberSelection::MemberSet members;
    for (const auto& group : groups) members.insert(SelectableIconMember::group(group));
    return members;
}

// Takes the element type from the member field, so the same code unwraps group items and layer
// items, in their order.
template <typename Item>
std::vector<std::shared_ptr<typename decltype(Item::member)::element_type>> membersOfItems(
    const std::vector<Item>& items) {
    std::vector<std::shared_ptr<typename decltype(Item::member)::element_type>> members;
    for (const auto& item : items) members.push_back(item.member);
    return members;
}

} // namespace

// New groups go before the first selected group, or before the group of the first selected layer,
// first meaning in document order. With the icon or nothing selected they go to the top.
std::int64_t IconMemberSelection::groupInsertionIndex() const {
    const auto ordered = orderedMembers();
    if (ordered.empty()) return 0;
    const auto& first = ordered.front();
    if (const auto group = first.group()) return positionIn(composition_->groups(), group.get());
    if (const auto layer = first.layer()) {
        const auto group = layer->group();
        if (!group) DK_UNREACHABLE();
        return positionIn(composition_->groups(), group.get());
    }
    return 0;
}

// The first selected member in document order decides: a group gives its top, a layer its own
// position, so new layers land directly before it. With nothing selected the top of the first
// group is used. The result is nullopt only when there are no groups, and its layer index is set
// whenever there is a result.
std::optional<GroupAndLayerIndex> IconMemberSelection::layerInsertionIndex() const {
    const auto groups = composition_->groups();
    const auto ordered = orderedMembers();
    if (ordered.empty()) {
        if (groups.empty()) return std::nullopt;
        return GroupAndLayerIndex{0, 0};
    }
    const auto& first = ordered.front();
    if (const auto group = first.group()) return GroupAndLayerIndex{positionIn(groups, group.get()), 0};
    if (const auto layer = first.layer()) {
        const auto group = layer->group();
        if (!group) DK_UNREACHABLE();
        return GroupAndLayerIndex{positionIn(groups, group.get()), positionIn(group->layers(), layer.get())};
    }
    // Only the icon gets this far. It comes first in orderedMembers, so this applies even when
    // layers are selected along with it.
    if (groups.empty()) return std::nullopt;
    // Behind the last layer of the last group: three groups, the last with four layers, give {2,
    // 4}.
    return GroupAndLayerIndex{static_cast<std::int64_t>(groups.size()) - 1,
                              static_cast<std::int64_t>(groups.back()->layers().size())};
}

// Assets that all suggest a group name become new groups; as soon as one does not, all go in as
// single layers and the suggested names are ignored. Either way the new members become the
// selection and are returned in document order.
IconMemberSelection::DocumentMembers IconMemberSelection::insertImportedAssets(
    const std::vector<IncomingImageAsset>& assets, const std::optional<GroupAndLayerIndex>& target) {
    // A stable sort on a copy, so images with equal filenames keep the order in which they came.
    std::vector<IncomingImageAsset> sorted = assets;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return ordersBeforeInFileBrowser(a.sourceFilename, b.sourceFilename);
    });

    // Every image from a folder: one new group per folder.
    if (std::all_of(sorted.begin(), sorted.end(),
                    [](const auto& asset) { return asset.suggestedGroupName.has_value(); })) {
        // An empty list of assets also takes this branch: it makes no group and leaves the
        // selection empty.
        std::vector<std::string> names;
        for (const auto& asset : sorted) {
            if (std::find(names.begin(), names.end(), *asset.suggestedGroupName) == names.end())
                names.push_back(*asset.suggestedGroupName);
        }
        std::stable_sort(names.begin(), names.end(), ordersBeforeInFileBrowser);
        // Read once before the first insertion, as each new group shifts those behind it. A layer
        // index in the target plays no part here.
        std::size_t position = insertionOffset(target ? target->groupIndex : groupInsertionIndex());
        std::vector<std::shared_ptr<Group>> made;
        // Names run backwards while the position rises, so folders A and B inserted at 2 end with
        // B at 2 and A at 3.
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            auto group = Group::make(*name);
            composition_->insertGroup(group, position++);
            for (auto asset = sorted.rbegin(); asset != sorted.rend(); ++asset) {
                if (*asset->suggestedGroupName != *name) continue;
                // Appending while walking the files backwards puts the last filename at the top of
                // the group.
                group->insertLayer(composition_->makeLayer(*asset), group->layers().size());
            }
            made.push_back(group);
        }
        members_ = membersOf(made);
        return DocumentMembers(made.begin(), made.end());
    }

    std::vector<std::shared_ptr<Layer>> made;
    for (auto asset = sorted.rbegin(); asset != sorted.rend(); ++asset) {
        auto layer = composition_->makeLayer(*asset);
        if (target) {
            // The index stays fixed, so each layer pushes the ones before it down. Inserting c,
            // then b, then a leaves a, b, c in filename order. A target without a layer index
            // means the top of its group.
            requiredGroupAt(*composition_, target->groupIndex)
                ->insertLayer(layer, insertionOffset(target->layerIndex.value_or(0)));
        } else {
            // Asked again on each pass because the answer follows the selection: the user's at
            // first, then the layer just made.
            auto position = layerInsertionIndex();
            if (!position) {
                // Reached on the first pass at most, since afterwards a layer is selected. With no
                // groups before it, the appended one has index 0.
                composition_->appendGroup(Group::make());
                position = GroupAndLayerIndex{0, 0};
            }
            requiredGroupAt(*composition_, position->groupIndex)
                ->insertLayer(layer, insertionOffset(*position->layerIndex));
        }
        // Moves the insertion point to this layer, so that the next one goes in before it and the
        // filenames end in ascending order.
        setExclusivelySelectedLayer(layer);
        made.push_back(layer);
    }
    // The layers were made last to first; turned round, the list matches their order in the
    // document.
    std::reverse(made.begin(), made.end());
    members_ = membersOf(made);
    return DocumentMembers(made.begin(), made.end());
}

// One routine for pasting and dragging: members already in this composition are moved, others are
// inserted. A position with a layer index lies inside a group, one without lies between groups.
// The members are taken by value because their asset references may be rewritten.
void IconMemberSelection::moveOrInsert(PasteboardMembers pasteboardMembers, const GroupAndLayerIndex& position) {
    IconComposition& composition = *composition_;
    if (!pasteboardMembers.assetStore.assets.empty()) {
        AssetRenameMap renames;
        // Assets go in before the members. When a name is already taken the store renames the
        // incoming asset, and the references must follow, or a layer would point at the wrong
        // asset.
        composition.modifyAssetStore(
            [&](IconAssetStore& store) { renames = store.addAssetRenamingIfNeeded(pasteboardMembers.assetStore); });
        if (!renames.empty()) pasteboardMembers.updateAssetReferences(renames);
    }

    if (const auto* items = std::get_if<PasteboardMembers::GroupItems>(&pasteboardMembers.members)) {
        const auto groups = membersOfItems(*items);
        if (position.layerIndex) {
            // Groups dropped inside a group give up their layers to it.
            const auto target = groupAt(composition, position.groupIndex);
            // A drop on a group that does not exist is ignored and the selection stays as it was.
            if (!target) return;
            // A group dropped inside itself would leave the document with its
            // layers; the list refuses such drops, and so does this.
            if (std::find(groups.begin(), groups.end(), target) != groups.end()) return;
            // Collected before detaching, because detaching empties the very lists being read.
            std::vector<std::shared_ptr<Layer>> layers;
            for (const auto& group : groups) {
                const auto own = group->layers();
                layers.insert(layers.end(), own.begin(), own.end());
            }
            detach(layers);
            for (const auto& group : groups) {
                // Groups from elsewhere were never in this composition and have nothing to be
                // removed from.
                if (group->iconComposition() == composition_) composition.removeGroup(group);
            }
            // The target is held by pointer, so removing groups before it does no harm. Its layer
            // index needs no correction either, as none of its own layers have left.
            target->insertLayers(layers, insertionOffset(*position.layerIndex));
            members_ = membersOf(layers);
            return;
        }
        std::set<std::size_t> ownPositions;
        const auto current = composition.groups();
        for (const auto& group : groups) {
            const auto found = std::find(current.begin(), current.end(), group);
            // A group found by identity is already in this document, which makes the drop a move
            // rather than an insertion.
            if (found != current.end()) ownPositions.insert(static_cast<std::size_t>(found - current.begin()));
        }
        if (!ownPositions.empty()) {
            reorderGroups(composition, ownPositions, insertionOffset(position.groupIndex));
        } else {
            const std::size_t at = insertionOffset(position.groupIndex);
            // Inserting backwards at a fixed position keeps the order: for G1 and G2 at 1, G2 goes
            // in first and G1 then pushes it to 2.
            for (auto group = groups.rbegin(); group != groups.rend(); ++group) composition.insertGroup(*group, at);
        }
        members_ = membersOf(groups);
        return;
    }

    const auto layers = membersOfItems(std::get<PasteboardMembers::LayerItems>(pasteboardMembers.members));
    if (position.layerIndex) {
        const auto target = groupAt(composition, position.groupIndex);
        if (!target) return;
        const std::size_t at = insertionOffset(*position.layerIndex);
        // Layers moving down within their own group leave gaps above the drop point.
        const std::size_t before = movingLayersBefore(*target, at, layers);
        // Detaching must wait until the moving layers have been counted, since they can no longer
        // be found in the target afterwards.
        detach(layers);
        // With a drop at 4 and two of the moving layers above it, the insertion happens at 2.
        target->insertLayers(layers, at - before);
    } else {
        insertInNewGroup(composition, layers, insertionOffset(position.groupIndex));
    }
    members_ = membersOf(layers);
}

// The result says whether anything was removed. With the flag set, the selection moves to a
// neighbouring entry; otherwise it ends empty.
bool IconMemberSelection::removeSelectedGroupsAndLayers(bool selectAdjascentItemAfterRemoval) {
    // A layer inside a selected group goes with the group and must not be removed a second time.
    const MemberSet senior = seniorMembers();
    const FlatIndexSet indexes = flatMemberIndexes();
    // Noted before the removal, while the positions still describe the selected entries. With no
    // group or layer selected it is 0.
    const std::size_t first = indexes.empty() ? 0 : *indexes.begin();
    const bool removed = removeGroupsAndLayers(senior) > 0;
    members_.clear();
    if (selectAdjascentItemAfterRemoval) {
        const auto remaining = flattenedGroupsAndLayers(*composition_);
        // What followed the first removed entry has now slid into its position. If the last of
        // five was removed, min(4, 3) picks the new last entry instead.
        if (!remaining.empty()) members_.insert(remaining[std::min(first, remaining.size() - 1)]);
    }
    return removed;
}

// Moves the selection to a row of the flat list. Layers alone go into the group at that row; any
// other selection moves its groups, and their layers travel inside them.
void IconMemberSelection::moveSelectedGroupsAndLayers(std::size_t flatIndex) {
    IconComposition& composition = *composition_;
    // Resolved before anything moves, because the flat index describes the list as it is now.
    const GroupAndLayerIndex destination = layerInsertionIndexFor(composition, flatIndex);
    if (homogeneousLayers()) {
        // Document order, so layers picked in any order keep their order relative to each other.
        const auto layers = orderedLayersIgnoringGroups();
        if (destination.layerIndex) {
            const auto target = requiredGroupAt(composition, destination.groupIndex);
            const std::size_t at = insertionOffset(*destination.layerIndex);
            const std::size_t before = movingLayersBefore(*target, at, layers);
            detach(layers);
            target->insertLayers(layers, at - before);
        } else {
            // A destination without a layer index lies in no group, so the layers get a new one at
            // the top.
            insertInNewGroup(composition, layers, 0);
        }
        // The same layer objects are still in the document, so the selection needs no update.
        return;
    }
    std::set<std::size_t> sources;
    const auto groups = composition.groups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (contains(SelectableIconMember::group(groups[i]))) sources.insert(i);
    }
    // Only the group part of the index is used, as groups can land only between groups. With no
    // group selected, reorderGroups returns without a change.
    reorderGroups(composition, sources, insertionOffset(groupAndLayerIndexFor(composition, flatIndex).groupIndex));
}

// The list compared against has no icon, so a selected icon makes the selection immovable, as does
// a member that has left the document. An empty selection passes.
bool IconMemberSelection::isSelectionMovable() const {
    const auto entries = flattenedGroupsAndLayers(*composition_);
    const MemberSet listed(entries.begin(), entries.end());
    if (!std::all_of(members_.begin(), members_.end(), [&](const auto& member) { return listed.count(member); }))
        return false;
    bool hasLayers = false;
    bool hasGroups = false;
    // Looks at senior members, so a group selected with its own layers still counts as groups
    // only, while a group with a layer of another group is refused.
    for (const auto& member : seniorMembers()) {
        hasLayers = hasLayers || member.kind() == SelectableIconMember::Kind::layer;
        hasGroups = hasGroups || member.kind() == SelectableIconMember::Kind::group;
    }
    return !(hasLayers && hasGroups);
}

} // namespace facetry
