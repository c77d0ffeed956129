#pragma once

// The arrange commands of a document window on its selection: align the
// selected layers to a common edge or centre line, distribute them at equal
// spacing, and move the selected groups and layers forward or backward in the
// stacking order. A plain value built whenever a menu is built; every operation
// reads the model afresh and writes through its undoable setters, so one menu
// action is one undo step. It names no undo action.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/IconMemberSelection.h>

#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <GXGraphics/GXGeometry.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT ArrangeCommandHandler {
    enum class Axis { horizontal, vertical };
    // Lists run front to back: forward is toward the start.
    enum class OrderDirection { forward, backward };
    enum class OrderAmount { oneHop, allTheWay };

    // The modifier keys of a reorder item: shift and command, with option for all the way.
    struct ShortcutModifiers {
        bool option = false, shift = false, command = false;
        bool operator==(const ShortcutModifiers&) const = default;
    };
    static ShortcutModifiers shortcutModifiers(OrderAmount amount);

    // The selected layers' frames, taken once before anything moves.
    struct FACETRY_KIT_EXPORT LayoutSnapshot {
        struct LayerSnapshot {
            std::shared_ptr<IconComposition::Layer> layer;
            GXRect alignmentFrame;
            double leadingEdge(Axis axis) const;
        };
        std::vector<LayerSnapshot> layerSnapshots;

        std::optional<GXRect> unionFrame() const;
        // In the order of the composition's flattened layers.
        std::vector<LayerSnapshot> inDocumentOrder(const IconComposition& composition) const;
    };

    IconMemberSelection subject;
    RenderingConfiguration renderingConfiguration;
    std::shared_ptr<IconDocument> iconDocument;

    // The slot, the nearest valid platform (Pocketa without one) and the localisation.
    GeometryResolutionContext geometryContext() const;
    // None unless the selection is layers only; layers without a frame are left out.
    std::optional<LayoutSnapshot> layoutSnapshot() const;

    // Every selected layer's frame point at the fraction (0 minimum, 0.5 centre,
    // 1 maximum) onto the union frame's point at the fraction.
    void align(Axis axis, double fraction) const;
    // Equal gaps between at least three frames, from the union's minimum to its maximum.
    void distributeSpace(Axis axis) const;
    // Equal steps between at least three centres, from the smallest to the largest.
    void distributeCenters(Axis axis) const;
    // The senior members' groups within the group list, and their layers within
    // their own groups.
    void reorder(OrderDirection direction, OrderAmount amount) const;
    // Whether reorder() in that direction would move anything.
    bool canReorder(OrderDirection direction) const;

    // One list's new order: the selected positions moved one place (each run of
    // consecutive positions as a block) or all the way, keeping their order.
    static std::vector<std::size_t> reorderedPositions(std::size_t count, const std::set<std::size_t>& selected,
                                                       OrderDirection direction, OrderAmount amount);
    static bool canMove(std::size_t count, const std::set<std::size_t>& selected, OrderDirection direction);

private:
    void move(IconComposition::Layer& layer, Axis axis, double distance) const;
    void distribute(Axis axis, bool centers) const;
};

} // namespace facetry
