/*
 * Turns colour text from SVG and CSS into four fractional components plus a colour space tag, and
 * turns such colours back into text or into the SCXColor struct. GetColorWithString is the way in
 * for text: it trims, drops a trailing ICC part, then tries names, hex digits and the functional
 * notations in that order. The functional forms go through ReadColorValues, which splits the
 * arguments and hands each to ReadComponent for scaling. HSL arguments travel in the red, green
 * and blue fields until they are converted in place. The name table is shared by parsing and by
 * GetStringForColor, which searches it backwards from value to name.
 */
#include "parsers/SVGColor.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

#include "atoms/SVGAtom.h"
#include "log/SVGUtilities.h"
#include "parsers/SVGParser.h"

namespace scalvex {
namespace {

// Two names that differ in letter case alone count as the same key, so "Red" and "RED" both find
// "red". The lookup and the table's order both depend on this comparison.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

using KeywordTable = std::map<std::string, uint32_t, CaseInsensitiveLess>;

// The table is built on the first call and kept for the life of the process, so the returned
// reference stays valid. Values are packed as 0xRRGGBB without alpha. Some values occur under two
// names, such as "gray" and "grey", so going from value to name depends on the table's order.
const KeywordTable& namedColors() {
    static const KeywordTable table = {
        {"aliceblue", 0xF0F8FF},
        {"antiquewhite", 0xFAEBD7},
        {"aqua", 0x00FFFF},
        {"aquamarine", 0x7FFFD4},
        {"azure", 0xF0FFFF},
        {"beige", 0xF5F5DC},
        {"bisque", 0xFFE4C4},
        {"black", 0x000000},
        {"blanchedalmond", 0xFFEBCD},
        {"blue", 0x0000FF},
        {"blueviolet", 0x8A2BE2},
        {"brown", 0xA52A2A},
        {"burlywood", 0xDEB887},
        {"cadetblue", 0x5F9EA0},
        {"chartreuse", 0x7FFF00},
        {"chocolate", 0xD2691E},
        {"coral", 0xFF7F50},
        {"cornflowerblue", 0x6495ED},
        {"cornsilk", 0xFFF8DC},
        {"crimson", 0xDC143C},
        {"cyan", 0x00FFFF},
        {"darkblue", 0x00008B},
        {"darkcyan", 0x008B8B},
        {"darkgoldenrod", 0xB8860B},
        {"darkgray", 0xA9A9A9},
        {"darkgreen", 0x006400},
        {"darkgrey", 0xA9A9A9},
        {"darkkhaki", 0xBDB76B},
        {"darkmagenta", 0x8B008B},
        {"darkolivegreen", 0x556B2F},
        {"darkorange", 0xFF8C00},
        {"darkorchid", 0x9932CC},
        {"darkred", 0x8B0000},
        {"darksalmon", 0xE9967A},
        {"darkseagreen", 0x8FBC8F},
        {"darkslateblue", 0x483D8B},
        {"darkslategray", 0x2F4F4F},
        {"darkslategrey", 0x2F4F4F},
        {"darkturquoise", 0x00CED1},
        {"darkviolet", 0x9400D3},
        {"deeppink", 0xFF1493},
        {"deepskyblue", 0x00BFFF},
        {"dimgray", 0x696969},
        {"dimgrey", 0x696969},
        {"dodgerblue", 0x1E90FF},
        {"firebrick", 0xB22222},
        {"floralwhite", 0xFFFAF0},
        {"forestgreen", 0x228B22},
        {"fuchsia", 0xFF00FF},
        {"gainsboro", 0xDCDCDC},
        {"ghostwhite", 0xF8F8FF},
        {"gold", 0xFFD700},
        {"goldenrod", 0xDAA520},
        {"gray", 0x808080},
        {"grey", 0x808080},
        {"green", 0x008000},
        {"greenyellow", 0xADFF2F},
        {"honeydew", 0xF0FFF0},
        {"hotpink", 0xFF69B4},
        {"indianred", 0xCD5C5C},
        {"indigo", 0x4B0082},
        {"ivory", 0xFFFFF0},
        {"khaki", 0xF0E68C},
        {"lavender", 0xE6E6FA},
        {"lavenderblush", 0xFFF0F5},
        {"lawngreen", 0x7CFC00},
        {"lemonchiffon", 0xFFFACD},
        {"lightblue", 0xADD8E6},
        {"lightcoral", 0xF08080},
        {"lightcyan", 0xE0FFFF},
        {"lightgoldenrodyellow", 0xFAFAD2},
        {"lightgray", 0xD3D3D3},
        {"lightgreen", 0x90EE90},
        {"lightgrey", 0xD3D3D3},
        {"lightpink", 0xFFB6C1},
        {"lightsalmon", 0xFFA07A},
        {"lightseagreen", 0x20B2AA},
        {"lightskyblue", 0x87CEFA},
        {"lightslateblue", 0x8470FF},
        {"lightslategray", 0x778899},
        {"lightslategrey", 0x778899},
        {"lightsteelblue", 0xB0C4DE},
        {"lightyellow", 0xFFFFE0},
        {"lime", 0x00FF00},
        {"limegreen", 0x32CD32},
        {"linen", 0xFAF0E6},
        {"magenta", 0xFF00FF},
        {"maroon", 0x800000},
        {"mediumaquamarine", 0x66CDAA},
        {"mediumblue", 0x0000CD},
        {"mediumorchid", 0xBA55D3},
        {"mediumpurple", 0x9370D8},
        {"mediumseagreen", 0x3CB371},
        {"mediumslateblue", 0x7B68EE},
        {"mediumspringgreen", 0x00FA9A},
        {"mediumturquoise", 0x48D1CC},
        {"mediumvioletred", 0xC71585},
        {"midnightblue", 0x191970},
        {"mintcream", 0xF5FFFA},
        {"mistyrose", 0xFFE4E1},
        {"moccasin", 0xFFE4B5},
        {"navajowhite", 0xFFDEAD},
        {"navy", 0x000080},
        {"oldlace", 0xFDF5E6},
        {"olive", 0x808000},
        {"olivedrab", 0x6B8E23},
        {"orange", 0xFFA500},
        {"orangered", 0xFF4500},
        {"orchid", 0xDA70D6},
        {"palegoldenrod", 0xEEE8AA},
        {"palegreen", 0x98FB98},
        {"paleturquoise", 0xAFEEEE},
        {"palevioletred", 0xD87093},
        {"papayawhip", 0xFFEFD5},
        {"peachpuff", 0xFFDAB9},
        {"peru", 0xCD853F},
        {"pink", 0xFFC0CB},
        {"plum", 0xDDA0DD},
        {"powderblue", 0xB0E0E6},
        {"purple", 0x800080},
        {"red", 0xFF0000},
        {"rosybrown", 0xBC8F8F},
        {"royalblue", 0x4169E1},
        {"saddlebrown", 0x8B4513},
        {"salmon", 0xFA8072},
        {"sandybrown", 0xF4A460},
        {"seagreen", 0x2E8B57},
        {"seashell", 0xFFF5EE},
        {"sienna", 0xA0522D},
        {"silver", 0xC0C0C0},
        {"skyblue", 0x87CEEB},
        {"slateblue", 0x6A5ACD},
        {"slategray", 0x708090},
        {"slategrey", 0x708090},
        {"snow", 0xFFFAFA},
        {"springgreen", 0x00FF7F},
        {"steelblue", 0x4682B4},
        {"tan", 0xD2B48C},
        {"teal", 0x008080},
        {"thistle", 0xD8BFD8},
        {"tomato", 0xFF6347},
        {"turquoise", 0x40E0D0},
        {"violet", 0xEE82EE},
        {"violetred", 0xD02090},
        {"wheat", 0xF5DEB3},
        {"white", 0xFFFFFF},
        {"whitesmoke", 0xF5F5F5},
        {"yellow", 0xFFFF00},
        {"yellowgreen", 0x9ACD32},
    };
    return table;
}

// How the numbers of one colour function are read.
enum class ColorFunction { rgb, hsl, colorSpace };

// One component: a percentage is a share of the full range; a plain number is
// scaled by the range (255 for rgb channels, 1 for alpha and colour(), 360
// degrees for a hue, which wraps around; saturation and lightness are
// percentages, with or without '%').
bool ReadComponent(const char* text, size_t index, ColorFunction function, double* out) {
    double number = 0;
    const char* end = nullptr;
    // On failure *out is left unwritten; the caller gives up on the whole colour then.
    if (!SVGParser::ParseGXFloat(text, &number, &end)) return false;
    // An infinite or NaN number has no meaningful place in the range, and fmod below would turn an
    // infinite hue into NaN.
    if (!std::isfinite(number)) return false;
    while (end && SVGParser::IsSpace(*end)) ++end;
    bool percent = end && *end == '%';
    // The fourth component is alpha whatever the function, so it is settled before the switch:
    // "50%" and "0.5" both give 0.5.
    if (index == 3) {
        *out = SVGUtilities::GXFloatClamp(percent ? number / 100 : number, 0, 1);
        return true;
    }
    switch (function) {
    // "255" and "100%" both give 1, and "51" gives 0.2; values outside the range are clamped
    // rather than refused.
    case ColorFunction::rgb: *out = SVGUtilities::GXFloatClamp(number / (percent ? 100 : 255), 0, 1); break;
    case ColorFunction::colorSpace: *out = SVGUtilities::GXFloatClamp(percent ? number / 100 : number, 0, 1); break;
    case ColorFunction::hsl:
        // Only the hue wraps; saturation and lightness are clamped. For those two, "50%" and "50"
        // give 0.5, and "0.5" also gives 0.5 because of its point, but a bare "1" is one percent,
        // 0.01.
        if (index == 0) {
            // A hue in degrees, or in the angle unit written after it.
            if (end && std::strncmp(end, "rad", 3) == 0) number *= 180 / M_PI;
            else if (end && std::strncmp(end, "grad", 4) == 0) number *= 0.9;
            else if (end && std::strncmp(end, "turn", 4) == 0) number *= 360;
            // The hue is kept as a fraction of a turn. fmod keeps the sign of its input, so a
            // negative result is moved up by one: 450 degrees gives 1.25, then 0.25, while -90
            // gives -0.25, then 0.75.
            double turns = std::fmod(number / 360, 1.0);
            *out = turns < 0 ? turns + 1 : turns;
        } else {
            // A fraction written with a decimal point and no '%' is taken as it stands.
            bool fraction = !percent && number >= 0 && number <= 1 && std::strchr(text, '.');
            *out = SVGUtilities::GXFloatClamp(fraction ? number : number / 100, 0, 1);
        }
        break;
    }
    return true;
}

// The components between the parentheses, separated by commas, white space or
// the "/" before an alpha; extra white space anywhere is allowed.
bool ReadColorValues(const char* text, SVGColor* color, ColorFunction function) {
    const char* p = text;
    // A colour space name is expected right at the start of the arguments. The tag is stored
    // before the numbers are checked, so it can change even when the call goes on to fail; without
    // such a name the tag keeps its earlier value.
    if (SVGParser::StringBeginsWith(p, "display-p3")) {
        color->colorSpace = atom::displayP3;
        p += std::strlen("display-p3");
    } else if (SVGParser::StringBeginsWith(p, "srgb")) {
        color->colorSpace = atom::srgb;
        p += std::strlen("srgb");
    }
    // A copy is needed because the text is cut at the parenthesis and its slashes are overwritten
    // below.
    std::string body(p);
    size_t close = body.find(')');
    if (close == std::string::npos) return false;
    // After the closing parenthesis nothing but white space may follow, so "rgb(1,2,3) x" is
    // refused.
    if (body.find_first_not_of(" \t\r\n", close + 1) != std::string::npos) return false;
    body.resize(close);
    for (char& c : body)
        if (c == '/') c = ' ';
    // Each pair is a start offset and a length within body.
    std::vector<std::pair<int32_t, int32_t>> components;
    SVGParser::GetSeparatedWhitespaceComponents(body.c_str(), components, false);
    if (components.size() != 3 && components.size() != 4) return false;
    // Alpha starts at 1 and keeps that value when three components are given.
    double values[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < components.size(); ++i) {
        auto [start, length] = components[i];
        std::string component = body.substr(static_cast<size_t>(start), static_cast<size_t>(length));
        if (!ReadComponent(component.c_str(), i, function, &values[i])) return false;
    }
    // The components are copied over after all of them have been read, so a bad one leaves the
    // colour's earlier components as they were.
    for (int i = 0; i < 4; ++i) color->setAt(i, values[i]);
    return true;
}

// One channel of the HSL conversion, for a position t in turns. Whole turns are dropped, then the
// value climbs from p to q over the first sixth, holds q until half a turn, falls back to p by two
// thirds and stays there. At t = 1/12, u is 0.5 and the result lies halfway between p and q.
double hueChannel(double p, double q, double t) {
    double u = (t - std::floor(t)) * 6;
    if (u < 1) return p + (q - p) * u;
    if (u < 3) return q;
    if (u < 4) return p + (q - p) * (4 - u);
    return p;
}

} // namespace

SVGColor::SVGColor(const char* text) {
    // Text that cannot be read gives transparent black instead of an error. The colour space tag
    // is not reset here.
    if (!GetColorWithString(text, this)) red = green = blue = alpha = 0;
}

// Components are stored as given, without clamping.
SVGColor::SVGColor(double r, double g, double b, double a, SCXColorSpace space)
    : red(r), green(g), blue(b), alpha(a), colorSpace(TagForColorSpace(space)) {}

// Takes 0xRRGGBB; bits above the lowest 24 are ignored, and alpha and the colour space keep their
// member defaults.
SVGColor::SVGColor(uint32_t rgb)
    : red(((rgb >> 16) & 0xFF) / 255.0), green(((rgb >> 8) & 0xFF) / 255.0), blue((rgb & 0xFF) / 255.0) {}

// The array must hold four values, in the order red, green, blue, alpha; the colour space keeps
// its default.
SVGColor::SVGColor(const double components[4])
    : red(components[0]), green(components[1]), blue(components[2]), alpha(components[3]) {}

// Indices 0 to 3 are red, green, blue and alpha, the order ReadColorValues relies on in setAt;
// other indices read as 0.
double SVGColor::at(int index) const {
    switch (index) {
    case 0: return red;
    case 1: return green;
    case 2: return blue;
    case 3: return alpha;
    default: return 0.0;
    }
}

// An index outside 0 to 3 is ignored.
void SVGColor::setAt(int index, double value) {
    switch (index) {
    case 0: red = value; break;
    case 1: green = value; break;
    case 2: blue = value; break;
    case 3: alpha = value; break;
    default: break;
    }
}

// Compares the four components; the colour space tag takes no part, so equal numbers under
// different tags compare equal.
bool SVGColor::isEqual(const SVGColor& other) const {
    return SVGUtilities::GXFloatEqualToFloat(red, other.red) && SVGUtilities::GXFloatEqualToFloat(green, other.green) &&
           SVGUtilities::GXFloatEqualToFloat(blue, other.blue) && SVGUtilities::GXFloatEqualToFloat(alpha, other.alpha);
}

bool SVGColor::isDisplayP3() const { return colorSpace == atom::displayP3; }

// Paired with ColorSpaceForTag: a space added to one switch must be added to the other, or it
// comes back as untagged.
uint32_t SVGColor::TagForColorSpace(SCXColorSpace space) {
    switch (space) {
    case kSCXColorSpaceSRGB: return atom::srgb;
    case kSCXColorSpaceDisplayP3: return atom::displayP3;
    case kSCXColorSpaceExtendedSRGB: return atom::extendedSrgb;
    default: return kUntagged;
    }
}

SCXColorSpace SVGColor::ColorSpaceForTag(uint32_t tag) {
    switch (tag) {
    case atom::srgb: return kSCXColorSpaceSRGB;
    case atom::displayP3: return kSCXColorSpaceDisplayP3;
    case atom::extendedSrgb: return kSCXColorSpaceExtendedSRGB;
    default: return kSCXColorSpaceUntagged;
    }
}

SCXColor SVGColor::toSCXColor(bool allowUntagged) const {
    SCXColorSpace space = ColorSpaceForTag(colorSpace);
    // This changes the label alone: the component values are passed on as they are, read as sRGB.
    if (!allowUntagged && space == kSCXColorSpaceUntagged) space = kSCXColorSpaceSRGB;
    return SCXColor{red, green, blue, alpha, space};
}

SVGColor SVGColor::fromSCXColor(const SCXColor& color) {
    return SVGColor(color.red, color.green, color.blue, color.alpha, color.colorSpace);
}

// Returns false for text it does not recognise. The colour may already have been altered by then,
// so callers should rely on its contents only after true. Names, "transparent" and hex forms leave
// the colour space tag untouched.
bool SVGColor::GetColorWithString(const char* text, SVGColor* color) {
    if (!text || !color) return false;
    // Most colours fit the stack; a long one (components written with many
    // digits) is trimmed into a string of its own rather than refused.
    char small[64];
    // Declared outside the branch below because buffer may point into it for the rest of the
    // function.
    std::string large;
    const char* buffer = small;
    if (!SVGParser::StripLeadingTrailingWhitespace(text, std::strlen(text), small, sizeof small)) {
        large = SVGParser::StripLeadingTrailingWhitespace(std::string(text));
        // Text that is empty or all white space ends here.
        if (large.empty()) return false;
        buffer = large.c_str();
    }

    // An ICC colour after the sRGB one is a profile's own rendering of it:
    // the sRGB colour stands.
    std::string withoutProfile;
    // The check that icc lies past the start keeps icc[-1] inside the text. "red icc-color(x, 1)"
    // is cut down to "red".
    if (const char* icc = std::strstr(buffer, "icc-color("); icc && icc > buffer && SVGParser::IsSpace(icc[-1])) {
        withoutProfile = SVGParser::StripLeadingTrailingWhitespace(std::string(buffer, icc));
        buffer = withoutProfile.c_str();
    }

    // Colour names are words: a colour written in digits ("#ff8800", rgb()
    // aside) is not searched for among them.
    const bool word = (buffer[0] | 0x20) >= 'a' && (buffer[0] | 0x20) <= 'z';
    const KeywordTable& keywords = namedColors();
    // Setting bit 0x20 folds ASCII capitals to lower case for the letter test. Functional forms
    // such as "rgb(" also start with a letter, so they are looked up here, miss, and carry on
    // below.
    auto keyword = word ? keywords.find(buffer) : keywords.end();
    if (keyword != keywords.end()) {
        SVGColor named(keyword->second);
        color->red = named.red;
        color->green = named.green;
        color->blue = named.blue;
        // The table holds no alpha, so a named colour is made opaque explicitly.
        color->alpha = 1;
        return true;
    }

    size_t length = std::strlen(buffer);
    // Kept out of the name table because that can express opaque colours alone.
    if (word && strcasecmp(buffer, "transparent") == 0) {
        color->red = color->green = color->blue = color->alpha = 0;
        return true;
    }
    // #RGB, #RGBA, #RRGGBB and #RRGGBBAA.
    if (buffer[0] == '#' && (length == 4 || length == 5 || length == 7 || length == 9) &&
        std::strspn(buffer + 1, "0123456789abcdefABCDEF") == length - 1) {
        // The digits were checked beforehand, so the conversion cannot stop early, and eight of
        // them fit in 32 bits.
        unsigned long value = std::strtoul(buffer + 1, nullptr, 16);
        bool shortForm = length <= 5;
        bool withAlpha = length == 5 || length == 9;
        int bits = shortForm ? 4 : 8;
        double maximum = shortForm ? 15.0 : 255.0;
        unsigned long mask = shortForm ? 0xF : 0xFF;
        // Appending a full alpha digit or pair lets the forms with and without alpha share the
        // shifts below. "#f80" becomes 0xF80F, giving red 15/15, green 8/15, blue 0 and alpha 1;
        // 8/15 equals 0x88/255, so the short form matches "#ff8800".
        if (!withAlpha) value = (value << bits) | mask;
        color->red = ((value >> (3 * bits)) & mask) / maximum;
        color->green = ((value >> (2 * bits)) & mask) / maximum;
        color->blue = ((value >> bits) & mask) / maximum;
        color->alpha = (value & mask) / maximum;
        return true;
    }

    // Starts from opaque black, which is what a failed functional form leaves in the components.
    color->red = color->green = color->blue = 0;
    color->alpha = 1;
    // The parenthesis is part of the prefix, so "rgba(" does not match here. Both spellings accept
    // three or four components.
    if (SVGParser::StringBeginsWith(buffer, "rgb(")) return ReadColorValues(buffer + 4, color, ColorFunction::rgb);
    if (SVGParser::StringBeginsWith(buffer, "rgba(")) return ReadColorValues(buffer + 5, color, ColorFunction::rgb);
    if (SVGParser::StringBeginsWith(buffer, "color("))
        return ReadColorValues(buffer + 6, color, ColorFunction::colorSpace);
    bool hsl = SVGParser::StringBeginsWith(buffer, "hsl(");
    bool hsla = SVGParser::StringBeginsWith(buffer, "hsla(");
    if (hsl || hsla) {
        if (!ReadColorValues(buffer + (hsl ? 4 : 5), color, ColorFunction::hsl)) return false;
        // ReadColorValues has put hue, saturation and lightness into the colour's channels; they
        // must be copied out before the channels are overwritten.
        double h = color->red, s = color->green, l = color->blue;
        double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
        double p = 2 * l - q;
        // The offset 10/3 is three whole turns and a third, and hueChannel drops the whole turns,
        // so red is read a third of a turn ahead and blue a third behind. For hsl(90, 100%, 50%),
        // h is 0.25, q is 1 and p is 0, which gives red 0.5, green 1 and blue 0.
        color->red = hueChannel(p, q, h + 10.0 / 3.0);
        color->green = hueChannel(p, q, h);
        color->blue = hueChannel(p, q, h - 10.0 / 3.0);
        return true;
    }
    // "none" counts as a successful read and gives transparent black, so true does not mean there
    // is something visible to paint.
    if (SVGParser::StringBeginsWith(buffer, "none")) {
        color->alpha = 0;
        return true;
    }
    return false;
}

std::string SVGColor::GetStringForColor(const SVGColor& color) {
    auto channel = [](double component) {
        // The fraction is cut off, not rounded: 0.5 becomes 127. Clamping keeps components outside
        // 0 to 1 within two hex digits.
        return static_cast<int>(SVGUtilities::GXFloatClamp(component * 255, 0, 255));
    };
    int r = channel(color.red), g = channel(color.green), b = channel(color.blue);
    // Alpha within 1e-8 of 1 counts as opaque, so tiny arithmetic errors do not force the rgba()
    // form.
    if (std::fabs(color.alpha - 1) <= 1e-8) {
        if (color.colorSpace == atom::srgb) {
            uint32_t value = static_cast<uint32_t>(r * 65536 + g * 256 + b);
            // Colours tagged sRGB are the ones written by name, so opaque red gives "red" with
            // that tag and "#ff0000" without it. The scan follows the table's alphabetical order
            // and the first match wins: 0x00FFFF gives "aqua", not "cyan".
            for (const auto& [name, rgb] : namedColors()) {
                if (rgb == value) return name;
            }
        }
        return SVGParser::FormatString("#%02x%02x%02x", r, g, b);
    }
    // A fully transparent colour loses its channels here: reading "none" back gives transparent
    // black.
    if (color.alpha <= 0) return "none";
    // Channels are written from 0 to 255 but alpha as a fraction, matching how ReadComponent reads
    // them: half-transparent red gives "rgba(255,0,0,0.5)".
    return SVGParser::FormatString("rgba(%d,%d,%d,%g)", r, g, b, color.alpha);
}

} // namespace scalvex
