#pragma once

// Number fields change their value when the pointer is dragged over them
// (scrubbing) and step it with the up and down arrow keys. The rules live here,
// without widgets: how drag distance maps to a value change, which axis rules a
// drag, and what one drag and one arrow key do to the bound value.

#include <FacetryKit/FacetryKitExport.h>

#include <DKInterface/Binding.h>

#include <GXGraphics/GXGeometry.h>

#include <optional>

namespace facetry {

// Value change for a signed drag distance d in points:
// sign(d) x (linear x |d| + secondCoefficient x |d| ^ secondExponent).
struct FACETRY_KIT_EXPORT MungeScale {
    double linear = 1;
    double secondExponent = 1;
    double secondCoefficient = 0;

    double change(double distance) const;
    bool operator==(const MungeScale&) const = default;
};

// The axis that rules a Shift-constrained drag, with the largest displacement
// seen along it so far. A drag starts horizontal with strength 0; the other axis
// takes over only when its displacement overtakes that strength.
struct FACETRY_KIT_EXPORT DragDirection {
    enum class Axis { horizontal, vertical };
    Axis axis = Axis::horizontal;
    double strength = 0;

    static DragDirection horizontal(double strength) { return {Axis::horizontal, strength}; }
    static DragDirection vertical(double strength) { return {Axis::vertical, strength}; }

    // Raises the direction from a displacement (dx, dy): horizontal when |dx|
    // exceeds the strength, then vertical when |dy| exceeds the (raised) strength.
    // Ties keep the earlier axis.
    void update(double dx, double dy);
    // The location to use: unchanged when not constrained; else the start moved
    // along the ruling axis only.
    GXPoint constrainedLocation(GXPoint location, GXPoint start, bool isConstrained);

    bool operator==(const DragDirection&) const = default;
};

// One field's drag surface: it turns drag changes into values written through
// the binding. Presses that never leave the dead zone are clicks.
class FACETRY_KIT_EXPORT ScrubSession {
public:
    static constexpr double deadZone = 5.0;

    ScrubSession(dk::Binding<double> value, MungeScale scale) : value_(std::move(value)), scale_(scale) {}

    // A change of the drag: `translation` from the press point, `location` the
    // pointer now (both in the surface's coordinates, y growing downwards).
    // Writes floor(V0 + change(d)) at once, V0 being the value at the drag's first
    // change and d the distance from the first point beyond the dead zone along
    // the ruling axis (rightwards and upwards positive). Nothing is clamped; a
    // result that is not finite leaves the value as it was.
    void dragChanged(GXPoint translation, GXPoint location);
    void dragEnded();

    bool isDragging() const { return isDragging_; }
    const std::optional<DragDirection>& dragDirection() const { return dragDirection_; }

private:
    dk::Binding<double> value_;
    MungeScale scale_;
    std::optional<double> initialValue_;
    std::optional<GXPoint> firstDragPointOutOfDeadZone_;
    std::optional<DragDirection> dragDirection_;
    bool isDragging_ = false;
};

// The up and down arrow keys of a number field: 1 per press, 10 with Shift.
// A key-down takes the bound value afresh; repeats keep stepping from the
// running value without reading the binding again.
class FACETRY_KIT_EXPORT ArrowKeyStepper {
public:
    enum class Key { up, down };
    enum class Phase { down, repeat };

    explicit ArrowKeyStepper(dk::Binding<double> value) : value_(std::move(value)), localValue_(value_.value()) {}

    void press(Key key, Phase phase, bool shift);
    double localValue() const { return localValue_; }

private:
    dk::Binding<double> value_;
    double localValue_;
};

} // namespace facetry
