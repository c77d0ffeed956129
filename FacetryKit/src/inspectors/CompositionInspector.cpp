/*
 * Chooses the inspector sections for the kind of content selected and ties each section's focus
 * state to the application defaults. Small helpers fix the title, slot component and defaults key
 * of a section, while the caller supplies the property rows. The order of the list built is the
 * order in which the sections are returned.
 */
#include <FacetryKit/CompositionInspector.h>

#include <FacetryKit/InterfaceAdditions.h>

#include <DKFoundation/UserDefaults.h>

#include <nlohmann/json.hpp>

namespace facetry {

namespace {

using Kind = PropertyInspectorKind;
using Content = IconMemberSelection::HomogeneousContent::Kind;
using Component = SpecializationSlot::Component;

// The "-focused" string is the key under which the focus state is stored, so changing it would
// lose the state users have saved.
CompositionInspectorSection color(std::vector<Kind> inspectors) {
    return {"Color", Component::appearance, true, "appearance-focused", true, std::move(inspectors)};
}
CompositionInspectorSection vitrine(std::vector<Kind> inspectors) {
    return {"Vitrine", Component::appearance, false, "vitrine-focused", false, std::move(inspectors)};
}
CompositionInspectorSection composition(std::vector<Kind> inspectors) {
    return {"Composition", Component::idiom, false, "composition-focused", false, std::move(inspectors)};
}
CompositionInspectorSection localization(std::vector<Kind> inspectors) {
    return {"Localization (Internal)", Component::idiom, false, "localization-focused", false, std::move(inspectors)};
}

} // namespace

std::vector<CompositionInspectorSection> compositionInspectorSections(Content kind, bool internalFeaturesAvailable) {
    std::vector<CompositionInspectorSection> sections;
    switch (kind) {
    case Content::layers:
        sections = {color({Kind::opacity, Kind::blendMode, Kind::fill}), vitrine({Kind::layerSpecular}),
                    composition({Kind::isHidden, Kind::imageAsset, Kind::geometry})};
        break;
    case Content::groups:
        sections = {color({Kind::opacity, Kind::blendMode}),
                    vitrine({Kind::groupEffects, Kind::groupSpecular, Kind::blurMaterial, Kind::translucency,
                             Kind::shadow}),
                    composition({Kind::isHidden, Kind::geometry})};
        break;
    // Each property offered here is also in both lists above. Vitrine is left out because its
    // layer and group lists have no property in common.
    case Content::layersAndGroups:
        sections = {color({Kind::opacity}), composition({Kind::isHidden, Kind::geometry})};
        break;
    case Content::icon: sections = {color({Kind::iconBackground})}; break;
    }
    if (internalFeaturesAvailable) {
        // Added last whatever the content is; an icon has a mirroring property of its own.
        sections.push_back(localization({kind == Content::icon ? Kind::iconAssetMirroring : Kind::assetMirroring}));
    }
    return sections;
}

// Key and fallback are copied into the closures, so the binding does not depend on the section
// staying alive. The fallback is used for reading only and is not written to the defaults.
dk::Binding<bool> focusDefaultsBinding(const CompositionInspectorSection& section) {
    const std::string key = section.focusDefaultsKey;
    const bool fallback = section.focusedByDefault;
    return {[key, fallback] { return applicationDefaultsBool(key, fallback); },
            [key](bool focused) {
                dk::UserDefaults::setValue(key, nlohmann::json(focused), applicationDefaultsDomain);
            }};
}

} // namespace facetry
