/*
 * Resolves a family name, weight and slant to a font file through fontconfig. A pattern is built
 * from the request, completed by the configuration and matched; fontconfig offers its nearest face
 * even when the family is not installed, so the names of the match are compared with the request
 * afterwards. One lock covers the whole lookup, including the first load of the configuration.
 */
#include "FontHandles.h"

#include <DKFoundation/DKError.h>

#include <strings.h>

namespace gxfont {

namespace {

FcConfig* configuration() {
    // Loaded once: reading the font directories is by far the slowest step of a lookup.
    static const FcConfigPtr config(FcInitLoadConfigAndFonts());
    return config.get();
}

std::mutex& configurationLock() {
    static std::mutex lock;
    return lock;
}

// Copies the text, since the pattern owns it. A missing n-th value gives an empty string, which is
// what ends the loop over family names below.
std::string stringValue(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

} // namespace

FaceLocation locateFace(std::string_view family, GXFloat cssWeight, bool italic) {
    std::lock_guard guard(configurationLock());
    FcConfig* config = configuration();
    const std::string requested = family.empty() ? std::string("sans-serif") : std::string(family);

    FcPatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(requested.c_str()));
    // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200.
    FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(cssWeight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only outline fonts can give glyph paths.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch: the first applies the user's rules and
    // aliases, the second fills in what is still unset.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(config, pattern.get(), &result));
    if (!match || stringValue(match.get(), FC_FILE).empty()) throw DKError::make("No font is installed.");

    FaceLocation location;
    location.file = stringValue(match.get(), FC_FILE);
    int index = 0;
    // The index picks a face inside a collection file; without one it stays 0.
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) location.index = index;
    location.family = stringValue(match.get(), FC_FAMILY);
    // A face may list several family names (its plain and its style-linked ones).
    for (int n = 0;; ++n) {
        const std::string name = stringValue(match.get(), FC_FAMILY, n);
        if (name.empty()) break;
        // Case does not matter. An empty family never counts as matched, although sans-serif was
        // looked up for it.
        if (!family.empty() && strcasecmp(name.c_str(), requested.c_str()) == 0) location.matchesRequest = true;
    }
    return location;
}

} // namespace gxfont
