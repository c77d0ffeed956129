/*
 * Implements the clip made of one coverage, and the factory that may replace a coverage by a
 * simpler one before building the clip. Each clip keeps its bounds and rectangular mark in step
 * with mode, alpha and coverage through update_bounds, which has to run again after any of them
 * changes. Copying into an optimizing builder sends paths and strokes through the factory, so the
 * copy may be of another class than the source. Drawing sets the clip's transform around the
 * coverage's own calls.
 */
#include "displaylist/items/GenericClip.h"

#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/interpolation/Interpolator.h"
#include "geometry/PlatformGeometry.h"

#include <functional>
#include <tuple>

namespace QX::DisplayList {

template <typename C>
GenericClip<C>::GenericClip(Heap& heap, const C& coverage, float alpha, ClipMode mode, const AffineTransform* transform)
    : Clip(mode), transform(transform), coverage(CoverageKind<C>::copy_into(coverage, heap)), alpha(alpha) {
    update_bounds();
}

template <typename C>
void GenericClip<C>::update_bounds() {
    // Cleared before the early returns, so a clip that is no longer a plain rectangle cannot keep
    // an old mark.
    clip_flags &= ~rectangular;
    // An inverse clip lets through what lies outside its coverage, so no finite rectangle bounds
    // it. This has to come before the alpha test: at alpha 0 a normal clip lets nothing through
    // and gets empty bounds, but an inverse one hides nothing.
    if (mode == ClipMode::inverse) {
        bounds = Rect::infinite();
        return;
    }
    if (alpha == 0) {
        bounds = Rect();
        return;
    }
    bounds = coverage.bounds(*transform, 0);
    if constexpr (std::is_same_v<C, Coverage::Primitive>) {
        if (alpha == 1 && coverage.rectangular(*transform)) clip_flags |= rectangular;
    }
}

namespace {

ClipMode inverted(ClipMode mode, bool invert) {
    if (!invert) return mode;
    return mode == ClipMode::normal ? ClipMode::inverse : ClipMode::normal;
}

} // namespace

template <typename C>
ClipListNode* GenericClip<C>::copy(CachedTransform& cached, ClipListNode* list, bool invert) const {
    Builder& builder = cached.builder();
    Heap& heap = builder.contents()->heap;
    const ClipMode mode_copy = inverted(mode, invert);
    const AffineTransform* transform_copy = cached.transform_ctm(transform);
    Clip* made = nullptr;
    if constexpr (CoverageKind<C>::simplifies) {
        // A clip already marked optimized is not offered to simplification again. made is a base
        // pointer because a path may come back as a clip of a primitive or a stroke.
        if (!(clip_flags & optimized) && builder.optimized()) {
            ClipFactory factory{heap, alpha, mode_copy, transform_copy, true};
            factory(coverage);
            made = factory.clip;
        }
    }
    if (!made) {
        made = heap.emplace<GenericClip>(heap, coverage, alpha, mode_copy, transform_copy);
        // The factory sets this mark on what it makes. Here it is set for coverages that do not
        // simplify, and kept for marked clips copied into a builder that is not optimizing.
        if ((clip_flags & optimized) || builder.optimized()) made->clip_flags |= optimized;
    }
    // Neither way of making the clip takes metadata or an identifier, so both are set afterwards.
    std::tie(made->metadata, made->identifier) = cached.transform_metadata(metadata, identifier);
    // The clip lives in the contents' heap, but the list node only in scratch storage.
    return cached.scratch().emplace<ClipListNode>(ClipListNode{list, made});
}

template <typename C>
Mixable GenericClip<C>::can_mix(const Interpolator::Contents&, const Clip& other_clip) const {
    // The cast is unchecked, so the caller must pair only clips of the same coverage type. mix has
    // the same precondition.
    const auto& other = static_cast<const GenericClip&>(other_clip);
    if (mode != other.mode) return Mixable::none;
    const Mixable x = QX::can_mix(transform, other.transform);
    if (x == Mixable::none) return Mixable::none;
    // The pair mixes only as well as the weaker of its transform and its coverage; this relies on
    // the order of the Mixable values.
    return min(CoverageKind<C>::can_mix(coverage, other.coverage), x);
}

template <typename C>
Clip* GenericClip<C>::mix(const Interpolator::State& state, const Clip& other_clip, CachedTransform& cached) const {
    const auto& other = static_cast<const GenericClip&>(other_clip);
    const float t = state.progress;
    Heap& heap = cached.builder().contents()->heap;
    const AffineTransform mixed = QX::mix(*transform, *other.transform, t);
    // Starts as a copy of this clip's coverage, since the heap copy is what gets blended. Alpha is
    // linear: 1 and 0.5 at t = 0.25 give 0.875. Both transforms are dereferenced above and must
    // not be null.
    auto* made = heap.emplace<GenericClip>(heap, coverage, alpha + (other.alpha - alpha) * t, mode,
                                           cached.transform_ctm(&mixed));
    CoverageKind<C>::mix(made->coverage, t, other.coverage, *transform, *other.transform, mixed, heap);
    // The constructor worked out the bounds from the coverage before it was blended, so they have
    // to be computed again.
    made->update_bounds();
    return made;
}

template <typename C>
bool GenericClip<C>::contains(const Rect& rect) const {
    // An inverse clip leaves the rectangle whole if it hides nothing or if its coverage's bounds
    // do not touch the rectangle.
    if (mode == ClipMode::inverse) return alpha == 0 || !rect.intersects(coverage.bounds(*transform, 0));
    if constexpr (std::is_same_v<C, Coverage::Primitive>) {
        return alpha == 1 && coverage.contains(rect, *transform);
    } else {
        // For other coverages, false means only that containment was not established.
        return false;
    }
}

template <typename C>
void GenericClip<C>::print(SexpString& sexp, uint32_t) const {
    sexp.push("clip");
    print_common(sexp);
    if (alpha != 1) sexp.printf(false, "(alpha %g)", double(alpha));
    print_ctm(sexp, transform);
    CoverageKind<C>::print(sexp, coverage);
    sexp.pop();
}

// The clip's own transform applies on top of the context's, and only for as long as the
// coverage draws.
template <typename C>
static void with_clip_transform(GXContext& context, const AffineTransform* transform,
                                const std::function<void()>& draw) {
    if (!transform || transform->is_identity()) {
        draw();
        return;
    }
    // Only the matrix is saved and put back. Restoring the whole graphics state would also undo
    // the clip that draw may just have set.
    const GXAffineTransform saved = context.platform().ctm();
    context.platform().concatCTM(to_gx(*transform));
    draw();
    context.platform().setCTM(saved);
}

template <typename C>
void GenericClip<C>::clip(GXContext& context) const {
    with_clip_transform<C>(context, transform, [&] { CoverageKind<C>::clip(coverage, context); });
}

template <typename C>
void GenericClip<C>::fill(GXContext& context, const Fill::Color& color) const {
    with_clip_transform<C>(context, transform, [&] { CoverageKind<C>::fill(coverage, context, color); });
}

// The header declares these instantiations extern, so they have to be made here. A new coverage
// kind needs a line here, one in the header and one for the factory below.
template class GenericClip<Coverage::Primitive>;
template class GenericClip<Coverage::Path>;
template class GenericClip<Coverage::Stroke>;
template class GenericClip<Coverage::CustomStroke>;
template class GenericClip<Coverage::Glyphs>;

namespace {

// Receives the simpler shape during simplify and builds its clip directly, without going back
// through the factory, so the result is not simplified a second time.
class SimplerClip final : public Coverage::Visitor {
public:
    explicit SimplerClip(ClipFactory& factory) : factory_(factory) {}
    void visit(const Coverage::Primitive& primitive) override { make(primitive); }
    void visit(const Coverage::Stroke& stroke) override { make(stroke); }

private:
    template <typename C>
    void make(const C& coverage) {
        // The first shape visited wins; later visits leave the clip alone.
        if (!factory_.clip)
            factory_.clip = factory_.heap.emplace<GenericClip<C>>(factory_.heap, coverage, factory_.alpha,
                                                                  factory_.mode, factory_.transform);
    }
    ClipFactory& factory_;
};

} // namespace

template <typename C>
void ClipFactory::operator()(const C& coverage) {
    if constexpr (CoverageKind<C>::simplifies) {
        if (optimize) {
            SimplerClip visitor(*this);
            CoverageKind<C>::simplify(coverage, visitor);
        }
    }
    // A null clip is the sign that simplification produced nothing, and the original coverage is
    // used. Since clip is never reset, a factory serves for one coverage only.
    if (!clip) clip = heap.emplace<GenericClip<C>>(heap, coverage, alpha, mode, transform);
    if (optimize) clip->clip_flags |= Clip::optimized;
}

template void ClipFactory::operator()(const Coverage::Primitive&);
template void ClipFactory::operator()(const Coverage::Path&);
template void ClipFactory::operator()(const Coverage::Stroke&);
template void ClipFactory::operator()(const Coverage::CustomStroke&);
template void ClipFactory::operator()(const Coverage::Glyphs&);

} // namespace QX::DisplayList
