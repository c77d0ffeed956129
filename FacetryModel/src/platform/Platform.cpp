/*
 * Describes what sets the three icon platforms apart: stored names, canvas geometry, corner
 * radius, idioms and the looks they can show. Most answers branch on the stored case, and the rest
 * are derived from those, as valid renditions follow from valid appearances. Wristal is the odd
 * one out, with an outset around its canvas, its own idiom and fewer looks. The shared name
 * helpers do the lookups from text.
 */
#include <FacetryModel/Platform.h>

#include <FacetryModel/SupportedPlatforms.h>

#include "support/NameChoices.h"

namespace facetry {

const std::vector<Platform>& Platform::allCases() {
    static const std::vector<Platform> cases = {Pocketa, Deskara, Wristal};
    return cases;
}

const std::vector<Platform>& Platform::exportablePlatforms() {
    static const std::vector<Platform> platforms = {Pocketa, Deskara, Wristal};
    return platforms;
}

// Lists the platforms whose logical frame is not exactly 1024 by 1024 at the origin. Wristal is in
// the list whatever its size, because its outset of 32 moves the origin to (32, 32). Worked out
// once, on the first call.
const std::vector<Platform>& Platform::platformsWithCustomCanvasas() {
    static const std::vector<Platform> platforms = [] {
        const GXRect plain(0, 0, 1024, 1024);
        std::vector<Platform> list;
        for (Platform platform : allCases()) {
            const GXRect frame = platform.logicalCanvasFrame();
            const bool same = frame.origin.x == plain.origin.x && frame.origin.y == plain.origin.y &&
                              frame.size.width == plain.size.width && frame.size.height == plain.size.height;
            if (!same) list.push_back(platform);
        }
        return list;
    }();
    return platforms;
}

std::optional<Platform> Platform::fromRawValue(std::string_view rawValue) {
    return detail::caseWithRawValue<Platform>(rawValue);
}

Platform Platform::decode(const dk::Decoder& decoder) {
    return detail::decodeStoredName<Platform>(decoder, "Platform");
}
void Platform::encode(dk::Encoder& encoder) const { encoder.encode(std::string(rawValue())); }

// encode() stores this text, so changing a name here changes what saved documents contain.
std::string_view Platform::rawValue() const {
    switch (value_) {
    case Pocketa: return "Pocketa";
    case Deskara: return "Deskara";
    case Wristal: return "Wristal";
    }
    DK_UNREACHABLE();
}

// The circular plate reaches 32 points beyond the logical canvas on every side.
GXSize Platform::chicletOutset() const { return value_ == Wristal ? GXSize(32, 32) : GXSize(0, 0); }

GXSize Platform::extendedCanvasSize() const {
    const GXSize outset = chicletOutset();
    // The outset counts twice per axis, once for each side: with 32 points, Wristal gains 64 in
    // width and 64 in height.
    return {logicalCanvasSize().width + 2 * outset.width, logicalCanvasSize().height + 2 * outset.height};
}

GXRect Platform::extendedCanvasBounds() const { return GXRect(GXPoint(0, 0), extendedCanvasSize()); }

GXRect Platform::logicalCanvasFrame() const {
    const double outset = chicletOutset().width;
    const double side = logicalCanvasSize().width + 2 * outset;
    return GXRect(outset, outset, side, side);
}

// A fraction of the side, not a number out of 100: 0.26 on a side of 1024 gives a radius of
// 266.24.
double Platform::cornerRadiusPercentage() const { return value_ == Wristal ? 0.5 : 0.26; }

std::set<Idiom> Platform::compatibleIdioms() const {
    switch (value_) {
    case Pocketa: return {Idiom::base, Idiom::square, Idiom::Pocketa};
    case Deskara: return {Idiom::base, Idiom::square, Idiom::Deskara};
    // Wristal leaves out the square idiom, so values specialised for squares do not apply to it.
    case Wristal: return {Idiom::base, Idiom::Wristal};
    }
    DK_UNREACHABLE();
}

Idiom Platform::idiomIgnoringSupportedPlatforms() const {
    switch (value_) {
    case Pocketa: return Idiom::Pocketa;
    case Deskara: return Idiom::Deskara;
    case Wristal: return Idiom::Wristal;
    }
    DK_UNREACHABLE();
}

Idiom Platform::idiom(const SupportedPlatforms& supportedPlatforms) const {
    // Tested first because the squares setting has no say over Wristal. With shared squares,
    // Pocketa and Deskara both give the square idiom; otherwise each gives its own.
    if (value_ == Wristal) return Idiom::Wristal;
    if (supportedPlatforms.squares.kind == SupportedPlatforms::Squares::shared) return Idiom::square;
    return idiomIgnoringSupportedPlatforms();
}

// The circular platform shows only the light look.
bool Platform::isValidAppearance(Appearance appearance) const {
    if (value_ != Wristal) return true;
    return appearance == Appearance::base || appearance == Appearance::light;
}

std::vector<Appearance> Platform::concreteValidAppearances() const {
    std::vector<Appearance> result;
    for (Appearance appearance : Appearance::concreteCases()) {
        if (isValidAppearance(appearance)) result.push_back(appearance);
    }
    return result;
}

std::set<Rendition> Platform::validRenditions() const {
    std::set<Rendition> result;
    for (Rendition rendition : Rendition::allCases()) {
        // A rendition counts by the appearance it is drawn from. For Wristal that leaves just the
        // light-color rendition, as the others come from the dark or tinted appearance.
        if (isValidAppearance(rendition.sourceAppearance())) result.insert(rendition);
    }
    return result;
}

std::optional<Platform> Platform::platform(std::string_view fileNameComponent) {
    return detail::caseWithFileNameComponent<Platform>(fileNameComponent);
}

// The throwing form of platform(), for callers that cannot go on without a match.
Platform Platform::requiredPlatform(std::string_view fileNameComponent) {
    if (auto found = platform(fileNameComponent)) return *found;
    throw detail::unknownNameError<Platform>("platform", fileNameComponent);
}

} // namespace facetry
