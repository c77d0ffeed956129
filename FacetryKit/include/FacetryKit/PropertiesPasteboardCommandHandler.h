#pragma once

// The style commands of one window: "Copy Style" and "Paste Style", and the copy
// and paste items of the inspectors, over the window's selection and the copied
// styles pasteboard. A value, made afresh wherever the commands are offered.
//
// The members a command acts on follow the selection's kind: its layers, its
// groups, the icon, or, for layers and groups together, a box over each. Where one
// member supplies the values it is the first in list order.

#include <FacetryKit/FacetryKitExport.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/PasteboardPropertySet.h>
#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/SpecializationSlot.h>

namespace facetry {

struct FACETRY_KIT_EXPORT PropertiesPasteboardCommandHandler {
    using Types = std::set<CopyablePropertyType>;

    IconMemberSelection selection;
    std::shared_ptr<IconComposition> iconComposition;
    // The desktop's alert sound, for a paste that finds nothing to do.
    std::function<void()> beep;

    // Copies the types of the first member, whole or for the slot, with no
    // required kind; nothing for an empty selection. Writing errors are thrown.
    void copy(const Types& properties, const std::optional<SpecializationSlot>& exclusiveSlot) const;
    // Whether the selected members agree on the values; false when empty.
    bool canCopy(const Types& properties, const std::optional<SpecializationSlot>& exclusiveSlot) const;
    // Pastes the copied values of the types onto every selected member; beeps and
    // returns false when nothing was pasted. Never throws: an unreadable set is
    // nothing to paste.
    bool paste(const Types& properties, const std::optional<SpecializationSlot>& exclusiveSlot) const;
    // Whether a copied set is there and every selected member accepts it.
    bool canPaste(const Types& properties, const std::optional<SpecializationSlot>& exclusiveSlot) const;
    // "Copy Style": every copyable property of the first member, whole, tied to
    // that member's kind. False for an empty selection.
    bool copyStyle() const;

    // The selection's members as the style operations take them; none when the
    // selection holds the icon together with other members, or nothing.
    static std::optional<PropertyMembers> propertyMembers(const IconMemberSelection& selection);
};

// Whether a set tied to `requiredTargetKind` may be pasted by "Paste Style" onto
// a selection of that content: a set tied to no kind suits any, a tied one only
// layers, groups or the icon of its kind.
FACETRY_KIT_EXPORT bool requiredTargetKindAccepts(std::optional<SelectableIconMember::Kind> requiredTargetKind,
                                                  const IconMemberSelection::HomogeneousContent& content);

// "Paste Style": the copied style onto the selection, each member taking every
// property its kind may take (those layers and groups share for a mixed
// selection), whole. False when there is no readable set, no content, or the set
// is tied to another kind. Callers name the undo step "Paste Style" first and
// beep on false.
FACETRY_KIT_EXPORT bool pasteStyle(const IconMemberSelection& selection);

} // namespace facetry
