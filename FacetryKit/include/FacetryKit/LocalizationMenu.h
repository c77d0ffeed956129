#pragma once

// The picker with which a window chooses the localisation its canvas and preview
// show: the base assets, one of the two writing directions, or one of the
// document's languages. Internal-only: without internal features it offers
// nothing.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/MenuContent.h>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <DKInterface/Binding.h>

#include <optional>
#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT LocalizationMenu {
    static constexpr const char* title = "Localization";
    static constexpr const char* helpText = "Select localization";

    // One line of the menu: an entry with its label, or a divider.
    struct Line {
        std::optional<Localization> entry;
        std::string label;
        bool isDivider() const { return !entry; }
        bool operator==(const Line&) const = default;
    };

    IconComposition::LanguageIDSet languages;
    dk::Binding<RenderingConfiguration> renderingConfiguration;

    // Base; the two directions; the languages by display name in code-point
    // order. Each group is followed by a divider, also an empty last group.
    static std::vector<std::vector<Localization>> entries(const IconComposition::LanguageIDSet& languages);
    // Nothing without internal features.
    std::vector<Line> lines(bool internalFeatures) const;

    // The lines as menu items, the current one checked; choosing one chooses it.
    std::vector<MenuItemElement> menuItems(bool internalFeatures) const;

    Localization selection() const { return renderingConfiguration.value().localization; }
    void choose(const Localization& localization) const;
};

} // namespace facetry
