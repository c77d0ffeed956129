/*
 * Builds, copies, interpolates, projects and draws items that pair a coverage with a fill, leaving
 * what differs between kinds to CoverageKind and FillKind. Copies go into the builder's content
 * heap and share the source's header. In an optimized builder a copy may come back as an item of a
 * simpler coverage, and it is marked so that the search isn't repeated. Two items must have been
 * matched by prepare_mix before mix casts one to the other's type. Both make_clip and project can
 * destroy the item, so the caller goes on with what they hand back.
 */
#include "displaylist/items/GenericItem.h"

#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Contents.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/GenericClip.h"
#include "geometry/PlatformGeometry.h"
#include "path/Callbacks.h"
#include "path/Projection.h"

#include <cstdint>
#include <memory>

namespace QX::DisplayList {

namespace {

// Makes the item of a simpler coverage that simplification found, with the source's fill,
// transform, alpha and blend mode.
template <typename F>
class SimplerItem final : public Coverage::Visitor {
public:
    // The heap and the fill are held by reference and must outlive the visitor, which copy uses
    // within a single call.
    SimplerItem(Heap& heap, const F& fill, const AffineTransform* transform, float alpha, BlendMode mode)
        : heap_(heap), fill_(fill), transform_(transform), alpha_(alpha), mode_(mode) {}

    void visit(const Coverage::Primitive& primitive) override { make(primitive); }
    void visit(const Coverage::Stroke& stroke) override { make(stroke); }
    Item* result = nullptr;

private:
    template <typename C>
    void make(const C& coverage) {
        // Only the first coverage offered becomes the item; later visits allocate nothing. No
        // colour space is passed, so the fill keeps whatever the source's fill has.
        if (!result) result = heap_.emplace<GenericItem<C, F>>(heap_, coverage, fill_, transform_, alpha_, mode_);
    }
    Heap& heap_;
    const F& fill_;
    const AffineTransform* transform_;
    float alpha_;
    BlendMode mode_;
};

// An operation's first atom on one side; items that are one atom start at their first.
uint32_t first_atom(uint32_t atom) { return atom == Item::not_divisible ? 0 : atom; }

} // namespace

// Coverage and fill are copied into the heap, but the transform pointer is stored as given, so the
// matrix must outlive the item.
template <typename C, typename F>
GenericItem<C, F>::GenericItem(Heap& heap, const C& coverage, const F& fill, const AffineTransform* transform,
                               float alpha, BlendMode mode, std::optional<ColorSpace> space)
    : Item(alpha, mode), transform(transform), coverage(CoverageKind<C>::copy_into(coverage, heap)),
      fill(FillKind<F>::copy_into(fill, heap)) {
    // The parameter hides the member of the same name; this-> picks the item's own copy, the one
    // that may be changed.
    FillKind<F>::take_space(this->fill, space);
}

// Takes over what a plain copy needs from its source. Flags are added to those already set, and
// only these three are carried.
template <typename C, typename F>
void GenericItem<C, F>::take_header(const Item& source) {
    share_header(source);
    flags |= source.flags & (disable_mix | simplified | needs_depth_attachment);
}

template <typename C, typename F>
Item* GenericItem<C, F>::copy(Builder& builder, uint32_t copy_flags) const {
    Heap& heap = builder.contents()->heap;
    bool tried = false;
    if constexpr (CoverageKind<C>::simplifies) {
        // The search runs only when the caller allows it, the item isn't marked as simplified
        // already and the builder is optimized.
        if (!(copy_flags & copy_unsimplified) && !(flags & simplified) && builder.optimized()) {
            tried = true;
            SimplerItem<F> visitor(heap, fill, transform, float(alpha), blend_mode());
            CoverageKind<C>::simplify(coverage, visitor);
            if (Item* simpler = visitor.result) {
                // The stored alpha is assigned directly, replacing the one that went through a
                // float in the constructor.
                simpler->alpha = alpha;
                simpler->share_header(*this);
                // The simpler item is known here only as an Item, so take_header can't be called
                // on it and its flags are carried by hand. The simplified mark stops the next copy
                // from searching again.
                simpler->flags |= (flags & (disable_mix | needs_depth_attachment)) | simplified;
                return simpler;
            }
        }
    }
    // The zero alpha is only a placeholder; the next line puts the stored value in its place.
    auto* item = heap.emplace<GenericItem>(heap, coverage, fill, transform, 0.0f, blend_mode());
    item->alpha = alpha;
    item->take_header(*this);
    // A search that found nothing is marked too, otherwise each later copy in an optimized builder
    // would repeat it.
    if (tried) item->flags |= simplified;
    return item;
}

template <typename C, typename F>
void GenericItem<C, F>::apply_transform(CachedTransform& cached, bool attach) {
    Item::apply_transform(cached, attach);
    // The pointer is replaced and the matrix behind it left alone, because other items may share
    // that matrix.
    transform = cached.transform_ctm(transform);
}

// Turns the item into a clip of its coverage. That works only if the fill has one alpha
// everywhere; otherwise the base class makes the clip.
template <typename C, typename F>
void GenericItem<C, F>::make_clip(Builder& builder, float clip_alpha, ClipMode mode, ClipVector& clips) {
    const std::optional<float> constant = FillKind<F>::constant_alpha(fill);
    if (!constant) {
        Item::make_clip(builder, clip_alpha, mode, clips);
        return;
    }
    Heap& heap = builder.contents()->heap;
    // Three alphas are multiplied into one: a fill at 0.5, a clip alpha of 1 and an item alpha of
    // 0.5 give a clip of 0.25.
    const float combined = *constant * clip_alpha * float(alpha);
    clips.push_back(heap.emplace<GenericClip<C>>(heap, coverage, combined, mode, transform));
    // The item ends here, after the clip has been built from its coverage. The caller must not
    // touch it again.
    this->~GenericItem();
}

// Decides whether this item can be interpolated into the other, and how well. An early return
// leaves the operation's type as it was.
template <typename C, typename F>
void GenericItem<C, F>::prepare_mix(Interpolator::Contents& contents, Interpolator::Op& op, const Item& other) const {
    // Equal type words mean equal coverage and fill kinds, which is what makes the cast below
    // valid.
    if (other.type_id() != type_id()) return;
    const auto& peer = static_cast<const GenericItem&>(other);
    const Mixable header = may_mix(contents, peer);
    if (header == Mixable::none) return;
    const Mixable matrix = QX::can_mix(transform, peer.transform);
    if (matrix == Mixable::none) return;
    Mixable shape;
    if constexpr (glyphs) {
        // Only the glyphs of the matched atom ranges are compared.
        Coverage::MixOp range;
        range.count = op.count();
        range.start_a = first_atom(op.from.second);
        range.start_b = first_atom(op.to.second);
        shape = coverage.can_mix(range, peer.coverage);
    } else {
        shape = CoverageKind<C>::can_mix(coverage, peer.coverage);
    }
    if (shape == Mixable::none) return;
    // The weaker of the matrix and header answers is recorded. The fill's answer is passed on as
    // it is, without an early return of its own.
    op.set_type(min(matrix, header), shape, FillKind<F>::can_mix(fill, peer.fill));
}

// Makes the item at progress t between this one and the other. The peer is cast unchecked, so the
// pair must have passed the type test in prepare_mix.
template <typename C, typename F>
Item* GenericItem<C, F>::mix(const Interpolator::State& state, const Item& other, CachedTransform& cached) const {
    const auto& peer = static_cast<const GenericItem&>(other);
    const float t = state.progress;
    Heap& heap = cached.builder().contents()->heap;
    // The cast needs a copy of this very type, which a simplified copy would not be.
    auto* result = static_cast<GenericItem*>(copy_atoms(cached.builder(), state.op.from.second, state.op.count(), 2));
    const AffineTransform identity;
    // A null transform counts as the identity on either side.
    const AffineTransform mixed =
        QX::mix(transform ? *transform : identity, peer.transform ? *peer.transform : identity, t);
    result->transform = cached.transform_ctm(&mixed);
    FillKind<F>::mix(result->fill, state.op, peer.fill, t, heap);
    // Each side's coverage lies in its own coordinates, so the coverage mix gets both full
    // matrices as well as the mixed one. The result's transform must be set before m is read from
    // it.
    const AffineTransform a = (transform ? *transform : identity) * cached.matrix();
    const AffineTransform b = (peer.transform ? *peer.transform : identity) * cached.matrix();
    const AffineTransform& m = result->transform ? *result->transform : identity;
    if constexpr (glyphs) {
        // The copy's run starts at this side's first atom; its partners start at the
        // other side's.
        Coverage::MixState run;
        run.op.count = state.op.count();
        run.op.start_b = first_atom(state.op.to.second);
        run.op.flags = uint32_t(state.op.word & 0xf);
        run.t = t;
        run.transform = state.transform;
        result->coverage.mix(run, peer.coverage, a, b, m, heap);
    } else {
        CoverageKind<C>::mix(result->coverage, t, peer.coverage, a, b, m, heap);
    }
    // The mark keeps copy from looking for a simpler coverage in a mixed shape.
    if (cached.builder().optimized()) result->flags |= simplified;
    return result;
}

template <typename C, typename F>
void GenericItem<C, F>::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("draw");
    print_common(sexp, print_flags);
    print_ctm(sexp, transform);
    CoverageKind<C>::print(sexp, coverage);
    FillKind<F>::print(sexp, fill);
    sexp.pop();
}

template <typename C, typename F>
void GenericItem<C, F>::apply_transform(const Transform& display_transform, Contents& contents) {
    if constexpr (glyphs) {
        // The local reference keeps the font alive while apply_to_font may put another in its
        // place; the run then takes whichever font is left.
        refcounted_ptr<const Font> font(coverage.font());
        display_transform.apply_to_font(font, coverage.glyphs(), coverage.positions(), coverage.count());
        coverage.set_font(font.get(), contents.heap);
    }
    FillKind<F>::apply(display_transform, fill);
}

template <typename C, typename F>
uint32_t GenericItem<C, F>::atom_count() const {
    if constexpr (glyphs) return coverage.count();
    return not_divisible;
}

// Copies a range of glyphs as an item of its own. Other coverages ignore the range and are copied
// whole.
template <typename C, typename F>
Item* GenericItem<C, F>::copy_atoms(Builder& builder, uint32_t first, uint32_t count, uint32_t copy_flags) const {
    if constexpr (glyphs) {
        // The full range needs no cutting and goes through the ordinary copy.
        if (first == 0 && count == coverage.count()) return copy(builder, copy_flags);
        Contents& contents = *builder.contents();
        // The sub-run is cut in a scratch arena and copied once into the contents.
        alignas(16) char block[4096];
        // The part lives in this stack arena only until the item's constructor has copied it into
        // the contents' heap, so nothing may keep a pointer to it.
        Heap scratch(block, sizeof block, 0);
        const Coverage::Glyphs part(coverage, scratch, first, count);
        auto* item = contents.heap.emplace<GenericItem>(contents.heap, part, fill, transform, 0.0f, blend_mode());
        item->alpha = alpha;
        // Only the shared header is taken, without the flags that take_header adds. It comes
        // before the metadata step, which works on the item's own metadata field.
        item->share_header(*this);
        if (!builder.optimized()) contents.copy_atoms(item->metadata, first, count);
        return item;
    }
    return copy(builder, copy_flags);
}

// A glyph's position is mapped by the item's transform: with a scale of 2 and tx of 10, the point
// (3, 4) lands on (16, 8). The index must be below the glyph count.
template <typename C, typename F>
std::optional<Point2f> GenericItem<C, F>::atom_position(uint32_t index) const {
    if constexpr (glyphs) {
        const Point2f p = coverage.positions()[index];
        const AffineTransform& m = *transform;
        return Point2f{float(m.a * double(p.x) + m.c * double(p.y) + m.tx),
                       float(m.b * double(p.x) + m.d * double(p.y) + m.ty)};
    }
    const Rect r = bounds(0);
    // Bounds at (10, 20) with size 4 by 6 give the centre (12, 23).
    return Point2f{r.origin.x + 0.5f * r.size.x, r.origin.y + 0.5f * r.size.y};
}

template <typename C, typename F>
Rect GenericItem<C, F>::atom_bounds(uint32_t first, uint32_t count) const {
    if constexpr (glyphs) return coverage.glyph_bounds(first, count) * *transform;
    return bounds(0);
}

template <typename C, typename F>
void GenericItem<C, F>::disable_subpixel_quantization(const AffineTransform& m) {
    // The item's transform applies first, then m. Coverages other than glyphs have nothing to
    // change.
    if constexpr (glyphs) coverage.disable_subpixel_quantization(*transform * m);
}

// Bends a run of glyphs in a plain colour into a path item when the projection asks for control
// points; other cases go to the base class.
template <typename C, typename F>
Item* GenericItem<C, F>::project(Builder& builder, const Path::Projection& projection, const AffineTransform& m) {
    if constexpr (glyphs && std::is_same_v<F, Fill::Color>) {
        const uint32_t mode = projection.flags() & Path::Projection::mode_mask;
        const bool outlines =
            mode == Path::Projection::mode_control_points ||
            (mode == Path::Projection::mode_control_points_of_atomic_runs && coverage.should_draw_bitmap_runs());
        // An item with a clip or styles takes the base class's way, since only the glyph outlines
        // are bent here.
        if (outlines && !clip && !styles) {
            if (coverage.count() == 0) return this;
            // The outlines bend point by point into one path in the item's parent space.
            const QXPath path = coverage.projected_outline(projection, transform, m);
            Heap& heap = builder.contents()->heap;
            const Coverage::Path outline(path, nullptr, coverage.distance(), false, coverage.rendering_mode());
            auto* item = heap.emplace<GenericItem<Coverage::Path, Fill::Color>>(heap, outline, fill,
                                                                                &AffineTransform::identity(), 0.0f,
                                                                                blend_mode());
            // Released only after the new item has been built from the path.
            Path::call_release(path);
            item->alpha = alpha;
            item->share_header(*this);
            // The simplified mark is left out, as it spoke of the glyph coverage and not of the
            // new path.
            item->flags |= flags & (disable_mix | needs_depth_attachment);
            // The old item is destroyed once its header has been shared, so the caller must use
            // the returned pointer.
            this->~GenericItem();
            return item;
        }
    }
    return Item::project(builder, projection, m);
}

namespace {

// One overload for each fill that render paints through a clip. Only custom fills use the bounds.
void draw_fill(GXContext& context, const Fill::Gradient& gradient, const Bounds&) { gradient.fill(context); }
void draw_fill(GXContext& context, const Fill::MeshGradient& mesh, const Bounds&) { mesh.fill(context); }
void draw_fill(GXContext& context, const Fill::Image& image, const Bounds&) { image.fill(context); }
void draw_fill(GXContext& context, const Fill::Custom& custom, const Bounds& bounds) { custom.fill(context, bounds); }

// A gradient map the item took into its fill: the item's alpha is drawn alone into pixels of
// its own, mapped through the gradient as the map's layer would be, and composited. Where the
// gradient starts visible, the map paints the clear pixels around the shape too.
template <typename C>
void draw_mapped_alpha(GXContext& context, const C& coverage, const AffineTransform* transform, const ClipNode* clip,
                       float alpha, BlendMode mode, const Fill::Gradient& gradient, const Rect& bounds) {
    // If the gradient is visible at alpha 0, pixels outside the shape get colour too, so the reach
    // is limited by the clip alone.
    const Rect reach = gradient.sample_alpha(0) > 0 ? Rect::infinite() : bounds;
    context.update_state(nullptr, clip, 1, mode, reach);
    context.reset_ctm();
    Rect rect = context.clip_bounding_box();
    rect.intersect(reach);
    // The bitmap needs a finite size, and an empty area has nothing to draw.
    if (rect.is_empty() || rect.is_infinite()) return;
    std::unique_ptr<GXContext> bitmap = context.begin_bitmap(rect, std::nullopt, context.color_space());
    if (!bitmap) return;
    // The item's alpha goes in before the mapping, so it picks a place on the gradient: a solid
    // shape at alpha 0.5 takes the gradient's colour at 0.5. The clip is left out here, since
    // clipped pixels would be mapped as alpha 0; it applies when the image is drawn.
    bitmap->update_state(transform, nullptr, alpha, BlendMode::source_over, bounds);
    CoverageKind<C>::fill(coverage, *bitmap, Fill::Color{half(0.0f), half(0.0f), half(0.0f), half(1.0f)});
    // Copy mode replaces the alpha-only pixels with their mapped colours instead of blending over
    // them.
    bitmap->update_state(nullptr, nullptr, 1, BlendMode::copy, rect);
    gradient.map_component(*bitmap, 3, {0, 1});
    context.platform().drawImage(to_gx(rect), bitmap->image());
}

} // namespace

template <typename C, typename F>
void GenericItem<C, F>::render(GXContext& context) const {
    if constexpr (std::is_same_v<F, Fill::Gradient>) {
        if (fill.type == Fill::Gradient::Type::alpha) {
            draw_mapped_alpha(context, coverage, transform, clip, float(alpha), blend_mode(), fill, bounds(0));
            return;
        }
    }
    // State comes first, so the coverage below is drawn in its own coordinates.
    context.update_state(transform, clip, float(alpha), blend_mode(), bounds(0));
    if constexpr (std::is_same_v<F, Fill::Color>) {
        CoverageKind<C>::fill(coverage, context, fill);
    } else {
        // Fills with geometry paint everything the coverage lets through.
        context.save();
        // The clip to the coverage must stay between save and restore, or it would also cut the
        // items drawn next.
        CoverageKind<C>::clip(coverage, context);
        draw_fill(context, fill, Bounds(coverage.bounds(AffineTransform::identity(), 0)));
        context.restore();
    }
}

// The members are defined in this file, so each pair has to be instantiated here. A new coverage
// or fill kind needs a line in this list and in the header's matching one.
#define QX_GENERIC_ITEMS_OF(F)                             \
    template class GenericItem<Coverage::Primitive, F>;    \
    template class GenericItem<Coverage::Path, F>;         \
    template class GenericItem<Coverage::Stroke, F>;       \
    template class GenericItem<Coverage::CustomStroke, F>; \
    template class GenericItem<Coverage::Glyphs, F>;
QX_GENERIC_ITEMS_OF(Fill::Color)
QX_GENERIC_ITEMS_OF(Fill::Gradient)
QX_GENERIC_ITEMS_OF(Fill::MeshGradient)
QX_GENERIC_ITEMS_OF(Fill::Image)
QX_GENERIC_ITEMS_OF(Fill::Custom)
#undef QX_GENERIC_ITEMS_OF

} // namespace QX::DisplayList
