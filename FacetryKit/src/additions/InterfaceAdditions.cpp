/*
 * Holds small independent helpers for interface code, from reading names and defaults to
 * measuring, ordering, making folders and taking members out of a composition. Little is kept
 * between calls: two colour spaces made on first use, and the clean-up an appearance leaves for
 * its disappearance. A missing default gives a fallback, while a folder that cannot be made
 * throws.
 */
#include <FacetryKit/InterfaceAdditions.h>

#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/UserDefaults.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <utility>

namespace facetry {

std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Template arguments keep their own qualification; only the outer name is cut.
    const auto arguments = name.find('<');
    // The search runs backwards from the first "<": "a::Box<b::Item>" is cut at position 1 and
    // gives "Box<b::Item>". Without a "<" the whole name is searched.
    const auto lastScope = name.rfind("::", arguments);
    return lastScope == std::string::npos ? name : name.substr(lastScope + 2);
}

bool applicationDefaultsBool(const std::string& key, bool fallback) {
    const auto value = dk::UserDefaults::value(key, applicationDefaultsDomain);
    // The type is checked first because get<bool> throws on another type; a stored number 1
    // therefore gives the fallback.
    if (!value || !value->is_boolean()) return fallback;
    return value->get<bool>();
}

namespace {

GXColorSpace namedColorSpace(std::string_view name) {
    auto space = GXColorSpace::withName(name);
    if (!space) DK_UNREACHABLE();
    return *std::move(space);
}

} // namespace

const GXColorSpace& linearGrayColorSpace() {
    static const GXColorSpace space = namedColorSpace(GXColorSpaceName::linearGray);
    return space;
}

const GXColorSpace& displayP3ColorSpace() {
    static const GXColorSpace space = namedColorSpace(GXColorSpaceName::displayP3);
    return space;
}

// Tries to create and reacts to a clash instead of looking first, so a folder made by someone else
// in between is not taken for a new one. "/x/Icon.set" is followed by "/x/Icon 2.set", then
// "/x/Icon 3.set".
std::string createUniqueDirectory(const std::string& path, bool createIntermediates, bool renameIfExists) {
    const auto slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot names a hidden folder, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    std::string candidate = path;
    for (int counter = 1;; ++counter) {
        if (createIntermediates) DKFileManager::createDirectory(parent, true);
        try {
            DKFileManager::createDirectory(candidate, false);
            return candidate;
        } catch (const DKError& error) {
            // Another error could repeat under each new name without end, so only a clash goes on
            // to the next candidate.
            if (!renameIfExists || !hasPlatformErrorCode(error, DKFileWriteFileExistsError)) throw;
        }
        candidate = parent + "/" + stem + " " + std::to_string(counter + 1) + extension;
    }
}

bool hasPlatformErrorCode(const DKError& error, long code) { return error.fileSystemErrorCode() == code; }

GXRect rectEnclosing(GXPoint start, const std::vector<GXPoint>& points) {
    // Seeding with the start gives an empty list a zero-sized rectangle there. Start (2, 3) with
    // (5, 1) gives origin (2, 1), size 3 by 2.
    double minX = start.x, maxX = start.x, minY = start.y, maxY = start.y;
    for (const auto& point : points) {
        minX = std::min(minX, point.x);
        maxX = std::max(maxX, point.x);
        minY = std::min(minY, point.y);
        maxY = std::max(maxY, point.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

double hostClockSecondsPerTick() {
    using Period = std::chrono::steady_clock::period;
    return double(Period::num) / double(Period::den);
}

double normalizedSigned(double radians) {
    // fmod keeps the sign, so negatives are lifted by 360 first and the upper half is then folded
    // down: 270 becomes -90, -270 becomes 90, and both 180 and -180 give 180.
    double degrees = std::fmod(radiansToDegrees(radians), 360.0);
    if (degrees < 0) degrees += 360;
    if (degrees > 180) degrees = -(360 - degrees);
    return degreesToRadians(degrees);
}

size_t removeGroupsAndLayers(const std::unordered_set<SelectableIconMember>& members) {
    // Counts the groups and layers met, including one without a parent, from which nothing is
    // removed.
    size_t visited = 0;
    for (const auto& member : members) {
        if (auto group = member.group()) {
            if (auto composition = group->iconComposition()) composition->removeGroup(group);
            ++visited;
        } else if (auto layer = member.layer()) {
            if (auto group = layer->group()) group->removeLayer(layer);
            ++visited;
        }
    }
    return visited;
}

bool rasterSizeOrdersBefore(const std::optional<RasterSize>& a, const std::optional<RasterSize>& b) {
    // An absent size comes before a present one; two absent sizes count as equal, as a sort needs.
    if (!a || !b) return !a && b;
    return a->displayOrder() < b->displayOrder();
}

bool exportedPathOrdersBefore(const std::string& a, const std::string& b) {
    const auto last = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    return last(a) < last(b);
}

// The new clean-up replaces the stored one without running it, so each appearance needs its
// disappearance before the next.
void OnAppearWithCleanup::appear() { cleanup_ = onAppear_ ? onAppear_() : Cleanup(); }

void OnAppearWithCleanup::disappear() {
    // Let go of it before it runs, so a clean-up that leads back here runs once.
    if (auto cleanup = std::exchange(cleanup_, nullptr)) cleanup();
}

} // namespace facetry
