// The current path, and filling and stroking it.
//
// Cairo's path stores elements in device space as they are added; so the path
// keeps its place when the transform changes afterwards, and reading it back gives
// it in the current user space. Paths that begin with a move are first recorded
// with the matrix they were added under, and handed to Cairo only when something
// of Cairo's needs the path: a solid fill drawn straight into the pixels flattens
// them from a fixed-point copy that takes them in as Cairo's path would
// (FixedPath.h), without Cairo storing them and handing them back.

#include "context/CairoPathCalls.h"
#include "context/ContextImpl.h"

#include <algorithm>
#include <cmath>

namespace {

struct CairoCalls {
    cairo_t* cr;
    void moveTo(GXPoint p) { cairo_move_to(cr, p.x, p.y); }
    void lineTo(GXPoint p) { cairo_line_to(cr, p.x, p.y); }
    void curveTo(GXPoint c1, GXPoint c2, GXPoint p) { cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p.x, p.y); }
    void close() { cairo_close_path(cr); }
};

// Coordinates well inside the fixed point's range (as the outlines read back from
// Cairo take them): larger ones are left to Cairo.
constexpr double kFixedLimit = double(std::int32_t(1) << 28);

// The same calls into a fixed-point copy: each point mapped as Cairo maps it, and
// rounded to its 24.8 fixed point as Cairo rounds (to the nearest, ties to even).
struct FixedCalls {
    const cairo_matrix_t& m;
    gxraster::FixedPath& path;
    bool withinRange = true;

    std::optional<gxraster::FixedPoint> fixed(GXPoint p) {
        // Once a point was refused, nothing more goes in: a curve after a refused move
        // would find no point to start from.
        if (!withinRange) return std::nullopt;
        const double x = (m.xx * p.x + m.xy * p.y + m.x0) * 256, y = (m.yx * p.x + m.yy * p.y + m.y0) * 256;
        if (!(std::fabs(x) < kFixedLimit) || !(std::fabs(y) < kFixedLimit)) {
            withinRange = false;
            return std::nullopt;
        }
        // Adding and taking away 1.5 x 2^52 leaves the whole number nearest, ties to even.
        constexpr double round = 6755399441055744.0;
        return gxraster::FixedPoint{std::int32_t((x + round) - round), std::int32_t((y + round) - round)};
    }
    void moveTo(GXPoint p) {
        if (const auto f = fixed(p)) path.moveTo(*f);
    }
    void lineTo(GXPoint p) {
        if (const auto f = fixed(p)) path.lineTo(*f);
    }
    void curveTo(GXPoint c1, GXPoint c2, GXPoint p) {
        const auto f1 = fixed(c1), f2 = fixed(c2), f3 = fixed(p);
        if (f1 && f2 && f3) path.curveTo(*f1, *f2, *f3);
    }
    void close() { path.close(); }
};

} // namespace

void appendToCairo(cairo_t* cr, const GXPath& path) {
    std::optional<GXPoint> current;
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &current.emplace().x, &current->y);
    CairoCalls calls{cr};
    forEachCairoCall(path, current, calls);
}

void GXContext::Impl::addToPath(const GXPath& path) {
    const std::span<const GXPathElement> elements = path.elements();
    if (elements.empty()) return;
    cairo_t* c = cr.get();
    // A path that goes on from where the current one stands takes Cairo's current point.
    if (elements.front().type == GXPathElementType::moveToPoint &&
        (!recordedPaths.empty() || !cairo_has_current_point(c))) {
        RecordedPath& recorded = recordedPaths.emplace_back(RecordedPath{{}, path});
        cairo_get_matrix(c, &recorded.toDevice);
        return;
    }
    settlePath();
    appendToCairo(c, path);
}

void GXContext::Impl::clearPath() {
    recordedPaths.clear();
    cairo_new_path(cr.get());
}

void GXContext::Impl::settlePath() const {
    if (recordedPaths.empty()) return;
    cairo_t* c = cr.get();
    cairo_matrix_t user;
    cairo_get_matrix(c, &user);
    for (const RecordedPath& recorded : recordedPaths) {
        cairo_set_matrix(c, &recorded.toDevice);
        appendToCairo(c, recorded.path);
    }
    cairo_set_matrix(c, &user);
    recordedPaths.clear();
}

bool appendToFixedPath(gxraster::FixedPath& fixed, const cairo_matrix_t& toDevice, const GXPath& path) {
    FixedCalls calls{toDevice, fixed};
    forEachCairoCall(path, std::nullopt, calls);
    return calls.withinRange;
}

bool GXContext::Impl::recordedFixedPath(gxraster::FixedPath& fixed) const {
    fixed.clear();
    for (const RecordedPath& recorded : recordedPaths)
        if (!appendToFixedPath(fixed, recorded.toDevice, recorded.path)) return false;
    return true;
}

void GXContext::beginPath() { impl_->clearPath(); }

void GXContext::addPath(const GXPath& path) {
    if (!impl_->state().ctmUsable) return;
    impl_->addToPath(path);
}

void GXContext::addRect(const GXRect& rect) {
    if (!impl_->state().ctmUsable || rect.isNull()) return;
    const GXRect r = rect.standardized();
    impl_->settlePath();
    cairo_rectangle(impl_->cr.get(), r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void GXContext::addEllipseInRect(const GXRect& rect) {
    if (!impl_->state().ctmUsable || rect.isNull()) return;
    GXMutablePath path;
    path.addEllipseInRect(rect);
    impl_->addToPath(path.copy());
}

bool GXContext::isPathEmpty() const {
    return impl_->recordedPaths.empty() && !cairo_has_current_point(impl_->cr.get());
}

GXPath GXContext::currentPath() const { return impl_->currentPath(); }

GXPath GXContext::Impl::currentPath() const {
    GXMutablePath result;
    if (!state().ctmUsable) return result.copy();
    settlePath();
    CairoPathPtr copy(cairo_copy_path(cr.get()));
    const cairo_path_t* path = copy.get();
    if (path->status != CAIRO_STATUS_SUCCESS) return result.copy();
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: result.moveTo({d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_LINE_TO: result.lineTo({d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_CURVE_TO:
            result.curveTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
            break;
        case CAIRO_PATH_CLOSE_PATH: result.closeSubpath(); break;
        }
    }
    return std::move(result).take();
}

GXRect GXContext::pathBoundingBox() const { return currentPath().pathBoundingBox(); }

void GXContext::replacePathWithStrokedPath() {
    const GXPath path = currentPath();
    beginPath();
    if (path.isEmpty()) return;
    addPath(path.strokedCopy(impl_->state().strokeStyle, impl_->userTolerance()));
}

void GXContext::fillPath(GXPathFillRule rule) {
    auto& impl = *impl_;
    const auto operation = rule == GXPathFillRule::evenOdd ? Impl::Operation::fillEvenOdd
                                                           : Impl::Operation::fillWinding;
    const auto& s = impl.state();
    if (s.fillPattern) {
        CairoPatternPtr tile = s.ctmUsable ? impl.tilePattern(*s.fillPattern) : nullptr;
        if (!tile) {
            beginPath();
            return;
        }
        impl.draw(operation, {.pattern = tile.get(), .alpha = s.fillPatternAlpha});
        return;
    }
    impl.draw(operation, {.color = s.fill});
}

void GXContext::strokePath() { impl_->draw(Impl::Operation::stroke, {.color = impl_->state().stroke}); }

void GXContext::fillRect(const GXRect& rect) {
    beginPath();
    addRect(rect);
    fillPath();
}

void GXContext::strokeRect(const GXRect& rect) {
    beginPath();
    addRect(rect);
    strokePath();
}

void GXContext::fillEllipseInRect(const GXRect& rect) {
    beginPath();
    addEllipseInRect(rect);
    fillPath();
}

void GXContext::strokeEllipseInRect(const GXRect& rect) {
    beginPath();
    addEllipseInRect(rect);
    strokePath();
}
