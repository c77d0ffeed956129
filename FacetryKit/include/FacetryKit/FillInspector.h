#pragma once

// The fill inspector's rules without widgets: the kinds its picker offers for a
// layer or for the icon background, what choosing one writes, the colour wells
// each kind shows (one for a solid fill, two with a swap for gradients), "Use
// Automatic Color", and the value a new variation of a fill starts with.
//
// An automatic gradient is one colour that the icon draws as a two-colour linear
// gradient; editing that gradient's start colour, or swapping its colours, turns
// the fill into the linear gradient it was drawn as (contrastingOverlay).
//
// A row of the inspector edits one slot of every selected member: its bindings
// (a slice) are each member's fill at that slot. Main thread only.

#include <FacetryKit/AssetView.h>
#include <FacetryKit/FacetryKitExport.h>

#include <optional>
#include <string_view>
#include <vector>

#include <DKInterface/Binding.h>
#include <FacetryKit/IconColorPicker.h>
#include <FacetryKit/MixedValues.h>
#include <FacetryModel/IconFill.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/SpecializableProperty.h>
#include <FacetryModel/SpecializationSlot.h>

namespace facetry {

// The kinds as the picker shows them: both gradient kinds are one "Gradient".
enum class FillInspectorKind { none, automatic, solid, gradient, systemLight, systemDark };

// Which fills the picker edits: raw value 1 the background, 2 layers.
struct FillInspectorScope {
    int rawValue = 0;
    static constexpr FillInspectorScope background() { return {1}; }
    static constexpr FillInspectorScope layer() { return {2}; }
    bool operator==(const FillInspectorScope&) const = default;
};

FACETRY_KIT_EXPORT std::string_view fillInspectorKindLabel(FillInspectorKind kind);
FACETRY_KIT_EXPORT FillInspectorKind inspectorKind(IconFill::Kind kind);
// The fill kind after choosing `chosen` on a fill of kind `current`: "Gradient"
// makes an automatic gradient unless the fill already is a gradient.
FACETRY_KIT_EXPORT IconFill::Kind kindChoosing(FillInspectorKind chosen, IconFill::Kind current);

// One entry of the kind menu: a kind, or a divider.
struct FillKindMenuItem {
    std::optional<FillInspectorKind> kind;
    bool isDivider() const { return !kind; }
    bool operator==(const FillKindMenuItem&) const = default;
};
// The entries the scope offers, in order, a divider after "Automatic" and after
// "Gradient": layers have "None" and no system fills, the background the reverse.
FACETRY_KIT_EXPORT std::vector<FillKindMenuItem> fillKindMenu(FillInspectorScope scope);

// A fill binding through that reading; writing stores the written fill after the
// same replacement, so an edited automatic gradient becomes linear.
FACETRY_KIT_EXPORT dk::Binding<IconFill> automaticGradientResolvedBinding(const dk::Binding<IconFill>& fill);

// The grey of the colour's level in the generic gamma 2.2 grey space, same alpha.
FACETRY_KIT_EXPORT IconColor grayscale(const IconColor& color);
// What a new variation at `slot` starts with: a tinted one the inherited fill in
// greys, any other the inherited fill.
FACETRY_KIT_EXPORT IconFill fillInitialValueSuggestion(const SpecializationSlot& slot, const IconFill& inherited);

// The bindings of one slot of every member, in member order.
FACETRY_KIT_EXPORT std::vector<dk::Binding<IconFill>> fillSlice(
    const std::vector<dk::Binding<SpecializableProperty<IconFill>>>& values, const SpecializationSlot& slot);

// One row of the fill inspector over its slice.
class FACETRY_KIT_EXPORT FillInspectorRow {
public:
    static constexpr const char* kindTitle = "Kind";
    static constexpr const char* automaticOverlayLabel = "Auto";
    static constexpr const char* useAutomaticColorTitle = "Use Automatic Color";

    // What shows under the row.
    enum class ColorControls {
        hidden,   // the members' kinds differ: nothing at all
        empty,    // none, automatic and the system fills have no colours
        solid,    // one well on the primary colours
        gradient, // two wells, the first with the clear action, and the swap button
    };

    FillInspectorRow(std::vector<dk::Binding<IconFill>> slice, bool supportsOpacity)
        : slice_(std::move(slice)), supportsOpacity_(supportsOpacity) {}

    const std::vector<dk::Binding<IconFill>>& slice() const { return slice_; }
    bool supportsOpacity() const { return supportsOpacity_; }

    // Each member's fill seen as its inspector kind; writing one changes only the
    // fill's kind, so colours and orientation survive a trip through other kinds.
    std::vector<dk::Binding<FillInspectorKind>> kindSources() const;
    MultiPicker<FillInspectorKind> kindPicker() const;
    std::optional<IconFill::Kind> commonKind() const;
    ColorControls colorControls() const;
    bool isAutomaticGradient() const { return commonKind() == IconFill::Kind::automaticGradient; }

    // The solid well's colours.
    std::vector<dk::Binding<IconColor>> solidColors() const;
    // The gradient's wells: the start colour (through the resolved gradient for
    // an automatic one) and the end colour (the base colour of an automatic one).
    std::vector<dk::Binding<IconColor>> firstColors() const;
    std::vector<dk::Binding<IconColor>> secondColors() const;
    // The first well's overlay label and clear action.
    std::optional<std::string> firstOverlayLabel() const;
    IconColorPicker::ClearAction firstClearAction() const;

    // The end colour becomes the base colour of an automatic gradient.
    void useAutomaticColor() const;
    // Exchanges start and end colours; an automatic gradient becomes linear first.
    void swapGradientColors() const;

private:
    std::vector<dk::Binding<IconFill>> slice_;
    bool supportsOpacity_;
};

// The background can be edited only in the colour renditions.
FACETRY_KIT_EXPORT bool backgroundIsEditable(const RenderingConfiguration& configuration);
inline constexpr const char* backgroundNotEditableText = "The background layer cannot be edited in Mono mode.";

} // namespace facetry
