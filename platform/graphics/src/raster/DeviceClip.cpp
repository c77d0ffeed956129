#include "raster/DeviceClip.h"

#include <GXGraphicsInternal/PixelMath.h>

#include <algorithm>
#include <cmath>

namespace gxraster {

namespace {

// The rectangle a contour of four axis-aligned corners with whole-pixel
// coordinates describes, if it is one.
std::optional<PixelBox> wholePixelRectangle(const DeviceOutline& outline) {
    if (outline.size() != 1) return std::nullopt;
    std::vector<GXPoint> points = outline.front();
    if (points.size() == 5 && points.back() == points.front()) points.pop_back();
    if (points.size() != 4) return std::nullopt;
    for (size_t i = 0; i < 4; ++i) {
        const GXPoint a = points[i], b = points[(i + 1) % 4];
        if (a.x != b.x && a.y != b.y) return std::nullopt;
        if (a.x != std::floor(a.x) || a.y != std::floor(a.y) || std::fabs(a.x) > 1e9 || std::fabs(a.y) > 1e9)
            return std::nullopt;
    }
    const auto [minX, maxX] = std::minmax({points[0].x, points[1].x, points[2].x, points[3].x});
    const auto [minY, maxY] = std::minmax({points[0].y, points[1].y, points[2].y, points[3].y});
    return PixelBox{int(minX), int(minY), int(maxX), int(maxY)};
}

// Outlines of more corners are clipped through a coverage mask: cutting every
// edge of a drawing against each of their sides costs more.
constexpr size_t kLargestConvexClip = 8;

double cross(GXPoint a, GXPoint b) { return a.x * b.y - a.y * b.x; }

// The contour's corners if it is one convex polygon of a few corners, turning
// once around.
std::optional<std::vector<GXPoint>> convexCorners(const DeviceOutline& outline) {
    if (outline.size() != 1) return std::nullopt;
    std::vector<GXPoint> points = outline.front();
    points.erase(std::unique(points.begin(), points.end()), points.end());
    while (points.size() > 1 && points.back() == points.front()) points.pop_back();
    if (points.size() < 3 || points.size() > kLargestConvexClip) return std::nullopt;
    double turning = 0, sign = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const GXPoint a = points[i], b = points[(i + 1) % points.size()], c = points[(i + 2) % points.size()];
        const double turn = cross(b - a, c - b);
        if (turn == 0) return std::nullopt; // straight corners would only complicate the test
        if (sign == 0) sign = turn;
        if ((turn > 0) != (sign > 0)) return std::nullopt;
        turning += std::atan2(turn, (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
    }
    if (std::fabs(std::fabs(turning) - 2 * M_PI) > 1e-6) return std::nullopt; // a star turns more than once
    return points;
}

// Writes a clip's coverage.
class CoverageWriter final : public CoverageSink {
public:
    explicit CoverageWriter(ClipCoverage& coverage) : coverage_(coverage) {}
    void rows(int firstY, int endY, std::span<const CoverageSpan> spans) override {
        const PixelBox& box = coverage_.box;
        const size_t width = size_t(box.right - box.left);
        for (int y = firstY; y < endY; ++y) {
            uint8_t* row = coverage_.values.data() + size_t(y - box.top) * width - box.left;
            auto& inside = coverage_.insideRuns[size_t(y - box.top)];
            for (const CoverageSpan& span : spans) {
                if (span.coverages) {
                    std::copy_n(span.coverages, span.length, row + span.x);
                    continue;
                }
                std::fill_n(row + span.x, span.length, span.coverage);
                if (span.coverage == 255 && span.length > inside.second - inside.first)
                    inside = {span.x, span.x + span.length};
            }
        }
    }

private:
    ClipCoverage& coverage_;
};

} // namespace

PixelBox intersection(const PixelBox& a, const PixelBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

namespace {

// Whether every point of the contour lies on one line (within a millionth of a
// pixel): it then encloses nothing, though its edges would cross many rows.
bool isFlat(const std::vector<GXPoint>& contour) {
    const GXPoint origin = contour.front();
    GXPoint direction{0, 0};
    for (const GXPoint& p : contour) {
        const GXPoint d = p - origin;
        if (std::fabs(d.x) + std::fabs(d.y) > std::fabs(direction.x) + std::fabs(direction.y)) direction = d;
    }
    // Most contours have a point far off the line; squares, clearly past the bound,
    // show it without the length's square root.
    const double lengthSquared = direction.x * direction.x + direction.y * direction.y;
    for (const GXPoint& p : contour) {
        const double c = cross(direction, p - origin);
        if (c * c > 2e-12 * lengthSquared) return false;
    }
    const double length = std::hypot(direction.x, direction.y);
    if (length == 0) return true;
    for (const GXPoint& p : contour)
        if (std::fabs(cross(direction, p - origin)) > 1e-6 * length) return false;
    return true;
}

// Widens b to the contour's points, adding their coordinates to sum: a point that is not
// a number or is infinite makes the sum so (as does a sum of enormous ones, which are
// then taken as such: the answer errs on the safe side).
void widen(OutlineBounds& b, double& sum, const std::vector<GXPoint>& contour) {
    for (const GXPoint& p : contour) {
        sum += p.x + p.y;
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
}

OutlineBounds boundsOf(const std::vector<GXPoint>& contour) {
    OutlineBounds b;
    double sum = 0;
    widen(b, sum, contour);
    b.finite = std::isfinite(sum);
    return b;
}

} // namespace

OutlineBounds boundsOf(const DeviceOutline& outline) {
    OutlineBounds b;
    double sum = 0;
    for (const std::vector<GXPoint>& contour : outline) widen(b, sum, contour);
    b.finite = std::isfinite(sum);
    return b;
}

void addOutline(CoverageRasterizer& rasterizer, const DeviceOutline& outline) {
    addOutline(rasterizer, outline, boundsOf(outline));
}

void addOutline(CoverageRasterizer& rasterizer, const DeviceOutline& outline, const OutlineBounds& bounds) {
    std::size_t lines = 0;
    for (const std::vector<GXPoint>& contour : outline) lines += contour.size();
    rasterizer.reserveLines(lines);
    // A small shape well inside the clip (as most are) has nothing to cut.
    const bool uncut = bounds.finite && rasterizer.holdsUncut(bounds.minX, bounds.minY, bounds.maxX, bounds.maxY);
    for (const std::vector<GXPoint>& contour : outline) {
        if (contour.size() < 3 || isFlat(contour)) continue;
        if (uncut) {
            for (size_t i = 1; i < contour.size(); ++i) rasterizer.addUncutLine(contour[i - 1], contour[i]);
            rasterizer.addUncutLine(contour.back(), contour.front());
            continue;
        }
        for (size_t i = 1; i < contour.size(); ++i) rasterizer.addLine(contour[i - 1], contour[i]);
        rasterizer.addLine(contour.back(), contour.front());
    }
}

DeviceClip::DeviceClip(DeviceOutline outline, GXPathFillRule rule, PixelBox bitmap)
    : outline_(std::move(outline)), rule_(rule) {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& contour : outline_)
        for (const GXPoint& p : contour) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    if (!(minX <= maxX && minY <= maxY)) {
        wholePixelBox_ = bounds_ = PixelBox{};
        return;
    }
    const auto clamped = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    bounds_ = intersection(bitmap, {clamped(std::floor(minX)), clamped(std::floor(minY)), clamped(std::ceil(maxX)),
                                    clamped(std::ceil(maxY))});
    if (bounds_.isEmpty()) bounds_ = PixelBox{};
    if (const auto box = wholePixelRectangle(outline_)) wholePixelBox_ = intersection(*box, bitmap);
    else convexPolygon_ = convexCorners(outline_);
}

namespace {

// The inside of each side is where the polygon's corners turn.
double turning(const std::vector<GXPoint>& convex) {
    return cross(convex[1] - convex[0], convex[2] - convex[1]) > 0 ? 1 : -1;
}

bool insideEverySide(const std::vector<GXPoint>& contour, const std::vector<GXPoint>& convex, double orientation) {
    for (size_t side = 0; side < convex.size(); ++side) {
        const GXPoint a = convex[side], b = convex[(side + 1) % convex.size()];
        for (const GXPoint& p : contour)
            if (!(cross(b - a, p - a) * orientation >= 0)) return false;
    }
    return true;
}

// Whether the box's corners pass the test insideEverySide() makes of a point against the
// side from a to a + d by more than the test's rounding could take away from a point
// between them.
bool cornersClearlyInside(const OutlineBounds& box, GXPoint a, GXPoint d, double orientation) {
    const GXPoint corners[4] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
    double reach = 0; // bounds the magnitude of the products the test forms
    for (const GXPoint& c : corners)
        reach = std::max(reach, std::fabs(d.x) * std::fabs(c.y - a.y) + std::fabs(d.y) * std::fabs(c.x - a.x));
    const double margin = 1e-12 * reach;
    for (const GXPoint& c : corners)
        if (!(cross(d, c - a) * orientation > margin)) return false;
    return true;
}

// Whether every point of the box passes the test insideEverySide() makes of a point
// against the side from a to b.
inline bool sideHoldsBox(const OutlineBounds& box, GXPoint a, GXPoint b, double orientation) {
    const GXPoint d = b - a;
    // Along an axis the test's product has the sign of one difference of coordinates,
    // exactly: the box's nearest side answers for all its points.
    if (d.y == 0 && d.x != 0) return d.x * orientation > 0 ? box.minY >= a.y : box.maxY <= a.y;
    if (d.x == 0 && d.y != 0) return d.y * orientation > 0 ? box.maxX <= a.x : box.minX >= a.x;
    return cornersClearlyInside(box, a, d, orientation);
}

bool boxClearlyInside(const OutlineBounds& box, const std::vector<GXPoint>& convex) {
    const double orientation = turning(convex);
    for (size_t side = 0; side < convex.size(); ++side)
        if (!sideHoldsBox(box, convex[side], convex[(side + 1) % convex.size()], orientation)) return false;
    return true;
}

} // namespace

bool liesWithinConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex) {
    const double orientation = turning(convex);
    for (const std::vector<GXPoint>& contour : outline)
        if (contour.size() < 2 || !insideEverySide(contour, convex, orientation)) return false;
    return true;
}

bool liesWithinConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex, const OutlineBounds& bounds) {
    for (const std::vector<GXPoint>& contour : outline)
        if (contour.size() < 2) return false;
    if (bounds.finite && boxClearlyInside(bounds, convex)) return true;
    return liesWithinConvex(outline, convex);
}

DeviceOutline clippedToConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex) {
    DeviceOutline result;
    clipToConvex(outline, convex, result);
    return result;
}

void clipToConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex, DeviceOutline& result) {
    const double orientation = turning(convex);
    // The points each side takes in, trading places with those it gives out; kept from
    // call to call on the thread, as the result's contours are.
    thread_local std::vector<GXPoint> input;
    std::size_t used = 0;
    const auto nextContour = [&]() -> std::vector<GXPoint>& {
        if (used == result.size()) result.emplace_back();
        return result[used];
    };
    for (const std::vector<GXPoint>& contour : outline) {
        // A contour wholly inside, as most are under a clip to a drawing's own frame,
        // would come out of every side as it went in: it is taken as it is.
        if (insideEverySide(contour, convex, orientation)) {
            if (contour.size() > 1) {
                nextContour().assign(contour.begin(), contour.end());
                ++used;
            }
            continue;
        }
        // Room for a cut point beside each point, in both arrays (they trade places per side).
        std::vector<GXPoint>& current = nextContour();
        current.reserve(2 * contour.size());
        current.assign(contour.begin(), contour.end());
        input.reserve(2 * contour.size());
        // A side that holds the box of the points it takes in would give them back as they
        // are: a shape that crosses one side of the clip is cut by that side alone.
        OutlineBounds box = boundsOf(current);
        for (size_t side = 0; side < convex.size() && !current.empty(); ++side) {
            const GXPoint a = convex[side], b = convex[(side + 1) % convex.size()];
            if (box.finite && sideHoldsBox(box, a, b, orientation)) continue;
            input.swap(current);
            current.clear();
            // Each point's distance from the side, worked out once as the start of one edge
            // and the end of the one before.
            double dp = cross(b - a, input[0] - a);
            for (size_t i = 0; i < input.size(); ++i) {
                const GXPoint p = input[i], q = input[(i + 1) % input.size()];
                const double dq = cross(b - a, q - a);
                const bool pIn = dp * orientation >= 0, qIn = dq * orientation >= 0;
                if (pIn) current.push_back(p);
                // Where the edge from p to q crosses the side.
                if (pIn != qIn) current.push_back(p + (q - p) * (dp / (dp - dq)));
                dp = dq;
            }
            box = boundsOf(current);
        }
        if (current.size() > 1) ++used;
    }
    result.resize(used);
    // A huge contour's room goes with it: the thread keeps no more than a small shape's.
    constexpr std::size_t kMostKeptPoints = 4096;
    if (input.capacity() > kMostKeptPoints) std::vector<GXPoint>().swap(input);
}

const ClipCoverage& DeviceClip::coverage() const {
    if (coverage_) return *coverage_;
    auto coverage = std::make_unique<ClipCoverage>();
    coverage->box = bounds_;
    if (!bounds_.isEmpty()) {
        coverage->values.assign(size_t(bounds_.right - bounds_.left) * size_t(bounds_.bottom - bounds_.top), 0);
        coverage->insideRuns.assign(size_t(bounds_.bottom - bounds_.top), {0, 0});
        CoverageRasterizer rasterizer(bounds_);
        addOutline(rasterizer, outline_);
        CoverageWriter writer(*coverage);
        rasterizer.sweep(rule_, writer);
    }
    coverage_ = std::move(coverage);
    return *coverage_;
}

ClippedSink::ClippedSink(const ClipCoverage& clip, CoverageSink& next)
    : clip_(clip), next_(next), products_(size_t(std::max(0, clip.box.right - clip.box.left))) {}

void ClippedSink::rows(int firstY, int endY, std::span<const CoverageSpan> spans) {
    const PixelBox& box = clip_.box;
    const size_t width = size_t(box.right - box.left);
    firstY = std::max(firstY, box.top);
    endY = std::min(endY, box.bottom);
    for (int y = firstY; y < endY; ++y) {
        const uint8_t* mask = clip_.values.data() + size_t(y - box.top) * width - box.left;
        const auto [insideFirst, insideEnd] = clip_.insideRuns[size_t(y - box.top)];
        uint8_t* products = products_.data() - box.left;
        spans_.clear();
        // Coverage times the clip's, pixel by pixel, over [from, to).
        const auto multiplied = [&](const CoverageSpan& span, int from, int to) {
            if (to <= from) return;
            for (int x = from; x < to; ++x)
                products[x] = uint8_t(
                    gxpixel::multiplyBytes(span.coverages ? span.coverages[x - span.x] : span.coverage, mask[x]));
            spans_.push_back({from, to - from, products + from, 0});
        };
        for (const CoverageSpan& span : spans) {
            const int from = std::max(span.x, box.left), to = std::min(span.x + span.length, box.right);
            if (to <= from) continue;
            if (span.coverages || insideEnd <= insideFirst) {
                multiplied(span, from, to);
                continue;
            }
            // Where the clip covers whole pixels, a run of one coverage stays one.
            const int insideFrom = std::clamp(insideFirst, from, to), insideTo = std::clamp(insideEnd, from, to);
            multiplied(span, from, insideFrom);
            if (insideTo > insideFrom) spans_.push_back({insideFrom, insideTo - insideFrom, nullptr, span.coverage});
            multiplied(span, insideTo, to);
        }
        if (!spans_.empty()) next_.rows(y, y + 1, spans_);
    }
}

} // namespace gxraster
