#pragma once

// The selection of one document window: which groups, layers and (as a whole)
// the icon are selected. A plain value: copying it copies the member set, and
// two windows never share one. Members are compared by identity.
//
// Nothing ties the members to the composition: after an undo or a removal
// elsewhere a selection may hold members that left the document.
// selectionIsValid() tests for that and deselectInvalidMembers() repairs it; the
// ordered queries walk the composition and so leave such members out, and the
// operations that start from senior members expect every selected layer to be
// in a group (a programming error otherwise).
//
// Besides the queries and the click and rubber-band rules, the selection owns the
// structural edits of its document (inserting imported images, moving and
// inserting pasted or dragged members, removing, cut, copy, paste and
// duplicate). They change the model only through its undoable operations and
// name no undo action: callers set the document's pending action name first.
// Each leaves the selection on what it made, moved or left behind.
//
// Main thread only, like the model.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <DKFoundation/DKPasteboard.h>
#include <FacetryKit/MemberListPositions.h>
#include <FacetryModel/AssetFile.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {

struct PasteboardMembers;

class FACETRY_KIT_EXPORT IconMemberSelection {
public:
    using Group = IconComposition::Group;
    using Layer = IconComposition::Layer;
    using MemberSet = std::unordered_set<SelectableIconMember>;
    using LayerSet = std::unordered_set<std::shared_ptr<Layer>>;
    using GroupSet = IconComposition::GroupSet;
    using DocumentMembers = std::vector<std::shared_ptr<FacetryDocumentMember>>;

    // The modifier keys of a click or a rubber band.
    struct FACETRY_KIT_EXPORT ModifierFlags {
        std::int64_t rawValue = 0;

        static const ModifierFlags command;
        static const ModifierFlags shift;

        constexpr ModifierFlags() = default;
        constexpr explicit ModifierFlags(std::int64_t raw) : rawValue(raw) {}
        ModifierFlags(std::initializer_list<ModifierFlags> flags);

        bool contains(ModifierFlags flags) const { return (rawValue & flags.rawValue) == flags.rawValue; }
        bool isEmpty() const { return rawValue == 0; }
        bool operator==(const ModifierFlags&) const = default;
    };

    // What kind of members a selection holds.
    struct FACETRY_KIT_EXPORT HomogeneousContent {
        enum class Kind { layers, groups, layersAndGroups, icon };
        Kind kind;
        LayerSet layers;
        GroupSet groups;
        std::shared_ptr<IconComposition> icon;

        bool operator==(const HomogeneousContent&) const = default;
    };

    struct FACETRY_KIT_EXPORT LayersAndGroups {
        LayerSet layers;
        GroupSet groups;
        bool operator==(const LayersAndGroups&) const = default;
    };

    // ---- Construction --------------------------------------------------------------
    explicit IconMemberSelection(std::shared_ptr<IconComposition> composition, MemberSet members = {});
    template <typename Members>
    IconMemberSelection(std::shared_ptr<IconComposition> composition, const Members& members)
        : IconMemberSelection(std::move(composition), MemberSet(std::begin(members), std::end(members))) {}
    // The entries at the flat indexes, as setFlatMemberIndexes() takes them.
    static IconMemberSelection withFlatIndexes(std::shared_ptr<IconComposition> composition,
                                               const FlatIndexSet& flatIndexes);

    const std::shared_ptr<IconComposition>& iconComposition() const { return composition_; }
    const MemberSet& members() const { return members_; }
    void setMembers(MemberSet members) { members_ = std::move(members); }
    // The whole icon as a member.
    SelectableIconMember icon() const { return SelectableIconMember::icon(composition_); }

    // ---- Queries ----------------------------------------------------------------------
    bool contains(const SelectableIconMember& member) const { return members_.count(member) != 0; }
    bool contains(FacetryDocumentMember& member) const { return contains(member.asSelectableIconMember()); }
    bool hasContent() const { return !members_.empty(); }
    // Some member other than the icon.
    bool hasLayersOrGroups() const;
    bool containsGroups() const;
    // The only member, when there is exactly one and it is of that kind.
    std::shared_ptr<Layer> exclusivelySelectedLayer() const;
    std::shared_ptr<Group> exclusivelySelectedGroup() const;
    void setExclusivelySelectedLayer(const std::shared_ptr<Layer>& layer);
    void setExclusivelySelectedGroup(const std::shared_ptr<Group>& group);

    // The members without the layers whose own group is selected too.
    MemberSet seniorMembers() const;
    // The groups reached from the senior members: a group itself, a layer's group.
    MemberSet containingGroups() const;
    bool canSelectContainingGroups() const;
    // The layers when the selection is nothing but layers (none when empty).
    std::optional<LayerSet> homogeneousLayers() const;
    // The groups when the selection is nothing but groups (an empty set when empty).
    std::optional<GroupSet> homogeneousGroups() const;
    // The layers and the groups when the icon is not selected.
    std::optional<LayersAndGroups> onlyLayersAndGroups() const;
    bool membersAreExclusivelyLayers() const { return homogeneousLayers().has_value(); }
    // Groups; else layers; else layers and groups; else the icon alone; else none.
    std::optional<HomogeneousContent> homogeneousContent() const;
    // Every layer the selection reaches: selected layers, the layers of selected
    // groups, every layer when the icon is selected.
    LayerSet coveredLayers() const;

    // The icon first when selected, then the selected entries in list order.
    std::vector<SelectableIconMember> orderedMembers() const;
    std::vector<std::shared_ptr<Group>> orderedGroupsIgnoringLayers() const;
    std::vector<std::shared_ptr<Layer>> orderedLayersIgnoringGroups() const;
    // The ordered layers (groups) when every member is one of them and stands in
    // the document; an empty selection gives no layers but no groups.
    std::optional<std::vector<std::shared_ptr<Layer>>> orderedHomogeneousLayers() const;
    std::optional<std::vector<std::shared_ptr<Group>>> orderedHomogeneousGroups() const;

    FlatIndexSet flatMemberIndexes() const;
    FlatIndexSet flatMemberIndexesIncludingIcon() const;
    void setFlatMemberIndexes(const FlatIndexSet& flatIndexes);
    void setFlatMemberIndexesIncludingIcon(const FlatIndexSet& flatIndexes);

    // Every member stands in the composition (the icon counts).
    bool selectionIsValid() const;

    // Cut and duplicate need a selection that makes a pasteboard payload; delete
    // needs something besides the icon alone.
    bool canCut() const { return canDuplicate(); }
    bool canDuplicate() const;
    bool canDelete() const { return canSelectContainingGroups(); }
    // Whether the pasteboard offers members or images. Reads the pasteboard
    // watcher's change count first, as every enablement of Paste does.
    bool canPaste(const DKPasteboard& pasteboard) const;
    // Whether the copied style on the properties pasteboard suits this selection.
    bool canPasteProperties() const;
    // Where pasted groups or layers go after the anchor; none for groups after a
    // layer of no group.
    std::optional<GroupAndLayerIndex> pasteInsertionIndex(bool forLayers, const SelectableIconMember& anchor) const;
    // All selected groups, or all selected layers, in list order, with the assets
    // they name; none for any other selection. An empty selection gives no layers.
    std::optional<PasteboardMembers> pasteboardMembers() const;

    // ---- Selection rules --------------------------------------------------------------
    // A click on the canvas; none for empty space.
    void selectByClick(const std::optional<SelectableIconMember>& member, ModifierFlags modifierFlags);
    void selectByClick(const std::shared_ptr<FacetryDocumentMember>& member, ModifierFlags modifierFlags);
    // A rubber band over `members`, from the selection that held when it began.
    void selectByRubberband(const std::vector<SelectableIconMember>& members, const MemberSet& initialSelection,
                            ModifierFlags modifierFlags);
    // Every group and layer; never the icon.
    void selectAll(const IconComposition& composition);
    void selectContainingGroups() { members_ = containingGroups(); }
    void deselectInvalidMembers();

    // ---- Inserting, moving and removing ---------------------------------------------------
    // Where new groups go, and where new layers go (none without any group).
    std::int64_t groupInsertionIndex() const;
    std::optional<GroupAndLayerIndex> layerInsertionIndex() const;
    // Images as layers (loose files) or new groups (every image from a folder),
    // in the order a file browser lists their names; selects and returns them.
    DocumentMembers insertImportedAssets(const std::vector<IncomingImageAsset>& assets,
                                         const std::optional<GroupAndLayerIndex>& target = std::nullopt);
    // Merges the payload's assets, then moves the document's own members, or
    // inserts new ones, at the position, and selects them.
    void moveOrInsert(PasteboardMembers pasteboardMembers, const GroupAndLayerIndex& position);
    // Removes the senior members; with the flag, selects the entry that followed
    // the first removed one. True when something was removed.
    bool removeSelectedGroupsAndLayers(bool selectAdjascentItemAfterRemoval);
    // Moves the selected layers, or else the selected groups, before the row.
    void moveSelectedGroupsAndLayers(std::size_t flatIndex);
    // Whether a drag of the selection within the list is allowed.
    bool isSelectionMovable() const;

    // ---- Cut, copy, paste and duplicate ---------------------------------------------------
    // Clears the pasteboard and writes the selection's payload; false when there
    // is none. The writer's errors are thrown.
    bool copySelection(DKPasteboard& pasteboard) const;
    bool cutSelection(DKPasteboard& pasteboard, bool selectAdjascentItemAfterRemoval);
    // Images first; else members after the first ordered member. False when
    // nothing was inserted; the reader's errors are thrown, nothing changed.
    bool paste(const DKPasteboard& pasteboard);
    // Copies into a private pasteboard and pastes from it.
    bool duplicateSelection();

    bool operator==(const IconMemberSelection& other) const {
        return composition_ == other.composition_ && members_ == other.members_;
    }

private:
    std::shared_ptr<IconComposition> composition_;
    MemberSet members_;
};

// A map keyed by members, addressed with a group, a layer or the composition.
template <typename Value>
Value& valueForMember(std::unordered_map<SelectableIconMember, Value>& map, FacetryDocumentMember& member) {
    return map[member.asSelectableIconMember()];
}

} // namespace facetry
