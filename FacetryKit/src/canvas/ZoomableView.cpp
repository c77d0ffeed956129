/*
 * Picks zoom levels, constrains the clip rectangle of a scroll port, and carries live
 * magnification into bindings. The coordinator counts magnify gestures, so each start needs its
 * matching end; while the count is positive, magnification is copied to the zoom binding. When a
 * gesture ends, the coordinator measures the visible part of the document and animates the clip
 * origin if the chiclet, taken as centered in the document, is out of sight or small. The free
 * functions work from their arguments alone.
 */
#include <FacetryKit/ZoomableView.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace facetry {
namespace {

constexpr std::array<double, 6> steps{0.25, 0.5, 1, 2, 4, 8};

// Where the visible rectangle starts along one axis. A document smaller than the
// view puts its line at fraction k on the view's line at k.
double constrainedOrigin(double pMin, double pSize, double eMin, double eSize, double k) {
    if (eSize < pSize) return eMin - ((pMin + k * pSize) - (eMin + k * eSize));
    // A larger document cannot overrun both edges at once, so one correction is enough. With a
    // view of 100 over a document from 0 to 300, a proposed 250 becomes 200 and a proposed -20
    // becomes 0.
    if (eSize > pSize) {
        if (pMin + pSize > eMin + eSize) return eMin + eSize - pSize;
        if (pMin < eMin) return eMin;
    }
    return pMin;
}

} // namespace

double ZoomSteps::zoomingIn(double level) {
    // Outside the table the levels continue as powers of two: 10 gives floor(log2(20)) = 4, so 16,
    // unless largest is lower. Keeping 8 and above out of the table lookup also means upper_bound
    // cannot return end().
    if (level >= steps.back() || level <= steps.front()) {
        return std::min(std::exp2(std::floor(std::log2(2 * level))), largest);
    }
    return *std::upper_bound(steps.begin(), steps.end(), level);
}

double ZoomSteps::zoomingOut(double level, double minimum) {
    double result;
    // Here 8 itself belongs to the table and steps down to 4, while 10 gives ceil(log2(5)) = 3, so
    // 8. Sending 0.25 and below through the formula keeps the "- 1" in the lookup from stepping
    // before the first entry.
    if (level > steps.back() || level <= steps.front()) {
        result = std::exp2(std::ceil(std::log2(level / 2)));
    } else {
        result = *(std::lower_bound(steps.begin(), steps.end(), level) - 1);
    }
    return result <= minimum ? minimum : result;
}

ZoomCoordinator::ZoomCoordinator(ZoomableScrollPort& scroll, dk::Binding<double> zoomLevel, dk::Binding<bool> isZooming)
    : scroll_(scroll), zoomLevel_(std::move(zoomLevel)), isZooming_(std::move(isZooming)) {}

void ZoomCoordinator::willStartLiveMagnify() {
    unconditionallyCenter_ = false;
    ++zoomingCounter_;
    isZooming_.setValue(zoomingCounter_ > 0);
}

void ZoomCoordinator::magnificationChanged() {
    // Magnification that changes outside a live gesture is not written back to the binding.
    if (zoomingCounter_ >= 1) zoomLevel_.setValue(scroll_.magnification());
}

void ZoomCoordinator::didEndLiveMagnify() {
    --zoomingCounter_;
    isZooming_.setValue(zoomingCounter_ > 0);
    scrollChicletIntoView();
    centerIfChicletIsSmall();
}

void ZoomCoordinator::didEndLiveScroll() { scrollChicletIntoView(); }

GXRect ZoomCoordinator::visibleDocumentRect() const {
    const GXRect bounds = scroll_.clipBounds();
    const EdgeInsets insets = scroll_.safeAreaInsets();
    // Insets are divided by the magnification to bring them into document units: 40 at
    // magnification 2 covers 20. A magnification of zero or less counts as 1, which avoids
    // dividing by zero.
    const double m = scroll_.magnification() > 0 ? scroll_.magnification() : 1;
    const double top = insets.top / m, left = insets.left / m, bottom = insets.bottom / m, right = insets.right / m;
    return {bounds.minX() + left, bounds.minY() + top, bounds.width() - (left + right),
            bounds.height() - (top + bottom)};
}

void ZoomCoordinator::scrollChicletIntoView() {
    const GXRect document = scroll_.documentBounds();
    const GXRect chiclet =
        document.insetBy((document.width() - chicletSize_.width) / 2, (document.height() - chicletSize_.height) / 2);
    const GXRect visible = visibleDocumentRect();
    if (chiclet.isNull() || visible.intersects(chiclet)) return;
    GXPoint origin = scroll_.clipBounds().origin;
    if (visible.maxX() < chiclet.minX()) {
        // Moves just far enough for the chiclet's near edge to lie 40% of the visible width inside
        // the view. With 0 to 100 visible and the chiclet starting at 150, the shift is 150 + 40 -
        // 100 = 90. The other three cases mirror this, and an axis that already overlaps stays
        // put.
        origin.x += chiclet.minX() + 0.4 * visible.width() - visible.maxX();
    } else if (chiclet.maxX() < visible.minX()) {
        origin.x -= visible.minX() + 0.4 * visible.width() - chiclet.maxX();
    }
    if (visible.maxY() < chiclet.minY()) {
        origin.y += chiclet.minY() + 0.4 * visible.height() - visible.maxY();
    } else if (chiclet.maxY() < visible.minY()) {
        origin.y -= visible.minY() + 0.4 * visible.height() - chiclet.maxY();
    }
    scroll_.animateClipOrigin(origin);
}

void ZoomCoordinator::centerIfChicletIsSmall() {
    const GXRect visible = visibleDocumentRect();
    // One small dimension is enough: a chiclet 80 wide in a visible width of 100 is centered
    // whatever its height.
    if (chicletSize_.width <= 0.8 * visible.width() || chicletSize_.height <= 0.8 * visible.height()) {
        centerDocument();
    }
}

void ZoomCoordinator::centerDocument() {
    const GXRect d = scroll_.documentBounds(), k = scroll_.clipBounds(), s = scroll_.safeAreaRect(),
                 f = scroll_.frame();
    scroll_.animateClipOrigin({(d.width() - k.width()) * 0.5 + (f.midX() - s.midX()),
                               (d.height() - k.height()) * 0.5 + (f.midY() - s.midY())});
}

GXRect constrainedClipBounds(const GXRect& proposed, const GXRect& document, bool centerUnconditionally) {
    const GXRect p = proposed.standardized();
    const GXRect e = document.isNull() ? GXRect::zero() : document.standardized();
    // Ignores the proposed position but keeps its size: a view 100 wide over a document from 0 to
    // 400 starts at 150.
    if (centerUnconditionally) {
        return {e.midX() - p.width() * 0.5, e.midY() - p.height() * 0.5, p.width(), p.height()};
    }
    return {constrainedOrigin(p.minX(), p.width(), e.minX(), e.width(), 0.5),
            constrainedOrigin(p.minY(), p.height(), e.minY(), e.height(), 0.333), p.width(), p.height()};
}

GXAffineTransform zoomableViewTransform(double canvasWidth, GXSize chicletSize, GXSize documentSize,
                                        GXPoint visibleOrigin, double magnification) {
    // Written as a negated comparison so that NaN is refused along with zero and negative widths.
    if (!(canvasWidth > 0) || !(chicletSize.width > 0)) return GXAffineTransform::identity();
    const double f = canvasWidth / chicletSize.width;
    const double tx = f * ((documentSize.width - chicletSize.width) * 0.5 - visibleOrigin.x);
    const double ty = f * ((documentSize.height - chicletSize.height) * 0.5 - visibleOrigin.y);
    // The product of f and s is the magnification. A canvas of 1024 and a chiclet of 512 give f =
    // 2, so at magnification 2 the scale s is 1.
    const double s = magnification * chicletSize.width / canvasWidth;
    return GXAffineTransform::makeScale(s, s).translatedBy(tx, ty);
}

} // namespace facetry
