#pragma once

// The one editor behind every property row of the inspector column: one
// specialisable property of all selected members, either as a list (a row per
// slot any member specialises, plus the base row, each row editing its own slot)
// or as a single focused row editing what the preview shows. It decides which
// rows exist, what they show, which slot an edit writes, how variations are
// added and removed, and the undo names; the views lay out what it says.
//
// Nothing is cached: every question is answered from the member bindings, the
// window's configuration and the environment as they are now. Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/InspectorBindings.h>
#include <FacetryKit/WindowEnvironment.h>

#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/SpecializationSlot.h>

#include <DKInterface/Binding.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

class IconDocument;

// What an inspector needs of the window's document: its composition, and the
// name the next undo step takes (set just before the writes it names).
struct FACETRY_KIT_EXPORT InspectedDocument {
    std::function<std::shared_ptr<IconComposition>()> iconComposition;
    std::function<void(std::string)> setPendingUndoActionName;

    static InspectedDocument of(const std::shared_ptr<IconDocument>& document);
};

// What every property inspector receives from the pane and the section above it.
struct FACETRY_KIT_EXPORT InspectorContext {
    InspectedDocument document;
    dk::Binding<RenderingConfiguration> renderingConfiguration;
    // The window's supported platforms, the section's focus and the style handler.
    EnvironmentValues environment;
};

// One property in one slot. The focused row uses the title followed by
// ".focused" and the base slot, so it never shares an identity with a list row.
struct FACETRY_KIT_EXPORT PropertySlotID {
    std::string propertyID;
    SpecializationSlot slot;
    bool operator==(const PropertySlotID&) const = default;
};

// What the value control of one row edits: one binding per member to the value
// of the row's slot, in the order of the member bindings.
template <typename T>
struct SpecializationSlice {
    std::vector<dk::Binding<T>> specializedBindings;
    bool isHovered = false;
    PropertySlotID sliceID;
};

// The control at the start of a row.
enum class SliceAccessory { icon, addVariation, removeVariation, none };

// One row as the view lays it out.
struct FACETRY_KIT_EXPORT SpecializationRow {
    SpecializationSlot slot;
    std::string label;
    PropertySlotID id;
    bool isFirst = true;
    bool isOnly = true;
    bool isBase = true;
    // Every member specialises exactly this slot (the base slot always counts).
    bool isUniformlyPresent = true;
    // This slot supplies every member's value at the previewed slot.
    bool isUniformlyPrimarySource = true;
    bool multipleSlicesPresent = false;
    // The value control shows; else the row reads "Multiple".
    bool showsControl() const { return isUniformlyPresent; }
    // The control accepts edits.
    bool isEnabled() const { return isUniformlyPrimarySource; }
    bool operator==(const SpecializationRow&) const = default;
};

// One item of the add menu: "Vary for " and the slot's name.
struct FACETRY_KIT_EXPORT VariationOption {
    SpecializationSlot slot;
    std::string title;
    bool enabled = true;
    bool operator==(const VariationOption&) const = default;
};

// What a row's label does when clicked: the configuration it switches the
// preview to.
struct FACETRY_KIT_EXPORT SelectAction {
    Platform platform;
    Appearance appearance;
    bool operator==(const SelectAction&) const = default;
};

// The untyped half of the inspector: the rows, the variations, the accessory
// and the label clicks. Shared by every value type.
class FACETRY_KIT_EXPORT SpecializablePropertyInspectorBase {
public:
    SpecializablePropertyInspectorBase(CopyablePropertyType type, std::string icon, InspectorContext context)
        : type_(type), icon_(std::move(icon)), context_(std::move(context)) {}
    virtual ~SpecializablePropertyInspectorBase() = default;

    CopyablePropertyType copyablePropertyType() const { return type_; }
    std::string title() const { return std::string(type_.displayTitle()); }
    const std::string& icon() const { return icon_; }
    const InspectorContext& context() const { return context_; }

    // Focused when the enclosing section has a primary component and focuses on it.
    bool isFocusedMode() const;
    // The previewed slot.
    SpecializationSlot focusedSlot() const;

    // Every slot any member specialises, and the base slot, in display order.
    std::vector<SpecializationSlot> allSlots() const;
    // The rows shown: the list, or the focused row alone.
    std::vector<SpecializationRow> rows() const;
    SpecializationRow listRow(const SpecializationSlot& slot) const;
    SpecializationRow focusedRow() const;

    bool canVaryAppearance() const;
    bool canVaryIdiom() const;
    bool canVaryIdiomAndAppearance() const;
    bool canVary() const { return canVaryAppearance() || canVaryIdiom() || canVaryIdiomAndAppearance(); }
    bool hasSingleVariationOption() const;
    std::optional<SpecializationSlot> singleVariationSlot() const;
    // The add menu's items in order: appearance, idiom, both.
    std::vector<VariationOption> variationOptions() const;
    bool allMembersHaveVariation(const SpecializationSlot& slot) const;

    // The control at the start of a row while it is or is not under the pointer.
    SliceAccessory accessory(const SpecializationRow& row, bool hovered) const;
    // The configuration a click on the row's label switches to; none when the
    // row already shows the previewed value or no platform can show its slot.
    std::optional<SelectAction> selectAction(const SpecializationRow& row) const;
    void performSelectAction(const SelectAction& action) const;

    // Each member gets a variation for the slot holding the suggested value of
    // what the slot resolves to now, replacing one it had.
    virtual void addVariation(const SpecializationSlot& slot) const = 0;
    virtual void removeVariation(const SpecializationSlot& slot) const = 0;
    virtual std::size_t memberCount() const = 0;
    // Whether any member's property differs from what it was at the last call
    // (the first call answers true): a view shows its values again only then.
    virtual bool takeValueChange() const = 0;

protected:
    // Per member: the slots of its specialisations, and the slot supplying the
    // value at `slot` (the base slot when the default value does).
    virtual std::vector<std::vector<SpecializationSlot>> specializedSlots() const = 0;
    virtual std::vector<SpecializationSlot> providingSlots(const SpecializationSlot& slot) const = 0;
    std::optional<Platform> validatedPlatform() const;

    void setPendingUndoActionName(std::string name) const;

private:
    SpecializationRow listRow(const SpecializationSlot& slot, const std::vector<SpecializationSlot>& slots,
                              const std::vector<SpecializationSlot>& providing) const;

    CopyablePropertyType type_;
    std::string icon_;
    InspectorContext context_;
};

template <typename T>
class SpecializablePropertyInspector final : public SpecializablePropertyInspectorBase {
public:
    using Suggester = std::function<T(const SpecializationSlot&, const T&)>;

    SpecializablePropertyInspector(CopyablePropertyType type, std::string icon,
                                   SpecializablePropertyBindings<T> bindings, InspectorContext context,
                                   Suggester suggester = {})
        : SpecializablePropertyInspectorBase(type, std::move(icon), std::move(context)), bindings_(std::move(bindings)),
          suggester_(std::move(suggester)) {}

    const SpecializablePropertyBindings<T>& specializablePropertyBindings() const { return bindings_; }

    // The slice of a row: list rows edit their own slot, the focused row the
    // slot of the focused write rule. Writes that change a value name the undo
    // step "<title> Setting" first; every write is stored.
    SpecializationSlice<T> slice(const SpecializationRow& row, bool hovered) const {
        SpecializationSlice<T> slice;
        slice.isHovered = hovered;
        slice.sliceID = row.id;
        const auto named = [this] { setPendingUndoActionName(title() + " Setting"); };
        const bool focused = isFocusedMode();
        const bool appearanceFocused = context().environment.primarySlotComponent ==
                                       SpecializationSlot::Component::appearance;
        const SpecializationSlot previewed = focusedSlot();
        for (const auto& binding : bindings_) {
            if (!focused) {
                slice.specializedBindings.push_back(binding.explicitValueBinding(row.slot).onWillChange(named));
                continue;
            }
            const auto rule = focusedWriteRule(appearanceFocused);
            dk::Binding<T> value([binding, previewed] { return binding.value().effectiveValue(previewed); },
                                 [binding, rule](T written) {
                                     auto property = binding.value();
                                     property.setExplicitValue(std::move(written), rule(property));
                                     binding.setValue(std::move(property));
                                 });
            slice.specializedBindings.push_back(value.onWillChange(named));
        }
        return slice;
    }

    // The slot the focused row writes for a member's property.
    SpecializationSlot focusedWriteSlot(const SpecializableProperty<T>& property, bool appearanceFocused) const {
        return focusedWriteRule(appearanceFocused)(property);
    }

    void addVariation(const SpecializationSlot& slot) const override {
        setPendingUndoActionName("Add " + title() + " Variation");
        for (const auto& binding : bindings_) {
            auto property = binding.value();
            const T inherited = property.effectiveValue(slot);
            property.setExplicitValue(suggester_ ? suggester_(slot, inherited) : inherited, slot);
            binding.setValue(std::move(property));
        }
    }

    void removeVariation(const SpecializationSlot& slot) const override {
        setPendingUndoActionName("Remove " + title() + " Variation");
        for (const auto& binding : bindings_) {
            auto property = binding.value();
            property.removeSpecialization(slot);
            binding.setValue(std::move(property));
        }
    }

    std::size_t memberCount() const override { return bindings_.size(); }

    bool takeValueChange() const override {
        std::vector<SpecializableProperty<T>> values;
        values.reserve(bindings_.size());
        for (const auto& binding : bindings_) values.push_back(binding.value());
        if (seenValues_ && *seenValues_ == values) return false;
        seenValues_ = std::move(values);
        return true;
    }

protected:
    std::vector<std::vector<SpecializationSlot>> specializedSlots() const override {
        std::vector<std::vector<SpecializationSlot>> found;
        for (const auto& binding : bindings_) {
            auto& member = found.emplace_back();
            const auto property = binding.value();
            for (const auto& entry : property.specializations()) member.push_back(entry.slot);
        }
        return found;
    }

    std::vector<SpecializationSlot> providingSlots(const SpecializationSlot& slot) const override {
        std::vector<SpecializationSlot> found;
        for (const auto& binding : bindings_) {
            found.push_back(binding.value().slotProvidingValue(slot).value_or(SpecializationSlot::base()));
        }
        return found;
    }

private:
    // Appearance focus keeps the idiom of the slot that supplies the value and
    // takes the previewed appearance (light over a base-appearance source stays
    // base, so no light variation appears); idiom focus keeps the appearance and
    // takes the previewed idiom.
    std::function<SpecializationSlot(const SpecializableProperty<T>&)> focusedWriteRule(bool appearanceFocused) const {
        const SpecializationSlot previewed = focusedSlot();
        return [previewed, appearanceFocused](const SpecializableProperty<T>& property) {
            const SpecializationSlot source =
                property.slotProvidingValue(previewed).value_or(SpecializationSlot::base());
            if (!appearanceFocused) return source.taking(SpecializationSlot::Component::idiom, previewed);
            const bool keepsBase = previewed.appearance == Appearance::light && source.appearance == Appearance::base;
            return SpecializationSlot(source.idiom, keepsBase ? Appearance(Appearance::base) : previewed.appearance);
        };
    }

    SpecializablePropertyBindings<T> bindings_;
    Suggester suggester_;
    mutable std::optional<std::vector<SpecializableProperty<T>>> seenValues_;
};

} // namespace facetry
