#pragma once

// Small additions the interface code shares: a checked cast, the application's
// defaults, the shared colour spaces, a folder created under a free name, angle
// conversions of the light controls, order-keeping de-duplication, the removal
// of selected members and the clean-up kept between a view's appearance and its
// going away.
// JSON encoding and decoding, observation tokens and the fatal-line helpers live
// in DKFoundation (DKJSONCoding.h, NotificationCenter.h, DKError.h).

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryModel/RasterSize.h>
#include <FacetryModel/SelectableIconMember.h>

#include <DKFoundation/DKError.h>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXGeometry.h>

#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

namespace facetry {

enum class Axis2D { x, y };

// A type's name without its namespaces ("Layer" for facetry::IconComposition::Layer).
FACETRY_KIT_EXPORT std::string unqualifiedTypeName(const std::type_info& type);

// The object as a T, or the fatal line "Expected value to be T but was U".
template <typename T, typename U>
std::shared_ptr<T> castOrFail(const std::shared_ptr<U>& value, std::string_view file, unsigned line) {
    if (auto cast = std::dynamic_pointer_cast<T>(value)) return cast;
    const std::string actual = value ? unqualifiedTypeName(typeid(*value)) : std::string("nil");
    DKFatal("Assertion Failure: Expected value to be " + unqualifiedTypeName(typeid(T)) + " but was " + actual, file,
            line);
}
#define FACETRY_CAST_OR_FAIL(T, value) \
    ::facetry::castOrFail<T>((value), dk::detail::fileIdentifier(FACETRY_MODULE_NAME, __FILE__), __LINE__)

// The application's defaults domain, in the application and in any helper process.
inline constexpr const char* applicationDefaultsDomain = "com.tessaly.Facetry";
// The Boolean under `key` in the application's defaults; `fallback` when the
// key holds nothing (or no Boolean).
FACETRY_KIT_EXPORT bool applicationDefaultsBool(const std::string& key, bool fallback);

// The linear grey and Display P3 spaces, each made by name once; a space the
// graphics library cannot make is a programming error.
FACETRY_KIT_EXPORT const GXColorSpace& linearGrayColorSpace();
FACETRY_KIT_EXPORT const GXColorSpace& displayP3ColorSpace();

// Creates the folder at `path` and returns the path made. When the name is
// taken and `renameIfExists` is set, tries "<stem> 2<.ext>", "<stem> 3<.ext>"...
// Other errors (and a taken name without renaming) are thrown.
FACETRY_KIT_EXPORT std::string createUniqueDirectory(const std::string& path, bool createIntermediates,
                                                     bool renameIfExists);
// Whether the error is a file-system error with that code.
FACETRY_KIT_EXPORT bool hasPlatformErrorCode(const DKError& error, long code);

// The smallest rectangle holding `start` and every point.
FACETRY_KIT_EXPORT GXRect rectEnclosing(GXPoint start, const std::vector<GXPoint>& points);

// Seconds per tick of the monotonic clock the canvas times clicks with.
FACETRY_KIT_EXPORT double hostClockSecondsPerTick();

inline double degreesToRadians(double degrees) { return degrees * (std::numbers::pi / 180); }
inline double radiansToDegrees(double radians) { return radians * (180 / std::numbers::pi); }
// An angle taken into (-180, 180] degrees, in radians.
FACETRY_KIT_EXPORT double normalizedSigned(double radians);
// The light-angle dial draws angles a quarter turn round from where the
// renderer measures them: reading adds 3/2 pi, writing takes it off again.
inline double lightAngleControlAngle(double stored) { return stored + 3 * std::numbers::pi / 2; }
inline double lightAngleControlStored(double shown) { return shown - 3 * std::numbers::pi / 2; }

// The elements in order, each kept at its first occurrence.
template <typename T>
std::vector<T> uniqued(const std::vector<T>& elements) {
    std::unordered_set<T> seen;
    std::vector<T> result;
    for (const auto& element : elements) {
        if (seen.insert(element).second) result.push_back(element);
    }
    return result;
}

// Removes each group from its composition and each layer from its group (the
// whole icon is skipped); the number of groups and layers visited.
FACETRY_KIT_EXPORT size_t removeGroupsAndLayers(const std::unordered_set<SelectableIconMember>& members);

// The export sheet's order: a missing size before a present one, else by
// display order; exported files by their last path component, byte by byte.
FACETRY_KIT_EXPORT bool rasterSizeOrdersBefore(const std::optional<RasterSize>& a, const std::optional<RasterSize>& b);
FACETRY_KIT_EXPORT bool exportedPathOrdersBefore(const std::string& a, const std::string& b);

// What a view runs when it appears, handing back what to undo when it goes
// away: an observation, a registration. A second appearance replaces a clean-up
// still held without running it; going away runs the one held, once.
class FACETRY_KIT_EXPORT OnAppearWithCleanup {
public:
    using Cleanup = std::function<void()>;

    explicit OnAppearWithCleanup(std::function<Cleanup()> onAppear) : onAppear_(std::move(onAppear)) {}

    void appear();
    void disappear();
    bool holdsCleanup() const { return static_cast<bool>(cleanup_); }

private:
    std::function<Cleanup()> onAppear_;
    Cleanup cleanup_;
};

} // namespace facetry
