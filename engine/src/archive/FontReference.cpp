/*
 * Turns a font into a small JSON object and finds an installed face again from such an object.
 * Encoding copies what the font reports about itself. Decoding checks each value it uses before
 * any font lookup, and a wrong type or range in the weight, slant or axis list refuses the whole
 * reference instead of falling back to a default. Only then is the face looked up by family,
 * weight and slant, and moved to the stored axis position if it has axes.
 */
#include "archive/FontReference.h"

#include "base/Fonts.h"

#include <DKFoundation/DKError.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace QX {

namespace {

// More axes than any font defines, and longer names than any face has, are no reference.
constexpr size_t max_axes = 64;
constexpr size_t max_name = 1024;

// Unpacks the tag from its high byte down, so 0x77676874 becomes "wght".
std::string tag_text(uint32_t tag) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[size_t(i)] = char((tag >> (24 - 8 * i)) & 0xff);
    return text;
}

// The inverse of tag_text, limited to four printable ASCII characters. Bytes above 0x7e are
// refused whether char is signed (they compare below 0x20) or unsigned.
std::optional<uint32_t> tag_value(const std::string& text) {
    if (text.size() != 4) return std::nullopt;
    uint32_t tag = 0;
    for (char c : text) {
        if (c < 0x20 || c > 0x7e) return std::nullopt;
        tag = (tag << 8) | uint8_t(c);
    }
    return tag;
}

// A missing key, another type, an empty string and one over max_name bytes all give none, so
// callers can't tell them apart.
std::optional<std::string> short_string(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    std::string text = found->get<std::string>();
    if (text.empty() || text.size() > max_name) return std::nullopt;
    return text;
}

std::optional<double> finite(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// The axis values of a reference; none when the list is malformed.
std::optional<std::vector<GXFontVariation>> variations_of(const nlohmann::json& object) {
    std::vector<GXFontVariation> values;
    const auto found = object.find("variations");
    // A reference without the key is valid and gives an empty list; none is kept for a malformed
    // one.
    if (found == object.end()) return values;
    if (!found->is_array() || found->size() > max_axes) return std::nullopt;
    for (const nlohmann::json& entry : *found) {
        if (!entry.is_object()) return std::nullopt;
        const std::optional<std::string> axis = short_string(entry, "axis");
        const std::optional<uint32_t> tag = axis ? tag_value(*axis) : std::nullopt;
        const auto value = entry.find("value");
        const std::optional<double> number = value == entry.end() ? std::nullopt : finite(*value);
        // One bad entry rejects the whole list, so a face is not drawn at a partly applied
        // position.
        if (!tag || !number) return std::nullopt;
        values.push_back({*tag, *number});
    }
    return values;
}

} // namespace

std::vector<uint8_t> encode_font_reference(const GXFont& font) {
    nlohmann::json reference = nlohmann::json::object();
    // A font without a family name gets neither key, and decode_font_reference refuses the result.
    if (!font.familyName().empty()) {
        reference["postscriptName"] = font.familyName();
        reference["family"] = font.familyName();
    }
    reference["weight"] = double(font.weight());
    reference["italic"] = font.isItalic();
    if (!font.filePath().empty()) reference["file"] = font.filePath();
    if (const std::string unique = font.uniqueName(); !unique.empty()) reference["uniqueName"] = unique;
    if (font.hasVariationAxes()) {
        nlohmann::json values = nlohmann::json::array();
        for (const GXFontVariation& v : font.variations())
            values.push_back({{"axis", tag_text(v.tag)}, {"value", v.value}});
        reference["variations"] = std::move(values);
    }
    const std::string text = reference.dump();
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::optional<GXFont> decode_font_reference(DataRange bytes) {
    // The length test must come first, since the second test reads a byte. JSON with leading white
    // space is refused too.
    if (bytes.length == 0 || bytes.bytes[0] != '{') return std::nullopt;
    // The last argument turns exceptions off: a syntax error comes back as a discarded value,
    // tested next.
    const nlohmann::json reference = nlohmann::json::parse(bytes.bytes, bytes.bytes + bytes.length, nullptr, false);
    if (reference.is_discarded() || !reference.is_object()) return std::nullopt;
    std::optional<std::string> family = short_string(reference, "family");
    if (!family) family = short_string(reference, "postscriptName");
    if (!family) return std::nullopt;
    double weight = 0;
    if (const auto found = reference.find("weight"); found != reference.end()) {
        const std::optional<double> value = finite(*found);
        // Out of range is refused, not clamped: 1.5 gives none, while a missing weight stays 0.
        if (!value || *value < -1 || *value > 1) return std::nullopt;
        weight = *value;
    }
    bool italic = false;
    if (const auto found = reference.find("italic"); found != reference.end()) {
        if (!found->is_boolean()) return std::nullopt;
        italic = found->get<bool>();
    }
    const std::optional<std::vector<GXFontVariation>> variations = variations_of(reference);
    if (!variations) return std::nullopt;
    std::optional<GXFont> font;
    try {
        font = GXFont::named(ui_font_lookup_name(*family), 1, GXFloat(weight), italic);
    } catch (const DKError&) {
        // No scalable font is installed at all.
        return std::nullopt;
    }
    // The axis values the face was drawn at; a face found without axes draws as it is.
    if (!variations->empty() && font->hasVariationAxes() && font->variations() != *variations) {
        // When no instance can be made, the face found by name is kept as the result.
        if (std::optional<GXFont> instance = font->withVariations(*variations)) font = std::move(instance);
    }
    return font;
}

} // namespace QX
