/*
 * Turns drags in canvas coordinates into a location stored as fractions of the subject frame, and
 * back into a point for drawing. Each drag step snaps to the frame's edges and centre lines unless
 * command is held, then applies the direction constraint, then writes the binding and recomputes
 * the guides from the final point. Modifier keys are kept between calls, so a change of keys shows
 * at the next drag step.
 */
#include <FacetryKit/GradientPlacementKnob.h>

#include <array>
#include <cmath>

namespace facetry {
namespace {

std::array<double, 3> linesOf(const GXRect& frame, Axis2D axis) {
    if (axis == Axis2D::x) return {frame.minX(), frame.minX() + 0.5 * frame.width(), frame.maxX()};
    return {frame.minY(), frame.minY() + 0.5 * frame.height(), frame.maxY()};
}

// Lines are tried from minimum to maximum and the first one within reach wins, with the exact
// distance still counting. The line's own value is returned, which onALine relies on.
double snapped(double value, const std::array<double, 3>& lines) {
    for (double line : lines) {
        if (std::abs(value - line) <= GradientPlacementKnob::snapDistance) return line;
    }
    return value;
}

// Exact equality is enough because snapped() returns a value that linesOf computes again
// identically for the same frame.
bool onALine(double value, const std::array<double, 3>& lines) {
    for (double line : lines) {
        if (value == line) return true;
    }
    return false;
}

} // namespace

GradientPlacementKnob::GradientPlacementKnob(GXRect subjectFrame, dk::Binding<GXPoint> location,
                                             dk::Binding<bool> isDragging)
    : subjectFrame_(subjectFrame), location_(std::move(location)), isDragging_(std::move(isDragging)) {}

GXPoint GradientPlacementKnob::snappedLocation(GXPoint point, const GXRect& subjectFrame) {
    return {snapped(point.x, linesOf(subjectFrame, Axis2D::x)), snapped(point.y, linesOf(subjectFrame, Axis2D::y))};
}

std::vector<LayoutGuide> GradientPlacementKnob::guides(GXPoint point, const GXRect& subjectFrame) {
    std::vector<LayoutGuide> result;
    if (onALine(point.x, linesOf(subjectFrame, Axis2D::x))) {
        result.push_back({{point.x, Axis2D::x}, subjectFrame.minY(), subjectFrame.maxY()});
    }
    if (onALine(point.y, linesOf(subjectFrame, Axis2D::y))) {
        result.push_back({{point.y, Axis2D::y}, subjectFrame.minX(), subjectFrame.maxX()});
    }
    return result;
}

void GradientPlacementKnob::dragChanged(GXPoint start, GXPoint location) {
    // A location that is not a number, or a frame without area, writes nothing.
    if (!std::isfinite(location.x) || !std::isfinite(location.y) || subjectFrame_.isEmpty()) return;
    GXPoint p = activeModifierFlags_.command ? location : snappedLocation(location, subjectFrame_);
    // The constraint comes after snapping and may move the point off a line, so the guides below
    // are taken from the constrained point.
    p = dragDirection_.constrainedLocation(p, start, activeModifierFlags_.shift);
    // The empty-frame check above keeps these divisions from dividing by zero. With a frame
    // starting at 100 and 200 wide, x = 150 is stored as 0.25, and centre() gives 100 + 0.25 * 200
    // = 150 back. Nothing is clamped here, so a point outside the frame gives a fraction below 0
    // or above 1.
    location_.setValue(
        {(p.x - subjectFrame_.minX()) / subjectFrame_.width(), (p.y - subjectFrame_.minY()) / subjectFrame_.height()});
    guides_ = guides(p, subjectFrame_);
    isDragging_.setValue(true);
}

void GradientPlacementKnob::dragEnded() {
    isDragging_.setValue(false);
    guides_.clear();
}

void GradientPlacementKnob::modifierKeysChanged(CanvasModifierFlags keys) {
    activeModifierFlags_ = keys;
    dragDirection_ = DragDirection::horizontal(0);
}

GXPoint GradientPlacementKnob::centre() const {
    const GXPoint unit = location_.value();
    return {subjectFrame_.minX() + unit.x * subjectFrame_.width(),
            subjectFrame_.minY() + unit.y * subjectFrame_.height()};
}

} // namespace facetry
