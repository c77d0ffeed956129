#pragma once

// The property inspectors of the inspector column, without widgets: which
// property each edits, its image, and the pieces of its value controls (the
// paths from a slot's value to the numbers and choices a control shows, the
// pickers' entries, drag scales and resets). Each inspector is one
// SpecializablePropertyInspector; a new variation always starts from the value
// it inherits.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/InspectorBindings.h>
#include <FacetryKit/Scrubbing.h>

#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/IconBlendMode.h>
#include <FacetryModel/IconPosition.h>
#include <FacetryModel/IconShadow.h>
#include <FacetryModel/IconSmallValues.h>

#include <string>
#include <vector>

namespace facetry {

enum class PropertyInspectorKind {
    opacity,
    blendMode,
    fill,
    layerSpecular,
    isHidden,
    imageAsset,
    geometry,
    assetMirroring,
    groupEffects,
    groupSpecular,
    blurMaterial,
    translucency,
    shadow,
    iconBackground,
    iconAssetMirroring,
};

// The property an inspector edits and the image its rows start with (a symbol
// or one of FacetryKit's own images). The document-wide mirroring switch has no
// specialisable property: its type is the mirroring one and it has no image.
struct FACETRY_KIT_EXPORT PropertyInspectorSetup {
    CopyablePropertyType type;
    std::string icon;
    static PropertyInspectorSetup of(PropertyInspectorKind kind);
};

// One entry of a picker: the value (as its case number), its title, an image.
struct FACETRY_KIT_EXPORT PickerEntry {
    int value;
    std::string title;
    std::string image;
    bool operator==(const PickerEntry&) const = default;
};
// A picker's menu: groups of entries with a divider between two groups.
using PickerMenu = std::vector<std::vector<PickerEntry>>;

// The document-wide switch shown when the icon itself is selected.
inline constexpr const char* iconAssetMirroringTitle = "Mirror Assets in Right to Left";

namespace inspectorControls {

// Drag scales: percent fields, point fields.
inline constexpr MungeScale percentScale{0.5, 1, 0};
inline constexpr MungeScale pointScale{1.0, 1.375, 0.125};

// Visibility: the switch is on while the member is visible.
FACETRY_KIT_EXPORT ValuePath<bool, bool> visibility();
// Opacity in percent; written values held to 0...100 %.
FACETRY_KIT_EXPORT ValuePath<double, double> opacityPercent();

// Translucency: the switch, and the value in percent (typing a value switches
// it on).
FACETRY_KIT_EXPORT ValuePath<IconTranslucency, bool> translucencyEnabled();
FACETRY_KIT_EXPORT ValuePath<IconTranslucency, double> translucencyPercent();

// Blur: the switch, and the strength in percent (typing a strength switches it on).
FACETRY_KIT_EXPORT ValuePath<IconBlurMaterial, bool> blurEnabled();
FACETRY_KIT_EXPORT ValuePath<IconBlurMaterial, double> blurStrengthPercent();

// Shadow: the kind, and the opacity in percent; a shadow that is off and gets
// an opacity is switched on as neutral.
FACETRY_KIT_EXPORT ValuePath<IconShadow, IconShadow::Kind> shadowKind();
FACETRY_KIT_EXPORT ValuePath<IconShadow, IconShadow> guardedShadow();
FACETRY_KIT_EXPORT ValuePath<IconShadow, double> shadowOpacityPercent();
// "Automatic" stands for a stored shadow but is never offered.
FACETRY_KIT_EXPORT std::string shadowKindTitle(IconShadow::Kind kind);
FACETRY_KIT_EXPORT PickerMenu shadowKindMenu();

// Geometry: x and y in points, the scale in percent (never below 0).
FACETRY_KIT_EXPORT ValuePath<IconPosition, double> positionX();
FACETRY_KIT_EXPORT ValuePath<IconPosition, double> positionY();
FACETRY_KIT_EXPORT ValuePath<IconPosition, double> scalePercent();

// Blend modes in their display groups.
FACETRY_KIT_EXPORT PickerMenu blendModeMenu();

// Mirroring as the inspector offers it.
enum class MirroringChoice { inherited, fixed, mirror };
FACETRY_KIT_EXPORT ValuePath<IconAssetMirroring, int> mirroringChoice();
FACETRY_KIT_EXPORT std::string mirroringChoiceTitle(MirroringChoice choice);
// Each group is followed by a divider, the last included.
FACETRY_KIT_EXPORT PickerMenu mirroringMenu();

// Lighting, each entry with its image.
FACETRY_KIT_EXPORT PickerMenu lightingMenu();

// The resets of the number fields, over one slot's bindings.
FACETRY_KIT_EXPORT void resetOpacity(const std::vector<dk::Binding<double>>& bindings);
FACETRY_KIT_EXPORT void resetTranslucency(const std::vector<dk::Binding<IconTranslucency>>& bindings);
FACETRY_KIT_EXPORT void resetBlur(const std::vector<dk::Binding<IconBlurMaterial>>& bindings);
FACETRY_KIT_EXPORT void resetShadowOpacity(const std::vector<dk::Binding<IconShadow>>& bindings);
FACETRY_KIT_EXPORT void resetPositionX(const std::vector<dk::Binding<IconPosition>>& bindings);
FACETRY_KIT_EXPORT void resetPositionY(const std::vector<dk::Binding<IconPosition>>& bindings);
FACETRY_KIT_EXPORT void resetScale(const std::vector<dk::Binding<IconPosition>>& bindings);

// A picker's bindings over case numbers.
template <typename E>
std::vector<dk::Binding<int>> caseNumberBindings(const std::vector<dk::Binding<E>>& bindings) {
    return projectedBindings(bindings, ValuePath<E, int>{[](const E& value) { return static_cast<int>(value); },
                                                         [](E& value, int number) {
                                                             value = static_cast<typename E::Case>(number);
                                                         }});
}

} // namespace inspectorControls

} // namespace facetry
