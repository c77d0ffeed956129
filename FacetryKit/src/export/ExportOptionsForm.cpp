/*
 * Holds the logic behind the export options form: the menu items and titles to show, and the edits
 * that follow a choice or typed value. The state lives in a binding to the resolved options; the
 * form reads it afresh each time and writes back a changed copy, so the menus follow the current
 * selection. Choosing a platform also reconciles size and rendition, and choosing a size also sets
 * the scale. The scale and light angle are exposed as further bindings that convert between stored
 * values and what the controls show.
 */
#include <FacetryKit/ExportOptionsForm.h>

#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/LumaformConfiguration.h>

#include <DKFoundation/Bundle.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace facetry {

StyledTitle exportSheetSizeTitle(const RasterSize& size) {
    return displayTitle(size, RasterSizeTitleContext::exportSheet);
}

StyledTitle joinedSizeTitles(const std::vector<RasterSize>& sizes, const std::string& separator) {
    return displayTitles(sizes, separator, RasterSizeTitleContext::exportSheet);
}

ExportOptionsForm::ExportOptionsForm(dk::Binding<ResolvedExportOptions> options, std::function<void()> onSubmitAction)
    : ExportOptionsForm(std::move(options), std::move(onSubmitAction), dk::internalFeaturesAvailable()) {}

ExportOptionsForm::ExportOptionsForm(dk::Binding<ResolvedExportOptions> options, std::function<void()> onSubmitAction,
                                     bool internalFeatures)
    : options_(std::move(options)), onSubmitAction_(std::move(onSubmitAction)), internalFeatures_(internalFeatures) {}

// The edit works on a copy that is written back in one step, so code watching the binding never
// sees a half-finished change, such as a new platform with a rendition it lacks.
void ExportOptionsForm::change(const std::function<void(ResolvedExportOptions&)>& edit) {
    ResolvedExportOptions options = options_.value();
    edit(options);
    options_.setValue(std::move(options));
}

// Brings choices carried over from earlier into line with the composition before the user sees
// them.
void ExportOptionsForm::shown() {
    change([](ResolvedExportOptions& options) { options.reconcileWithComposition(); });
}

// Has a name only when exactly one platform can be exported at all, so there is nothing to choose.
std::optional<std::string> ExportOptionsForm::fixedPlatformName() const {
    const auto& exportable = Platform::exportablePlatforms();
    if (exportable.size() != 1) return std::nullopt;
    return std::string(exportable.front().displayName());
}

// Lists all platforms first, then the selectable ones, then the pre-Ridgemoor choice. When the
// composition shares its squares, a platform other than Wristal stands for both square platforms
// and carries their joint title.
std::vector<PickerItem<PlatformSelection>> ExportOptionsForm::platformItems() const {
    const SupportedPlatforms supported = options().iconComposition->supportedPlatforms();
    const bool sharedSquares = supported.squares.kind == SupportedPlatforms::Squares::shared;
    std::vector<PickerItem<PlatformSelection>> items = {PickerItem<PlatformSelection>::entry(PlatformSelection::all(),
                                                                                             allTitle),
                                                        PickerItem<PlatformSelection>::divider()};
    for (Platform platform : supported.selectablePlatforms()) {
        const bool square = platform != Platform::Wristal;
        items.push_back(PickerItem<PlatformSelection>::entry(PlatformSelection::one(platform),
                                                             square && sharedSquares
                                                                 ? "Pocketa, Deskara"
                                                                 : std::string(platform.displayName())));
    }
    // The pre-Ridgemoor choice draws Deskara, so it is listed only if the composition supports
    // that platform, by itself or through shared squares.
    if (sharedSquares || supported.squares.deskara) {
        items.push_back(PickerItem<PlatformSelection>::divider());
        items.push_back(PickerItem<PlatformSelection>::entry(PlatformSelection::preRidgemoor(), preRidgemoorTitle,
                                                             preRidgemoorSubtitle));
    }
    return items;
}

std::string ExportOptionsForm::platformTitle(const PlatformSelection& selection) const {
    // Looking in the menu first makes the title match the item shown, including the joint title
    // for shared squares.
    for (const auto& item : platformItems()) {
        if (item.value == selection) return item.title;
    }
    // A choice the menu no longer lists still names itself.
    if (const auto platform = selection.platform()) return std::string(platform->displayName());
    return selection.kind() == PlatformSelection::Kind::all ? allTitle : preRidgemoorTitle;
}

// Choosing the current platform again does nothing. Otherwise the platform is set before the two
// reconcile calls, because they judge size and rendition by the platforms now selected.
void ExportOptionsForm::choosePlatform(const PlatformSelection& selection) {
    if (options().exportOptions.platform == selection) return;
    change([&](ResolvedExportOptions& options) {
        options.exportOptions.platform = selection;
        options.reconcileSizeChoice();
        options.reconcileRenditionChoice();
    });
}

std::string ExportOptionsForm::renditionTitle(Rendition rendition) {
    switch (rendition) {
    case Rendition::lightColor: return "Default";
    case Rendition::darkColor: return "Dark";
    case Rendition::lightTint: return "Tinted Light";
    case Rendition::darkTint: return "Tinted Dark";
    case Rendition::lightClear: return "Clear Light";
    case Rendition::darkClear: return "Clear Dark";
    }
    return {};
}

// Offers only the renditions that all chosen platforms share, so a single choice is valid for each
// of them.
std::vector<PickerItem<AxisChoice<Rendition>>> ExportOptionsForm::appearanceItems() const {
    using Item = PickerItem<AxisChoice<Rendition>>;
    const std::set<Rendition> common = options().commonRenditions();
    std::vector<Item> items = {Item::entry(AxisChoice<Rendition>::all(), allTitle)};
    for (const auto& group : Rendition::displayGrouped()) {
        std::vector<Item> entries;
        for (Rendition rendition : group) {
            if (common.contains(rendition))
                entries.push_back(Item::entry(AxisChoice<Rendition>::one(rendition), renditionTitle(rendition)));
        }
        // A group with nothing to offer is skipped before its divider is added, so no two dividers
        // meet and none ends the list.
        if (entries.empty()) continue;
        items.push_back(Item::divider());
        items.insert(items.end(), entries.begin(), entries.end());
    }
    return items;
}

std::string ExportOptionsForm::appearanceTitle(const AxisChoice<Rendition>& choice) const {
    return choice.value() ? renditionTitle(*choice.value()) : allTitle;
}

void ExportOptionsForm::chooseRendition(const AxisChoice<Rendition>& choice) {
    change([&](ResolvedExportOptions& options) { options.exportOptions.rendition = choice; });
}

std::vector<PickerItem<AxisChoice<Localization>>> ExportOptionsForm::localizationItems() const {
    using Item = PickerItem<AxisChoice<Localization>>;
    const auto one = [](const Localization& localization) {
        return Item::entry(AxisChoice<Localization>::one(localization), localization.displayName());
    };
    std::vector<Item> items = {Item::entry(AxisChoice<Localization>::all(), allTitle),
                               Item::divider(),
                               one(Localization::base()),
                               Item::divider(),
                               one(Localization::leftToRight()),
                               one(Localization::rightToLeft())};
    auto languages = languageIDsInIdentifierOrder(options().iconComposition->specializableLanguageIDs());
    // Returning here keeps the menu from ending in a divider when the composition names no
    // languages.
    if (languages.empty()) return items;
    // Sorted by the name shown; the stable sort leaves languages with equal names in identifier
    // order, so the menu does not shuffle between calls.
    std::stable_sort(languages.begin(), languages.end(),
                     [](const auto& a, const auto& b) { return a.displayName() < b.displayName(); });
    items.push_back(Item::divider());
    for (const auto& language : languages) items.push_back(one(Localization::language(language)));
    return items;
}

std::string ExportOptionsForm::localizationTitle(const AxisChoice<Localization>& choice) const {
    return choice.value() ? choice.value()->displayName() : allTitle;
}

void ExportOptionsForm::chooseLocalization(const AxisChoice<Localization>& choice) {
    change([&](ResolvedExportOptions& options) { options.exportOptions.localization = choice; });
}

std::vector<PickerItem<AxisChoice<ExportSize>>> ExportOptionsForm::sizeItems() const {
    using Item = PickerItem<AxisChoice<ExportSize>>;
    std::vector<Item> items = {Item::entry(AxisChoice<ExportSize>::all(), allTitle), Item::divider()};
    for (const ExportSize& size : options().offeredExportSizes()) {
        const auto choice = AxisChoice<ExportSize>::one(size);
        // The titles come from sizeTitle, so an item and the title of the current choice read the
        // same.
        items.push_back(Item::entry(choice, sizeTitle(choice).plainText()));
        if (size.isHero()) items.push_back(Item::divider());
    }
    // Nothing follows the hero size when it is offered alone.
    if (items.back().isDivider()) items.pop_back();
    return items;
}

// The hero choice has no size of its own, so its title lists the hero sizes of the chosen
// platforms, each once. Two platforms with the same hero size show it a single time; differing
// ones are joined with a slash.
StyledTitle ExportOptionsForm::sizeTitle(const AxisChoice<ExportSize>& choice) const {
    const auto& size = choice.value();
    if (!size) return {{{allTitle}}};
    if (const auto& fixed = size->fixedSize()) return exportSheetSizeTitle(*fixed);
    std::vector<RasterSize> heroes;
    for (const ConstrainedPlatform& platform : options().constrainedPlatforms()) {
        const RasterSize hero = platform.heroPreviewSize();
        if (std::find(heroes.begin(), heroes.end(), hero) == heroes.end()) heroes.push_back(hero);
    }
    sortForDisplay(heroes);
    return joinedSizeTitles(heroes, " / ");
}

void ExportOptionsForm::chooseSize(const AxisChoice<ExportSize>& choice) {
    // Without this check, choosing the current size again would run applySizeChoice and discard a
    // scale the user had typed.
    if (options().exportOptions.previewSize == choice) return;
    change([&](ResolvedExportOptions& options) {
        options.exportOptions.previewSize = choice;
        options.applySizeChoice();
    });
}

// The scale is hidden for all sizes, as each is then exported at its own scale.
bool ExportOptionsForm::showsScaleField() const { return !options().exportOptions.previewSize.isAll(); }

dk::Binding<double> ExportOptionsForm::scaleValue() const {
    // The functions hold their own copy of the binding instead of a pointer to the form, so they
    // do not depend on the form's lifetime.
    const auto options = options_;
    return dk::Binding<double>([options] { return static_cast<double>(options.value().exportOptions.overrideScale); },
                               [options](double value) {
                                   // A value that is infinite or not a number is dropped and the
                                   // old scale stays; clamping would let a NaN through to the
                                   // integer conversion.
                                   if (!std::isfinite(value)) return;
                                   // Cut toward zero, then kept within range; compared as a double so no
                                   // value outside the integers' range is ever converted.
                                   const double whole = std::clamp(std::trunc(value), minimumScale, maximumScale);
                                   ResolvedExportOptions changed = options.value();
                                   changed.exportOptions.overrideScale = static_cast<std::int64_t>(whole);
                                   options.setValue(std::move(changed));
                               });
}

MultiNumericTextField ExportOptionsForm::scaleField() const {
    return MultiNumericTextField({scaleValue()}, NumberTextFormatter::expressionEvaluatingOneDecimal());
}

void ExportOptionsForm::resetScale() {
    change([](ResolvedExportOptions& options) { options.exportOptions.overrideScale = 1; });
}

namespace {
// An angle in degrees brought into (-180, 180].
double signedDegrees(double degrees) {
    // fmod keeps the sign of its first operand, so a negative remainder is first lifted by a full
    // turn. For example, 270 becomes -90, -190 becomes 170, and -180 becomes 180, the end that
    // belongs to the range.
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0) angle += 360;
    if (angle > 180) angle -= 360;
    return angle;
}
} // namespace

// The dial's zero lies at a stored light angle of -270: -270 + 270 gives 0, and a stored -180
// gives 90 on the dial.
double ExportOptionsForm::dialAngle(double lightAngle) { return signedDegrees(lightAngle + 270); }
// The field reads 90 degrees more than the dial for the same light: 90 in the field is stored as 0
// - 270 = -270, which the dial shows as 0. Stored results lie in (-450, -90], so entries a full
// turn apart, such as 90 and 450, are stored alike.
double ExportOptionsForm::lightAngleFromField(double value) { return signedDegrees(value - 90) - 270; }
// Undoes dialAngle up to full turns: 90 on the dial is stored as 90 - 270 = -180, which dialAngle
// turns back into 90.
double ExportOptionsForm::lightAngleFromDial(double dialDegrees) { return signedDegrees(dialDegrees) - 270; }

// The dial works in radians while the options store degrees, so both directions convert.
// Non-finite input is ignored, since fmod would turn it into NaN and store that as the angle.
dk::Binding<double> ExportOptionsForm::lightAngleDialValue() const {
    const auto options = options_;
    return dk::Binding<double>(
        [options] { return degreesToRadians(dialAngle(options.value().exportOptions.lightAngle)); },
        [options](double radians) {
            if (!std::isfinite(radians)) return;
            ResolvedExportOptions changed = options.value();
            changed.exportOptions.lightAngle = lightAngleFromDial(radiansToDegrees(radians));
            options.setValue(std::move(changed));
        });
}

// Edits the same stored angle as the dial, in the field's own degrees, so a change through either
// one shows in both.
dk::Binding<double> ExportOptionsForm::lightAngleFieldValue() const {
    const auto options = options_;
    return dk::Binding<double>([options] { return fieldValue(options.value().exportOptions.lightAngle); },
                               [options](double value) {
                                   if (!std::isfinite(value)) return;
                                   ResolvedExportOptions changed = options.value();
                                   changed.exportOptions.lightAngle = lightAngleFromField(value);
                                   options.setValue(std::move(changed));
                               });
}

MultiNumericTextField ExportOptionsForm::lightAngleField() const {
    return MultiNumericTextField({lightAngleFieldValue()}, NumberTextFormatter::expressionEvaluatingOneDecimal());
}

void ExportOptionsForm::resetLightAngle() {
    change([](ResolvedExportOptions& options) { options.exportOptions.lightAngle = defaultLightAngle(); });
}

// The choice matters only if a tinted or clear rendition will be drawn, because exportableImages
// ignores it for the others. With no renditions selected the result is false.
bool ExportOptionsForm::glassChicletEnabled() const {
    const std::set<Rendition> selected = options().selectedRenditions();
    return std::any_of(selected.begin(), selected.end(), [](Rendition r) { return r.isTintedOrClear(); });
}

std::vector<PickerItem<bool>> ExportOptionsForm::glassChicletItems() {
    return {PickerItem<bool>::entry(true, "Included"), PickerItem<bool>::entry(false, "Excluded")};
}

// Stores the choice even while no selected rendition uses it, so it takes effect once a tinted or
// clear one is selected.
void ExportOptionsForm::chooseGlassChiclet(bool included) {
    change([&](ResolvedExportOptions& options) { options.exportOptions.mitigateGlassExports = included; });
}

} // namespace facetry
