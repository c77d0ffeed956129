/*
 * Carries out the align, distribute and reorder commands on the current subject. Align and
 * distribute first take a snapshot of the layers' alignment frames and compute every distance from
 * it, so moving one layer does not affect the sums for the next; move then converts each distance
 * into the layer's own position. Reordering works on plain index lists, where forward means
 * towards index 0 and backward is solved by mirroring the list. canReorder applies the same
 * mirroring to tell whether a command would change anything.
 */
#include <FacetryKit/ArrangeCommandHandler.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>
#include <unordered_map>

namespace facetry {

namespace {

using Axis = ArrangeCommandHandler::Axis;

double minimum(const GXRect& rect, Axis axis) { return axis == Axis::horizontal ? rect.minX() : rect.minY(); }
double extent(const GXRect& rect, Axis axis) { return axis == Axis::horizontal ? rect.width() : rect.height(); }

// The runs of consecutive positions, in increasing order, as [lower, upper).
std::vector<std::pair<std::size_t, std::size_t>> runs(const std::set<std::size_t>& positions) {
    std::vector<std::pair<std::size_t, std::size_t>> result;
    for (std::size_t position : positions) {
        // The set is sorted, so a position equal to the last upper bound extends that run: {0, 1,
        // 3} gives [0, 2) and [3, 4).
        if (!result.empty() && result.back().second == position) {
            ++result.back().second;
        } else {
            result.push_back({position, position + 1});
        }
    }
    return result;
}

std::set<std::size_t> reversed(std::size_t count, const std::set<std::size_t>& positions) {
    std::set<std::size_t> result;
    // With a count of 5, position 1 becomes 3. Positions must be below the count, or the unsigned
    // subtraction wraps.
    for (std::size_t position : positions) result.insert(count - 1 - position);
    return result;
}

template <typename Member>
std::set<std::size_t> selectedIndexes(const std::vector<std::shared_ptr<Member>>& list,
                                      const IconMemberSelection::MemberSet& members) {
    std::set<std::size_t> indexes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (members.count(list[i]->asSelectableIconMember())) indexes.insert(i);
    }
    return indexes;
}

template <typename Member>
std::vector<std::shared_ptr<Member>> reordered(const std::vector<std::shared_ptr<Member>>& list,
                                               const IconMemberSelection::MemberSet& members,
                                               ArrangeCommandHandler::OrderDirection direction,
                                               ArrangeCommandHandler::OrderAmount amount) {
    std::vector<std::shared_ptr<Member>> result;
    // Each number is the old index of the element that belongs at the next place, so the result is
    // built by reading the old list in that order.
    for (std::size_t position :
         ArrangeCommandHandler::reorderedPositions(list.size(), selectedIndexes(list, members), direction, amount)) {
        result.push_back(list[position]);
    }
    return result;
}

} // namespace

ArrangeCommandHandler::ShortcutModifiers ArrangeCommandHandler::shortcutModifiers(OrderAmount amount) {
    // The two amounts differ only in the first modifier.
    return {amount == OrderAmount::allTheWay, true, true};
}

double ArrangeCommandHandler::LayoutSnapshot::LayerSnapshot::leadingEdge(Axis axis) const {
    return minimum(alignmentFrame, axis);
}

std::optional<GXRect> ArrangeCommandHandler::LayoutSnapshot::unionFrame() const {
    if (layerSnapshots.empty()) return std::nullopt;
    // Starts from a real frame, so that no default rectangle can widen the union.
    GXRect united = layerSnapshots.front().alignmentFrame;
    for (const auto& snapshot : layerSnapshots) united = united.unionWith(snapshot.alignmentFrame);
    return united;
}

std::vector<ArrangeCommandHandler::LayoutSnapshot::LayerSnapshot>
ArrangeCommandHandler::LayoutSnapshot::inDocumentOrder(const IconComposition& composition) const {
    // Maps layers by address to entries of layerSnapshots. Layers without a snapshot are skipped
    // below, and the order comes from the composition, not from the selection.
    std::unordered_map<const IconComposition::Layer*, const LayerSnapshot*> byLayer;
    for (const auto& snapshot : layerSnapshots) byLayer[snapshot.layer.get()] = &snapshot;
    std::vector<LayerSnapshot> ordered;
    for (const auto& layer : composition.flattenedLayers()) {
        if (auto found = byLayer.find(layer.get()); found != byLayer.end()) ordered.push_back(*found->second);
    }
    return ordered;
}

GeometryResolutionContext ArrangeCommandHandler::geometryContext() const {
    return renderingConfiguration.geometryContext();
}

std::optional<ArrangeCommandHandler::LayoutSnapshot> ArrangeCommandHandler::layoutSnapshot() const {
    const auto layers = subject.homogeneousLayers();
    if (!layers) return std::nullopt;
    const GeometryResolutionContext context = geometryContext();
    LayoutSnapshot snapshot;
    for (const auto& layer : *layers) {
        // Layers without an alignment frame are left out, so the snapshot can be present yet
        // empty; unionFrame then returns nothing.
        if (auto frame = layer->alignmentFrame(context)) snapshot.layerSnapshots.push_back({layer, *frame});
    }
    return snapshot;
}

void ArrangeCommandHandler::move(IconComposition::Layer& layer, Axis axis, double distance) const {
    const GeometryResolutionContext context = geometryContext();
    const GXAffineTransform transform = layer.transformFromChicletSpaceToFrame(context);
    const GXPoint vector = axis == Axis::horizontal ? GXPoint{distance, 0} : GXPoint{0, distance};
    const GXPoint moved = transform.apply(vector);
    // A distance must not pick up the transform's translation, so the transformed origin is
    // subtracted. If the transform doubles and adds 10, a distance of 5 becomes 20 - 10 = 10.
    const GXPoint origin = transform.apply(GXPoint{0, 0});
    layer.modifyPosition([&](SpecializableProperty<IconPosition>& position) {
        // Starts from the position in effect for the current slot, so the distance is added to
        // what is shown there.
        IconPosition value = position.effectiveSpecialization(context.slot).value;
        value.translationInPoints.dx += moved.x - origin.x;
        value.translationInPoints.dy += moved.y - origin.y;
        position.setEffectiveValue(value, context.slot);
    });
}

void ArrangeCommandHandler::align(Axis axis, double fraction) const {
    const auto snapshot = layoutSnapshot();
    if (!snapshot) return;
    const auto united = snapshot->unionFrame();
    if (!united) return;
    // The fraction picks the line to align on: 0 the minimum edge, 0.5 the middle, 1 the maximum
    // edge. For a union from 100 to 300 and a fraction of 0.5 the target is 200; a frame from 120
    // to 160 has its middle at 140 and moves by 60.
    const double target = minimum(*united, axis) + extent(*united, axis) * fraction;
    for (const auto& layer : snapshot->layerSnapshots) {
        const GXRect& frame = layer.alignmentFrame;
        move(*layer.layer, axis, target - (minimum(frame, axis) + extent(frame, axis) * fraction));
    }
}

void ArrangeCommandHandler::distribute(Axis axis, bool centers) const {
    const auto snapshot = layoutSnapshot();
    if (!snapshot) return;
    auto ordered = snapshot->inDocumentOrder(*iconDocument->iconComposition());
    // The sort is stable on document order, so layers with equal leading edges are placed in that
    // order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [axis](const auto& a, const auto& b) { return a.leadingEdge(axis) < b.leadingEdge(axis); });
    const auto united = snapshot->unionFrame();
    // With fewer than three layers there is nothing between the outer ones to spread. This also
    // keeps n - 1 from being zero below.
    if (!united || ordered.size() < 3) return;
    const double n = static_cast<double>(ordered.size());
    if (centers) {
        std::vector<double> centres;
        for (const auto& layer : ordered) {
            centres.push_back(minimum(layer.alignmentFrame, axis) + extent(layer.alignmentFrame, axis) * 0.5);
        }
        // The layers are sorted by leading edge, so the first need not have the smallest centre: a
        // frame from 0 to 100 has centre 50, while one from 10 to 20 has centre 15. Hence the
        // search for both extremes.
        const double first = *std::min_element(centres.begin(), centres.end());
        const double last = *std::max_element(centres.begin(), centres.end());
        // Centres 10, 20 and 70 give a step of 30 and targets 10, 40 and 70, so only the middle
        // layer moves, by 20.
        const double step = (last - first) / (n - 1);
        double cursor = first;
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            move(*ordered[i].layer, axis, cursor - centres[i]);
            cursor += step;
        }
        return;
    }
    double sum = 0;
    for (const auto& layer : ordered) sum += extent(layer.alignmentFrame, axis);
    // In a union of 100 with extents 20, 30 and 10 the gap is 20, and the layers start at 0, 40
    // and 90. If the extents add up to more than the union, the gap is negative and the layers
    // overlap by equal amounts.
    const double gap = (extent(*united, axis) - sum) / (n - 1);
    double cursor = minimum(*united, axis);
    for (const auto& layer : ordered) {
        move(*layer.layer, axis, cursor - minimum(layer.alignmentFrame, axis));
        cursor += gap + extent(layer.alignmentFrame, axis);
    }
}

void ArrangeCommandHandler::distributeSpace(Axis axis) const { distribute(axis, false); }
void ArrangeCommandHandler::distributeCenters(Axis axis) const { distribute(axis, true); }

std::vector<std::size_t> ArrangeCommandHandler::reorderedPositions(std::size_t count,
                                                                   const std::set<std::size_t>& selected,
                                                                   OrderDirection direction, OrderAmount amount) {
    // For three elements with 0 selected and a single step, the mirrored selection is {2} and
    // forward gives 0, 2, 1. Reversed that is 1, 2, 0, and mapping each index back gives 1, 0, 2.
    if (direction == OrderDirection::backward) {
        // Backward is forward on the reversed list.
        auto order = reorderedPositions(count, reversed(count, selected), OrderDirection::forward, amount);
        std::reverse(order.begin(), order.end());
        for (auto& position : order) position = count - 1 - position;
        return order;
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    if (amount == OrderAmount::allTheWay) {
        // The partition must be stable so that both the selected and the unselected elements keep
        // their relative order: {1, 3} out of four gives 1, 3, 0, 2.
        std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return selected.count(i) != 0; });
        return order;
    }
    for (const auto& [lower, upper] : runs(selected)) {
        // A run already at the front has no element before it and stays where it is, while later
        // runs still move.
        if (lower == 0) continue;
        // The unselected element before the run comes to stand after it.
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(lower - 1),
                    order.begin() + static_cast<std::ptrdiff_t>(lower),
                    order.begin() + static_cast<std::ptrdiff_t>(upper));
    }
    return order;
}

bool ArrangeCommandHandler::canMove(std::size_t count, const std::set<std::size_t>& selected,
                                    OrderDirection direction) {
    if (selected.empty()) return false;
    const auto positions = direction == OrderDirection::forward ? selected : reversed(count, selected);
    const auto found = runs(positions);
    // Nothing would change only if the whole selection is one run at the front. {0, 2} has two
    // runs, so it can still move.
    return !(found.size() == 1 && found.front().first == 0);
}

void ArrangeCommandHandler::reorder(OrderDirection direction, OrderAmount amount) const {
    const auto members = subject.seniorMembers();
    const auto composition = iconDocument->iconComposition();
    composition->setGroups(reordered(composition->groups(), members, direction, amount));
    // A list with no selected member comes back in its old order, so groups that are not concerned
    // keep their layers as they were.
    for (const auto& group : composition->groups()) {
        group->setLayers(reordered(group->layers(), members, direction, amount));
    }
}

bool ArrangeCommandHandler::canReorder(OrderDirection direction) const {
    const auto members = subject.seniorMembers();
    const auto composition = iconDocument->iconComposition();
    const auto& groups = composition->groups();
    // One movable list is enough to enable the command, be it the groups or the layers of one
    // group.
    if (canMove(groups.size(), selectedIndexes(groups, members), direction)) return true;
    return std::any_of(groups.begin(), groups.end(), [&](const auto& group) {
        return canMove(group->layers().size(), selectedIndexes(group->layers(), members), direction);
    });
}

} // namespace facetry
