/*
 * Turns a coverage and the factory's current fill into one item, allocated on the factory's heap
 * and left in its result. With optimisation on, a coverage kind that can simplify first offers a
 * simpler shape to a visitor, which builds the item from that; otherwise the coverage is used as
 * given.
 */
#include "items/ItemFactory.h"

#include "items/GenericItem.h"

namespace QX::DisplayList {

namespace {

class SimplerCoverage final : public Coverage::Visitor {
public:
    explicit SimplerCoverage(ItemFactory& factory) : factory_(factory) {}
    void visit(const Coverage::Primitive& primitive) override { make(primitive); }
    void visit(const Coverage::Stroke& stroke) override { make(stroke); }

    template <typename C>
    void make(const C& coverage) {
        // The first item made wins, so once a simpler form has been visited the later call with
        // the original coverage does nothing.
        if (factory_.result) return;
        auto* item = factory_.heap.emplace<GenericItem<C, Fill::Color>>(factory_.heap, coverage, *factory_.fill,
                                                                        factory_.transform, factory_.alpha,
                                                                        factory_.mode, factory_.color_space);
        // A target headroom of zero leaves the fill unlimited.
        if (factory_.target_headroom != 0) FillKind<Fill::Color>::limit_headroom(item->fill, factory_.target_headroom);
        factory_.result = item;
    }

private:
    ItemFactory& factory_;
};

} // namespace

template <typename C>
void ItemFactory::operator()(const C& coverage) {
    if (!fill) return;
    if (cull && !cull->intersects(coverage.bounds(AffineTransform::identity(), 0))) return;
    SimplerCoverage maker(*this);
    if constexpr (CoverageKind<C>::simplifies) {
        if (optimized) CoverageKind<C>::simplify(coverage, maker);
    }
    // Reached with or without a simpler form, so result is set before its flags are touched.
    maker.make(coverage);
    if (optimized) result->flags |= Item::simplified;
}

template void ItemFactory::operator()(const Coverage::Primitive&);
template void ItemFactory::operator()(const Coverage::Path&);
template void ItemFactory::operator()(const Coverage::Stroke&);

} // namespace QX::DisplayList
