/*
 * Turns the choices made for an export into the pictures to draw. Each axis (platform,
 * localization, rendition, size) holds either one choice or all, and is resolved against the
 * composition into concrete values, which exportableImages combines. The platform is resolved
 * first, since renditions and sizes depend on it. After the platform or the composition changes,
 * the reconcile methods replace choices that no longer fit; they read the platform selection, so
 * it has to be up to date before they run.
 */
#include <FacetryKit/ExportOptions.h>

#include <algorithm>
#include <unordered_set>

#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {

namespace {

// Appends `value` unless an equal one is there: the sets of this file keep the
// order in which their members were found.
template <typename T>
void appendOnce(std::vector<T>& values, T value) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
}

} // namespace

std::vector<ExportSize> suggestedExportSizes(const ConstrainedPlatform& platform) {
    std::vector<ExportSize> sizes;
    for (const RasterSize& size : platform.suggestedPreviewSizes()) appendOnce(sizes, ExportSize::fixed(size));
    return sizes;
}

// Starts from what the configuration shows. The platform and size set in the initializer list are
// placeholders, replaced in the body once the nearest supported platform is known.
ExportOptions::ExportOptions(const RenderingConfiguration& configuration)
    : platform(PlatformSelection::all()), rendition(AxisChoice<Rendition>::one(configuration.validatedRendition())),
      localization(AxisChoice<Localization>::one(configuration.localization)),
      previewSize(AxisChoice<ExportSize>::all()), lightAngle(configuration.lightAngle), overrideScale(1),
      mitigateGlassExports(true) {
    const Platform nearest = configuration.supportedPlatforms.nearestValidPlatform(configuration.unvalidatedPlatform)
                                 .value_or(Platform::Pocketa);
    platform = PlatformSelection::one(nearest);
    // A size equal to the platform's hero size is stored as the hero choice rather than as fixed
    // numbers, so it is resolved anew for whichever platform is chosen later.
    const RasterSize hero = ConstrainedPlatform(nearest, configuration.supportedPlatforms).heroPreviewSize();
    previewSize = AxisChoice<ExportSize>::one(
        configuration.previewSize == hero ? ExportSize::hero() : ExportSize::fixed(configuration.previewSize));
}

std::vector<Platform> ResolvedExportOptions::chosenPlatforms() const {
    const PlatformSelection& selection = exportOptions.platform;
    switch (selection.kind()) {
    // This choice draws the Deskara platform; what sets it apart from choosing Deskara itself is
    // the effects flag that exportableImages derives from the selection's kind.
    case PlatformSelection::Kind::preRidgemoor: return {Platform::Deskara};
    case PlatformSelection::Kind::all: return iconComposition->supportedPlatforms().selectablePlatforms();
    case PlatformSelection::Kind::one: return {*selection.platform()};
    }
    return {};
}

// Platforms that compare equal once constrained by the composition are kept once, so the same
// pictures are not exported twice.
std::vector<ConstrainedPlatform> ResolvedExportOptions::constrainedPlatforms() const {
    const SupportedPlatforms supported = iconComposition->supportedPlatforms();
    std::vector<ConstrainedPlatform> platforms;
    for (Platform platform : chosenPlatforms()) appendOnce(platforms, ConstrainedPlatform(platform, supported));
    return platforms;
}

std::set<Rendition> ResolvedExportOptions::renditions(Platform platform) const {
    // A chosen rendition is drawn whether or not the platform lists it.
    if (const auto& chosen = exportOptions.rendition.value()) return {*chosen};
    return platform.validRenditions();
}

std::set<Rendition> ResolvedExportOptions::selectedRenditions() const {
    std::set<Rendition> selected;
    // Merging into a set keeps a rendition shared by several platforms only once.
    for (const ConstrainedPlatform& platform : constrainedPlatforms()) selected.merge(renditions(platform.platform));
    return selected;
}

// Intersects the valid renditions of the chosen platforms: it starts with the first platform's set
// and erases what any platform lacks. If one allows {a, b, c} and another {b, c}, the result is
// {b, c}. The rendition chosen at present plays no part.
std::set<Rendition> ResolvedExportOptions::commonRenditions() const {
    const auto platforms = constrainedPlatforms();
    if (platforms.empty()) return {};
    std::set<Rendition> common = platforms.front().platform.validRenditions();
    for (const ConstrainedPlatform& platform : platforms) {
        const std::set<Rendition> valid = platform.platform.validRenditions();
        std::erase_if(common, [&](Rendition rendition) { return !valid.contains(rendition); });
    }
    return common;
}

// Without a choice, the abstract localizations come first, followed by one for each language the
// composition can be specialized for.
std::vector<Localization> ResolvedExportOptions::localizations() const {
    if (const auto& chosen = exportOptions.localization.value()) return {*chosen};
    std::vector<Localization> all = Localization::abstractLocalizations();
    for (const auto& languageID : languageIDsInIdentifierOrder(iconComposition->specializableLanguageIDs()))
        all.push_back(Localization::language(languageID));
    return all;
}

// Resolves the size choice for one platform: a hero choice becomes that platform's own hero size,
// and no choice becomes its suggested sizes. Sizes that resolve to the same raster are kept once.
std::vector<RasterSize> ResolvedExportOptions::rasterSizes(const ConstrainedPlatform& platform) const {
    const auto& chosen = exportOptions.previewSize.value();
    const std::vector<ExportSize> sizes = chosen ? std::vector<ExportSize>{*chosen} : suggestedExportSizes(platform);
    std::vector<RasterSize> result;
    for (const ExportSize& size : sizes) appendOnce(result, size.rasterSize(platform));
    return result;
}

std::vector<ExportSize> ResolvedExportOptions::offeredExportSizes() const {
    std::vector<ExportSize> offered{ExportSize::hero()};
    const auto platforms = constrainedPlatforms();
    // Fixed sizes are offered only for a single platform, as suggested sizes belong to one
    // platform; otherwise the hero size stands alone.
    if (platforms.size() != 1) return offered;
    std::vector<ExportSize> fixed = suggestedExportSizes(platforms.front());
    // The comparison dereferences fixedSize(), so the hero entry must stay out of this list and is
    // put in front separately. Being stable, the sort leaves sizes of equal display order as the
    // platform suggested them.
    std::stable_sort(fixed.begin(), fixed.end(), [](const ExportSize& a, const ExportSize& b) {
        return a.fixedSize()->displayOrder() < b.fixedSize()->displayOrder();
    });
    offered.insert(offered.end(), fixed.begin(), fixed.end());
    return offered;
}

// Builds one image for each combination, with platform as the outermost loop and size as the
// innermost. Two platforms, three localizations, two renditions each and one size make 2 x 3 x 2 x
// 1 = 12 images.
std::vector<ExportableImage> ResolvedExportOptions::exportableImages(const RenderingConfiguration& source) const {
    const ExportOptions& options = exportOptions;
    const bool oneSize = !options.previewSize.isAll();
    std::vector<ExportableImage> images;
    for (const ConstrainedPlatform& platform : constrainedPlatforms()) {
        for (const Localization& localization : localizations()) {
            for (Rendition rendition : renditions(platform.platform)) {
                for (const RasterSize& size : rasterSizes(platform)) {
                    // Each image starts from a fresh copy of the source, so settings not
                    // overwritten below carry over unchanged.
                    RenderingConfiguration configuration = source;
                    configuration.unvalidatedPlatform = platform.platform;
                    configuration.localization = localization;
                    configuration.unvalidatedRendition = rendition;
                    configuration.shouldApplyPreRidgemoorEffects = options.platform.kind() ==
                                                                   PlatformSelection::Kind::preRidgemoor;
                    configuration.lightAngle = options.lightAngle;
                    // The mitigated version applies only to tinted or clear renditions; for others
                    // the option has no effect.
                    configuration.drawMitigatedVersion = options.mitigateGlassExports && rendition.isTintedOrClear();
                    // The override scale replaces the size's own only when one size is chosen.
                    // With all sizes, each keeps the scale it was suggested with.
                    configuration.previewSize = RasterSize(size.size, oneSize ? options.overrideScale : size.scale);
                    images.emplace_back(iconComposition, std::move(configuration));
                }
            }
        }
    }
    return images;
}

bool ResolvedExportOptions::scaledSizeIsWithinLimit() const {
    const auto& chosen = exportOptions.previewSize.value();
    // With all sizes the override scale is not used, so there is nothing to limit.
    if (!chosen) return true;
    const auto platforms = constrainedPlatforms();
    if (platforms.empty()) return false;
    // A scale below one draws nothing the user could want.
    if (exportOptions.overrideScale < 1) return false;
    // Every chosen platform is drawn at its own hero size, so the largest counts.
    double largestSide = 0;
    for (const ConstrainedPlatform& platform : platforms) {
        const GXSize size = chosen->rasterSize(platform).size;
        largestSide = std::max({largestSide, size.width, size.height});
    }
    // Width and height are taken before scaling and the size's own scale is left out, as the
    // override replaces it. A 512 by 256 size at scale 3 gives 512 x 3 = 1536 to compare with the
    // limit.
    const double scaled = largestSide * static_cast<double>(exportOptions.overrideScale);
    return scaled <= ExportOptions::maximumScaledDimension;
}

void ResolvedExportOptions::reconcileWithComposition() {
    PlatformSelection& selection = exportOptions.platform;
    // A selection of all platforms names none that could be unsupported, and the size and
    // rendition are then left as they are too.
    if (selection.kind() == PlatformSelection::Kind::all) return;
    if (const auto chosen = selection.platform()) {
        if (const auto nearest = iconComposition->supportedPlatforms().nearestValidPlatform(*chosen))
            selection = PlatformSelection::one(*nearest);
    }
    reconcileSizeChoice();
    reconcileRenditionChoice();
}

// Falls back to the hero size unless the fixed size is among the suggestions of the one chosen
// platform. With several platforms a fixed size is never kept, in line with what
// offeredExportSizes offers.
void ResolvedExportOptions::reconcileSizeChoice() {
    const auto& chosen = exportOptions.previewSize.value();
    if (!chosen || chosen->isHero()) return;
    const auto platforms = constrainedPlatforms();
    const bool suggested = platforms.size() == 1 &&
                           std::ranges::find(platforms.front().suggestedPreviewSizes(), *chosen->fixedSize()) !=
                               platforms.front().suggestedPreviewSizes().end();
    if (!suggested) exportOptions.previewSize = AxisChoice<ExportSize>::one(ExportSize::hero());
}

// Keeps a rendition that all chosen platforms share. Otherwise it takes the first shared one in
// the set's order, or all renditions if they share none.
void ResolvedExportOptions::reconcileRenditionChoice() {
    const auto& chosen = exportOptions.rendition.value();
    if (!chosen) return;
    const std::set<Rendition> common = commonRenditions();
    if (common.contains(*chosen)) return;
    exportOptions.rendition = common.empty() ? AxisChoice<Rendition>::all()
                                             : AxisChoice<Rendition>::one(*common.begin());
}

// Brings the override scale in line with a newly chosen size: 1 for the hero size, the size's own
// scale for a fixed one. Choosing all sizes leaves the scale untouched, since it is not used then.
void ResolvedExportOptions::applySizeChoice() {
    const auto& chosen = exportOptions.previewSize.value();
    if (!chosen) return;
    exportOptions.overrideScale = chosen->isHero() ? 1 : chosen->fixedSize()->scale;
}

} // namespace facetry
