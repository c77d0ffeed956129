#pragma once

// A value that can differ per target: a default plus specialisations, each tied
// to one slot. The list is kept sorted by slot precedence with at most one entry
// per slot; a slot resolves to the last entry whose idiom and appearance it can
// use, so the most specific idiom wins before the most specific appearance.

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/SpecializationSlot.h>

namespace facetry {

namespace detail {
template <typename T>
std::string describeValue(const T& value) {
    if constexpr (requires(std::ostream & out, const T& v) { out << v; }) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else if constexpr (requires(const T& v) {
                             { v.description() } -> std::convertible_to<std::string>;
                         }) {
        return value.description();
    } else {
        return "<value>";
    }
}
// A value's asset references, through members of its own or, for values that
// carry none (asset names and optionals of them), through the free functions
// found beside their types (AssetReferencing.h).
template <typename T, typename NameSet>
concept CollectsAssetReferencesItself = requires(const T& value, NameSet& names) {
    value.collectAssetReferences(names);
};
template <typename T, typename NameSet>
concept CollectsAssetReferencesFreely = requires(const T& value, NameSet& names) {
    collectAssetReferences(value, names);
};
template <typename T, typename NameSet>
concept CollectsAssetReferences = CollectsAssetReferencesItself<T, NameSet> ||
    CollectsAssetReferencesFreely<T, NameSet>;
template <typename T, typename RenameMap>
concept UpdatesAssetReferencesItself = requires(T& value, const RenameMap& renames) {
    value.updateAssetReferences(renames);
};
template <typename T, typename RenameMap>
concept UpdatesAssetReferencesFreely = requires(T& value, const RenameMap& renames) {
    updateAssetReferences(value, renames);
};
template <typename T, typename RenameMap>
concept UpdatesAssetReferences = UpdatesAssetReferencesItself<T, RenameMap> ||
    UpdatesAssetReferencesFreely<T, RenameMap>;

template <typename T, typename NameSet>
void collectAssetReferencesOf(const T& value, NameSet& names) {
    if constexpr (CollectsAssetReferencesItself<T, NameSet>) {
        value.collectAssetReferences(names);
    } else {
        collectAssetReferences(value, names);
    }
}
template <typename T, typename RenameMap>
void updateAssetReferencesOf(T& value, const RenameMap& renames) {
    if constexpr (UpdatesAssetReferencesItself<T, RenameMap>) {
        value.updateAssetReferences(renames);
    } else {
        updateAssetReferences(value, renames);
    }
}

} // namespace detail

template <typename T>
class SpecializableProperty {
public:
    using Value = T;

    struct Specialization {
        SpecializationSlot slot;
        T value;

        const SpecializationSlot& specializationSlot() const { return slot; }
        SpecializationSlot& specializationSlot() { return slot; }
        std::string description() const { return slot.description() + " = " + detail::describeValue(value); }
        bool operator==(const Specialization&) const = default;
    };

    // The plain, serialisable form: only the specialisations travel, never the
    // default value, which belongs to the owner.
    class Snapshot {
    public:
        struct Specialization {
            SpecializationSlot slot;
            T value;

            Specialization(SpecializationSlot slot_, T value_) : slot(slot_), value(std::move(value_)) {}
            explicit Specialization(const typename SpecializableProperty::Specialization& model)
                : slot(model.slot), value(model.value) {}
            typename SpecializableProperty::Specialization modelValue() const { return {slot, value}; }
            bool operator==(const Specialization&) const = default;

            // An object with "value" and, only where they are not base, "idiom" and
            // "appearance"; absent or null axes read as base. Other keys are ignored.
            static Specialization decode(const dk::Decoder& decoder) {
                const dk::KeyedDecoder object = decoder.keyedContainer();
                T value = object.template decode<T>("value");
                const Idiom idiom = object.template decodeIfPresent<Idiom>("idiom").value_or(Idiom::base);
                const Appearance appearance =
                    object.template decodeIfPresent<Appearance>("appearance").value_or(Appearance::base);
                return Specialization(SpecializationSlot(idiom, appearance), std::move(value));
            }
            void encode(dk::Encoder& encoder) const {
                dk::KeyedEncoder object = encoder.keyedContainer();
                object.encode(value, "value");
                if (!slot.idiom.isBase()) object.encode(slot.idiom, "idiom");
                if (!slot.appearance.isBase()) object.encode(slot.appearance, "appearance");
            }
        };
        struct Universal {
            T value;
            bool operator==(const Universal&) const = default;
        };
        struct Specialized {
            std::vector<Specialization> specializations;
            bool operator==(const Specialized&) const = default;
        };

        static Snapshot universal(T value) { return Snapshot(Universal{std::move(value)}); }
        static Snapshot specialized(std::vector<Specialization> list) { return Snapshot(Specialized{std::move(list)}); }

        // Universal when the only entry is the base slot; none when the list is empty.
        static std::optional<Snapshot> fromModelValue(const SpecializableProperty& property) {
            const auto& list = property.specializations();
            if (list.size() == 1 && list.front().slot.isBaseSlot()) return universal(list.front().value);
            if (list.empty()) return std::nullopt;
            std::vector<Specialization> converted;
            converted.reserve(list.size());
            for (const auto& entry : list) converted.emplace_back(entry);
            return specialized(std::move(converted));
        }

        bool isUniversal() const { return std::holds_alternative<Universal>(storage_); }
        const T* universalValue() const {
            const auto* u = std::get_if<Universal>(&storage_);
            return u ? &u->value : nullptr;
        }
        const std::vector<Specialization>* specializedList() const {
            const auto* s = std::get_if<Specialized>(&storage_);
            return s ? &s->specializations : nullptr;
        }

        // The entries this snapshot stands for; universal is one base-slot entry.
        std::vector<Specialization> entries() const {
            if (const T* value = universalValue()) return {Specialization(SpecializationSlot::base(), *value)};
            return *specializedList();
        }
        size_t specializationsCount() const { return isUniversal() ? 1 : specializedList()->size(); }

        // Replaces the property's specialisations with this snapshot's, through the
        // sorted insertion: the result is sorted and a later duplicate slot wins.
        void apply(SpecializableProperty& property) const {
            property.removeAllSpecializations();
            for (const auto& entry : entries()) property.add(entry.modelValue());
        }

        // Pastes the first value into the given slot; the entry's own slot is not used.
        void applyFirstSpecialization(SpecializableProperty& property, const SpecializationSlot& slot) const {
            if (const T* value = universalValue()) {
                property.setExplicitValue(*value, slot);
            } else if (!specializedList()->empty()) {
                property.setExplicitValue(specializedList()->front().value, slot);
            }
        }

        bool operator==(const Snapshot&) const = default;

    private:
        explicit Snapshot(Universal u) : storage_(std::move(u)) {}
        explicit Snapshot(Specialized s) : storage_(std::move(s)) {}
        std::variant<Specialized, Universal> storage_;
    };

    SpecializableProperty(std::vector<Specialization> specializations, T defaultValue)
        : specializations_(std::move(specializations)), defaultValue_(std::move(defaultValue)) {}
    explicit SpecializableProperty(T defaultValue) : defaultValue_(std::move(defaultValue)) {}

    const std::vector<Specialization>& specializations() const { return specializations_; }
    const T& defaultValue() const { return defaultValue_; }

    // Reading.
    Specialization effectiveSpecialization(const SpecializationSlot& slot) const {
        if (auto index = providingIndex(slot)) return specializations_[*index];
        return {SpecializationSlot::base(), defaultValue_};
    }
    T effectiveValue(const SpecializationSlot& slot) const {
        if (auto index = providingIndex(slot)) return specializations_[*index].value;
        return defaultValue_;
    }
    // None when the default value supplies the slot.
    std::optional<SpecializationSlot> slotProvidingValue(const SpecializationSlot& slot) const {
        if (auto index = providingIndex(slot)) return specializations_[*index].slot;
        return std::nullopt;
    }
    std::optional<Specialization> explicitSpecialization(const SpecializationSlot& slot) const {
        for (const auto& entry : specializations_) {
            if (entry.slot == slot) return entry;
        }
        return std::nullopt;
    }
    std::optional<T> explicitValue(const SpecializationSlot& slot) const {
        if (auto entry = explicitSpecialization(slot)) return std::move(entry->value);
        return std::nullopt;
    }
    bool hasSpecializationExactly(const SpecializationSlot& slot) const {
        auto index = providingIndex(slot);
        return index && specializations_[*index].slot == slot;
    }
    template <SpecializationSlotComponent Axis>
    bool hasValueWith(Axis slotComponent) const {
        return std::any_of(specializations_.begin(), specializations_.end(),
                           [&](const Specialization& entry) { return slotComponent.isSet(entry.slot); });
    }
    bool onlyUsesBaseOrDefaultValue() const {
        return std::all_of(specializations_.begin(), specializations_.end(),
                           [](const Specialization& entry) { return entry.slot.isBaseSlot(); });
    }
    std::vector<T> allValues() const {
        std::vector<T> values;
        values.reserve(specializations_.size());
        for (const auto& entry : specializations_) values.push_back(entry.value);
        return values;
    }

    // Editing.
    void add(Specialization specialization) {
        const auto precedent = specialization.slot.precedent();
        auto position = std::find_if(specializations_.begin(), specializations_.end(),
                                     [&](const Specialization& entry) { return entry.slot.precedent() >= precedent; });
        if (position != specializations_.end() && position->slot == specialization.slot) {
            position->value = std::move(specialization.value);
        } else {
            specializations_.insert(position, std::move(specialization));
        }
    }
    void setExplicitValue(T value, const SpecializationSlot& slot) { add({slot, std::move(value)}); }
    // Changes the entry that supplies the slot, so the change reaches every slot
    // that entry serves; with no such entry, a base-slot entry is created.
    void setEffectiveValue(T value, const SpecializationSlot& slot) {
        if (auto index = providingIndex(slot)) {
            specializations_[*index].value = std::move(value);
        } else {
            specializations_.insert(specializations_.begin(), {SpecializationSlot::base(), std::move(value)});
        }
    }
    // Gives the slot an entry of its own holding what it resolves to now.
    void makeValueExplicit(const SpecializationSlot& slot) { setExplicitValue(effectiveValue(slot), slot); }
    void addSpecialization(const SpecializationSlot& slot) { makeValueExplicit(slot); }
    // Removes the slot's own entry; an ancestor entry that supplies it is kept.
    bool removeSpecialization(const SpecializationSlot& slot) {
        auto index = providingIndex(slot);
        if (!index || specializations_[*index].slot != slot) return false;
        specializations_.erase(specializations_.begin() + static_cast<std::ptrdiff_t>(*index));
        return true;
    }
    void removeAllSpecializations() { specializations_.clear(); }

    // Whether whoever renders the slot may derive its look by itself: the value
    // in use was authored for another appearance than the rendered one (a value
    // authored without appearance counts as authored for light). The value
    // `always` adapts and the value `never` does not, wherever they come from.
    bool shouldAutoAdaptAppearance(const SpecializationSlot& renderedSlot,
                                   const std::optional<T>& always = std::nullopt,
                                   const std::optional<T>& never = std::nullopt) const {
        const auto index = providingIndex(renderedSlot);
        const T& value = index ? specializations_[*index].value : defaultValue_;
        const Appearance authored = index ? specializations_[*index].slot.appearance : Appearance(Appearance::base);
        if (always && value == *always) return true;
        if (never && value == *never) return false;
        if (authored == Appearance::base || authored == Appearance::light) {
            return renderedSlot.appearance != Appearance::light;
        }
        return renderedSlot.appearance != authored;
    }

    // Restates every entry on an abstract idiom other than the root as one entry
    // per child idiom holding what that child's slot resolved to, then drops it.
    // The abstract entries go from the last to the first, so a new child entry
    // for the base appearance never hides one still to be restated; every
    // concrete slot resolves to the same value afterwards.
    void makeAbstractIdiomsConcrete() {
        std::vector<SpecializationSlot> abstractSlots;
        for (const auto& entry : specializations_) {
            if (!entry.slot.idiom.isConcrete() && !entry.slot.idiom.isBase()) abstractSlots.push_back(entry.slot);
        }
        std::sort(abstractSlots.begin(), abstractSlots.end(),
                  [](const auto& a, const auto& b) { return a.precedent() < b.precedent(); });
        for (auto slot = abstractSlots.rbegin(); slot != abstractSlots.rend(); ++slot) {
            for (const Idiom child : slot->idiom.children()) {
                const SpecializationSlot concrete(child, slot->appearance);
                setExplicitValue(effectiveValue(concrete), concrete);
            }
            removeSpecialization(*slot);
        }
    }

    // Leaves exactly one entry per appearance of the idiom, holding what that
    // slot resolved to, plus a base-slot entry holding the light value; the
    // default value stays but no slot resolves to it any more.
    void fullySpecialize(Idiom idiom, const std::vector<Appearance>& appearances) {
        for (const Appearance appearance : appearances) makeValueExplicit(SpecializationSlot(idiom, appearance));
        std::erase_if(specializations_, [&](const Specialization& entry) {
            return entry.slot.idiom != idiom ||
                   std::find(appearances.begin(), appearances.end(), entry.slot.appearance) == appearances.end();
        });
        setExplicitValue(effectiveValue(SpecializationSlot(idiom, Appearance::light)), SpecializationSlot::base());
    }

    // Maps every entry in list order, then the default (with no slot). The first
    // exception thrown by the transform ends the mapping.
    template <typename Transform>
    auto map(Transform&& transform) const -> SpecializableProperty<
        std::decay_t<std::invoke_result_t<Transform&, std::optional<SpecializationSlot>, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<Transform&, std::optional<SpecializationSlot>, const T&>>;
        std::vector<typename SpecializableProperty<U>::Specialization> mapped;
        mapped.reserve(specializations_.size());
        for (const auto& entry : specializations_) {
            mapped.push_back({entry.slot, transform(std::optional<SpecializationSlot>(entry.slot), entry.value)});
        }
        U mappedDefault = transform(std::optional<SpecializationSlot>(), defaultValue_);
        return SpecializableProperty<U>(std::move(mapped), std::move(mappedDefault));
    }

    // Asset references, for values that name assets. The default value is never
    // collected nor renamed.
    template <typename NameSet>
    void collectAssetReferences(NameSet& names) const requires detail::CollectsAssetReferences<T, NameSet> {
        for (const auto& entry : specializations_) detail::collectAssetReferencesOf(entry.value, names);
    }
    template <typename RenameMap>
    void updateAssetReferences(const RenameMap& renames) requires detail::UpdatesAssetReferences<T, RenameMap> {
        for (auto& entry : specializations_) detail::updateAssetReferencesOf(entry.value, renames);
    }

    std::optional<Snapshot> snapshot() const { return Snapshot::fromModelValue(*this); }

    bool operator==(const SpecializableProperty&) const = default;

private:
    // The last entry, in list order, that the slot can use on both axes.
    std::optional<size_t> providingIndex(const SpecializationSlot& slot) const {
        for (size_t i = specializations_.size(); i-- > 0;) {
            const auto& entrySlot = specializations_[i].slot;
            if (slot.idiom.canUseValues(entrySlot.idiom) && slot.appearance.canUseValues(entrySlot.appearance))
                return i;
        }
        return std::nullopt;
    }

    std::vector<Specialization> specializations_;
    T defaultValue_;
};

// Reads a property saved under an owner's key pair: the singular key holds a value
// for every target (null counts as present), the plural key a list of
// specialisations. With both present the singular key wins and the plural one is
// not read. None when neither is present.
template <typename T>
std::optional<typename SpecializableProperty<T>::Snapshot> decodeSpecializableProperty(
    const dk::KeyedDecoder& container, std::string_view singularKey, std::string_view pluralKey) {
    using Snapshot = typename SpecializableProperty<T>::Snapshot;
    if (container.contains(singularKey)) return Snapshot::universal(container.template decode<T>(singularKey));
    if (container.contains(pluralKey)) {
        return Snapshot::specialized(
            container.template decode<std::vector<typename Snapshot::Specialization>>(pluralKey));
    }
    return std::nullopt;
}

// Writes nothing for none, the bare value under the singular key for a universal
// snapshot, and the list of specialisations under the plural key otherwise.
template <typename Snapshot>
requires requires {
    typename Snapshot::Universal;
    typename Snapshot::Specialized;
}
void encodeSpecializableProperty(dk::KeyedEncoder& container, const std::optional<Snapshot>& snapshot,
                                 std::string_view singularKey, std::string_view pluralKey) {
    if (!snapshot) return;
    if (const auto* value = snapshot->universalValue()) {
        container.encode(*value, singularKey);
    } else {
        container.encode(*snapshot->specializedList(), pluralKey);
    }
}

} // namespace facetry
