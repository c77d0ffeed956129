/*
 * Supplies the menu, pickers and colour bindings for editing the fills of one or more selected
 * items at once. The stored fill kinds are mapped to the fewer kinds the inspector shows, and a
 * choice is mapped back with the help of the current kind. A row works on a slice holding one
 * binding per selected value, and an edit is applied to each of them in turn. Automatic gradients
 * take separate paths because they store one base colour and have their shown colours worked out
 * from it.
 */
#include <FacetryKit/FillInspector.h>

#include <FacetryKit/AssetView.h>

#include <DKFoundation/DKError.h>

namespace facetry {

std::string_view fillInspectorKindLabel(FillInspectorKind kind) {
    switch (kind) {
    case FillInspectorKind::none: return "None";
    case FillInspectorKind::automatic: return "Automatic";
    case FillInspectorKind::solid: return "Solid";
    case FillInspectorKind::gradient: return "Gradient";
    case FillInspectorKind::systemLight: return "System Light";
    case FillInspectorKind::systemDark: return "System Dark";
    }
    DK_UNREACHABLE();
}

// Both gradient kinds become one, so the mapping cannot be reversed without knowing the current
// kind.
FillInspectorKind inspectorKind(IconFill::Kind kind) {
    switch (kind) {
    case IconFill::Kind::none: return FillInspectorKind::none;
    case IconFill::Kind::automatic: return FillInspectorKind::automatic;
    case IconFill::Kind::solid: return FillInspectorKind::solid;
    case IconFill::Kind::automaticGradient:
    case IconFill::Kind::linearGradient: return FillInspectorKind::gradient;
    case IconFill::Kind::systemLight: return FillInspectorKind::systemLight;
    case IconFill::Kind::systemDark: return FillInspectorKind::systemDark;
    }
    DK_UNREACHABLE();
}

// Choosing gradient on a linear gradient leaves it linear, so picking the same entry again does
// not discard the user's two colours. Coming from solid or another kind, it starts as an automatic
// gradient.
IconFill::Kind kindChoosing(FillInspectorKind chosen, IconFill::Kind current) {
    switch (chosen) {
    case FillInspectorKind::none: return IconFill::Kind::none;
    case FillInspectorKind::automatic: return IconFill::Kind::automatic;
    case FillInspectorKind::solid: return IconFill::Kind::solid;
    case FillInspectorKind::gradient:
        return inspectorKind(current) == FillInspectorKind::gradient
                   ? current
                   : IconFill::Kind(IconFill::Kind::automaticGradient);
    case FillInspectorKind::systemLight: return IconFill::Kind::systemLight;
    case FillInspectorKind::systemDark: return IconFill::Kind::systemDark;
    }
    DK_UNREACHABLE();
}

namespace {

// Whether the scope lies within the scopes a kind serves.
bool offers(FillInspectorKind kind, FillInspectorScope scope) {
    // The scope is a set of bits. None allows no bit outside the layer scope, the next three kinds
    // accept raw values 0 to 3, and the system kinds need exactly the background scope or an empty
    // one. An empty scope is thus offered each kind.
    const int s = scope.rawValue;
    switch (kind) {
    case FillInspectorKind::none: return (s & ~FillInspectorScope::layer().rawValue) == 0;
    case FillInspectorKind::automatic:
    case FillInspectorKind::solid:
    case FillInspectorKind::gradient: return s < 4;
    case FillInspectorKind::systemLight:
    case FillInspectorKind::systemDark: return s == 0 || s == FillInspectorScope::background().rawValue;
    }
    DK_UNREACHABLE();
}

} // namespace

std::vector<FillKindMenuItem> fillKindMenu(FillInspectorScope scope) {
    std::vector<FillKindMenuItem> items;
    for (const auto kind :
         {FillInspectorKind::none, FillInspectorKind::automatic, FillInspectorKind::solid, FillInspectorKind::gradient,
          FillInspectorKind::systemLight, FillInspectorKind::systemDark}) {
        if (!offers(kind, scope)) continue;
        items.push_back({kind});
        // An item without a kind is a break in the menu, placed after automatic and after gradient
        // when these are offered.
        if (kind == FillInspectorKind::automatic || kind == FillInspectorKind::gradient) items.push_back({});
    }
    return items;
}

// The fill is resolved on writing as well as on reading, so an edit made through this binding
// stores the resolved fill and not the one it was worked out from.
dk::Binding<IconFill> automaticGradientResolvedBinding(const dk::Binding<IconFill>& fill) {
    return dk::Binding<IconFill>([fill] { return automaticGradientResolved(fill.value()); },
                                 [fill](IconFill value) { fill.setValue(automaticGradientResolved(value)); });
}

// The gray colour space has a single component, which becomes the gray value, and the alpha is
// taken from the converted colour.
IconColor grayscale(const IconColor& color) {
    const auto gray = DK_UNWRAP(color.gxColor().convertedTo(GXColorSpace::genericGrayGamma2_2()));
    return IconColor::gray(gray.components()[0], gray.alpha());
}

// Only the tinted appearance changes the suggestion. Both colours are converted whatever the fill
// kind, so a later change of kind does not bring a hue back.
IconFill fillInitialValueSuggestion(const SpecializationSlot& slot, const IconFill& inherited) {
    if (slot.appearance != Appearance::tinted) return inherited;
    IconFill fill = inherited;
    fill.primaryColor = grayscale(fill.primaryColor);
    fill.secondaryColor = grayscale(fill.secondaryColor);
    return fill;
}

// Keeps one binding per value in the order given, so the same index in lists made from the slice
// refers to the same item.
std::vector<dk::Binding<IconFill>> fillSlice(const std::vector<dk::Binding<SpecializableProperty<IconFill>>>& values,
                                             const SpecializationSlot& slot) {
    std::vector<dk::Binding<IconFill>> slice;
    slice.reserve(values.size());
    for (const auto& value : values) slice.push_back(value.explicitValueBinding(slot));
    return slice;
}

std::vector<dk::Binding<FillInspectorKind>> FillInspectorRow::kindSources() const {
    std::vector<dk::Binding<FillInspectorKind>> sources;
    sources.reserve(slice_.size());
    for (const auto& fill : slice_) {
        sources.emplace_back([fill] { return inspectorKind(fill.value().kind); },
                             [fill](FillInspectorKind chosen) {
                                 // The whole fill is read and only its kind replaced, so the
                                 // colours survive a change of kind. Each fill is judged by its
                                 // own current kind: choosing gradient for a solid and a linear
                                 // one makes the first automatic and leaves the second linear.
                                 IconFill value = fill.value();
                                 value.kind = kindChoosing(chosen, value.kind);
                                 fill.setValue(value);
                             });
    }
    return sources;
}

MultiPicker<FillInspectorKind> FillInspectorRow::kindPicker() const {
    return MultiPicker<FillInspectorKind>(kindSources(), [](FillInspectorKind kind) {
        return std::string(fillInspectorKindLabel(kind));
    });
}

// Compares the stored kinds, not the shown ones. An automatic and a linear gradient therefore have
// no common kind, although the picker shows both as gradient.
std::optional<IconFill::Kind> FillInspectorRow::commonKind() const {
    std::vector<IconFill::Kind::Case> kinds;
    for (const auto& fill : slice_) kinds.push_back(fill.value().kind);
    const auto common = uniformValue(kinds);
    return common ? std::optional<IconFill::Kind>(*common) : std::nullopt;
}

// Hidden means that the selected fills differ in kind, while empty means that they agree on a kind
// with no colour to edit.
FillInspectorRow::ColorControls FillInspectorRow::colorControls() const {
    const auto kind = commonKind();
    if (!kind) return ColorControls::hidden;
    switch (*kind) {
    case IconFill::Kind::solid: return ColorControls::solid;
    case IconFill::Kind::automaticGradient:
    case IconFill::Kind::linearGradient: return ColorControls::gradient;
    default: return ColorControls::empty;
    }
}

namespace {

std::vector<dk::Binding<IconColor>> colorsOf(const std::vector<dk::Binding<IconFill>>& fills,
                                             IconColor IconFill::*member) {
    std::vector<dk::Binding<IconColor>> colors;
    colors.reserve(fills.size());
    for (const auto& fill : fills) colors.push_back(fill.field(member));
    return colors;
}

} // namespace

std::vector<dk::Binding<IconColor>> FillInspectorRow::solidColors() const {
    return colorsOf(slice_, &IconFill::primaryColor);
}

// For an automatic gradient the first colour shown is a computed one, so it is read through the
// resolving binding. Editing it stores the resolved gradient with the new colour.
std::vector<dk::Binding<IconColor>> FillInspectorRow::firstColors() const {
    if (!isAutomaticGradient()) return colorsOf(slice_, &IconFill::primaryColor);
    std::vector<dk::Binding<IconFill>> resolved;
    for (const auto& fill : slice_) resolved.push_back(automaticGradientResolvedBinding(fill));
    return colorsOf(resolved, &IconFill::primaryColor);
}

// Editing this colour on an automatic gradient changes only the base colour and leaves the kind
// alone.
std::vector<dk::Binding<IconColor>> FillInspectorRow::secondColors() const {
    // An automatic gradient keeps its base colour as the primary one.
    return colorsOf(slice_, isAutomaticGradient() ? &IconFill::primaryColor : &IconFill::secondaryColor);
}

std::optional<std::string> FillInspectorRow::firstOverlayLabel() const {
    return isAutomaticGradient() ? std::optional<std::string>(automaticOverlayLabel) : std::nullopt;
}

IconColorPicker::ClearAction FillInspectorRow::firstClearAction() const {
    // The action captures a copy of the bindings and builds a new row from them, so it can run
    // after this row is gone.
    const std::vector<dk::Binding<IconFill>> slice = slice_;
    return {useAutomaticColorTitle, !isAutomaticGradient(),
            [slice] { FillInspectorRow(slice, false).useAutomaticColor(); }};
}

// The second colour becomes the base of the automatic gradient. A linear gradient from red to blue
// has its primary colour set to blue first and then turns automatic, based on blue.
void FillInspectorRow::useAutomaticColor() const {
    for (const auto& fill : slice_) {
        IconFill value = fill.value();
        value.primaryColor = value.secondaryColor;
        fill.setValue(value);
        // The fill is read again after the first write, so the second write builds on what the
        // binding now holds.
        value = fill.value();
        value.kind = IconFill::Kind::automaticGradient;
        fill.setValue(value);
    }
}

void FillInspectorRow::swapGradientColors() const {
    if (isAutomaticGradient()) {
        for (const auto& fill : slice_) {
            // The resolved pair is kept in a constant because the fill is overwritten step by
            // step. With A and B as the colours, the fill goes from A, B to B, B and then to B, A;
            // taking the last colour from the fill itself would give B twice.
            const IconFill resolved = automaticGradientResolved(fill.value());
            fill.setValue(resolved);
            IconFill value = fill.value();
            value.primaryColor = resolved.secondaryColor;
            fill.setValue(value);
            value = fill.value();
            value.secondaryColor = resolved.primaryColor;
            fill.setValue(value);
        }
        return;
    }
    // Both lists come from the same slice, so they have equal length and matching indices.
    const auto first = firstColors();
    const auto second = secondColors();
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Both colours are read before either is written, since the first write would otherwise
        // replace the value the second one needs.
        const IconColor a = first[i].value();
        const IconColor b = second[i].value();
        first[i].setValue(b);
        second[i].setValue(a);
    }
}

// Judged on the validated rendition, not on the one requested; only the light and dark colour
// renditions let the background be edited.
bool backgroundIsEditable(const RenderingConfiguration& configuration) {
    const Rendition rendition = configuration.validatedRendition();
    return rendition == Rendition::lightColor || rendition == Rendition::darkColor;
}

} // namespace facetry
