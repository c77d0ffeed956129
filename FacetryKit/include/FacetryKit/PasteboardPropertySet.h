#pragma once

// Copied styles: the values of some properties of one member, optionally tied to
// the kind of member they may be pasted onto, with the image assets those values
// name. They travel through a named pasteboard of their own, so copying a style
// never replaces copied members or text, and a style outlives documents and
// windows.
//
// A copy takes whole properties (every specialisation; a property's built-in
// default is never copied) or, for one slot, the value that slot shows. The
// operations set no undo action name and show nothing; a paste writes through the
// members' setters, so it is undone as one step of the document.
//
// On the pasteboard, under "com.tessaly.Facetry.property-set":
//   {"encoded-property-containers": [key, Base64 of the container's JSON, ...],
//    "required-target-kind": "group" | "layer" | "icon" | null}
// where a container is {"universal": value}, {"specialized": [...]} or {}; and,
// when values name images, the assets under "com.tessaly.Facetry.assets".

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/DKPasteboard.h>
#include <FacetryModel/AnyLayerOrGroupBox.h>
#include <FacetryModel/AssetStore.h>
#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/SelectableIconMember.h>
#include <FacetryModel/SpecializableProperty.h>

namespace facetry {

// One member whose properties are copied or pasted: a layer, a group, the icon,
// or a box over a layer or group of a mixed selection.
using PropertyMember = std::variant<std::shared_ptr<IconComposition::Layer>, std::shared_ptr<IconComposition::Group>,
                                    std::shared_ptr<IconComposition>, std::shared_ptr<AnyLayerOrGroupBox>>;
// Members of one of those kinds, in the order they are written.
using PropertyMembers =
    std::variant<std::vector<std::shared_ptr<IconComposition::Layer>>,
                 std::vector<std::shared_ptr<IconComposition::Group>>, std::vector<std::shared_ptr<IconComposition>>,
                 std::vector<std::shared_ptr<AnyLayerOrGroupBox>>>;

struct FACETRY_KIT_EXPORT PasteboardPropertySet {
    using EncodedPropertyContainers = std::map<CopyablePropertyType, std::vector<std::uint8_t>>;

    // One property's copied value: its snapshot, none when it had no specialisation.
    template <typename T>
    struct SpecializablePropertySnapshotContainer {
        std::optional<typename SpecializableProperty<T>::Snapshot> specializablePropertySnapshot;

        static SpecializablePropertySnapshotContainer decode(const dk::Decoder& decoder) {
            return {decodeSpecializableProperty<T>(decoder.keyedContainer(), "universal", "specialized")};
        }
        void encode(dk::Encoder& encoder) const {
            dk::KeyedEncoder object = encoder.keyedContainer();
            encodeSpecializableProperty(object, specializablePropertySnapshot, "universal", "specialized");
        }
    };

    static inline const std::string propertiesPasteboardName = "com.tessaly.Facetry.properties";
    static inline const std::string propertySetType = "com.tessaly.Facetry.property-set";

    // The member kind "Paste Style" may paste onto; none for any.
    std::optional<SelectableIconMember::Kind> requiredTargetKind;
    // Per property, the JSON of its container.
    EncodedPropertyContainers encodedPropertyContainers;
    // The images the copied values name; carried beside the set's JSON.
    std::optional<IconAssetStore> assetStore;

    // The pasteboard of copied styles, shared by every window for the process's life.
    static std::shared_ptr<DKPasteboard> propertiesPasteboard();

    // Clears the pasteboard, then writes the member's values of the types (whole,
    // or the slot's value as a value for every slot) with the assets they name.
    // A property whose value cannot be encoded is left out; when the set or its
    // assets cannot be encoded the error is thrown and the pasteboard stays empty.
    static void copyProperties(const std::set<CopyablePropertyType>& properties, const PropertyMember& member,
                               const std::optional<SpecializationSlot>& exclusiveSlot, DKPasteboard& pasteboard,
                               std::optional<SelectableIconMember::Kind> requiredTargetKind,
                               const IconComposition& iconComposition);
    // When every member accepts the set, writes it into each (assets joining the
    // composition, under a new name where theirs is taken by other bytes) and
    // answers true; otherwise changes nothing.
    static bool pasteProperties(const std::set<CopyablePropertyType>& properties,
                                const PasteboardPropertySet& pasteboardPropertySet, const PropertyMembers& members,
                                const std::optional<SpecializationSlot>& exclusiveSlot,
                                IconComposition& iconComposition);
    // Whether the members agree on the types' values (whole, or for the slot);
    // false without members.
    static bool canCopyProperties(const std::set<CopyablePropertyType>& properties, const PropertyMembers& members,
                                  const std::optional<SpecializationSlot>& exclusiveSlot);
    // Whether every member accepts the set: pasting into one slot refuses values
    // copied with several variations. True without members.
    static bool canPasteProperties(const std::set<CopyablePropertyType>& properties,
                                   const PasteboardPropertySet& pasteboardPropertySet, const PropertyMembers& members,
                                   const std::optional<SpecializationSlot>& exclusiveSlot);
    // The set on the pasteboard; none when there is none, or it does not decode.
    // Assets that are present but unreadable, or too large, are thrown.
    static std::optional<PasteboardPropertySet> read(const DKPasteboard& pasteboard);

    // Reading refuses an odd list of containers and keys that name no property.
    static PasteboardPropertySet decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const PasteboardPropertySet&) const = default;
};

} // namespace facetry
