/*
 * Looks up named colours in a fixed table and turns a stored colour into a GXColor for a light or
 * dark appearance. A lookup keeps only a family and a row number, so the choice between light and
 * dark values waits until resolved() runs. A colour holding a fixed value bypasses the table, both
 * when resolved and when compared.
 */
#include <GXGraphics/DKColor.h>

#include <array>

namespace {

// sRGB components in 8-bit steps.
struct Hue {
    int red;
    int green;
    int blue;
};

struct PaletteEntry {
    std::string_view catalogName;
    std::string_view standardHueName;
    Hue light;
    Hue dark;
};

// The desktop's palette: each system colour and the standard hue of the same
// name share one row. Dark variants are lifted so that they keep their contrast
// on dark plates.
constexpr std::array<PaletteEntry, 13> palette = {{
    {"systemRedColor", "red", {232, 58, 52}, {245, 75, 68}},
    {"systemGreenColor", "green", {46, 190, 85}, {55, 205, 95}},
    {"systemBlueColor", "blue", {20, 118, 245}, {30, 135, 255}},
    {"systemOrangeColor", "orange", {250, 145, 10}, {255, 160, 30}},
    {"systemYellowColor", "yellow", {250, 200, 15}, {255, 212, 30}},
    {"systemBrownColor", "brown", {160, 128, 92}, {176, 145, 108}},
    {"systemPinkColor", "pink", {245, 48, 88}, {255, 62, 100}},
    {"systemPurpleColor", "purple", {170, 80, 215}, {190, 95, 235}},
    {"systemGrayColor", "gray", {140, 140, 146}, {150, 150, 156}},
    {"systemTealColor", "teal", {40, 170, 190}, {70, 190, 210}},
    {"systemIndigoColor", "indigo", {90, 84, 210}, {108, 102, 230}},
    {"systemMintColor", "mint", {20, 195, 185}, {90, 215, 205}},
    {"systemCyanColor", "cyan", {40, 180, 230}, {90, 200, 245}},
}};

// The member pointer selects which name column is searched, so both lookups share one loop. The
// match is exact. The table must stay below 256 rows: with more, the 8-bit counter would wrap and
// an unknown name would never end the loop.
template <typename Name>
std::optional<std::uint8_t> paletteRow(std::string_view name, Name PaletteEntry::*field) {
    for (std::uint8_t i = 0; i < palette.size(); ++i) {
        if (palette[i].*field == name) return i;
    }
    return std::nullopt;
}

} // namespace

std::optional<DKColor> DKColor::systemColor(std::string_view catalogName) {
    const auto row = paletteRow(catalogName, &PaletteEntry::catalogName);
    if (!row) return std::nullopt;
    return DKColor(Family::system, *row);
}

std::optional<DKColor> DKColor::standardHue(std::string_view name) {
    const auto row = paletteRow(name, &PaletteEntry::standardHueName);
    if (!row) return std::nullopt;
    return DKColor(Family::standardHue, *row);
}

GXColor DKColor::resolved(DKAppearance appearance) const {
    if (fixed_) return *fixed_;
    const Hue& hue = appearance == DKAppearance::dark ? palette[index_].dark : palette[index_].light;
    const double red = hue.red / 255.0;
    const double green = hue.green / 255.0;
    const double blue = hue.blue / 255.0;
    // The family decides only the space: in light, "systemRedColor" and "red" both give 232 / 255,
    // about 0.910, for red.
    return family_ == Family::system ? GXColor::sRGB(red, green, blue) : GXColor::extendedSRGB(red, green, blue);
}

GX_GRAPHICS_EXPORT bool operator==(const DKColor& a, const DKColor& b) {
    // A fixed colour never equals a table colour, even one that resolves to the same components.
    if (a.fixed_ || b.fixed_) return a.fixed_ == b.fixed_;
    return a.family_ == b.family_ && a.index_ == b.index_;
}
