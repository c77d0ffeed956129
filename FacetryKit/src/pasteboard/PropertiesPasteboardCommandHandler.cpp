/*
 * Copies properties of the selected icon members to the properties pasteboard and pastes them
 * back. A copy takes its values from the first selected member alone, while a paste and the two
 * checks work on the whole selection, which propertyMembers first turns into a typed list. The
 * single-property commands are given the properties to move; the style commands work them out from
 * the kind of what is selected. An unreadable pasteboard and a selection of no usable kind both
 * end as a plain false, not as an error.
 */
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

namespace {

using Kind = SelectableIconMember::Kind;
using ContentKind = IconMemberSelection::HomogeneousContent::Kind;

struct FirstMember {
    PropertyMember member;
    Kind kind;
};

// The member that supplies copied values: the first in list order, as itself.
std::optional<FirstMember> firstMember(const IconMemberSelection& selection) {
    const auto ordered = selection.orderedMembers();
    if (ordered.empty()) return std::nullopt;
    const SelectableIconMember& first = ordered.front();
    if (auto layer = first.layer()) return FirstMember{layer, Kind::layer};
    if (auto group = first.group()) return FirstMember{group, Kind::group};
    // A member that is neither a layer nor a group is taken to be the icon itself.
    return FirstMember{first.icon(), Kind::icon};
}

// A set read off the pasteboard; one that cannot be read counts as none.
std::optional<PasteboardPropertySet> readableSet() {
    try {
        // Only a DKError is turned into "no set"; an exception of another type still reaches the
        // caller.
        return PasteboardPropertySet::read(*PasteboardPropertySet::propertiesPasteboard());
    } catch (const DKError&) {
        return std::nullopt;
    }
}

} // namespace

// Chooses the list type by what the selection holds. Layers alone and groups alone keep their own
// types, while a mix of both is boxed one by one in list order, so a single list can carry either.
// Without homogeneous content there is no list, and the callers then do nothing.
std::optional<PropertyMembers> PropertiesPasteboardCommandHandler::propertyMembers(
    const IconMemberSelection& selection) {
    const auto content = selection.homogeneousContent();
    if (!content) return std::nullopt;
    switch (content->kind) {
    case ContentKind::layers: return PropertyMembers(selection.orderedLayersIgnoringGroups());
    case ContentKind::groups: return PropertyMembers(selection.orderedGroupsIgnoringLayers());
    case ContentKind::icon: return PropertyMembers(std::vector{content->icon});
    case ContentKind::layersAndGroups: {
        std::vector<std::shared_ptr<AnyLayerOrGroupBox>> boxes;
        for (const auto& member : selection.orderedMembers()) {
            if (auto layer = member.layer()) {
                boxes.push_back(std::make_shared<AnyLayerOrGroupBox>(layer));
            } else if (auto group = member.group()) {
                boxes.push_back(std::make_shared<AnyLayerOrGroupBox>(group));
            }
        }
        return PropertyMembers(std::move(boxes));
    }
    }
    return std::nullopt;
}

void PropertiesPasteboardCommandHandler::copy(const Types& properties,
                                              const std::optional<SpecializationSlot>& exclusiveSlot) const {
    // With nothing selected this returns before touching the pasteboard, so an earlier copy stays
    // there. copyStyle differs: it clears first.
    const auto first = firstMember(selection);
    if (!first) return;
    PasteboardPropertySet::copyProperties(properties, first->member, exclusiveSlot,
                                          *PasteboardPropertySet::propertiesPasteboard(), std::nullopt,
                                          *iconComposition);
}

bool PropertiesPasteboardCommandHandler::canCopy(const Types& properties,
                                                 const std::optional<SpecializationSlot>& exclusiveSlot) const {
    const auto members = propertyMembers(selection);
    return members && PasteboardPropertySet::canCopyProperties(properties, *members, exclusiveSlot);
}

bool PropertiesPasteboardCommandHandler::paste(const Types& properties,
                                               const std::optional<SpecializationSlot>& exclusiveSlot) const {
    const auto members = propertyMembers(selection);
    // The pasteboard is read only when there are members to paste into. A set therefore implies
    // members, which is what makes the `*members` below valid.
    const auto set = members ? readableSet() : std::nullopt;
    const bool pasted =
        set && PasteboardPropertySet::pasteProperties(properties, *set, *members, exclusiveSlot, *iconComposition);
    // One beep covers each way to fail: no usable selection, no readable set, or a paste that
    // changed nothing and returned false. The callback may be empty, hence the test.
    if (!pasted && beep) beep();
    return pasted;
}

bool PropertiesPasteboardCommandHandler::canPaste(const Types& properties,
                                                  const std::optional<SpecializationSlot>& exclusiveSlot) const {
    const auto members = propertyMembers(selection);
    if (!members) return false;
    // Reads the pasteboard anew on each call, so the answer follows its current contents. Unlike
    // paste, it stays silent.
    const auto set = readableSet();
    return set && PasteboardPropertySet::canPasteProperties(properties, *set, *members, exclusiveSlot);
}

bool PropertiesPasteboardCommandHandler::copyStyle() const {
    const auto pasteboard = PasteboardPropertySet::propertiesPasteboard();
    // Clearing comes before the selection is looked at: with nothing selected the pasteboard ends
    // up empty and the result is false.
    pasteboard->clearContents();
    const auto first = firstMember(selection);
    if (!first) return false;
    PasteboardPropertySet::copyProperties(CopyablePropertyType::allCopyablePropertiesForKind(first->kind),
                                          first->member, std::nullopt, *pasteboard, first->kind, *iconComposition);
    return true;
}

// A set without a required kind goes anywhere. With one, the whole selection must be of that kind:
// a set that requires a layer is refused by a selection of layers and groups together, even though
// it contains layers.
bool requiredTargetKindAccepts(std::optional<SelectableIconMember::Kind> requiredTargetKind,
                               const IconMemberSelection::HomogeneousContent& content) {
    if (!requiredTargetKind) return true;
    switch (content.kind) {
    case ContentKind::layers: return *requiredTargetKind == Kind::layer;
    case ContentKind::groups: return *requiredTargetKind == Kind::group;
    case ContentKind::icon: return *requiredTargetKind == Kind::icon;
    case ContentKind::layersAndGroups: return false;
    }
    return false;
}

bool pasteStyle(const IconMemberSelection& selection) {
    const auto set = readableSet();
    if (!set) return false;
    const auto content = selection.homogeneousContent();
    if (!content || !requiredTargetKindAccepts(set->requiredTargetKind, *content)) return false;
    const auto members = PropertiesPasteboardCommandHandler::propertyMembers(selection);
    if (!members) return false;
    // The properties offered depend on the target, not on what the set contains. A mixed selection
    // has a list of its own, since layers and groups are pasted into together.
    std::set<CopyablePropertyType> properties;
    switch (content->kind) {
    case ContentKind::layers: properties = CopyablePropertyType::allPropertiesForKind(Kind::layer); break;
    case ContentKind::groups: properties = CopyablePropertyType::allPropertiesForKind(Kind::group); break;
    case ContentKind::icon: properties = CopyablePropertyType::allPropertiesForKind(Kind::icon); break;
    case ContentKind::layersAndGroups: properties = CopyablePropertyType::allPropertiesForLayersAndGroups(); break;
    }
    return PasteboardPropertySet::pasteProperties(properties, *set, *members, std::nullopt,
                                                  *selection.iconComposition());
}

} // namespace facetry
