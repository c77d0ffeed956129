/*
 * Tracks which members of one composition are selected: the icon itself, its groups and its
 * layers. The set holds membership only; where order matters, the methods walk the composition and
 * pick out the entries that are in the set. Clicks, rubberbands and flat list positions all end in
 * a rewrite of that set. Nothing here follows changes of the composition, so members that have
 * left it stay selected until deselectInvalidMembers runs. Positions come in two numberings, with
 * and without the icon, which must not be mixed.
 */
#include <FacetryKit/IconMemberSelection.h>

#include <algorithm>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

using Kind = SelectableIconMember::Kind;

// Each flag is a bit of its own, so command and shift together give 1 | 2 = 3.
const IconMemberSelection::ModifierFlags IconMemberSelection::ModifierFlags::command{1};
const IconMemberSelection::ModifierFlags IconMemberSelection::ModifierFlags::shift{2};

IconMemberSelection::ModifierFlags::ModifierFlags(std::initializer_list<ModifierFlags> flags) {
    for (const auto flag : flags) rawValue |= flag.rawValue;
}

IconMemberSelection::IconMemberSelection(std::shared_ptr<IconComposition> composition, MemberSet members)
    : composition_(std::move(composition)), members_(std::move(members)) {}

// The positions count groups and layers but not the icon; one past the end of that list is fatal.
IconMemberSelection IconMemberSelection::withFlatIndexes(std::shared_ptr<IconComposition> composition,
                                                         const FlatIndexSet& flatIndexes) {
    IconMemberSelection selection(std::move(composition));
    selection.setFlatMemberIndexes(flatIndexes);
    return selection;
}

bool IconMemberSelection::hasLayersOrGroups() const {
    const auto wholeIcon = icon();
    return std::any_of(members_.begin(), members_.end(), [&](const auto& member) { return !(member == wholeIcon); });
}

bool IconMemberSelection::containsGroups() const {
    return std::any_of(members_.begin(), members_.end(),
                       [](const auto& member) { return member.kind() == Kind::group; });
}

// Null means either that the number of selected members is not one or that the single member is no
// layer.
std::shared_ptr<IconMemberSelection::Layer> IconMemberSelection::exclusivelySelectedLayer() const {
    return members_.size() == 1 ? members_.begin()->layer() : nullptr;
}

std::shared_ptr<IconMemberSelection::Group> IconMemberSelection::exclusivelySelectedGroup() const {
    return members_.size() == 1 ? members_.begin()->group() : nullptr;
}

// A null layer leaves the selection empty.
void IconMemberSelection::setExclusivelySelectedLayer(const std::shared_ptr<Layer>& layer) {
    members_.clear();
    if (layer) members_.insert(SelectableIconMember::layer(layer));
}

void IconMemberSelection::setExclusivelySelectedGroup(const std::shared_ptr<Group>& group) {
    members_.clear();
    if (group) members_.insert(SelectableIconMember::group(group));
}

// Leaves out each layer whose group is selected too, so that an edit does not handle it twice.
// With group A, its layer a1 and a layer b1 of an unselected group B selected, the result is A and
// b1. The icon does not absorb its groups in this way.
IconMemberSelection::MemberSet IconMemberSelection::seniorMembers() const {
    MemberSet senior;
    for (const auto& member : members_) {
        if (const auto layer = member.layer()) {
            const auto group = layer->group();
            // A selected layer without a group breaks an invariant, so layers that have left the
            // document must be deselected before this runs.
            if (!group) DK_UNREACHABLE();
            if (members_.count(SelectableIconMember::group(group))) continue;
        }
        senior.insert(member);
    }
    return senior;
}

// Several layers of one group collapse into a single entry, and the icon adds nothing.
IconMemberSelection::MemberSet IconMemberSelection::containingGroups() const {
    MemberSet groups;
    for (const auto& member : seniorMembers()) {
        if (const auto group = member.group()) {
            groups.insert(member);
        } else if (const auto layer = member.layer()) {
            // The group cannot be null here, as seniorMembers has already checked it for every
            // layer.
            groups.insert(SelectableIconMember::group(layer->group()));
        }
    }
    return groups;
}

// False for an empty selection and for the icon alone; the icon together with anything else gives
// true.
bool IconMemberSelection::canSelectContainingGroups() const {
    if (members_.empty()) return false;
    return members_.size() > 1 || !(*members_.begin() == icon());
}

namespace {

// Every member as what `as` makes of it; none as soon as one is something else.
template <typename Object>
std::optional<std::unordered_set<std::shared_ptr<Object>>> everyMemberAs(
    const IconMemberSelection::MemberSet& members, std::shared_ptr<Object> (SelectableIconMember::*as)() const) {
    // With no members the result is an empty set, not nullopt, so callers that treat an empty
    // selection differently must test for it themselves.
    std::unordered_set<std::shared_ptr<Object>> objects;
    for (const auto& member : members) {
        auto object = (member.*as)();
        if (!object) return std::nullopt;
        objects.insert(std::move(object));
    }
    return objects;
}

} // namespace

std::optional<IconMemberSelection::LayerSet> IconMemberSelection::homogeneousLayers() const {
    // Without this test an empty selection would count as all layers; moveSelectedGroupsAndLayers
    // relies on getting nullopt here.
    if (members_.empty()) return std::nullopt;
    return everyMemberAs(members_, &SelectableIconMember::layer);
}

// Unlike homogeneousLayers, this answers an empty selection with an empty set.
std::optional<IconMemberSelection::GroupSet> IconMemberSelection::homogeneousGroups() const {
    return everyMemberAs(members_, &SelectableIconMember::group);
}

// The icon anywhere in the selection gives nullopt, while an empty selection gives two empty sets.
// A layer is kept even when its group is selected as well.
std::optional<IconMemberSelection::LayersAndGroups> IconMemberSelection::onlyLayersAndGroups() const {
    LayersAndGroups split;
    for (const auto& member : members_) {
        if (const auto layer = member.layer()) {
            split.layers.insert(layer);
        } else if (const auto group = member.group()) {
            split.groups.insert(group);
        } else {
            return std::nullopt;
        }
    }
    return split;
}

// The narrow cases are tried before the mixed one, because onlyLayersAndGroups would also accept a
// selection of one kind.
std::optional<IconMemberSelection::HomogeneousContent> IconMemberSelection::homogeneousContent() const {
    using Content = HomogeneousContent;
    // Has to come first, since homogeneousGroups would report an empty selection as groups.
    if (members_.empty()) return std::nullopt;
    if (auto groups = homogeneousGroups()) return Content{Content::Kind::groups, {}, std::move(*groups), nullptr};
    if (auto layers = homogeneousLayers()) return Content{Content::Kind::layers, std::move(*layers), {}, nullptr};
    if (auto split = onlyLayersAndGroups()) {
        return Content{Content::Kind::layersAndGroups, std::move(split->layers), std::move(split->groups), nullptr};
    }
    if (members_.size() == 1 && *members_.begin() == icon()) return Content{Content::Kind::icon, {}, {}, composition_};
    return std::nullopt;
}

// Expands groups and the icon down to their layers. The set merges overlaps, so a layer selected
// along with its group appears once.
IconMemberSelection::LayerSet IconMemberSelection::coveredLayers() const {
    LayerSet layers;
    const auto addLayersOf = [&](const Group& group) {
        for (const auto& layer : group.layers()) layers.insert(layer);
    };
    for (const auto& member : members_) {
        if (const auto layer = member.layer()) {
            layers.insert(layer);
        } else if (const auto group = member.group()) {
            addLayersOf(*group);
        } else if (const auto composition = member.icon()) {
            for (const auto& group : composition->groups()) addLayersOf(*group);
        }
    }
    return layers;
}

// The icon comes first, then document order. Members that the composition no longer lists drop
// out, so the result can be shorter than the selection.
std::vector<SelectableIconMember> IconMemberSelection::orderedMembers() const {
    std::vector<SelectableIconMember> ordered;
    if (contains(icon())) ordered.push_back(icon());
    for (const auto& entry : flattenedGroupsAndLayers(*composition_)) {
        if (contains(entry)) ordered.push_back(entry);
    }
    return ordered;
}

std::vector<std::shared_ptr<IconMemberSelection::Group>> IconMemberSelection::orderedGroupsIgnoringLayers() const {
    std::vector<std::shared_ptr<Group>> ordered;
    for (const auto& group : composition_->groups()) {
        if (contains(SelectableIconMember::group(group))) ordered.push_back(group);
    }
    return ordered;
}

std::vector<std::shared_ptr<IconMemberSelection::Layer>> IconMemberSelection::orderedLayersIgnoringGroups() const {
    std::vector<std::shared_ptr<Layer>> ordered;
    for (const auto& layer : composition_->flattenedLayers()) {
        if (contains(SelectableIconMember::layer(layer))) ordered.push_back(layer);
    }
    return ordered;
}

std::optional<std::vector<std::shared_ptr<IconMemberSelection::Layer>>> IconMemberSelection::orderedHomogeneousLayers()
    const {
    auto ordered = orderedLayersIgnoringGroups();
    // A difference in count reveals members that are not layers of this composition: two layers
    // and a group give 2 against 3. An empty selection passes and yields an empty list.
    if (ordered.size() != members_.size()) return std::nullopt;
    return ordered;
}

std::optional<std::vector<std::shared_ptr<IconMemberSelection::Group>>> IconMemberSelection::orderedHomogeneousGroups()
    const {
    auto ordered = orderedGroupsIgnoringLayers();
    // Here an empty selection gives nullopt, unlike in orderedHomogeneousLayers.
    if (ordered.empty() || ordered.size() != members_.size()) return std::nullopt;
    return ordered;
}

// The position advances over unselected entries too: for a list A, a1, a2, B with a1 and B
// selected, the result is {1, 3}.
FlatIndexSet IconMemberSelection::flatMemberIndexes() const {
    FlatIndexSet indexes;
    std::size_t position = 0;
    for (const auto& entry : flattenedGroupsAndLayers(*composition_)) {
        if (contains(entry)) indexes.insert(position);
        ++position;
    }
    return indexes;
}

FlatIndexSet IconMemberSelection::flatMemberIndexesIncludingIcon() const {
    FlatIndexSet indexes;
    std::size_t position = 0;
    for (const auto& entry : flattenedIconGroupsAndLayers(composition_)) {
        if (contains(entry)) indexes.insert(position);
        ++position;
    }
    return indexes;
}

namespace {

IconMemberSelection::MemberSet entriesAt(const std::vector<SelectableIconMember>& list,
                                         const FlatIndexSet& flatIndexes) {
    IconMemberSelection::MemberSet members;
    for (const auto index : flatIndexes) {
        // Checked before the caller's assignment, so a bad position never leaves a partly replaced
        // selection.
        if (index >= list.size()) DK_FATAL("Index out of range");
        members.insert(list[index]);
    }
    return members;
}

} // namespace

// Replaces the whole selection, so a selected icon is dropped as well.
void IconMemberSelection::setFlatMemberIndexes(const FlatIndexSet& flatIndexes) {
    members_ = entriesAt(flattenedGroupsAndLayers(*composition_), flatIndexes);
}

void IconMemberSelection::setFlatMemberIndexesIncludingIcon(const FlatIndexSet& flatIndexes) {
    members_ = entriesAt(flattenedIconGroupsAndLayers(composition_), flatIndexes);
}

// Compares against the list with the icon, as otherwise a selected icon would count as invalid. An
// empty selection is valid.
bool IconMemberSelection::selectionIsValid() const {
    const auto entries = flattenedIconGroupsAndLayers(composition_);
    const MemberSet valid(entries.begin(), entries.end());
    return std::all_of(members_.begin(), members_.end(), [&](const auto& member) { return valid.count(member); });
}

void IconMemberSelection::deselectInvalidMembers() {
    const auto entries = flattenedIconGroupsAndLayers(composition_);
    const MemberSet valid(entries.begin(), entries.end());
    std::erase_if(members_, [&](const auto& member) { return !valid.count(member); });
}

void IconMemberSelection::selectByClick(const std::optional<SelectableIconMember>& member,
                                        ModifierFlags modifierFlags) {
    if (!member) {
        // A click on empty space clears the selection only without modifiers, so a slip while
        // extending it loses nothing.
        if (modifierFlags.isEmpty()) members_.clear();
        return;
    }
    // Tested before command, so with both keys held the click adds and never removes. Shift adds
    // just this member, not a range.
    if (modifierFlags.contains(ModifierFlags::shift)) {
        members_.insert(*member);
    } else if (modifierFlags.contains(ModifierFlags::command)) {
        // erase returns 0 when the member was not selected, which makes this a toggle.
        if (!members_.erase(*member)) members_.insert(*member);
    } else if (!contains(*member)) {
        // A selected member keeps the whole selection, so a drag of several can
        // start from any of them.
        members_ = {*member};
    }
}

// A null member stands for a click on empty space.
void IconMemberSelection::selectByClick(const std::shared_ptr<FacetryDocumentMember>& member,
                                        ModifierFlags modifierFlags) {
    selectByClick(member ? std::optional(member->asSelectableIconMember()) : std::nullopt, modifierFlags);
}

// Starts from the selection at the start of the drag, not the current one, so repeated calls do
// not build up and a member the band leaves regains its earlier state. From {a, b} with a band
// over b and c, a modifier gives {a, c} and no modifier gives {a, b, c}. With a modifier, a member
// listed twice would be toggled twice.
void IconMemberSelection::selectByRubberband(const std::vector<SelectableIconMember>& members,
                                             const MemberSet& initialSelection, ModifierFlags modifierFlags) {
    MemberSet working = initialSelection;
    for (const auto& member : members) {
        if (!modifierFlags.isEmpty() && working.count(member)) {
            working.erase(member);
        } else {
            working.insert(member);
        }
    }
    members_ = std::move(working);
}

// Replaces the selection with the groups and layers of the composition passed in; the icon is left
// out.
void IconMemberSelection::selectAll(const IconComposition& composition) {
    const auto entries = flattenedGroupsAndLayers(composition);
    members_ = MemberSet(entries.begin(), entries.end());
}

} // namespace facetry
