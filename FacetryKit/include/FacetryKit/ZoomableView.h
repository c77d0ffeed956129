#pragma once

// The rules of the canvas's scrolling, magnifying host, without widgets: the Zoom
// In and Zoom Out steps, where the visible rectangle may go (centred on the icon
// until the first pinch, then anchored or clamped), bringing a lost icon back into
// view after a scroll or zoom, and the transform from canvas points to view points.
// The document is larger than the icon; the icon sits at its centre.

#include <FacetryKit/FacetryKitExport.h>

#include <DKInterface/Binding.h>

#include <GXGraphics/GXGeometry.h>

#include <functional>

namespace facetry {

struct FACETRY_KIT_EXPORT ZoomSteps {
    // The next step in (0.25, 0.5, 1, 2, 4, 8; beyond them powers of two, at most 64).
    static double zoomingIn(double level);
    // The step before, never below `minimum`.
    static double zoomingOut(double level, double minimum);
    static constexpr double largest = 64;
};

struct FACETRY_KIT_EXPORT EdgeInsets {
    GXFloat top = 0, left = 0, bottom = 0, right = 0;
};

// What the coordinator needs of the scroll view. Rectangles are in document
// points; the safe area and the frame in the scroll view's own points.
class FACETRY_KIT_EXPORT ZoomableScrollPort {
public:
    virtual ~ZoomableScrollPort() = default;
    virtual double magnification() const = 0;
    // The visible part of the document (the clip view's bounds).
    virtual GXRect clipBounds() const = 0;
    virtual GXRect documentBounds() const = 0;
    virtual EdgeInsets safeAreaInsets() const = 0;
    virtual GXRect safeAreaRect() const = 0;
    virtual GXRect frame() const = 0;
    // Moves the visible part, animated.
    virtual void animateClipOrigin(GXPoint origin) = 0;
};

// Keeps the zoom level binding and the live magnification in step and brings the
// icon back when a scroll or pinch lost it.
class FACETRY_KIT_EXPORT ZoomCoordinator {
public:
    ZoomCoordinator(ZoomableScrollPort& scroll, dk::Binding<double> zoomLevel, dk::Binding<bool> isZooming);

    void setChicletSize(GXSize size) { chicletSize_ = size; }
    GXSize chicletSize() const { return chicletSize_; }
    // The clip view centres the icon unconditionally until the first pinch.
    bool shouldUnconditionallyCenterIcon() const { return unconditionallyCenter_; }

    void willStartLiveMagnify();
    // The user scrolls: like a pinch, this ends the unconditional centring, so an
    // icon larger than the view can be scrolled through rather than stay cut off.
    void willStartLiveScroll() { unconditionallyCenter_ = false; }
    // Only a live pinch writes the magnification back: a change made from the
    // binding is not echoed into it.
    void magnificationChanged();
    void didEndLiveMagnify();
    void didEndLiveScroll();

    // The clip view's bounds less the safe-area insets (divided by the magnification).
    GXRect visibleDocumentRect() const;
    // When the icon lies wholly outside the visible part, scrolls so its near edge
    // comes 40 % of the visible extent inside.
    void scrollChicletIntoView();
    // Centres the document when the icon fills at most 80 % of the visible width or height.
    void centerIfChicletIsSmall();
    void centerDocument();

private:
    ZoomableScrollPort& scroll_;
    dk::Binding<double> zoomLevel_;
    dk::Binding<bool> isZooming_;
    GXSize chicletSize_;
    int zoomingCounter_ = 0;
    bool unconditionallyCenter_ = true;
};

// Where the clip view lets a proposed visible rectangle go. `proposed` is the
// platform's own constraint of the proposal, `document` the document's frame
// grown by the content insets. Centred on the document while `centerUnconditionally`;
// afterwards a smaller document is anchored (half way across, a third down) and a
// larger one clamped. Not yet aligned to device pixels.
FACETRY_KIT_EXPORT GXRect constrainedClipBounds(const GXRect& proposed, const GXRect& document,
                                                bool centerUnconditionally);

// Canvas points (an icon canvas `canvasWidth` wide, shown as the chiclet) to view
// points: magnification x (the point's place in the document - the visible origin).
FACETRY_KIT_EXPORT GXAffineTransform zoomableViewTransform(double canvasWidth, GXSize chicletSize, GXSize documentSize,
                                                           GXPoint visibleOrigin, double magnification);

} // namespace facetry
