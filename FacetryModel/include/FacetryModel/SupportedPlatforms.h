#pragma once

// Which platforms a document targets: the square platforms either share one
// design or are each enabled on their own; the circular platform is on or off.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <FacetryModel/Platform.h>
#include <FacetryModel/RasterSize.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT SupportedPlatforms {
    struct Squares {
        enum Kind : std::uint8_t { unique, shared };
        Kind kind = shared;
        // Only meaningful when unique.
        bool pocketa = false;
        bool deskara = false;

        static constexpr Squares makeUnique(bool pocketa, bool deskara) { return {unique, pocketa, deskara}; }
        static constexpr Squares makeShared() { return {shared, false, false}; }

        bool isValid(Platform platform) const;
        std::vector<Platform> selectablePlatforms() const;
        std::optional<Platform> fallbackPlatform() const;

        bool operator==(const Squares& other) const {
            if (kind != other.kind) return false;
            return kind == shared || (pocketa == other.pocketa && deskara == other.deskara);
        }
    };

    struct Circles {
        enum Kind : std::uint8_t { unique, shared };
        Kind kind = unique;
        // Only meaningful when unique.
        bool wristal = false;

        static constexpr Circles makeUnique(bool wristal) { return {unique, wristal}; }
        static constexpr Circles makeShared() { return {shared, false}; }

        bool isValid(Platform platform) const;
        std::vector<Platform> selectablePlatforms() const;
        std::optional<Platform> fallbackPlatform() const;

        // Written on its own: {"unique": {"Wristal": <bool>}} or {"shared": {}}.
        static Circles decode(const dk::Decoder& decoder);
        void encode(dk::Encoder& encoder) const;

        bool operator==(const Circles& other) const {
            if (kind != other.kind) return false;
            return kind == shared || wristal == other.wristal;
        }
    };

    Squares squares;
    Circles circles;

    constexpr SupportedPlatforms(Squares squares_, Circles circles_) : squares(squares_), circles(circles_) {}
    // The value in which that platform alone is enabled.
    static SupportedPlatforms only(Platform platform);

    static constexpr SupportedPlatforms defaultValue() { return {Squares::makeShared(), Circles::makeUnique(true)}; }
    static constexpr SupportedPlatforms uniqueWristal() {
        return {Squares::makeUnique(false, false), Circles::makeUnique(true)};
    }
    static constexpr SupportedPlatforms unifiedSquares() { return {Squares::makeShared(), Circles::makeUnique(false)}; }

    // What a document that names no supported platforms targets, from the idioms
    // its properties specialise: the square platforms each on their own when a
    // value is specialised for Pocketa or Deskara exactly, else shared; Wristal on.
    static SupportedPlatforms inferred(const std::set<Idiom>& specializedIdioms);

    bool isValidPlatform(Platform platform) const;
    // The platforms offered for preview and selection.
    std::vector<Platform> selectablePlatforms() const;
    // The first supported platform in an order that starts with the requested one.
    std::optional<Platform> nearestValidPlatform(Platform requested) const;
    std::optional<Platform> platformForWorkspacePreviews() const;
    std::string displayName(Platform platform) const;

    // JSON form: {"circles": "shared" | ["Wristal"], "squares": "shared" | [names]},
    // each key left out when its half enables nothing.
    static SupportedPlatforms decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const SupportedPlatforms&) const = default;
};

// One platform together with the document's supported platforms.
struct FACETRY_MODEL_EXPORT ConstrainedPlatform {
    Platform platform;
    SupportedPlatforms supportedPlatforms;

    ConstrainedPlatform(Platform platform_, SupportedPlatforms supportedPlatforms_)
        : platform(platform_), supportedPlatforms(supportedPlatforms_) {}

    const std::vector<RasterSize>& suggestedPreviewSizes() const;
    RasterSize heroPreviewSize() const;
    // The hero size followed by the suggested sizes.
    std::vector<RasterSize> allValidPreviewSizes() const;
    // The valid size nearest in pixel width; the requested size itself when listed.
    RasterSize closestValidSize(const RasterSize& requested) const;

    bool operator==(const ConstrainedPlatform&) const = default;
};

} // namespace facetry

template <>
struct std::hash<facetry::SupportedPlatforms> {
    size_t operator()(const facetry::SupportedPlatforms& value) const noexcept {
        // Shared hashes as 0; unique as 1 followed by its flags.
        size_t bits = 0;
        if (value.squares.kind == facetry::SupportedPlatforms::Squares::unique) {
            bits = 1u | (value.squares.pocketa ? 2u : 0u) | (value.squares.deskara ? 4u : 0u);
        }
        bits <<= 3;
        if (value.circles.kind == facetry::SupportedPlatforms::Circles::unique) {
            bits |= 1u | (value.circles.wristal ? 2u : 0u);
        }
        return std::hash<size_t>()(bits);
    }
};

template <>
struct std::hash<facetry::ConstrainedPlatform> {
    size_t operator()(const facetry::ConstrainedPlatform& value) const noexcept {
        size_t seed = std::hash<facetry::Platform>()(value.platform);
        return seed ^ (std::hash<facetry::SupportedPlatforms>()(value.supportedPlatforms) + 0x9e3779b97f4a7c15ULL +
                       (seed << 6) + (seed >> 2));
    }
};
