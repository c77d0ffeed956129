#pragma once

// The keys the editable canvas handles itself while it has focus: the arrow keys
// nudge the selected members by one point (ten with Shift) and show the guides
// they land on, which stick for a moment when they lie along the direction of
// travel, so a held key stops at an alignment before it moves on; Escape clears
// the selection; Select All takes every layer; Shift and Command are tracked for
// the pointer gesture.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/LayoutGuide.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace facetry {

enum class CanvasKey { upArrow, downArrow, leftArrow, rightArrow, other };
enum class CanvasKeyPhase { down, repeat, up };
enum class CanvasKeyResult { handled, ignored };

class FACETRY_KIT_EXPORT CanvasKeyboard {
public:
    // How long guides a first press landed on stay, in seconds.
    static constexpr double guideHoldDelay = 0.375;

    struct KeyRepeatTimes {
        double delay = 0.5;
        double interval = 0.05;
    };
    struct Environment {
        std::shared_ptr<IconDocument> iconDocument;
        CanvasSelectionPort* selection = nullptr;
        std::function<GeometryResolutionContext()> geometryContext;
        // The system's key-repeat delay and interval, in seconds; common defaults when not given.
        std::function<KeyRepeatTimes()> keyRepeatTimes;
        // Runs an action after a delay in seconds; the main run loop's when not given.
        std::function<void(double, std::function<void()>)> scheduleAfter;
        // Shares the modifier flags and the drag's axis lock with the pointer.
        CanvasPointerGesture* gesture = nullptr;
    };

    explicit CanvasKeyboard(Environment environment);

    static std::optional<std::pair<Axis2D, int>> nudgeDirection(CanvasKey key);

    CanvasKeyResult handleArrowKey(CanvasKey key, CanvasKeyPhase phase);
    CanvasKeyResult handleEscape();
    void selectAllLayers();
    void modifierKeysChanged(CanvasModifierFlags keys);

    // Guides shown after a nudge, in logical points; empty when none.
    const std::vector<LayoutGuide>& arrowKeyGuides() const { return state_->guides; }
    bool arrowGuidesAreLocked() const { return state_->locked; }
    int arrowGuidesGeneration() const { return state_->generation; }

private:
    struct GuideState {
        std::vector<LayoutGuide> guides;
        bool locked = false;
        int generation = 0;
        // A clear scheduled by an older nudge finds a newer generation and does nothing.
        void clear(int scheduledGeneration);
    };

    // The others' frames the last nudge found its guides against. A burst of
    // nudges changes only the moving layers, so the next nudge of the same layers
    // takes them again as long as nothing else changed the document since: working
    // them out over every layer is the costly part of a nudge in a large document.
    struct GuideTargets {
        std::weak_ptr<IconComposition> composition;
        std::vector<std::shared_ptr<IconComposition::Layer>> moving;
        std::optional<GeometryResolutionContext> context;
        // The document's registered changes once the nudge had written.
        std::uint64_t changeCount = 0;
        std::vector<GXRect> frames;
    };
    const std::vector<GXRect>& guideTargets(const std::shared_ptr<IconComposition>& composition,
                                            const std::vector<std::shared_ptr<IconComposition::Layer>>& moving,
                                            const GeometryResolutionContext& context, std::uint64_t changesBefore);

    Environment environment_;
    // Shared with the scheduled clears, which may outlive the canvas.
    std::shared_ptr<GuideState> state_ = std::make_shared<GuideState>();
    GuideTargets guideTargets_;
};

} // namespace facetry
