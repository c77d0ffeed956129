/*
 * Answers which platforms a document supports, which one to show when a choice is unavailable, and
 * which preview sizes fit. The setting has two halves, squares and circles, and each is either
 * shared or a set of per-platform flags; queries ask the half concerned and combine the results.
 * ConstrainedPlatform joins a platform with this setting to pick size lists and the closest match
 * to a requested size. The JSON part at the end reads and writes the setting, treating a missing
 * half as one with no platform enabled.
 */
#include <FacetryModel/SupportedPlatforms.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace facetry {

// MARK: Squares and circles

bool SupportedPlatforms::Squares::isValid(Platform platform) const {
    // When the kind is shared the flags are not consulted, and both square platforms are valid.
    // Wristal belongs to the circles half, so it is refused here.
    switch (platform) {
    case Platform::Pocketa: return kind == shared || pocketa;
    case Platform::Deskara: return kind == shared || deskara;
    case Platform::Wristal: return false;
    }
    DK_UNREACHABLE();
}

// A shared square design is previewed as Pocketa.
std::vector<Platform> SupportedPlatforms::Squares::selectablePlatforms() const {
    if (kind == shared) return {Platform::Pocketa};
    std::vector<Platform> list;
    if (pocketa) list.push_back(Platform::Pocketa);
    if (deskara) list.push_back(Platform::Deskara);
    return list;
}

std::optional<Platform> SupportedPlatforms::Squares::fallbackPlatform() const {
    // Pocketa wins whenever it is available, and Deskara is used when it is the sole square
    // platform. With neither enabled there is no fallback.
    if (kind == shared || pocketa) return Platform::Pocketa;
    if (deskara) return Platform::Deskara;
    return std::nullopt;
}

bool SupportedPlatforms::Circles::isValid(Platform platform) const {
    // The platform test comes first, so a shared circles half still refuses Pocketa and Deskara.
    return platform == Platform::Wristal && (kind == shared || wristal);
}

std::vector<Platform> SupportedPlatforms::Circles::selectablePlatforms() const {
    if (kind == shared || wristal) return {Platform::Wristal};
    return {};
}

std::optional<Platform> SupportedPlatforms::Circles::fallbackPlatform() const {
    if (kind == shared || wristal) return Platform::Wristal;
    return std::nullopt;
}

// MARK: SupportedPlatforms

SupportedPlatforms SupportedPlatforms::only(Platform platform) {
    // A square platform leaves the circles half empty and Wristal leaves both square flags off, so
    // exactly one platform is valid in the result.
    return {Squares::makeUnique(platform == Platform::Pocketa, platform == Platform::Deskara),
            Circles::makeUnique(platform == Platform::Wristal)};
}

SupportedPlatforms SupportedPlatforms::inferred(const std::set<Idiom>& specializedIdioms) {
    // One specialisation for either square platform is enough to split the squares, and then both
    // are enabled, not just the one that was specialised. With none, the squares stay shared.
    // Circles are enabled in both cases.
    const bool unique = specializedIdioms.count(Idiom::Pocketa) > 0 || specializedIdioms.count(Idiom::Deskara) > 0;
    return {unique ? Squares::makeUnique(true, true) : Squares::makeShared(), Circles::makeUnique(true)};
}

bool SupportedPlatforms::isValidPlatform(Platform platform) const {
    return platform == Platform::Wristal ? circles.isValid(platform) : squares.isValid(platform);
}

std::vector<Platform> SupportedPlatforms::selectablePlatforms() const {
    // Squares come before circles. With shared squares and Wristal enabled the list is Pocketa,
    // Wristal; Deskara is missing from it although isValidPlatform() accepts it.
    std::vector<Platform> list = squares.selectablePlatforms();
    for (Platform platform : circles.selectablePlatforms()) list.push_back(platform);
    return list;
}

std::optional<Platform> SupportedPlatforms::nearestValidPlatform(Platform requested) const {
    // The requested platform leads its own list, so a valid request comes back unchanged. A
    // request for Wristal when only Deskara is enabled fails on Wristal and Pocketa, then returns
    // Deskara. If nothing is enabled the result is empty.
    std::vector<Platform> order;
    switch (requested) {
    case Platform::Pocketa: order = {Platform::Pocketa, Platform::Deskara, Platform::Wristal}; break;
    case Platform::Deskara: order = {Platform::Deskara, Platform::Pocketa, Platform::Wristal}; break;
    case Platform::Wristal: order = {Platform::Wristal, Platform::Pocketa, Platform::Deskara}; break;
    }
    for (Platform platform : order) {
        if (isValidPlatform(platform)) return platform;
    }
    return std::nullopt;
}

std::optional<Platform> SupportedPlatforms::platformForWorkspacePreviews() const {
    // Unlike the fallbacks above, this prefers Deskara to Pocketa, so a shared square design gives
    // Deskara here.
    for (Platform platform : {Platform::Deskara, Platform::Pocketa, Platform::Wristal}) {
        if (isValidPlatform(platform)) return platform;
    }
    return std::nullopt;
}

std::string SupportedPlatforms::displayName(Platform platform) const {
    // A shared design stands for both square platforms, so asking about either gives the joint
    // name.
    if (platform != Platform::Wristal && squares.kind == Squares::shared) return "Pocketa, Deskara";
    return std::string(platform.displayName());
}

// MARK: ConstrainedPlatform

namespace {

// Takes the first list by value and extends that copy, so a cached list passed in stays as it was.
std::vector<RasterSize> concatenated(std::vector<RasterSize> first, const std::vector<RasterSize>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const std::vector<RasterSize>& pocketaPreviewSizes() {
    static const std::vector<RasterSize> sizes =
        concatenated(RasterSize::rasterSizes({83.5, 76, 68}, {2}),
                     RasterSize::rasterSizes({64, 60, 40, 38, 29, 20}, {2, 3}));
    return sizes;
}

const std::vector<RasterSize>& deskaraPreviewSizes() {
    static const std::vector<RasterSize> sizes =
        concatenated(RasterSize::rasterSizes({512}, {1}), RasterSize::rasterSizes({256, 128, 32, 16}, {1, 2}));
    return sizes;
}

// The half-point widths come out whole at scale 2: 43.5 gives 87 pixels and 27.5 gives 55.
const std::vector<RasterSize>& wristalPreviewSizes() {
    static const std::vector<RasterSize> sizes =
        RasterSize::rasterSizes({129, 117, 108, 98, 86, 54, 51, 50, 46, 44, 43.5, 40, 33, 32, 30, 29, 27.5, 24, 22},
                                {2});
    return sizes;
}

const std::vector<RasterSize>& sharedSquaresPreviewSizes() {
    // Deskara's sizes come first, and this order decides ties in closestValidSize().
    static const std::vector<RasterSize> sizes = concatenated(deskaraPreviewSizes(), pocketaPreviewSizes());
    return sizes;
}

} // namespace

const std::vector<RasterSize>& ConstrainedPlatform::suggestedPreviewSizes() const {
    // Wristal must be handled before the shared test, which speaks for squares alone. After both
    // tests, a platform other than Pocketa can only be Deskara.
    if (platform == Platform::Wristal) return wristalPreviewSizes();
    if (supportedPlatforms.squares.kind == SupportedPlatforms::Squares::shared) return sharedSquaresPreviewSizes();
    return platform == Platform::Pocketa ? pocketaPreviewSizes() : deskaraPreviewSizes();
}

RasterSize ConstrainedPlatform::heroPreviewSize() const { return RasterSize(platform.extendedCanvasSize(), 1); }

std::vector<RasterSize> ConstrainedPlatform::allValidPreviewSizes() const {
    // The hero size always leads, so the list is never empty.
    std::vector<RasterSize> sizes = {heroPreviewSize()};
    const auto& suggested = suggestedPreviewSizes();
    sizes.insert(sizes.end(), suggested.begin(), suggested.end());
    return sizes;
}

// Sizes are compared by pixel width only; ties keep the earlier size.
RasterSize ConstrainedPlatform::closestValidSize(const RasterSize& requested) const {
    const std::vector<RasterSize> sizes = allValidPreviewSizes();
    // An exact match is looked for first because the search below sees only pixel widths: 512 at
    // scale 1 and 256 at scale 2 are both 512 pixels wide, and it could return the wrong one of
    // the two.
    for (const RasterSize& size : sizes) {
        if (size == requested) return requested;
    }
    const double target = requested.size.width * static_cast<double>(requested.scale);
    auto distance = [&](const RasterSize& size) {
        return std::abs(size.size.width * static_cast<double>(size.scale) - target);
    };
    RasterSize best = sizes.front();
    double bestDistance = distance(best);
    for (size_t i = 1; i < sizes.size(); ++i) {
        const double d = distance(sizes[i]);
        // The strict comparison keeps the earlier entry on a tie. For a 500 pixel request on
        // Deskara, 512 at scale 1 and 256 at scale 2 are both 12 pixels away, and of these the
        // first listed, 512, is kept.
        if (d < bestDistance) {
            best = sizes[i];
            bestDistance = d;
        }
    }
    return best;
}

} // namespace facetry

// MARK: JSON form

namespace facetry {

namespace {

// One half of the supported platforms: an array of its own platforms, or "shared".
// When the array reading fails, its error is dropped and the string reading's
// error, if any, is the one reported.
std::optional<std::vector<Platform>> decodeHalf(const dk::KeyedDecoder& object, std::string_view key,
                                                std::initializer_list<Platform> ownPlatforms) {
    // An empty result means "shared", while an empty array comes back as an empty list, meaning no
    // platform of this half. Callers must keep the two apart.
    const dk::Decoder value = object.decoder(key);
    std::optional<std::vector<Platform>> platforms;
    try {
        platforms = value.decode<std::vector<Platform>>();
    } catch (const DKError&) {
    }
    if (platforms) {
        for (Platform platform : *platforms) {
            // A known platform in the wrong half is an error too, such as Wristal under "squares".
            if (std::find(ownPlatforms.begin(), ownPlatforms.end(), platform) == ownPlatforms.end()) {
                throw DKError::make("Invalid encoding of supported platforms - unknown platform values.");
            }
        }
        return platforms;
    }
    const auto text = value.decode<std::string>();
    if (text == "shared") return std::nullopt;
    throw DKError::make("Invalid encoding of supported platforms: \u201C" + text + "\u201D)");
}

bool contains(const std::vector<Platform>& platforms, Platform platform) {
    return std::find(platforms.begin(), platforms.end(), platform) != platforms.end();
}

} // namespace

SupportedPlatforms SupportedPlatforms::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    // Starts with nothing enabled, so a missing "squares" key means no square platform, not a
    // shared design. Circles follow the same rule below.
    Squares squares = Squares::makeUnique(false, false);
    if (object.contains("squares")) {
        const auto platforms = decodeHalf(object, "squares", {Platform::Pocketa, Platform::Deskara});
        // Platforms become flags, so their order and any repeats in the array do not matter.
        squares = platforms ? Squares::makeUnique(contains(*platforms, Platform::Pocketa),
                                                  contains(*platforms, Platform::Deskara))
                            : Squares::makeShared();
    }
    Circles circles = Circles::makeUnique(false);
    if (object.contains("circles")) {
        const auto platforms = decodeHalf(object, "circles", {Platform::Wristal});
        circles = platforms ? Circles::makeUnique(contains(*platforms, Platform::Wristal)) : Circles::makeShared();
    }
    return {squares, circles};
}

void SupportedPlatforms::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    if (circles.kind == Circles::shared) {
        object.encode(std::string("shared"), "circles");
    } else if (circles.wristal) {
        object.encode(std::vector<Platform>{Platform::Wristal}, "circles");
    }
    if (squares.kind == Squares::shared) {
        // Shared is tested before the flags, since they carry no meaning then. If neither flag is
        // set no key is written, which decode() reads back as no square platform.
        object.encode(std::string("shared"), "squares");
    } else if (squares.pocketa || squares.deskara) {
        std::vector<Platform> enabled;
        if (squares.pocketa) enabled.push_back(Platform::Pocketa);
        if (squares.deskara) enabled.push_back(Platform::Deskara);
        object.encode(enabled, "squares");
    }
}

// Reads the circles half in a form of its own, an object whose single key names the case, such as
// {"unique": {"Wristal": true}}. The array or "shared" text used inside SupportedPlatforms is not
// accepted here.
SupportedPlatforms::Circles SupportedPlatforms::Circles::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const auto keys = object.allKeys();
    // Also rules out an empty object, so keys.front() below has an element to read.
    if (keys.size() != 1) throw decoder.typeMismatchError("Invalid number of keys found, expected one.");
    if (keys.front() == "unique") {
        return makeUnique(object.nestedKeyedContainer("unique").decode<bool>("Wristal"));
    }
    if (keys.front() == "shared") {
        object.nestedKeyedContainer("shared");
        return makeShared();
    }
    // A single key that names no case is not a value of this type either.
    throw object.dataCorruptedError(keys.front(), "Unknown case \u201C" + keys.front() + "\u201D.");
}

void SupportedPlatforms::Circles::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    if (kind == shared) {
        // Asking for the nested container is what writes the key; nothing is put in it, as the
        // shared case carries no values.
        object.nestedKeyedContainer("shared");
    } else {
        object.nestedKeyedContainer("unique").encode(wristal, "Wristal");
    }
}

} // namespace facetry
