#pragma once

// The clip almost every clip call becomes: one coverage with an alpha and a mode under a
// shared transform; and the factory that turns a shape's coverage into one.

#include "displaylist/Clip.h"
#include "displaylist/items/CoverageKinds.h"

namespace QX::DisplayList {

template <typename C>
class GenericClip final : public Clip {
public:
    const AffineTransform* transform;
    C coverage;
    float alpha;

    GenericClip(Heap& heap, const C& coverage, float alpha, ClipMode mode, const AffineTransform* transform);

    uint32_t type_id() const override { return 2 | (CoverageKind<C>::number << 12); }
    ClipListNode* copy(CachedTransform& transform, ClipListNode* list, bool invert) const override;
    bool contains(const Rect& rect) const override;
    float min_scale() const override { return CoverageKind<C>::min_scale(coverage, *transform); }
    Mixable can_mix(const Interpolator::Contents& contents, const Clip& other) const override;
    Clip* mix(const Interpolator::State& state, const Clip& other, CachedTransform& transform) const override;
    void print(SexpString& sexp, uint32_t flags) const override;
    float gx_alpha() const override { return alpha; }
    void clip(GXContext& context) const override;
    void fill(GXContext& context, const Fill::Color& color) const override;
    // Bounds from mode, alpha and coverage; primitives that stay axis-aligned rectangles at
    // full alpha are marked rectangular.
    void update_bounds();
};

extern template class GenericClip<Coverage::Primitive>;
extern template class GenericClip<Coverage::Path>;
extern template class GenericClip<Coverage::Stroke>;
extern template class GenericClip<Coverage::CustomStroke>;
extern template class GenericClip<Coverage::Glyphs>;

// Makes the clip of one coverage; an optimising factory first offers paths and strokes to
// simplification and marks what it makes.
struct ClipFactory {
    Heap& heap;
    float alpha;
    ClipMode mode;
    const AffineTransform* transform;
    bool optimize;
    Clip* clip = nullptr;

    template <typename C>
    void operator()(const C& coverage);
};

} // namespace QX::DisplayList
