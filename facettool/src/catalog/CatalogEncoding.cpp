/*
 * Converts model colours and fills into the values written to catalog manifests, and makes the
 * keys that tie a fill to its set. Names are entered under a ValueKey; a later lookup builds the
 * same key from an equal value to get the name back. A lookup that finds nothing is fatal, so
 * registration has to come before conversion.
 */
#include "catalog/CatalogEncoding.h"

#include <DKFoundation/DKError.h>

#include <bit>
#include <cmath>
#include <cstdio>

namespace facetry::AssetCatalog {

namespace {

// "%0.3f" with a "." whatever the process's locale.
std::string threeDecimals(double value) {
    // Handled apart because printf may put a sign before a not-a-number. The result is text, so
    // these words pass the JSON writer, which refuses such values as numbers.
    if (!std::isfinite(value)) {
        if (std::isnan(value)) return "nan";
        return value < 0 ? "-inf" : "inf";
    }
    // "%0.3f" writes the integer part in full: the largest double needs 309 digits, and with sign,
    // point, three decimals and terminator 315 bytes.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%0.3f", value);
    std::string text(buffer);
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    return text;
}

} // namespace

IconComponentColor catalogColor(const IconColor& color) {
    IconComponentColor result;
    std::map<std::string, std::string> components;
    if (auto rgba = color.storedRGBAComponents()) {
        components = {{"red", threeDecimals(rgba->red)},
                      {"green", threeDecimals(rgba->green)},
                      {"blue", threeDecimals(rgba->blue)},
                      {"alpha", threeDecimals(rgba->alpha)}};
    } else if (auto gray = color.storedGrayComponents()) {
        components = {{"white", threeDecimals(gray->white)}, {"alpha", threeDecimals(gray->alpha)}};
    }
    switch (color.kind()) {
    case IconColor::Kind::extendedSRGB: result.colorSpace = "extended-srgb"; break;
    case IconColor::Kind::sRGB: result.colorSpace = "srgb"; break;
    case IconColor::Kind::gray: result.colorSpace = "gray-gamma-22"; break;
    case IconColor::Kind::displayP3: result.colorSpace = "display-p3"; break;
    case IconColor::Kind::extendedGray: result.colorSpace = "extended-gray"; break;
    }
    result.components = std::move(components);
    return result;
}

ValueKey::ValueKey(const IconColor& color) { append(color); }

// Every field listed here counts, even one the kind does not use, so two automatic gradients that
// differ only in their secondary colour have different keys.
ValueKey::ValueKey(const IconFill& fill) {
    words_.push_back(static_cast<std::uint64_t>(static_cast<IconFill::Kind::Case>(fill.kind)));
    append(fill.primaryColor);
    append(fill.secondaryColor);
    append(fill.orientation.start.x);
    append(fill.orientation.start.y);
    append(fill.orientation.stop.x);
    append(fill.orientation.stop.y);
}

// Bit patterns are compared as unsigned integers, which makes a not-a-number equal to itself. The
// order is not numeric, as negative values sort after positive ones, but a map needs only a
// consistent order.
void ValueKey::append(double component) {
    // 0 and -0 are one value to the model.
    words_.push_back(std::bit_cast<std::uint64_t>(component == 0 ? 0.0 : component));
}

void ValueKey::append(const IconColor& color) {
    // The kind goes in first, so equal numbers in sRGB and Display P3 make different keys.
    words_.push_back(static_cast<std::uint64_t>(color.kind()));
    if (auto rgba = color.storedRGBAComponents()) {
        for (double component : {rgba->red, rgba->green, rgba->blue, rgba->alpha}) append(component);
    } else if (auto gray = color.storedGrayComponents()) {
        for (double component : {gray->white, gray->alpha}) append(component);
    }
}

const IconComponentColorName& SetNameTables::colorName(const IconColor& color) const {
    auto found = colorNames.find(ValueKey(color));
    if (found == colorNames.end()) DK_FATAL("Unreachable code has been reached");
    // The reference points into a std::map entry and stays valid while further names are added.
    return found->second;
}

const IconComponentGradientName& SetNameTables::gradientName(const IconFill& fill) const {
    auto found = gradientNames.find(ValueKey(fill));
    if (found == gradientNames.end()) DK_FATAL("Unreachable code has been reached");
    return found->second;
}

IconComponentFill catalogFill(const IconFill& fill, const SetNameTables& tables) {
    switch (fill.kind) {
    case IconFill::Kind::none: return {std::nullopt, std::nullopt, "none"};
    case IconFill::Kind::automatic: return {std::nullopt, std::nullopt, "automatic"};
    case IconFill::Kind::solid: return {tables.colorName(fill.primaryColor), std::nullopt, "solid"};
    case IconFill::Kind::automaticGradient:
    case IconFill::Kind::linearGradient:
    case IconFill::Kind::systemLight:
    case IconFill::Kind::systemDark: return {std::nullopt, tables.gradientName(fill), "gradient"};
    }
    DK_FATAL("Unreachable code has been reached");
}

} // namespace facetry::AssetCatalog
