// GXColorSpace: the shared named spaces, spaces from ICC profiles and pattern spaces.

#include "color/ColorSpaceDescription.h"
#include "color/ColorTransform.h"

#include <DKFoundation/DKError.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

// Creates the descriptions that colour space handles share, and compares and hashes them. Named
// spaces come from a constant table whose rows are turned into descriptions once, so handles to
// the same named space point at one object. Profile spaces are built from ICC bytes, which must
// pass a series of checks before a description is filled in, and pattern spaces only wrap an
// optional base space. Equality and hashing both branch on the kind and must keep using the same
// fields.
struct NamedSpaceEntry {
    GXNamedSpace named;
    std::string_view name;
    GXColorSpaceModel model;
    GXTransferCurve transfer;
    GXPrimaries primaries;
    bool extendedRange;
    bool wideGamut;
};

// Row order matters: the factory functions below pick descriptions by position, so displayP3 takes
// row 1, and a row inserted in the middle would shift the ones after it. deviceRGB has the same
// curve and primaries as sRGB but remains a separate space, because equality compares the
// enumerator.
constexpr std::array<NamedSpaceEntry, 9> kNamedSpaces = {{
    {GXNamedSpace::sRGB, GXColorSpaceName::sRGB, GXColorSpaceModel::rgb, GXTransferCurve::sRGB, GXPrimaries::sRGB,
     false, false},
    {GXNamedSpace::displayP3, GXColorSpaceName::displayP3, GXColorSpaceModel::rgb, GXTransferCurve::sRGB,
     GXPrimaries::displayP3, false, true},
    {GXNamedSpace::extendedSRGB, GXColorSpaceName::extendedSRGB, GXColorSpaceModel::rgb, GXTransferCurve::sRGB,
     GXPrimaries::sRGB, true, true},
    {GXNamedSpace::extendedLinearSRGB, GXColorSpaceName::extendedLinearSRGB, GXColorSpaceModel::rgb,
     GXTransferCurve::linear, GXPrimaries::sRGB, true, true},
    {GXNamedSpace::genericGrayGamma2_2, GXColorSpaceName::genericGrayGamma2_2, GXColorSpaceModel::monochrome,
     GXTransferCurve::gamma2_2, GXPrimaries::sRGB, false, false},
    {GXNamedSpace::extendedGray, GXColorSpaceName::extendedGray, GXColorSpaceModel::monochrome,
     GXTransferCurve::gamma2_2, GXPrimaries::sRGB, true, false},
    {GXNamedSpace::linearGray, GXColorSpaceName::linearGray, GXColorSpaceModel::monochrome, GXTransferCurve::linear,
     GXPrimaries::sRGB, false, false},
    {GXNamedSpace::deviceGray, GXColorSpaceName::deviceGray, GXColorSpaceModel::monochrome, GXTransferCurve::sRGB,
     GXPrimaries::sRGB, false, false},
    {GXNamedSpace::deviceRGB, GXColorSpaceName::deviceRGB, GXColorSpaceModel::rgb, GXTransferCurve::sRGB,
     GXPrimaries::sRGB, false, false},
}};

std::shared_ptr<const GXColorSpace::Description> makeNamed(const NamedSpaceEntry& entry) {
    auto d = std::make_shared<GXColorSpace::Description>();
    d->kind = GXColorSpace::Description::Kind::named;
    d->named = entry.named;
    d->name = std::string(entry.name);
    d->model = entry.model;
    // The table holds only RGB and monochrome rows, so whatever is not RGB has one component.
    d->components = entry.model == GXColorSpaceModel::rgb ? 3 : 1;
    d->transfer = entry.transfer;
    d->primaries = entry.primaries;
    d->extendedRange = entry.extendedRange;
    d->wideGamut = entry.wideGamut;
    return d;
}

// Thread-safe once-only creation of every named space (a function-local static).
const std::array<std::shared_ptr<const GXColorSpace::Description>, 9>& namedDescriptions() {
    static const auto all = [] {
        std::array<std::shared_ptr<const GXColorSpace::Description>, 9> result;
        for (size_t i = 0; i < kNamedSpaces.size(); ++i) result[i] = makeNamed(kNamedSpaces[i]);
        return result;
    }();
    return all;
}

// Half the absolute cross product of two edges, so the order of the corners does not matter. The
// corners (0,0), (1,0) and (0,1) give |1*1 - 0*0| / 2 = 0.5.
double triangleArea(const cmsCIExyY (&p)[3]) {
    return std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y)) / 2;
}

// The area of the primaries' triangle in xy, read from the colorant tags of a
// matrix/shaper profile; none for profiles without them.
std::optional<double> gamutArea(cmsHPROFILE profile) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    cmsCIExyY points[3];
    for (int i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[i]));
        if (!xyz) return std::nullopt;
        // Drops the luminance from the comparison: only the x and y of each colorant enter the
        // area.
        cmsXYZ2xyY(&points[i], xyz);
    }
    return triangleArea(points);
}

} // namespace

std::vector<uint8_t> GXBuildNamedProfileBytes(GXNamedSpace space) {
    for (const NamedSpaceEntry& entry : kNamedSpaces) {
        if (entry.named == space)
            return GXBuildProfileBytes(entry.model, entry.transfer, entry.primaries, std::string(entry.name));
    }
    DK_UNREACHABLE();
}

GXColorSpace GXColorSpace::sRGB() { return GXColorSpace(namedDescriptions()[0]); }
GXColorSpace GXColorSpace::displayP3() { return GXColorSpace(namedDescriptions()[1]); }
GXColorSpace GXColorSpace::extendedSRGB() { return GXColorSpace(namedDescriptions()[2]); }
GXColorSpace GXColorSpace::extendedLinearSRGB() { return GXColorSpace(namedDescriptions()[3]); }
GXColorSpace GXColorSpace::genericGrayGamma2_2() { return GXColorSpace(namedDescriptions()[4]); }
GXColorSpace GXColorSpace::extendedGray() { return GXColorSpace(namedDescriptions()[5]); }
GXColorSpace GXColorSpace::linearGray() { return GXColorSpace(namedDescriptions()[6]); }
GXColorSpace GXColorSpace::deviceGray() { return GXColorSpace(namedDescriptions()[7]); }
GXColorSpace GXColorSpace::deviceRGB() { return GXColorSpace(namedDescriptions()[8]); }

// Matches the whole name exactly, including case. The index found in the table is also valid for
// the descriptions, which are built in the same order.
std::optional<GXColorSpace> GXColorSpace::withName(std::string_view name) {
    for (size_t i = 0; i < kNamedSpaces.size(); ++i) {
        if (kNamedSpaces[i].name == name) return GXColorSpace(namedDescriptions()[i]);
    }
    return std::nullopt;
}

std::optional<GXColorSpace> GXColorSpace::withICCData(std::span<const uint8_t> bytes) {
    // An ICC header takes 128 bytes, so anything shorter cannot be a profile. The upper bound
    // keeps the later cast to lcms2's 32-bit size lossless.
    if (bytes.size() < 128 || bytes.size() > UINT32_MAX) return std::nullopt;
    // A profile that one of our named spaces wrote is that named space again.
    for (const auto& named : namedDescriptions()) {
        const auto& own = named->profileBytes();
        if (own.size() == bytes.size() && std::equal(own.begin(), own.end(), bytes.begin())) return GXColorSpace(named);
    }

    // lcms2 reads tags lazily: refuse a profile cut short before it is used.
    const size_t declaredSize = (size_t(bytes[0]) << 24) | (size_t(bytes[1]) << 16) | (size_t(bytes[2]) << 8) |
                                bytes[3];
    // The header's first four bytes hold the profile size, most significant byte first. Bytes 00
    // 00 02 0C declare 524: a buffer of 600 passes and only its first 524 bytes are opened, while
    // a buffer of 500 is refused.
    if (declaredSize < 128 || declaredSize > bytes.size()) return std::nullopt;
    GXLcmsProfile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(declaredSize)));
    if (!profile) return std::nullopt;
    // Device links and named-colour lists describe no colour space; abstract
    // profiles only do when they are the plain Lab identity.
    const cmsProfileClassSignature profileClass = cmsGetDeviceClass(profile.get());
    if (profileClass == cmsSigLinkClass || profileClass == cmsSigNamedColorClass ||
        (profileClass == cmsSigAbstractClass && cmsGetColorSpace(profile.get()) != cmsSigLabData)) {
        return std::nullopt;
    }

    auto d = std::make_shared<Description>();
    d->kind = Description::Kind::profile;
    switch (cmsGetColorSpace(profile.get())) {
    case cmsSigGrayData:
        d->model = GXColorSpaceModel::monochrome;
        d->components = 1;
        break;
    case cmsSigRgbData:
        d->model = GXColorSpaceModel::rgb;
        d->components = 3;
        break;
    case cmsSigCmykData:
        d->model = GXColorSpaceModel::cmyk;
        d->components = 4;
        break;
    case cmsSigLabData:
        d->model = GXColorSpaceModel::lab;
        d->components = 3;
        break;
    // Other data colour spaces have no GXColorSpaceModel here, so their profiles are refused.
    default: return std::nullopt;
    }

    // A profile whose tags cannot be connected to a known space is of no use.
    {
        // The probe transform is built but never run; lcms2 returns null when it cannot link the
        // two profiles. Gray profiles are tried against linear gray and the others against sRGB.
        // Failing here means a bad profile is turned away at creation instead of at the first
        // colour conversion.
        const bool gray = d->model == GXColorSpaceModel::monochrome;
        const GXColorSpace reference = gray ? GXColorSpace::linearGray() : GXColorSpace::sRGB();
        const GXLcmsTransform probe(
            cmsCreateTransform(profile.get(), GXLcmsPixelFormat(d->model, GXLcmsSample::float64),
                               reference.description().lcmsProfile(),
                               GXLcmsPixelFormat(reference.model(), GXLcmsSample::float64),
                               GXLcmsIntent(GXRenderingIntent::relativeColorimetric), cmsFLAGS_NOCACHE));
        if (!probe) return std::nullopt;
    }

    char text[256] = {};
    // The returned length counts the terminating null, so a result of 1 means an empty
    // description. In that case the name stays unset. A description longer than the buffer is cut
    // to 255 characters.
    if (cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", text, sizeof text) > 1 && text[0] != 0) {
        d->name = std::string(text);
    }
    if (d->model == GXColorSpaceModel::rgb) {
        // Wide when the primaries span clearly more than sRGB's (Display P3
        // and wider-gamut RGB spaces exceed it by over a third).
        const auto area = gamutArea(profile.get());
        const auto reference = gamutArea(GXColorSpace::sRGB().description().lcmsProfile());
        // With a reference area of 0.10 the profile's area must exceed 0.11. An RGB profile
        // without colorant tags has no area and so counts as not wide.
        d->wideGamut = area && reference && *area > *reference * 1.1;
    }
    // Keeps only the declared bytes, so two buffers that differ only in what trails the profile
    // give equal spaces with equal hashes.
    d->iccBytes.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(declaredSize));
    // The move comes last because the checks, the name and the gamut area all read through the
    // local handle.
    d->profile = std::move(profile);
    return GXColorSpace(std::move(d));
}

// With zero components and the pattern model, such a space cannot hold a GXColor: the constructor
// asserts against it and convertedTo returns nothing for it.
GXColorSpace GXColorSpace::pattern(std::optional<GXColorSpace> base) {
    auto d = std::make_shared<Description>();
    d->kind = Description::Kind::pattern;
    d->model = GXColorSpaceModel::pattern;
    d->components = 0;
    d->base = std::move(base);
    return GXColorSpace(std::move(d));
}

GXColorSpaceModel GXColorSpace::model() const { return description_->model; }
size_t GXColorSpace::numberOfComponents() const { return description_->components; }
std::optional<std::string> GXColorSpace::name() const { return description_->name; }
bool GXColorSpace::isNamed() const { return description_->kind == Description::Kind::named; }
bool GXColorSpace::isWideGamut() const { return description_->wideGamut; }
bool GXColorSpace::supportsExtendedRange() const { return description_->extendedRange; }
std::optional<GXColorSpace> GXColorSpace::baseColorSpace() const { return description_->base; }

std::optional<std::vector<uint8_t>> GXColorSpace::iccData() const {
    if (description_->kind == Description::Kind::pattern) return std::nullopt;
    const auto& bytes = description_->profileBytes();
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Declared as a friend in the public header, where an attribute does not reach the definition.
GX_GRAPHICS_EXPORT bool operator==(const GXColorSpace& a, const GXColorSpace& b) {
    const auto& x = *a.description_;
    const auto& y = *b.description_;
    // Handles to one description, as with a named space, end here; for profiles this also spares
    // comparing all their bytes.
    if (&x == &y) return true;
    if (x.kind != y.kind) return false;
    switch (x.kind) {
    case GXColorSpace::Description::Kind::named: return x.named == y.named;
    case GXColorSpace::Description::Kind::profile: return x.iccBytes == y.iccBytes;
    // Compares the optionals: two patterns without a base are equal, one with and one without are
    // not, and two bases are compared by this same operator.
    case GXColorSpace::Description::Kind::pattern: return x.base == y.base;
    }
    DK_UNREACHABLE();
}

// Each kind hashes just the field that equality compares, so equal spaces have equal hashes. A
// field added to one has to be added to the other.
size_t GXColorSpace::hashValue() const {
    const auto& d = *description_;
    switch (d.kind) {
    case Description::Kind::named: return std::hash<int>()(static_cast<int>(d.named));
    case Description::Kind::profile: {
        // The view only lends the bytes to the standard string hash, without copying them.
        std::string_view view(reinterpret_cast<const char*>(d.iccBytes.data()), d.iccBytes.size());
        return std::hash<std::string_view>()(view) ^ 0x9e3779b97f4a7c15ULL;
    }
    // A base hash of 3 gives 3 * 31 + 7 = 100. A base hash of 0 gives 7, the same as no base;
    // equality still tells the two apart.
    case Description::Kind::pattern: return d.base ? d.base->hashValue() * 31 + 7 : 7;
    }
    DK_UNREACHABLE();
}
