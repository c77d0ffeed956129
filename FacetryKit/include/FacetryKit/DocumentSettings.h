#pragma once

// The document pane of the inspector without widgets: which platforms the icon
// targets, and whether colours of SVG assets without a colour profile are read
// as Display P3. Each binding names the undo step its change makes.
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <DKInterface/Binding.h>
#include <FacetryModel/SupportedPlatforms.h>

namespace facetry {

class IconDocument;

// The square platforms as the picker offers them; `off` has no menu entry.
enum class SquaresInspectorChoice { unified, independent, pocketaOnly, deskaraOnly, off };

FACETRY_KIT_EXPORT std::string_view squaresChoiceLabel(SquaresInspectorChoice choice);
FACETRY_KIT_EXPORT SquaresInspectorChoice inspectorChoice(const SupportedPlatforms::Squares& squares);
FACETRY_KIT_EXPORT SupportedPlatforms::Squares squaresForChoice(SquaresInspectorChoice choice);
// The picker's entries in order; none stands for a divider.
FACETRY_KIT_EXPORT const std::vector<std::optional<SquaresInspectorChoice>>& squaresChoiceMenu();

// On for shared and for either platform; switching on from off gives shared,
// switching off gives both off; a switch to the state it is in changes nothing.
FACETRY_KIT_EXPORT bool squaresAreOn(const SupportedPlatforms::Squares& squares);
FACETRY_KIT_EXPORT SupportedPlatforms::Squares squaresSwitched(const SupportedPlatforms::Squares& squares, bool on);
// On for shared and for Wristal on; a switch always stores unique with the flag.
FACETRY_KIT_EXPORT bool circlesAreOn(const SupportedPlatforms::Circles& circles);
FACETRY_KIT_EXPORT SupportedPlatforms::Circles circlesSwitched(bool on);

class FACETRY_KIT_EXPORT DocumentSettings {
public:
    static constexpr const char* platformsTitle = "Platforms";
    static constexpr const char* squaresRowLabel = "Pocketa, Deskara";
    static constexpr const char* circlesRowLabel = "Wristal";
    static constexpr const char* svgColorsTitle = "SVG Colors";
    static constexpr const char* displayP3Label = "Use Display P3 if untagged";
    static constexpr const char* displayP3Description = "Treat colors in SVGs without a color profile as Display P3.";
    static constexpr const char* languagesTitle = "Languages (Internal)";
    static constexpr const char* platformUndoName = "Platform Setting";
    static constexpr const char* colorSpaceUndoName = "Colorspace Setting";

    // Each binding reads the document's composition at the time of the call,
    // so it follows a replaced composition.
    explicit DocumentSettings(std::shared_ptr<IconDocument> document) : document_(std::move(document)) {}

    dk::Binding<SquaresInspectorChoice> squaresChoice() const;
    dk::Binding<bool> squaresSwitch() const;
    dk::Binding<bool> circlesSwitch() const;
    dk::Binding<bool> displayP3ForUntaggedSVGColors() const;

private:
    dk::Binding<SupportedPlatforms> supportedPlatforms() const;
    std::shared_ptr<IconDocument> document_;
};

} // namespace facetry
