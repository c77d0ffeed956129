/*
 * Writes raster sizes as styled titles and lists them as preview-size menu items. displayTitle()
 * makes the points run and lets scaleSuffix() pick the scale run for the context; displayTitles()
 * and previewSizeMenuItems() build on it. Sorting is a separate step: the menu calls
 * sortForDisplay() itself, while displayTitles() keeps the order it is given.
 */
#include <FacetryKit/PreviewSizeTitles.h>

#include <algorithm>
#include <charconv>

namespace facetry {

std::string StyledTitle::plainText() const {
    std::string text;
    for (const Run& run : runs) text += run.text;
    return text;
}

// For scale 2 the toolbar contexts give "2x", the export sheet and command menu "@2x", and
// pointsOnly no suffix.
std::optional<StyledTitle::Run> scaleSuffix(std::int64_t scale, RasterSizeTitleContext context) {
    const std::string digits = std::to_string(scale) + "x";
    switch (context) {
    case RasterSizeTitleContext::toolbarValue:
    case RasterSizeTitleContext::toolbarMenu: return StyledTitle::Run{digits, StyledTitle::Color::secondaryLabel};
    case RasterSizeTitleContext::pointsOnly: return std::nullopt;
    case RasterSizeTitleContext::exportSheet:
    case RasterSizeTitleContext::commandMenu:
        return StyledTitle::Run{"@" + digits, StyledTitle::Color::secondaryLabel, true};
    }
    return std::nullopt;
}

StyledTitle displayTitle(const RasterSize& size, RasterSizeTitleContext context) {
    // printf's %g, but never with the decimal comma a user's locale may ask for.
    char points[64];
    // Six significant digits without trailing zeros: 512.0 gives "512" and 29.5 gives "29.5".
    // to_chars adds no terminator, so the string must end at written.ptr.
    const auto written = std::to_chars(points, points + sizeof points, size.size.width, std::chars_format::general, 6);
    StyledTitle title{{{std::string(points, written.ptr) + "pt"}}};
    if (auto suffix = scaleSuffix(size.scale, context)) {
        title.runs.push_back({" "});
        title.runs.push_back(*suffix);
    }
    return title;
}

StyledTitle displayTitles(const std::vector<RasterSize>& sizes, const std::string& separator,
                          RasterSizeTitleContext context) {
    StyledTitle joined;
    for (const RasterSize& size : sizes) {
        // Tested before the title is added, so no separator precedes the first title.
        if (!joined.runs.empty()) joined.runs.push_back({separator});
        const StyledTitle title = displayTitle(size, context);
        joined.runs.insert(joined.runs.end(), title.runs.begin(), title.runs.end());
    }
    return joined;
}

void sortForDisplay(std::vector<RasterSize>& sizes) {
    // Stable, so sizes with an equal displayOrder() keep the order they came in.
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const RasterSize& a, const RasterSize& b) { return a.displayOrder() < b.displayOrder(); });
}

std::vector<PreviewSizeMenuItem> previewSizeMenuItems(const ConstrainedPlatform& platform,
                                                      RasterSizeTitleContext titleStyle, bool plainTitles) {
    std::vector<RasterSize> sizes = platform.suggestedPreviewSizes();
    sortForDisplay(sizes);
    const auto item = [&](const RasterSize& size) {
        return PreviewSizeMenuItem{size, displayTitle(size, titleStyle), plainTitles};
    };
    // The hero size leads, outside the sorted list, and a default-made item parts it from the
    // rest.
    std::vector<PreviewSizeMenuItem> items{item(platform.heroPreviewSize()), PreviewSizeMenuItem{}};
    for (const RasterSize& size : sizes) items.push_back(item(size));
    return items;
}

} // namespace facetry
