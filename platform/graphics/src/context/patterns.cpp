// Coloured tiling patterns: the cell is drawn once by its callback into a
// bitmap at device resolution, and Cairo repeats that tile.

#include "context/ContextImpl.h"

#include <algorithm>
#include <cmath>

GXPattern::GXPattern(GXRect bounds, GXAffineTransform matrix, GXFloat xStep, GXFloat yStep, DrawCell drawCell)
    : bounds_(bounds), matrix_(matrix), xStep_(xStep), yStep_(yStep), drawCell_(std::move(drawCell)) {}

namespace {

// Tiles larger than this on a side are drawn at a lower resolution and scaled up.
constexpr double maximumTileSide = 4096;

} // namespace

CairoPatternPtr GXContext::Impl::tilePattern(const GXPattern& pattern) {
    const double xStep = pattern.xStep(), yStep = pattern.yStep();
    if (!(std::isfinite(xStep) && xStep > 0 && std::isfinite(yStep) && yStep > 0) || !pattern.drawCell())
        return nullptr;
    // Pattern space to device pixels.
    const GXAffineTransform toDevice = pattern.matrix().concat(baseTransform());
    if (!GXTransformIsUsable(toDevice)) return nullptr;
    const double pixelsX = std::clamp(std::ceil(xStep * std::hypot(toDevice.a, toDevice.b)), 1.0, maximumTileSide);
    const double pixelsY = std::clamp(std::ceil(yStep * std::hypot(toDevice.c, toDevice.d)), 1.0, maximumTileSide);

    auto cell = makeCompatibleContext(static_cast<size_t>(pixelsX), static_cast<size_t>(pixelsY));
    if (!cell) return nullptr;
    const GXRect bounds = pattern.bounds().standardized();
    cell->scaleCTM(pixelsX / xStep, pixelsY / yStep);
    cell->translateCTM(-bounds.origin.x, -bounds.origin.y);
    cell->clipToRect(bounds);
    pattern.drawCell()(*cell);
    cairo_surface_flush(cell->impl_->surface.get());

    // A tile pixel (p, q), rows top-down, is the pattern point
    // (x + p·xStep/pixelsX, y + yStep − q·yStep/pixelsY) of a cell at (x, y).
    const GXAffineTransform tileToPattern(xStep / pixelsX, 0, 0, -yStep / pixelsY, bounds.origin.x,
                                          bounds.origin.y + yStep);
    const cairo_matrix_t deviceToTile = toCairoMatrix(tileToPattern.concat(toDevice).inverted());
    CairoPatternPtr tile(cairo_pattern_create_for_surface(cell->impl_->surface.get()));
    cairo_pattern_set_matrix(tile.get(), &deviceToTile);
    cairo_pattern_set_extend(tile.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(tile.get(), CAIRO_FILTER_GOOD);
    return tile;
}
