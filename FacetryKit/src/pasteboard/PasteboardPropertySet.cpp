/*
 * Copies property values from one icon member to the pasteboard and applies them to others. A copy
 * walks the member's properties with a visitor that encodes each selected one into its own JSON
 * container and notes the assets it names; the set and those assets are then written as two
 * payloads of one item. A paste takes a set that was read back, has a checking visitor confirm
 * that it fits each target, and lets an applying visitor write the values. A given slot narrows
 * both ways to the one value shown in that slot; without it the whole property with its
 * specialisations travels.
 */
#include <FacetryKit/PasteboardPropertySet.h>

#include <type_traits>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryModel/AssetPasteboards.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/PropertyEnumeration.h>

#include "PasteboardPayloads.h"

namespace facetry {

namespace {

using Types = std::set<CopyablePropertyType>;
using Slot = std::optional<SpecializationSlot>;
template <typename T>
using Container = PasteboardPropertySet::SpecializablePropertySnapshotContainer<T>;

// Only properties of this value type take part in collecting, merging and renaming assets. Another
// type that named assets would have to be added here, or its images would stay behind.
template <typename T>
constexpr bool namesAssets = std::is_same_v<T, std::optional<AssetName>>;

// Nullopt stands for a property the set does not hold as well as for one whose bytes do not decode
// as T. The callers treat both alike: the property is skipped and does not block a paste.
template <typename T>
std::optional<Container<T>> decodedContainer(const PasteboardPropertySet& set, CopyablePropertyType type) {
    const auto found = set.encodedPropertyContainers.find(type);
    if (found == set.encodedPropertyContainers.end()) return std::nullopt;
    try {
        return dk::decodeJSONValue<Container<T>>(detail::parsedPayload(found->second));
    } catch (const DKError&) {
        // A container that cannot be read is passed over.
        return std::nullopt;
    }
}

// Every specialisation's name and the default's, renamed where the map says.
void renameAll(SpecializableProperty<std::optional<AssetName>>& property, const AssetRenameMap& renames) {
    auto renamed = property.map([&](const std::optional<SpecializationSlot>&, const std::optional<AssetName>& name) {
        auto copy = name;
        updateAssetReferences(copy, renames);
        return copy;
    });
    property = std::move(renamed);
}

// The visitors below see every (member type, value type) pair the model enumerates, about
// twice as many as there are value types. Their work depends on the value type alone, so each
// visit only forwards to a helper of that type, kept out of line: the helper is then compiled
// once per value type rather than copied into the visit of every member type.

class CopyPropertiesVisitor : public GenericIconCompositionPropertyVisitor<CopyPropertiesVisitor> {
public:
    // Keeps references to its arguments, so they must outlive the enumeration; results go to the
    // set and to assetNames.
    CopyPropertiesVisitor(const Types& properties, const Slot& exclusiveSlot, PasteboardPropertySet& set)
        : properties(properties), exclusiveSlot(exclusiveSlot), pasteboardPropertySet(set) {}

    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>&, const SpecializableProperty<T>& value, const PropertyAccessor<M, T>&,
                       CopyablePropertyType type) {
        copy(value, type);
    }

    const Types& properties;
    const Slot& exclusiveSlot;
    PasteboardPropertySet& pasteboardPropertySet;
    // Filled while the properties are visited, so it is complete only after the enumeration;
    // copyProperties then picks the files to carry from it.
    AssetNameSet assetNames;

private:
    template <typename T>
    [[gnu::noinline]] void copy(const SpecializableProperty<T>& value, CopyablePropertyType type) {
        if (!properties.count(type)) return;
        SpecializableProperty<T> taken = value;
        if (exclusiveSlot) {
            // The value the slot shows, as the one value of every slot.
            taken = SpecializableProperty<T>(value.defaultValue());
            // If the slot shows 0.5 and the default is 1, the copy holds the default 1 and one
            // explicit value, 0.5, in the base slot. Other specialisations are left behind, so the
            // set can later be pasted into a single slot.
            taken.setExplicitValue(value.effectiveValue(*exclusiveSlot), SpecializationSlot::base());
        }
        auto& containers = pasteboardPropertySet.encodedPropertyContainers;
        try {
            containers[type] = detail::encodedPayload(Container<T>{taken.snapshot()});
        } catch (const DKError&) {
            // A value that cannot be encoded is left out and the other properties are still
            // copied; the erase also removes a container stored earlier under the same type.
            containers.erase(type);
        }
        if constexpr (namesAssets<T>) {
            // With a slot only the shown value's asset is carried; otherwise the default's and
            // those of the specialisations are.
            if (exclusiveSlot) {
                collect(value.effectiveValue(*exclusiveSlot));
            } else {
                collect(value.defaultValue());
                for (const auto& name : value.allValues()) collect(name);
            }
        }
    }

    void collect(const std::optional<AssetName>& name) {
        if (name) assetNames.insert(*name);
    }
};

class ApplyPropertiesVisitor : public GenericIconCompositionPropertyVisitor<ApplyPropertiesVisitor> {
public:
    // One visitor has to serve all members of a paste, because it remembers the asset renames
    // between visits.
    ApplyPropertiesVisitor(const PasteboardPropertySet& set, const Types& types, const Slot& exclusiveSlot,
                           IconComposition& composition)
        : pasteboardPropertySet(set), copyablePropertyTypes(types), exclusiveSlot(exclusiveSlot),
          iconComposition(composition) {}

    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType type) {
        if (auto property = applied(value, type)) accessor.write(*member, std::move(*property));
    }

    const PasteboardPropertySet& pasteboardPropertySet;
    const Types& copyablePropertyTypes;
    const Slot& exclusiveSlot;
    IconComposition& iconComposition;

private:
    // The member's property with the set's value applied; nothing where the set leaves it as it is.
    template <typename T>
    [[gnu::noinline]] std::optional<SpecializableProperty<T>> applied(const SpecializableProperty<T>& value,
                                                                      CopyablePropertyType type) {
        if (!copyablePropertyTypes.count(type)) return std::nullopt;
        const auto container = decodedContainer<T>(pasteboardPropertySet, type);
        if (!container) return std::nullopt;
        const auto& snapshot = container->specializablePropertySnapshot;
        AssetRenameMap renames;
        // Reached only for a selected property whose container was read, so a paste without asset
        // properties leaves the document's asset store alone.
        if constexpr (namesAssets<T>) renames = mergedAssetRenames();

        SpecializableProperty<T> property = value;
        if (exclusiveSlot) {
            // Into the slot that supplies the shown value, so an inherited value
            // changes where it comes from.
            const SpecializationSlot target = property.slotProvidingValue(*exclusiveSlot).value_or(*exclusiveSlot);
            // An absent snapshot brings no value of its own, so the slot is given the target
            // property's default.
            if (!snapshot) {
                property.setExplicitValue(property.defaultValue(), target);
            } else if (snapshot->specializationsCount() <= 1) {
                snapshot->applyFirstSpecialization(property, target);
                if constexpr (namesAssets<T>) {
                    // explicitValue wraps an optional name in another optional: the outer one is
                    // empty when the slot has no value, the inner one when the value is "no
                    // asset". Only a real name can be renamed.
                    if (auto pasted = property.explicitValue(target); pasted && *pasted && !renames.empty()) {
                        updateAssetReferences(*pasted, renames);
                        property.setExplicitValue(*pasted, target);
                    }
                }
            } else {
                // canPasteProperties refuses such a set before any property is applied; here the
                // property is just left as it was.
                return std::nullopt;
            }
        } else if (!snapshot) {
            property.removeAllSpecializations();
        } else {
            snapshot->apply(property);
            if constexpr (namesAssets<T>) {
                if (!renames.empty()) renameAll(property, renames);
            }
        }
        return property;
    }

    // The set's assets join the document once per paste: merging again for each
    // member would store another copy of every clashing asset each time.
    const AssetRenameMap& mergedAssetRenames() {
        if (!renames_ && pasteboardPropertySet.assetStore) {
            AssetRenameMap renames;
            iconComposition.modifyAssetStore([&](IconAssetStore& store) {
                renames = store.addAssetRenamingIfNeeded(*pasteboardPropertySet.assetStore);
            });
            // Set only after the merge has succeeded, so a merge that throws is not remembered as
            // done.
            renames_ = std::move(renames);
        }
        static const AssetRenameMap none;
        return renames_ ? *renames_ : none;
    }

    // Empty until the assets are merged; a map with no entries means merged without a clash.
    std::optional<AssetRenameMap> renames_;
};

class CanApplyPropertiesVisitor : public GenericIconCompositionPropertyVisitor<CanApplyPropertiesVisitor> {
public:
    CanApplyPropertiesVisitor(const PasteboardPropertySet& set, const Types& types, const Slot& exclusiveSlot)
        : pasteboardPropertySet(set), copyablePropertyTypes(types), exclusiveSlot(exclusiveSlot) {}

    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>&, const SpecializableProperty<T>&, const PropertyAccessor<M, T>&,
                       CopyablePropertyType type) {
        // Without a slot every set fits, as there is no single slot to squeeze it into. Once one
        // property has failed, the rest skip the decoding.
        if (!canApply || !copyablePropertyTypes.count(type) || !exclusiveSlot) return;
        // Several variations cannot go into one slot.
        if (holdsSeveralVariations<T>(type)) canApply = false;
    }

    const PasteboardPropertySet& pasteboardPropertySet;
    const Types& copyablePropertyTypes;
    const Slot& exclusiveSlot;
    bool canApply = true;

private:
    template <typename T>
    [[gnu::noinline]] bool holdsSeveralVariations(CopyablePropertyType type) const {
        // A missing or unreadable container counts as no variation, in line with the apply step,
        // which passes over it.
        const auto container = decodedContainer<T>(pasteboardPropertySet, type);
        return container && container->specializablePropertySnapshot &&
               container->specializablePropertySnapshot->specializationsCount() > 1;
    }
};

class AreAllMemberValuesSameVisitor
    : public GenericIconCompositionMultiMemberPropertyVisitor<AreAllMemberValuesSameVisitor> {
public:
    AreAllMemberValuesSameVisitor(const Types& properties, const Slot& exclusiveSlot)
        : properties(properties), exclusiveSlot(exclusiveSlot) {}

    template <typename M, typename T>
    void visitProperty(const std::vector<std::shared_ptr<M>>& members, const PropertyAccessor<M, T>& accessor,
                       CopyablePropertyType type) {
        // The empty check guards members.front() below, and after one difference the remaining
        // properties return at once.
        if (!areAllMemberValuesSame || !properties.count(type) || members.empty()) return;
        // Comparing each member with the first is enough, because equality carries over: if B and
        // C equal A, they equal each other.
        const SpecializableProperty<T> reference = accessor.read(*members.front());
        for (const auto& member : members) {
            if (!same(accessor.read(*member), reference)) {
                areAllMemberValuesSame = false;
                return;
            }
        }
    }

    const Types& properties;
    const Slot& exclusiveSlot;
    bool areAllMemberValuesSame = true;

private:
    template <typename T>
    [[gnu::noinline]] bool same(const SpecializableProperty<T>& value,
                                const SpecializableProperty<T>& reference) const {
        // With a slot only the shown values count: a value set in the slot itself equals the same
        // value inherited from another slot. Without one the whole properties must match,
        // specialisations included.
        return exclusiveSlot ? value.effectiveValue(*exclusiveSlot) == reference.effectiveValue(*exclusiveSlot)
                             : value == reference;
    }
};

void enumerateOwnProperties(const PropertyMember& member, IconCompositionPropertyVisitor& visitor) {
    std::visit([&](const auto& object) { object->enumerateProperties(visitor, false); }, member);
}

template <typename Action>
void forEachMember(const PropertyMembers& members, Action&& action) {
    std::visit(
        [&](const auto& list) {
            for (const auto& member : list) action(PropertyMember(member));
        },
        members);
}

bool isEmpty(const PropertyMembers& members) {
    return std::visit([](const auto& list) { return list.empty(); }, members);
}

// The first item's bytes of the type, as the pasteboard offers them.
const DKPasteboardItem::Bytes* firstPayload(const std::vector<DKPasteboardItem>& items, const std::string& type) {
    for (const auto& item : items) {
        if (const auto* data = item.bytesForType(type)) return data;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<DKPasteboard> PasteboardPropertySet::propertiesPasteboard() {
    static const std::shared_ptr<DKPasteboard> pasteboard = DKPasteboard::named(propertiesPasteboardName);
    return pasteboard;
}

PasteboardPropertySet PasteboardPropertySet::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    PasteboardPropertySet set;
    set.requiredTargetKind = object.decodeIfPresent<SelectableIconMember::Kind>("required-target-kind");
    auto pairs = object.nestedUnkeyedContainer("encoded-property-containers");
    // The containers are a flat list of name, bytes, name, bytes. Three elements throw, as the
    // second name has no bytes; an unknown name throws too, so the set is refused whole.
    while (!pairs.isAtEnd()) {
        const auto key = pairs.decode<std::string>();
        const auto type = CopyablePropertyType::fromRawValue(key);
        if (!type) {
            throw object.dataCorruptedError("encoded-property-containers",
                                            "\u201C" + key + "\u201D names no property.");
        }
        if (pairs.isAtEnd()) {
            throw object.dataCorruptedError("encoded-property-containers", "A property has no container.");
        }
        // A name listed twice keeps its last bytes.
        set.encodedPropertyContainers.insert_or_assign(*type, pairs.decode<std::vector<std::uint8_t>>());
    }
    return set;
}

// Writes the flat list that decode reads. The asset store is not part of it: it travels as a
// payload of its own, which read() joins to the set again.
void PasteboardPropertySet::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(requiredTargetKind, "required-target-kind");
    auto pairs = object.nestedUnkeyedContainer("encoded-property-containers");
    for (const auto& [type, container] : encodedPropertyContainers) {
        pairs.encode(std::string(type.rawValue()));
        pairs.encode(container);
    }
}

void PasteboardPropertySet::copyProperties(const std::set<CopyablePropertyType>& properties,
                                           const PropertyMember& member, const std::optional<SpecializationSlot>& slot,
                                           DKPasteboard& pasteboard,
                                           std::optional<SelectableIconMember::Kind> requiredTargetKind,
                                           const IconComposition& iconComposition) {
    pasteboard.clearContents();
    PasteboardPropertySet set;
    set.requiredTargetKind = requiredTargetKind;
    CopyPropertiesVisitor visitor(properties, slot, set);
    enumerateOwnProperties(member, visitor);
    // Names are looked up in the composition's store only after the visit has gathered them.
    // Without names the store stays unset and no assets payload is written.
    if (!visitor.assetNames.empty())
        set.assetStore = detail::assetsNamed(visitor.assetNames, iconComposition.assetStore());

    // Both payloads are encoded before either is written, so a failure leaves the
    // pasteboard empty rather than holding values whose images are missing.
    DKPasteboardItem item;
    item.setData(detail::encodedPayload(set), propertySetType);
    if (set.assetStore) {
        item.setData(detail::encodedPayload(set.assetStore->pasteboardRepresentation()), assetsPasteboardType);
    }
    pasteboard.writeItems({item});
}

bool PasteboardPropertySet::pasteProperties(const std::set<CopyablePropertyType>& properties,
                                            const PasteboardPropertySet& set, const PropertyMembers& members,
                                            const std::optional<SpecializationSlot>& slot,
                                            IconComposition& iconComposition) {
    // Checked for all members first, so a refusal leaves each of them unchanged.
    if (!canPasteProperties(properties, set, members, slot)) return false;
    ApplyPropertiesVisitor visitor(set, properties, slot, iconComposition);
    forEachMember(members, [&](const PropertyMember& member) { enumerateOwnProperties(member, visitor); });
    return true;
}

bool PasteboardPropertySet::canCopyProperties(const std::set<CopyablePropertyType>& properties,
                                              const PropertyMembers& members,
                                              const std::optional<SpecializationSlot>& slot) {
    if (isEmpty(members)) return false;
    AreAllMemberValuesSameVisitor visitor(properties, slot);
    std::visit(
        [&](const auto& list) {
            using Member = typename std::decay_t<decltype(list)>::value_type::element_type;
            // Looks at the whole list at once, through the member type's static function, since
            // sameness is a question across members; pasting goes member by member.
            Member::enumeratePropertiesOf(list, visitor);
        },
        members);
    return visitor.areAllMemberValuesSame;
}

bool PasteboardPropertySet::canPasteProperties(const std::set<CopyablePropertyType>& properties,
                                               const PasteboardPropertySet& set, const PropertyMembers& members,
                                               const std::optional<SpecializationSlot>& slot) {
    // Stays true for an empty list, as no member objects; canCopyProperties answers false there.
    bool every = true;
    forEachMember(members, [&](const PropertyMember& member) {
        // forEachMember cannot be stopped, so the members after a refusal are passed over here.
        if (!every) return;
        CanApplyPropertiesVisitor visitor(set, properties, slot);
        enumerateOwnProperties(member, visitor);
        every = visitor.canApply;
    });
    return every;
}

std::optional<PasteboardPropertySet> PasteboardPropertySet::read(const DKPasteboard& pasteboard) {
    const auto items = pasteboard.pasteboardItems();
    if (!items) return std::nullopt;
    const auto* data = firstPayload(*items, propertySetType);
    // A set larger than 1 MiB is treated like no set at all: nullopt, not an error.
    if (!data || data->size() > detail::maximumPropertySetPayloadBytes) return std::nullopt;
    PasteboardPropertySet set;
    try {
        set = dk::decodeJSONValue<PasteboardPropertySet>(detail::parsedPayload(*data));
    } catch (const DKError&) {
        // A set that cannot be read is nothing to paste.
        return std::nullopt;
    }
    // Searched on its own, so the assets may come from another item than the set. The read stands
    // outside the try block: assets that are too large throw to the caller instead of giving
    // nullopt.
    if (const auto* assets = firstPayload(*items, assetsPasteboardType)) {
        detail::PasteboardReadBudget budget;
        set.assetStore = detail::readAssetsPayload(*assets, budget, nullptr);
    }
    return set;
}

} // namespace facetry
