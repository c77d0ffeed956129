#include "draw/Canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>

#include <GXGraphics/GXColorSpace.h>

namespace lmf {

CanvasMapping::CanvasMapping(GXSize canvasSize_, std::size_t width, std::size_t height)
    : pixelWidth(width), pixelHeight(height), canvasSize(canvasSize_) {
    const double cw = canvasSize.width > 0 ? canvasSize.width : 1;
    const double ch = canvasSize.height > 0 ? canvasSize.height : 1;
    scale = std::min(double(width) / cw, double(height) / ch);
    offsetX = (double(width) - cw * scale) / 2;
    offsetY = (double(height) - ch * scale) / 2;
}

double CanvasMapping::unit() const { return std::min(canvasSize.width, canvasSize.height) * scale; }

GXRect CanvasMapping::pixelRect(const GXRect& r) const {
    return {offsetX + r.origin.x * scale, offsetY + r.origin.y * scale, r.size.width * scale, r.size.height * scale};
}

PixelRegion CanvasMapping::region(const GXRect& canvasRect, double margin) const {
    const GXRect r = pixelRect(canvasRect.standardized());
    const double minX = std::max(0.0, std::floor(r.origin.x - margin));
    const double minY = std::max(0.0, std::floor(r.origin.y - margin));
    const double maxX = std::min(double(pixelWidth), std::ceil(r.origin.x + r.size.width + margin));
    const double maxY = std::min(double(pixelHeight), std::ceil(r.origin.y + r.size.height + margin));
    if (!(maxX > minX) || !(maxY > minY)) return {};
    return {long(minX), long(minY), std::size_t(maxX - minX), std::size_t(maxY - minY)};
}

PixelRegion intersection(const PixelRegion& a, const PixelRegion& b) {
    const long minX = std::max(a.x, b.x), minY = std::max(a.y, b.y);
    const long maxX = std::min(a.x + long(a.width), b.x + long(b.width));
    const long maxY = std::min(a.y + long(a.height), b.y + long(b.height));
    if (maxX <= minX || maxY <= minY) return {};
    return {minX, minY, std::size_t(maxX - minX), std::size_t(maxY - minY)};
}

PixelRegion boundingRegion(const PixelRegion& a, const PixelRegion& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const long minX = std::min(a.x, b.x), minY = std::min(a.y, b.y);
    const long maxX = std::max(a.x + long(a.width), b.x + long(b.width));
    const long maxY = std::max(a.y + long(a.height), b.y + long(b.height));
    return {minX, minY, std::size_t(maxX - minX), std::size_t(maxY - minY)};
}

void CanvasMapping::applyCanvasSpace(GXContext& context, const PixelRegion& region) const {
    // The context is y-up with one unit per pixel; flip to rows from the top, move
    // to the region, then map canvas points.
    context.setCTM(GXAffineTransform(1, 0, 0, -1, 0, double(region.height)));
    context.translateCTM(offsetX - double(region.x), offsetY - double(region.y));
    context.scaleCTM(scale, scale);
}

namespace {

// Exponent of the superellipse that shapes each corner: a corner that leaves the
// edge gently and bends without a jump in curvature.
constexpr double cornerExponent = 5;
// Corner samples; at 16 384 pixels a segment still spans only a few pixels.
constexpr int cornerSegments = 96;

// How far each corner sample lies from its corner's centre along both axes, as a share
// of the corner's extent: the same for every plate, so worked out once per process (a
// plate takes 776 powers, and a picture draws its plate several times).
struct CornerOffsets {
    std::array<std::array<GXPoint, cornerSegments + 1>, 4> samples;
    CornerOffsets() {
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i <= cornerSegments; ++i) {
                // Parameter from one edge to the next; the angle runs clockwise.
                const double t = (double(c) + double(i) / cornerSegments) * std::numbers::pi / 2 - std::numbers::pi / 2;
                const double ct = std::cos(t), st = std::sin(t);
                const double ex = std::copysign(std::pow(std::fabs(ct), 2 / cornerExponent), ct);
                const double ey = std::copysign(std::pow(std::fabs(st), 2 / cornerExponent), st);
                samples[c][i] = GXPoint(std::fabs(ex), std::fabs(ey));
            }
        }
    }
};

const CornerOffsets& cornerOffsets() {
    static const CornerOffsets offsets;
    return offsets;
}

GXPath continuousSquare(const GXRect& rect, double radius) {
    // Each corner is a quarter superellipse spanning 1.6 x the nominal radius along
    // both edges, which keeps its depth close to a circular corner of the radius.
    const double extent = std::min({radius * 1.6, rect.size.width / 2, rect.size.height / 2});
    const double x0 = rect.origin.x, y0 = rect.origin.y;
    const double x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    struct Corner {
        double cx, cy, sx, sy;
    };
    // Corner centres (where the superellipse's axes meet) with the outward signs,
    // clockwise from the top-right (y down).
    const Corner corners[] = {{x1 - extent, y0 + extent, 1, -1},
                              {x1 - extent, y1 - extent, 1, 1},
                              {x0 + extent, y1 - extent, -1, 1},
                              {x0 + extent, y0 + extent, -1, -1}};
    GXMutablePath path;
    bool first = true;
    for (int c = 0; c < 4; ++c) {
        const Corner& k = corners[c];
        for (int i = 0; i <= cornerSegments; ++i) {
            const GXPoint offset = cornerOffsets().samples[c][i];
            const GXPoint p(k.cx + offset.x * extent * k.sx, k.cy + offset.y * extent * k.sy);
            if (first) {
                path.moveTo(p);
                first = false;
            } else {
                path.lineTo(p);
            }
        }
    }
    path.closeSubpath();
    return std::move(path).take();
}

GXPath madeChicletPath(IconPlatform platform, GXSize canvasSize, double insetFraction,
                       const RenderingParameters& parameters) {
    const double side = std::min(canvasSize.width, canvasSize.height);
    const double inset = std::clamp(insetFraction, 0.0, 0.49) * side;
    const GXRect canvas(0, 0, canvasSize.width, canvasSize.height);
    if (platform == IconPlatform::Wristal) {
        const double diameter = side - 2 * inset;
        GXMutablePath circle;
        circle.addEllipseInRect(GXRect(canvas.origin.x + (canvasSize.width - diameter) / 2,
                                       canvas.origin.y + (canvasSize.height - diameter) / 2, diameter, diameter));
        return std::move(circle).take();
    }
    const GXRect plate = canvas.insetBy(inset, inset);
    return continuousSquare(plate, parameters.cornerRadius * std::min(plate.size.width, plate.size.height));
}

} // namespace

GXPath chicletPath(IconPlatform platform, GXSize canvasSize, double insetFraction,
                   const RenderingParameters& parameters) {
    // Every picture of an icon (the canvas, the side icon, each tile) asks for the same
    // plate, in canvas points, on every drawing: the last few made are handed out again.
    // A path is immutable and shares its elements, so handing it out copies nothing.
    struct Made {
        IconPlatform platform;
        GXSize canvasSize;
        double insetFraction, cornerRadius;
        GXPath path;
    };
    static std::mutex mutex;
    static std::array<std::optional<Made>, 4> made;
    static std::size_t next = 0;
    const auto sameKey = [&](const Made& m) {
        return m.platform == platform && m.canvasSize == canvasSize && m.insetFraction == insetFraction &&
               m.cornerRadius == parameters.cornerRadius;
    };
    {
        const std::lock_guard lock(mutex);
        for (const auto& m : made)
            if (m && sameKey(*m)) return m->path;
    }
    GXPath path = madeChicletPath(platform, canvasSize, insetFraction, parameters);
    const std::lock_guard lock(mutex);
    made[next] = Made{platform, canvasSize, insetFraction, parameters.cornerRadius, path};
    next = (next + 1) % made.size();
    return path;
}

std::unique_ptr<GXContext> makeRegionContext(const PixelRegion& region) {
    if (region.isEmpty()) return nullptr;
    return GXContext::makeBitmap(region.width, region.height, GXColorSpace::displayP3());
}

} // namespace lmf
