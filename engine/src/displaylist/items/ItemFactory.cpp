/*
 * Chooses the item type for a draw call by visiting the fill while the coverage type is already
 * known. Simplification gets the first try, and the original coverage is used only if it produced
 * nothing. Both ways end in the same make function, and the item is left in the factory's result.
 */
#include "displaylist/items/ItemFactory.h"

#include "displaylist/items/GenericItem.h"

namespace QX::DisplayList {

namespace {

// Builds the item straight into the factory's result, for simpler and original coverages alike.
template <typename F>
class SimplerCoverage final : public Coverage::Visitor {
public:
    SimplerCoverage(ItemFactory& factory, const F& fill) : factory_(factory), fill_(fill) {}
    void visit(const Coverage::Primitive& primitive) override { make(primitive); }
    void visit(const Coverage::Stroke& stroke) override { make(stroke); }

    template <typename C>
    void make(const C& coverage) {
        // The first item made wins, so the later call with the original coverage does nothing
        // after a successful simplification.
        if (factory_.result) return;
        auto* item = factory_.heap.emplace<GenericItem<C, F>>(factory_.heap, coverage, fill_, factory_.transform,
                                                              factory_.alpha, factory_.mode, factory_.color_space);
        // Zero means that no headroom target was set.
        if (factory_.target_headroom != 0) FillKind<F>::limit_headroom(item->fill, factory_.target_headroom);
        factory_.result = item;
    }

private:
    ItemFactory& factory_;
    const F& fill_;
};

} // namespace

template <typename C>
void ItemFactory::operator()(const C& coverage) {
    if (!fill || fill->type() == FillData::none) return;
    // The crop is in the coverage's own coordinates, so the bounds are taken without the item's
    // transform.
    if (cull && !cull->intersects(coverage.bounds(AffineTransform::identity(), 0))) return;
    std::visit(
        [&](const auto& kind) {
            using F = std::decay_t<decltype(kind)>;
            // An empty fill makes no item.
            if constexpr (!std::is_same_v<F, std::monostate>) {
                SimplerCoverage<F> maker(*this, kind);
                if constexpr (CoverageKind<C>::simplifies) {
                    if (optimized) CoverageKind<C>::simplify(coverage, maker);
                }
                maker.make(coverage);
            }
        },
        fill->data);
    // Set even if nothing simpler was found, so that copying the item doesn't search again.
    if (optimized && result) result->flags |= Item::simplified;
}

template void ItemFactory::operator()(const Coverage::Primitive&);
template void ItemFactory::operator()(const Coverage::Path&);
template void ItemFactory::operator()(const Coverage::Stroke&);
template void ItemFactory::operator()(const Coverage::CustomStroke&);
template void ItemFactory::operator()(const Coverage::Glyphs&);

} // namespace QX::DisplayList
