#pragma once

// The editable canvas's primary-button gesture, without widgets. At the press it
// decides between moving the selected members (a member was hit) and a rubber
// band (none was); while the pointer travels it moves them, snapping to layout
// guides, or grows the band; at the release a short press becomes a click. A press
// that travels less than 3 view points changes no position. Positions are written
// in logical (chiclet) points for the configuration's validated slot; the view
// maps its locations through the inverse canvas transform at every event.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/LayoutGuide.h>
#include <FacetryKit/Scrubbing.h>

#include <DKFoundation/Clock.h>
#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/SelectableIconMember.h>
#include <GXGraphics/GXGeometry.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace facetry {

using CanvasMemberSet = std::unordered_set<SelectableIconMember>;

// The keys held while the pointer works the canvas.
struct FACETRY_KIT_EXPORT CanvasModifierFlags {
    bool command = false;
    bool shift = false;
    bool isEmpty() const { return !command && !shift; }
    bool operator==(const CanvasModifierFlags&) const = default;
};

// The window's member selection as the canvas works it: its click and rubber-band
// rules and its senior members belong to the selection model.
class FACETRY_KIT_EXPORT CanvasSelectionPort {
public:
    virtual ~CanvasSelectionPort() = default;
    virtual CanvasMemberSet members() const = 0;
    virtual void setMembers(CanvasMemberSet members) = 0;
    virtual void selectByClick(const SelectableIconMember& member, CanvasModifierFlags flags) = 0;
    virtual void selectByRubberband(const CanvasMemberSet& hits, const CanvasMemberSet& initialSelection,
                                    CanvasModifierFlags flags) = 0;
    // The selected members less every layer whose group is selected too.
    virtual CanvasMemberSet seniorMembers() const = 0;
};

// One gesture's state, from its first change event to its end.
struct FACETRY_KIT_EXPORT CanvasDragState {
    enum class Operation { selection, move };

    // Every group's and layer's position for the slot at the press.
    std::unordered_map<SelectableIconMember, IconPosition> initialPositions;
    // The selection right after the press, less the icon: the rubber band's base.
    CanvasMemberSet dragSelectBaseMembers;
    // Every layer: only layers are ever selected by a rubber band.
    CanvasMemberSet dragSelectableMembers;
    DragDirection dragDirection = DragDirection::horizontal(0);
    Operation operation = Operation::selection;
    // The rubber band in view points; none until it first grows.
    std::optional<GXRect> dragSelectionRectInCanvasSpace;
    // The farthest the pointer has been from the press, in view points.
    double maxDragDistance = 0;
    bool hasPrevioulsyMovedViews = false;
    // The guides to show while moving, in logical points.
    std::vector<LayoutGuide> layoutGuides;
};

class FACETRY_KIT_EXPORT CanvasPointerGesture {
public:
    // Below this many view points of travel a press is a click.
    static constexpr double clickThreshold = 3.0;

    struct Value {
        GXPoint startLocation; // view points
        GXPoint location;
    };
    struct Click {
        dk::Clock::TimePoint time;
        GXPoint location;
    };

    struct Environment {
        std::shared_ptr<IconDocument> iconDocument;
        CanvasSelectionPort* selection = nullptr;
        // Logical points to view points, read afresh at every event.
        std::function<GXAffineTransform()> canvasTransform;
        std::function<GeometryResolutionContext()> geometryContext;
        std::shared_ptr<dk::Clock> clock;
    };

    explicit CanvasPointerGesture(Environment environment);

    void dragChanged(const Value& value);
    void dragEnded(const Value& value);

    // The selection a context menu over the canvas acts on: the hovered member
    // alone when it is not selected, else the selection.
    CanvasMemberSet contextMenuSelection() const;

    // For each group in order, its layers and then the group: a layer is
    // preferred to its group.
    std::vector<SelectableIconMember> hitTestCandidates() const;

    // View state the window and the keyboard keep current.
    bool isZooming = false;
    // The "SnapToGuides" default; Command inverts it during a move.
    bool snapToGuides = true;
    CanvasModifierFlags activeModifierFlags;
    std::optional<SelectableIconMember> hoveredMember;

    const std::optional<CanvasDragState>& dragState() const { return dragState_; }
    std::optional<CanvasDragState>& dragState() { return dragState_; }
    const std::optional<Click>& lastClick() const { return lastClick_; }
    // Shown in the inspector instead of the live selection during a band or a background press.
    const std::optional<CanvasMemberSet>& explicitInspectorSelection() const { return explicitInspectorSelection_; }
    // True while a move has travelled past the click threshold.
    bool draggingInCanvas() const { return draggingInCanvas_; }

private:
    CanvasDragState makeDragState(const Value& value);
    void updateRubberBand(const Value& value, CanvasDragState& state);
    void updateMove(const Value& value, CanvasDragState& state);
    void applyMove(GXPoint target, GXPoint start, const CanvasDragState& state);
    void restoreInitialPositions(const CanvasDragState& state);
    void finishClick(const Value& value, const CanvasDragState& state);
    GXPoint logical(GXPoint viewPoint) const;

    Environment environment_;
    std::optional<CanvasDragState> dragState_;
    std::optional<Click> lastClick_;
    std::optional<CanvasMemberSet> explicitInspectorSelection_;
    bool draggingInCanvas_ = false;
};

// The selected layers when every selected member is a layer; else none, so a
// selection holding a group or the icon never snaps.
FACETRY_KIT_EXPORT std::vector<std::shared_ptr<IconComposition::Layer>> snappingLayers(
    const CanvasMemberSet& selection);

// Every layer of the composition that is not among `moving`.
FACETRY_KIT_EXPORT std::vector<std::shared_ptr<IconComposition::Layer>> otherLayers(
    const IconComposition& composition, const std::vector<std::shared_ptr<IconComposition::Layer>>& moving);

// The guides between the moving layers and the others (and the extended canvas
// bounds), from their alignment frames as the model holds them now.
FACETRY_KIT_EXPORT std::vector<LayoutGuide> canvasLayoutGuides(
    const std::vector<std::shared_ptr<IconComposition::Layer>>& moving,
    const std::vector<std::shared_ptr<IconComposition::Layer>>& others,
    const GeometryResolutionContext& geometryContext, bool includingCanvasBounds);

// What the moving layers' guides are found against: the others' alignment
// frames, and the extended canvas bounds when asked for.
FACETRY_KIT_EXPORT std::vector<GXRect> layoutGuideTargets(
    const std::vector<std::shared_ptr<IconComposition::Layer>>& others,
    const GeometryResolutionContext& geometryContext, bool includingCanvasBounds);

// The guides between the moving layers and targets found before.
FACETRY_KIT_EXPORT std::vector<LayoutGuide> canvasLayoutGuides(
    const std::vector<std::shared_ptr<IconComposition::Layer>>& moving, const std::vector<GXRect>& targets,
    const GeometryResolutionContext& geometryContext);

} // namespace facetry
