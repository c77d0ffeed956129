/*
 * Turns drags and arrow keys into changes of a bound number. A scrub session remembers its
 * starting value and location, lets DragDirection choose the dominant axis, and passes the
 * distance through MungeScale. The session must be told when a drag ends, or the next one would
 * continue from the old start.
 */
#include <FacetryKit/Scrubbing.h>

#include <cmath>

namespace facetry {

double MungeScale::change(double distance) const {
    const double magnitude = std::abs(distance);
    // The sign bit decides, so a distance of -0 counts as leftwards like the rest.
    const double sign = std::signbit(distance) ? -1 : 1;
    return sign * (linear * magnitude + secondCoefficient * std::pow(magnitude, secondExponent));
}

void DragDirection::update(double dx, double dy) {
    // The strength is the distance that won the axis, and the other axis must exceed it. From
    // strength 0, dx = 3 and dy = 5 first pick horizontal at 3, then vertical at 5; horizontal
    // returns once dx passes 5.
    if (std::abs(dx) > strength) *this = horizontal(std::abs(dx));
    if (std::abs(dy) > strength) *this = vertical(std::abs(dy));
}

GXPoint DragDirection::constrainedLocation(GXPoint location, GXPoint start, bool isConstrained) {
    if (!isConstrained) return location;
    const double dx = location.x - start.x;
    const double dy = location.y - start.y;
    update(dx, dy);
    if (axis == Axis::horizontal) return {start.x + dx, start.y};
    return {start.x, start.y + dy};
}

void ScrubSession::dragChanged(GXPoint translation, GXPoint location) {
    if (!isDragging_) dragDirection_ = DragDirection::horizontal(0);
    isDragging_ = true;
    if (!firstDragPointOutOfDeadZone_) firstDragPointOutOfDeadZone_ = location;
    if (!initialValue_) initialValue_ = value_.value();
    dragDirection_->update(translation.x, translation.y);

    const GXPoint first = *firstDragPointOutOfDeadZone_;
    // Right and up count as positive; y is subtracted the other way round because it grows
    // downward.
    const double distance = dragDirection_->axis == DragDirection::Axis::horizontal ? location.x - first.x
                                                                                    : first.y - location.y;
    // Works from the starting value and the whole distance, so rounding does not add up over a
    // drag. From 10, a change of 2.7 gives 12 and a change of -0.5 gives 9.
    const double scrubbed = std::floor(*initialValue_ + scale_.change(distance));
    // A value that went non-finite (an absurd scale or start) would poison every
    // binding it reaches; the field keeps what it had instead.
    if (!std::isfinite(scrubbed)) return;
    value_.setValue(scrubbed);
}

void ScrubSession::dragEnded() {
    firstDragPointOutOfDeadZone_.reset();
    initialValue_.reset();
    isDragging_ = false;
}

void ArrowKeyStepper::press(Key key, Phase phase, bool shift) {
    // Later phases of the same press add to this local value instead of rereading the binding:
    // from 5 with shift held, up gives 15 and then 25.
    if (phase == Phase::down) localValue_ = value_.value();
    const double step = shift ? 10.0 : 1.0;
    localValue_ += key == Key::up ? step : -step;
    value_.setValue(localValue_);
}

} // namespace facetry
