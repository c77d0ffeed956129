// The current path, and filling and stroking it.
//
// Path elements go straight into Cairo's path, which stores them in device
// space as they are added; so the path keeps its place when the transform changes
// afterwards, and reading it back gives it in the current user space.

#include "context/ContextImpl.h"

#include <algorithm>
#include <cmath>

void appendToCairo(cairo_t* cr, const GXPath& path) {
    GXPoint current;
    GXPoint subpathStart;
    bool hasCurrent = false;
    if (cairo_has_current_point(cr)) {
        cairo_get_current_point(cr, &current.x, &current.y);
        subpathStart = current;
        hasCurrent = true;
    }
    for (const GXPathElement& e : path.elements()) {
        const auto& p = e.points;
        switch (e.type) {
        case GXPathElementType::moveToPoint:
            cairo_move_to(cr, p[0].x, p[0].y);
            current = subpathStart = p[0];
            hasCurrent = true;
            break;
        case GXPathElementType::addLineToPoint:
            cairo_line_to(cr, p[0].x, p[0].y);
            if (!hasCurrent) subpathStart = p[0];
            current = p[0];
            hasCurrent = true;
            break;
        case GXPathElementType::addQuadCurveToPoint: {
            if (!hasCurrent) {
                cairo_move_to(cr, p[0].x, p[0].y);
                current = subpathStart = p[0];
                hasCurrent = true;
            }
            // The cubic with the same curve: controls two thirds of the way to the quadratic control.
            const GXPoint c1 = current + (p[0] - current) * (2.0 / 3.0);
            const GXPoint c2 = p[1] + (p[0] - p[1]) * (2.0 / 3.0);
            cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p[1].x, p[1].y);
            current = p[1];
            break;
        }
        case GXPathElementType::addCurveToPoint:
            cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            if (!hasCurrent) subpathStart = p[0];
            current = p[2];
            hasCurrent = true;
            break;
        case GXPathElementType::closeSubpath:
            cairo_close_path(cr);
            current = subpathStart;
            break;
        }
    }
}

void GXContext::beginPath() { cairo_new_path(impl_->cr.get()); }

void GXContext::addPath(const GXPath& path) {
    if (!impl_->state().ctmUsable) return;
    appendToCairo(impl_->cr.get(), path);
}

void GXContext::addRect(const GXRect& rect) {
    if (!impl_->state().ctmUsable || rect.isNull()) return;
    const GXRect r = rect.standardized();
    cairo_rectangle(impl_->cr.get(), r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void GXContext::addEllipseInRect(const GXRect& rect) {
    if (!impl_->state().ctmUsable || rect.isNull()) return;
    GXMutablePath path;
    path.addEllipseInRect(rect);
    appendToCairo(impl_->cr.get(), path.copy());
}

bool GXContext::isPathEmpty() const { return !cairo_has_current_point(impl_->cr.get()); }

GXPath GXContext::currentPath() const { return impl_->currentPath(); }

GXPath GXContext::Impl::currentPath() const {
    GXMutablePath result;
    if (!state().ctmUsable) return result.copy();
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
