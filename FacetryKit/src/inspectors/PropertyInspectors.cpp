/*
 * Supplies the symbol table, value paths, menus and resets behind the property inspector controls.
 * A value path is a read/write pair: reading turns a model value into what a control shows, and
 * writing puts an edit back into the model. Longer paths are chained with then(), so a read passes
 * the stages from left to right and a write comes back through them. Menus carry enum values as
 * ints, and the resets hand an initial value to the bindings, mostly along the same path the
 * control uses.
 */
#include <FacetryKit/PropertyInspectors.h>

#include <DKFoundation/DKError.h>

namespace facetry {

// The mapping is not one to one: fill and iconBackground both give Type::fill, and the two
// mirroring kinds both give Type::assetMirroring, so a kind cannot be recovered from its copyable
// type. The switch has no default, so a new kind needs its own case here or it runs into
// DK_UNREACHABLE.
PropertyInspectorSetup PropertyInspectorSetup::of(PropertyInspectorKind kind) {
    using Type = CopyablePropertyType;
    switch (kind) {
    case PropertyInspectorKind::opacity: return {Type::opacity, "square.on.square.intersection.dashed"};
    case PropertyInspectorKind::blendMode: return {Type::blendMode, "square.2.layers.3d"};
    case PropertyInspectorKind::fill: return {Type::fill, "custom.image.fill"};
    case PropertyInspectorKind::layerSpecular: return {Type::isGlass, "effects"};
    case PropertyInspectorKind::isHidden: return {Type::isHidden, "eye"};
    case PropertyInspectorKind::imageAsset: return {Type::imageName, "photo"};
    case PropertyInspectorKind::geometry:
        return {Type::position, "arrow.up.left.and.down.right.and.arrow.up.right.and.down.left"};
    case PropertyInspectorKind::assetMirroring:
        return {Type::assetMirroring, "arrow.trianglehead.left.and.right.righttriangle.left.righttriangle.right"};
    case PropertyInspectorKind::groupEffects: return {Type::lighting, "custom.image.mode"};
    case PropertyInspectorKind::groupSpecular: return {Type::specular, "custom.image.specular"};
    case PropertyInspectorKind::blurMaterial: return {Type::blurMaterial, "custom.image.blur"};
    case PropertyInspectorKind::translucency: return {Type::translucency, "custom.image.translucency"};
    case PropertyInspectorKind::shadow: return {Type::shadow, "custom.image.shadow"};
    case PropertyInspectorKind::iconBackground: return {Type::fill, "custom.image.fill"};
    case PropertyInspectorKind::iconAssetMirroring: return {Type::assetMirroring, ""};
    }
    DK_UNREACHABLE();
}

namespace inspectorControls {

namespace {
using namespace valuePaths;

// The clamp stands on the model side of the conversion, so it bounds the stored fraction, not the
// number shown. With the stages swapped, the percentage itself would be held to the unit range.
ValuePath<double, double> unitPercent() { return clampedToUnitRange().then(percentage()); }
} // namespace

ValuePath<bool, bool> visibility() {
    // The model stores hidden while the control shows visible, so both directions negate: hidden
    // == false reads as true, and writing true stores false. Inverting just one side would make
    // the toggle flip on each edit.
    return {[](const bool& hidden) { return !hidden; }, [](bool& hidden, bool visible) { hidden = !visible; }};
}

ValuePath<double, double> opacityPercent() { return unitPercent(); }

ValuePath<IconTranslucency, bool> translucencyEnabled() { return fieldPath(&IconTranslucency::enabled); }

ValuePath<IconTranslucency, double> translucencyPercent() {
    const ValuePath<IconTranslucency, double> value{[](const IconTranslucency& translucency) {
                                                        // The read ignores enabled, so a switched-off
                                                        // translucency still shows its stored value.
                                                        return translucency.value;
                                                    },
                                                    [](IconTranslucency& translucency, double written) {
                                                        translucency.value = written;
                                                        // Editing the amount also switches the effect on;
                                                        // even writing 0 leaves it enabled with a value of
                                                        // 0.
                                                        translucency.enabled = true;
                                                    }};
    return value.then(unitPercent());
}

ValuePath<IconBlurMaterial, bool> blurEnabled() { return fieldPath(&IconBlurMaterial::enabled); }

ValuePath<IconBlurMaterial, double> blurStrengthPercent() {
    const ValuePath<IconBlurMaterial, double> strength{[](const IconBlurMaterial& blur) {
                                                           return blur.explicitStrength;
                                                       },
                                                       [](IconBlurMaterial& blur, double written) {
                                                           // As with translucency, setting a strength turns the
                                                           // blur on, so the edit has a visible owner and is
                                                           // not stored behind a disabled flag.
                                                           blur.enabled = true;
                                                           blur.explicitStrength = written;
                                                       }};
    return strength.then(unitPercent());
}

ValuePath<IconShadow, IconShadow::Kind> shadowKind() { return fieldPath(&IconShadow::kind); }

ValuePath<IconShadow, IconShadow> guardedShadow() {
    return writeGuard<IconShadow>([](IconShadow shadow) {
        // A shadow of kind none becomes neutral when written, so changing a detail of a
        // switched-off shadow switches it on. Other kinds pass through unchanged.
        if (shadow.kind == IconShadow::Kind::none) shadow.kind = IconShadow::Kind::neutral;
        return shadow;
    });
}

ValuePath<IconShadow, double> shadowOpacityPercent() {
    // The guard must come before the field path, because it needs the whole shadow to see its
    // kind; after the field path there is only a double left.
    return guardedShadow().then(fieldPath(&IconShadow::opacity)).then(unitPercent()).then(numberView());
}

std::string shadowKindTitle(IconShadow::Kind kind) {
    switch (kind) {
    case IconShadow::Kind::automatic: return "Automatic";
    case IconShadow::Kind::neutral: return "Neutral";
    case IconShadow::Kind::layerColor: return "Chromatic";
    case IconShadow::Kind::none: return "Off";
    }
    DK_UNREACHABLE();
}

PickerMenu shadowKindMenu() {
    const auto entry = [](IconShadow::Kind kind) { return PickerEntry{int(kind), shadowKindTitle(kind), ""}; };
    // Two sections: the visible kinds, then Off. The automatic kind has a title but no entry, so
    // it cannot be picked from this menu.
    return {{entry(IconShadow::Kind::neutral), entry(IconShadow::Kind::layerColor)}, {entry(IconShadow::Kind::none)}};
}

ValuePath<IconPosition, double> positionX() {
    return fieldPath(&IconPosition::translationInPoints).then(fieldPath(&IconPosition::Vector::dx));
}

ValuePath<IconPosition, double> positionY() {
    return fieldPath(&IconPosition::translationInPoints).then(fieldPath(&IconPosition::Vector::dy));
}

ValuePath<IconPosition, double> scalePercent() {
    return fieldPath(&IconPosition::scale)
        .then(writeGuard<double>([](double scale) { return scale < 0 ? 0.0 : scale; }))
        .then(percentage());
}

PickerMenu blendModeMenu() {
    PickerMenu menu;
    for (const auto& group : IconBlendMode::displayOrderedGroups()) {
        // Each display group becomes its own menu section. The reference is good only until the
        // next emplace_back, which is why it is taken anew on each turn.
        auto& entries = menu.emplace_back();
        for (IconBlendMode mode : group) entries.push_back({int(mode), std::string(mode.name()), ""});
    }
    return menu;
}

ValuePath<IconAssetMirroring, int> mirroringChoice() {
    // An optional bool holds three states: empty is inherited, false is fixed, true is mirror. The
    // empty case must be ruled out before the value is dereferenced.
    return {[](const IconAssetMirroring& mirroring) {
                if (!mirroring.mirrorable) return int(MirroringChoice::inherited);
                return int(*mirroring.mirrorable ? MirroringChoice::mirror : MirroringChoice::fixed);
            },
            [](IconAssetMirroring& mirroring, int choice) {
                // An int that matches none of the three choices falls through the switch and
                // leaves the mirroring as it was.
                switch (MirroringChoice(choice)) {
                case MirroringChoice::inherited: mirroring.mirrorable = std::nullopt; break;
                case MirroringChoice::fixed: mirroring.mirrorable = false; break;
                case MirroringChoice::mirror: mirroring.mirrorable = true; break;
                }
            }};
}

std::string mirroringChoiceTitle(MirroringChoice choice) {
    switch (choice) {
    case MirroringChoice::inherited: return "Inherited";
    case MirroringChoice::fixed: return "Never";
    case MirroringChoice::mirror: return "In Right to Left";
    }
    DK_UNREACHABLE();
}

PickerMenu mirroringMenu() {
    const auto entry = [](MirroringChoice choice) {
        return PickerEntry{int(choice), mirroringChoiceTitle(choice), ""};
    };
    return {{entry(MirroringChoice::inherited)}, {entry(MirroringChoice::fixed), entry(MirroringChoice::mirror)}};
}

PickerMenu lightingMenu() {
    return {{{int(IconLighting::individual), "Individual", "custom.image.mode.individual"},
             {int(IconLighting::combined), "Combined", "custom.image.mode.combined"}}};
}

void resetOpacity(const std::vector<dk::Binding<double>>& bindings) {
    // The last argument is a value of the bound type, as in the other resets, so 1.0 here is the
    // full model fraction and not one percent.
    resetThroughPath(bindings, opacityPercent(), 1.0);
}

void resetTranslucency(const std::vector<dk::Binding<IconTranslucency>>& bindings) {
    resetThroughPath(bindings, translucencyPercent(), IconTranslucency::initial());
}

void resetBlur(const std::vector<dk::Binding<IconBlurMaterial>>& bindings) {
    // Replaces the whole value, so enabled returns to its initial state together with the
    // strength. A write through blurStrengthPercent would force enabled to true instead.
    for (const auto& binding : bindings) binding.setValue(IconBlurMaterial::initial());
}

void resetShadowOpacity(const std::vector<dk::Binding<IconShadow>>& bindings) {
    resetThroughPath(bindings, shadowOpacityPercent(), IconShadow::initial());
}

void resetPositionX(const std::vector<dk::Binding<IconPosition>>& bindings) {
    // The path narrows the reset to dx; dy and the scale have their own resets, although all three
    // start from the same zero position.
    resetThroughPath(bindings, positionX(), IconPosition::zero());
}

void resetPositionY(const std::vector<dk::Binding<IconPosition>>& bindings) {
    resetThroughPath(bindings, positionY(), IconPosition::zero());
}

void resetScale(const std::vector<dk::Binding<IconPosition>>& bindings) {
    resetThroughPath(bindings, scalePercent(), IconPosition::zero());
}

} // namespace inspectorControls

} // namespace facetry
