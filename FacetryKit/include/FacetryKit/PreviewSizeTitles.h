#pragma once

// How the interface names a preview size: "1024pt" in the label colour and,
// depending on where it is shown, a scale suffix ("2x" or "@2x") in the
// secondary colour; and the list of sizes a size picker offers. Pure formatting.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryModel/RasterSize.h>
#include <FacetryModel/SupportedPlatforms.h>

#include <optional>
#include <string>
#include <vector>

namespace facetry {

// Styled text: runs of characters, each in the label or the secondary colour,
// some in the caption font.
struct FACETRY_KIT_EXPORT StyledTitle {
    enum class Color { label, secondaryLabel };
    struct Run {
        std::string text;
        Color color = Color::label;
        bool captionFont = false;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;

    // The characters of every run, without their styles.
    std::string plainText() const;
    bool operator==(const StyledTitle&) const = default;
};

// Where a size's title is shown, which decides its scale suffix.
enum class RasterSizeTitleContext { toolbarValue, toolbarMenu, pointsOnly, exportSheet, commandMenu };

// "2x" (toolbar) or "@2x" in the caption font (export sheet, menu bar); none
// where only points are shown.
FACETRY_KIT_EXPORT std::optional<StyledTitle::Run> scaleSuffix(std::int64_t scale, RasterSizeTitleContext context);
// The width as "%gpt" (a point as decimal separator whatever the locale), then
// a blank and the suffix when the context has one. The height takes no part.
FACETRY_KIT_EXPORT StyledTitle displayTitle(const RasterSize& size, RasterSizeTitleContext context);
// The sizes' titles joined by `separator` in the label colour.
FACETRY_KIT_EXPORT StyledTitle displayTitles(const std::vector<RasterSize>& sizes, const std::string& separator,
                                             RasterSizeTitleContext context);
// Wider sizes first, then higher scales; equal keys keep their order.
FACETRY_KIT_EXPORT void sortForDisplay(std::vector<RasterSize>& sizes);

// One line of a size picker: a size with its title, or a divider.
struct FACETRY_KIT_EXPORT PreviewSizeMenuItem {
    std::optional<RasterSize> size; // none for the divider
    StyledTitle title;
    // Shown as its characters alone, without colours and font.
    bool plainTitle = false;
    bool isDivider() const { return !size; }
    bool operator==(const PreviewSizeMenuItem&) const = default;
};
// The platform's hero size, a divider, then its suggested sizes widest first.
FACETRY_KIT_EXPORT std::vector<PreviewSizeMenuItem> previewSizeMenuItems(const ConstrainedPlatform& platform,
                                                                         RasterSizeTitleContext titleStyle,
                                                                         bool plainTitles);

} // namespace facetry
