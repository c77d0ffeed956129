#include <FacetryModel/IconColor.h>

#include <array>

#include <DKFoundation/DKError.h>

namespace facetry {

namespace {

// sRGB components in 8-bit steps.
struct Hue {
    int red;
    int green;
    int blue;
};

struct SystemColorInfo {
    std::string_view caseName;
    std::string_view stringRepresentation;
    std::string_view displayName;
    std::string_view catalogName;
    // Our own palette: the platform gives no system colours, so each hue has a
    // fixed colour per appearance. Dark variants are lifted so that they keep
    // their contrast on dark plates.
    Hue light;
    Hue dark;
};

constexpr std::array<SystemColorInfo, 13> systemColorTable = {{
    {"systemRed", "system-red", "System Red", "systemRedColor", {232, 58, 52}, {245, 75, 68}},
    {"systemGreen", "system-green", "System Green", "systemGreenColor", {46, 190, 85}, {55, 205, 95}},
    {"systemBlue", "system-blue", "System Blue", "systemBlueColor", {20, 118, 245}, {30, 135, 255}},
    {"systemOrange", "system-orange", "System Orange", "systemOrangeColor", {250, 145, 10}, {255, 160, 30}},
    {"systemYellow", "system-yellow", "System Yellow", "systemYellowColor", {250, 200, 15}, {255, 212, 30}},
    {"systemBrown", "system-brown", "System Brown", "systemBrownColor", {160, 128, 92}, {176, 145, 108}},
    {"systemPink", "system-pink", "System Pink", "systemPinkColor", {245, 48, 88}, {255, 62, 100}},
    {"systemPurple", "system-purple", "System Purple", "systemPurpleColor", {170, 80, 215}, {190, 95, 235}},
    {"systemGray", "system-gray", "System Gray", "systemGrayColor", {140, 140, 146}, {150, 150, 156}},
    {"systemTeal", "system-teal", "System Teal", "systemTealColor", {40, 170, 190}, {70, 190, 210}},
    {"systemIndigo", "system-indigo", "System Indigo", "systemIndigoColor", {90, 84, 210}, {108, 102, 230}},
    {"systemMint", "system-mint", "System Mint", "systemMintColor", {20, 195, 185}, {90, 215, 205}},
    {"systemCyan", "system-cyan", "System Cyan", "systemCyanColor", {40, 180, 230}, {90, 200, 245}},
}};

const SystemColorInfo& info(IconColor::SystemColorName name) { return systemColorTable[static_cast<int>(name)]; }

// The standard hues of the light scheme, as the interface resolves them: in
// extended-range sRGB.
const IconColor& lightSchemeHue(IconColor::SystemColorName::Case name) {
    static const std::vector<IconColor> hues = [] {
        std::vector<IconColor> result;
        for (const SystemColorInfo& entry : systemColorTable) {
            const Hue& hue = entry.light;
            result.push_back(IconColor::extendedSRGB(hue.red / 255.0, hue.green / 255.0, hue.blue / 255.0, 1));
        }
        return result;
    }();
    return hues[name];
}

} // namespace

const std::vector<IconColor::SystemColorName>& IconColor::SystemColorName::allCases() {
    static const std::vector<SystemColorName> cases = {systemRed,    systemGreen, systemBlue,   systemOrange,
                                                       systemYellow, systemBrown, systemPink,   systemPurple,
                                                       systemGray,   systemTeal,  systemIndigo, systemMint,
                                                       systemCyan};
    return cases;
}

std::string_view IconColor::SystemColorName::displayName() const { return info(*this).displayName; }
std::string_view IconColor::SystemColorName::catalogName() const { return info(*this).catalogName; }
std::string_view IconColor::SystemColorName::stringRepresentation() const { return info(*this).stringRepresentation; }
std::string_view IconColor::SystemColorName::caseName() const { return info(*this).caseName; }

IconColor::SystemColorName IconColor::SystemColorName::fromStringRepresentation(std::string_view text) {
    for (SystemColorName name : allCases()) {
        if (name.stringRepresentation() == text) return name;
    }
    throw DKError::make("Unknown color name: " + std::string(text));
}

GXColor IconColor::SystemColorName::resolve(Appearance appearance) const {
    const bool dark = appearance == Appearance::dark || appearance == Appearance::tinted;
    const Hue& hue = dark ? info(*this).dark : info(*this).light;
    return GXColor::sRGB(hue.red / 255.0, hue.green / 255.0, hue.blue / 255.0, 1);
}

IconColor::SystemColorName IconColor::SystemColorName::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    std::optional<SystemColorName> found;
    int count = 0;
    for (SystemColorName name : allCases()) {
        if (object.contains(name.caseName())) {
            found = name;
            ++count;
        }
    }
    if (count != 1) throw decoder.typeMismatchError("Invalid number of keys found, expected one.");
    // The member must be an object; what it holds is not read.
    (void)object.nestedKeyedContainer(found->caseName());
    return *found;
}

void IconColor::SystemColorName::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    (void)object.nestedKeyedContainer(caseName());
}

const IconColor& IconColor::systemRed() { return lightSchemeHue(SystemColorName::systemRed); }
const IconColor& IconColor::systemGreen() { return lightSchemeHue(SystemColorName::systemGreen); }
const IconColor& IconColor::systemBlue() { return lightSchemeHue(SystemColorName::systemBlue); }
const IconColor& IconColor::systemOrange() { return lightSchemeHue(SystemColorName::systemOrange); }
const IconColor& IconColor::systemYellow() { return lightSchemeHue(SystemColorName::systemYellow); }
const IconColor& IconColor::systemBrown() { return lightSchemeHue(SystemColorName::systemBrown); }
const IconColor& IconColor::systemPink() { return lightSchemeHue(SystemColorName::systemPink); }
const IconColor& IconColor::systemPurple() { return lightSchemeHue(SystemColorName::systemPurple); }
const IconColor& IconColor::systemGray() { return lightSchemeHue(SystemColorName::systemGray); }
const IconColor& IconColor::systemTeal() { return lightSchemeHue(SystemColorName::systemTeal); }
const IconColor& IconColor::systemIndigo() { return lightSchemeHue(SystemColorName::systemIndigo); }
const IconColor& IconColor::systemMint() { return lightSchemeHue(SystemColorName::systemMint); }
const IconColor& IconColor::systemCyan() { return lightSchemeHue(SystemColorName::systemCyan); }

} // namespace facetry
