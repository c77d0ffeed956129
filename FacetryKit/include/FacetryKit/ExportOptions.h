#pragma once

// What the user chooses in the export sheet (platforms, renditions,
// localisations, sizes, light angle, scale, glass) and those choices resolved
// against the document: the platforms, renditions and sizes they stand for, the
// adjustments that keep them consistent, the size limit, and the list of images
// to render. Plain values, computed on the main thread.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <FacetryKit/ExportableImage.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/Localization.h>
#include <FacetryModel/Platform.h>
#include <FacetryModel/RasterSize.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/Rendition.h>
#include <FacetryModel/SupportedPlatforms.h>

namespace facetry {

// One platform, every platform the document lets the user select, or Deskara as
// the desktop releases before Ridgemoor drew it.
class FACETRY_KIT_EXPORT PlatformSelection {
public:
    enum class Kind : std::uint8_t { one, all, preRidgemoor };

    static PlatformSelection one(Platform platform) { return PlatformSelection(Kind::one, platform); }
    static PlatformSelection all() { return PlatformSelection(Kind::all, Platform::Pocketa); }
    static PlatformSelection preRidgemoor() { return PlatformSelection(Kind::preRidgemoor, Platform::Deskara); }

    Kind kind() const { return kind_; }
    // The chosen platform of `one`; none for the other cases.
    std::optional<Platform> platform() const {
        return kind_ == Kind::one ? std::optional<Platform>(platform_) : std::nullopt;
    }

    bool operator==(const PlatformSelection& other) const {
        return kind_ == other.kind_ && (kind_ != Kind::one || platform_ == other.platform_);
    }

private:
    PlatformSelection(Kind kind, Platform platform) : kind_(kind), platform_(platform) {}
    Kind kind_;
    Platform platform_;
};

// One value of an axis, or all of them.
template <typename T>
class AxisChoice {
public:
    static AxisChoice one(T value) { return AxisChoice(std::move(value)); }
    static AxisChoice all() { return AxisChoice(); }

    bool isAll() const { return !value_.has_value(); }
    // The chosen value of `one`; none for `all`.
    const std::optional<T>& value() const { return value_; }

    bool operator==(const AxisChoice&) const = default;

private:
    AxisChoice() = default;
    explicit AxisChoice(T value) : value_(std::move(value)) {}
    std::optional<T> value_;
};

// A size of its own, or the platform's main preview size, decided per platform
// when the images are made.
class FACETRY_KIT_EXPORT ExportSize {
public:
    static ExportSize fixed(RasterSize size) { return ExportSize(size); }
    static ExportSize hero() { return ExportSize(); }

    bool isHero() const { return !size_.has_value(); }
    // The size of `fixed`; none for `hero`.
    const std::optional<RasterSize>& fixedSize() const { return size_; }
    // The size drawn for a platform.
    RasterSize rasterSize(const ConstrainedPlatform& platform) const {
        return size_ ? *size_ : platform.heroPreviewSize();
    }

    bool operator==(const ExportSize&) const = default;

private:
    ExportSize() = default;
    explicit ExportSize(RasterSize size) : size_(size) {}
    std::optional<RasterSize> size_;
};

// The platform's suggested preview sizes as export sizes.
FACETRY_KIT_EXPORT std::vector<ExportSize> suggestedExportSizes(const ConstrainedPlatform& platform);

struct FACETRY_KIT_EXPORT ExportOptions {
    // The largest side, in pixels, of one exported size.
    static constexpr double maximumScaledDimension = 10240.0;

    PlatformSelection platform;
    AxisChoice<Rendition> rendition;
    AxisChoice<Localization> localization;
    AxisChoice<ExportSize> previewSize;
    double lightAngle = 0;
    // The scale of one chosen size; the form keeps it within 1 to 100.
    std::int64_t overrideScale = 1;
    // Tinted and clear images include the glass chiclet.
    bool mitigateGlassExports = true;

    ExportOptions(PlatformSelection platform_, AxisChoice<Rendition> rendition_, AxisChoice<Localization> localization_,
                  AxisChoice<ExportSize> previewSize_, double lightAngle_, std::int64_t overrideScale_,
                  bool mitigateGlassExports_)
        : platform(platform_), rendition(std::move(rendition_)), localization(std::move(localization_)),
          previewSize(std::move(previewSize_)), lightAngle(lightAngle_), overrideScale(overrideScale_),
          mitigateGlassExports(mitigateGlassExports_) {}

    // The start values of a sheet: what the window shows now, at scale 1, glass included.
    explicit ExportOptions(const RenderingConfiguration& renderingConfiguration);

    bool operator==(const ExportOptions&) const = default;
};

// The choices together with the document's composition (not owned: the value
// does not keep the document).
struct FACETRY_KIT_EXPORT ResolvedExportOptions {
    ExportOptions exportOptions;
    std::shared_ptr<IconComposition> iconComposition;

    // The platforms the choice stands for, each with the composition's supported
    // platforms, without repeats.
    std::vector<ConstrainedPlatform> constrainedPlatforms() const;
    // For `all`, every rendition some chosen platform draws; else the chosen one.
    std::set<Rendition> selectedRenditions() const;
    // The renditions every chosen platform draws; empty without platforms.
    std::set<Rendition> commonRenditions() const;
    // For `all`, the base and the two writing directions, then the document's languages.
    std::vector<Localization> localizations() const;
    // The sizes drawn for one platform, without repeats.
    std::vector<RasterSize> rasterSizes(const ConstrainedPlatform& platform) const;
    // What the form offers: the hero size first, then, when one platform is chosen,
    // its suggested sizes, larger widths first and at equal width larger scales.
    std::vector<ExportSize> offeredExportSizes() const;

    // One image per platform, localisation, rendition and size, each drawn with a
    // copy of `source` that carries the choices.
    std::vector<ExportableImage> exportableImages(const RenderingConfiguration& source) const;

    // Whether one chosen size, at the override scale, stays within the pixel
    // limit on both sides for every chosen platform. All suggested sizes pass.
    bool scaledSizeIsWithinLimit() const;

    // Adjustments the form makes: when shown, when the platform choice changes,
    // and when the size choice changes.
    void reconcileWithComposition();
    void reconcileSizeChoice();
    void reconcileRenditionChoice();
    void applySizeChoice();

private:
    std::vector<Platform> chosenPlatforms() const;
    std::set<Rendition> renditions(Platform platform) const;
};

} // namespace facetry
