#pragma once

// An 8-bit coverage map of one image at its own resolution: one byte per pixel,
// row-major, the top row first (y grows downward). Any non-zero byte counts as
// covered; byte / 255 is the covered fraction of the pixel.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXPath.h>

class GXImage;

namespace facetry {

class FACETRY_MODEL_EXPORT HitMask {
public:
    class RectangleIntersector;
    class Outline;
    struct Line;

    // The byte count must be width x height; anything else is a programming error.
    HitMask(std::vector<std::uint8_t> bytes, std::int64_t width, std::int64_t height);
    // Every byte 0.
    HitMask(std::int64_t width, std::int64_t height);
    // The image's coverage drawn into an 8-bit grey surface (generic grey gamma
    // 2.2, no alpha). None when that surface cannot be made.
    static std::optional<HitMask> fromImage(const GXImage& image);

    const std::vector<std::uint8_t>& bytes() const { return *bytes_; }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    GXSize size() const { return {static_cast<double>(width_), static_cast<double>(height_)}; }
    GXRect bounds() const { return {GXPoint(0, 0), size()}; }

    bool isCovered(std::int64_t x, std::int64_t y) const;
    // False outside [0, width] x [0, height] and for NaN; otherwise truncated
    // toward zero, so x = width or y = height is not covered.
    bool isCovered(double x, double y) const;
    // 0 outside the mask.
    double coverage(std::int64_t x, std::int64_t y) const;
    // The smallest rectangle of whole pixels holding every covered pixel.
    std::optional<GXRect> computeVisualBounds() const;
    // The smallest coverage at or above which the fraction p of the pixels lie
    // (uncovered pixels left out when asked); 1 when the scan runs past 255.
    double firstAlpha(double atOrAbovePercentile, bool skipTranslucentPixels) const;
    // Each row's bytes as "%03ld " then a line feed.
    std::string description() const;
    // The coverage as the alpha of a black grey image, and as fully opaque black
    // wherever any coverage is; none when the image cannot be made or encoded.
    std::optional<std::vector<std::uint8_t>> eightBitPNG() const;
    std::optional<std::vector<std::uint8_t>> oneBitPNG() const;

    // A quad tree whose leaves are no larger than the minimum slice size (at least 1).
    RectangleIntersector rectangleIntersector(std::int64_t minimumSliceSize) const;
    // One closed outline per boundary of covered pixels, outer boundaries and holes
    // alike, in the row-by-row order of their start pixels.
    std::vector<Outline> outlinePaths() const;

    // Writes do nothing outside the mask; rectangles are rounded outward and clamped.
    void setCoverage(double fraction, std::int64_t x, std::int64_t y);
    void setCoverage(double fraction, const GXRect& rect);
    // Clears every byte below the quantised fraction.
    void removeCoverage(double below);
    // Fills every uncovered pixel with three or four covered neighbours, until none is left.
    void removeFjords();
    // Clears every covered pixel with at most one covered neighbour, until none is left.
    void removePeninsulas();
    // Each pixel the mean of its 3 x 3 neighbourhood (outside counts as 0).
    void blur();

    // A fraction as a byte: 255 from 1 up, 0 from 0 down, else rounded half away from zero.
    static std::uint8_t quantize(double fraction);

    bool operator==(const HitMask& other) const {
        return width_ == other.width_ && height_ == other.height_ &&
               (bytes_ == other.bytes_ || *bytes_ == *other.bytes_);
    }

private:
    size_t index(std::int64_t x, std::int64_t y) const { return static_cast<size_t>(y * width_ + x); }
    struct PixelRange {
        std::int64_t left, top, right, bottom;
    };
    PixelRange pixelRange(const GXRect& rect) const;
    friend class RectangleIntersector;

    // Copies share the bytes until one of them writes (rectangle intersectors
    // keep the mask they were built from, so caching both costs one copy).
    std::vector<std::uint8_t>& mutableBytes();
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    std::int64_t width_;
    std::int64_t height_;
};

// The same construction as HitMask::fromImage, offered on the image.
FACETRY_MODEL_EXPORT std::optional<HitMask> opaqueGenericGrayGamma2_2HitMask(const GXImage& image);

// Answers whether a rectangle touches covered pixels, from stored flags for whole
// slices inside it and by scanning only the leaves on its border.
class FACETRY_MODEL_EXPORT HitMask::RectangleIntersector {
public:
    // In mask pixels, y downward; a pixel counts when the rectangle overlaps any of its area.
    bool anyPixelsIntersect(const GXRect& rect) const;

    struct Node;

private:
    friend class HitMask;
    RectangleIntersector(std::shared_ptr<const HitMask> mask, std::shared_ptr<const Node> root)
        : mask_(std::move(mask)), root_(std::move(root)) {}
    std::shared_ptr<const HitMask> mask_;
    std::shared_ptr<const Node> root_;
};

// A closed polygon along pixel edges (corners are whole numbers; (x, y) is the
// top-left corner of pixel (x, y)); covered pixels lie on its right as seen with
// y downward, so outer boundaries run clockwise.
class FACETRY_MODEL_EXPORT HitMask::Outline {
public:
    // At least three points; fewer is a programming error.
    explicit Outline(std::vector<GXPoint> points);

    const std::vector<GXPoint>& points() const { return points_; }
    // Move to the first point, lines to the others, close.
    GXPath path() const;
    // The perimeter, closing edge included.
    double length() const;
    Outline offset(GXPoint by) const;

    // Drops points in the middle of straight axis-parallel runs.
    void removeRedundantPoints();
    // Cuts one-pixel staircase steps into diagonals.
    void introduceDiagonals();
    void smooth() {
        removeRedundantPoints();
        introduceDiagonals();
    }
    Outline smoothed() const {
        Outline copy = *this;
        copy.smooth();
        return copy;
    }
    // Whether more than 5% of the 8-unit steps along the outline span a chord of
    // at most 3⅓ units.
    bool hasNoisyEdges() const;

    bool operator==(const Outline&) const = default;

private:
    Outline() = default;
    std::vector<GXPoint> points_;
};

struct FACETRY_MODEL_EXPORT HitMask::Line {
    GXPoint start;
    GXPoint end;

    bool isOnLeft(GXPoint point) const;
    // To the segment, not the infinite line.
    double distance(GXPoint to) const;
};

} // namespace facetry
