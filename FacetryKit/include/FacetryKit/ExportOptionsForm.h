#pragma once

// The rules of the form in the middle of the export sheet, without widgets:
// which entries each picker offers and in what order, the titles of sizes, the
// scale and light-angle fields and their conversions, and the adjustments that
// follow a change. Every edit writes straight through the binding to the
// sheet's options; the form keeps nothing of its own.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/ExportOptions.h>
#include <FacetryKit/MixedValues.h>
#include <FacetryKit/PreviewSizeTitles.h>
#include <FacetryKit/Scrubbing.h>

#include <DKInterface/Binding.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

// A size as the export sheet names it: "1024pt" and, in the secondary colour
// and caption font, "@2x" (the height takes no part).
FACETRY_KIT_EXPORT StyledTitle exportSheetSizeTitle(const RasterSize& size);
// Several sizes' titles joined by `separator` in the label colour.
FACETRY_KIT_EXPORT StyledTitle joinedSizeTitles(const std::vector<RasterSize>& sizes, const std::string& separator);

// One line of a picker's menu: an entry with its value, or a divider.
template <typename Value>
struct PickerItem {
    std::optional<Value> value; // none for a divider
    std::string title;
    // A second, smaller line under the title; empty for none.
    std::string subtitle;

    static PickerItem entry(Value value, std::string title, std::string subtitle = {}) {
        return {std::move(value), std::move(title), std::move(subtitle)};
    }
    static PickerItem divider() { return {std::nullopt, {}, {}}; }
    bool isDivider() const { return !value.has_value(); }
};

class FACETRY_KIT_EXPORT ExportOptionsForm {
public:
    static constexpr const char* allTitle = "All";
    static constexpr const char* preRidgemoorTitle = "Deskara pre-Ridgemoor";
    static constexpr const char* preRidgemoorSubtitle = "Use legacy metrics";
    static constexpr const char* glassNote =
        "When excluded, the exported image should be composited over an existing glass chiclet using the screen "
        "blend mode.";
    static constexpr double minimumScale = 1;
    static constexpr double maximumScale = 100;

    // `internalFeatures`: whether the internal-only rows show (localisation,
    // glass chiclet); the process's answer unless told.
    ExportOptionsForm(dk::Binding<ResolvedExportOptions> options, std::function<void()> onSubmitAction);
    ExportOptionsForm(dk::Binding<ResolvedExportOptions> options, std::function<void()> onSubmitAction,
                      bool internalFeatures);

    ResolvedExportOptions options() const { return options_.value(); }
    const std::function<void()>& onSubmitAction() const { return onSubmitAction_; }
    bool showsInternalRows() const { return internalFeatures_; }

    // The form came on screen: the options are brought in line with the document.
    void shown();

    // Platform row: the only exportable platform's name as plain text, or none
    // when a picker shows.
    std::optional<std::string> fixedPlatformName() const;
    std::vector<PickerItem<PlatformSelection>> platformItems() const;
    std::string platformTitle(const PlatformSelection& selection) const;
    // Writes the choice; a real change then reconciles the size and the rendition.
    void choosePlatform(const PlatformSelection& selection);

    // Appearance row: "All", then the renditions every chosen platform draws, by group.
    std::vector<PickerItem<AxisChoice<Rendition>>> appearanceItems() const;
    static std::string renditionTitle(Rendition rendition);
    std::string appearanceTitle(const AxisChoice<Rendition>& choice) const;
    void chooseRendition(const AxisChoice<Rendition>& choice);

    // Localization row (internal rows only).
    std::vector<PickerItem<AxisChoice<Localization>>> localizationItems() const;
    std::string localizationTitle(const AxisChoice<Localization>& choice) const;
    void chooseLocalization(const AxisChoice<Localization>& choice);

    // Size row: "All", then the offered sizes, a divider after the hero size.
    std::vector<PickerItem<AxisChoice<ExportSize>>> sizeItems() const;
    StyledTitle sizeTitle(const AxisChoice<ExportSize>& choice) const;
    // Writes the choice; a real change then sets the scale it stands for.
    void chooseSize(const AxisChoice<ExportSize>& choice);
    // The scale field shows only while one size is chosen.
    bool showsScaleField() const;
    // The scale as a number: written values are cut to a whole number and kept
    // within 1...100; a value that is no finite number leaves the scale.
    dk::Binding<double> scaleValue() const;
    MultiNumericTextField scaleField() const;
    static MungeScale scaleMouseScale() { return {0.03125, 1, 0}; }
    void resetScale();

    // Light Angle row: the dial (radians, clockwise from the right) and the
    // field (degrees) both edit the stored light angle.
    dk::Binding<double> lightAngleDialValue() const;
    dk::Binding<double> lightAngleFieldValue() const;
    MultiNumericTextField lightAngleField() const;
    static MungeScale lightAngleMouseScale() { return {0.75, 1, 0}; }
    void resetLightAngle();
    // The conversions, in degrees.
    static double dialAngle(double lightAngle);
    static double fieldValue(double lightAngle) { return dialAngle(lightAngle) + 90; }
    static double lightAngleFromField(double value);
    static double lightAngleFromDial(double dialDegrees);

    // Glass Chiclet section (internal rows only): usable only while a tinted or
    // clear rendition is chosen.
    bool glassChicletEnabled() const;
    static std::vector<PickerItem<bool>> glassChicletItems();
    void chooseGlassChiclet(bool included);

private:
    void change(const std::function<void(ResolvedExportOptions&)>& edit);

    dk::Binding<ResolvedExportOptions> options_;
    std::function<void()> onSubmitAction_;
    bool internalFeatures_;
};

} // namespace facetry
