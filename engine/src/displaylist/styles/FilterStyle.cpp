/*
 * Carries a filter in two forms, as a link in a style chain and as the filter of a layer, and
 * turns the first into the second when an item is drawn. draw() copies the filter into the heap of
 * the builder's contents, lets the builder apply it to the item and passes the result on to the
 * older styles. bounds() and map_roi() account for the reach of blur and distance, forwards and
 * backwards. Both forms copy through copy_filter() and interpolate through mix_filter(), which
 * choose at compile time the call that the filter type supports.
 */
#include "displaylist/styles/FilterStyle.h"

#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/State.h"
#include "displaylist/interpolation/Interpolator.h"

#include <type_traits>

namespace QX::DisplayList {

template <typename F>
F copy_filter(const F& filter, Builder& builder) {
    // A filter type that can be built from a builder takes this branch even if it could also be
    // built from a heap; any other type must accept the heap.
    if constexpr (std::is_constructible_v<F, const F&, Builder&>) {
        return F(filter, builder);
    } else {
        return F(filter, builder.contents()->heap);
    }
}

template <typename F>
LayerFilter* GenericFilter<F>::copy(Builder& builder) const {
    return builder.contents()->heap.template emplace<GenericFilter<F>>(copy_filter(filter, builder));
}

// The field number alone tells a reader which filter follows. FilterStyle::encode() writes the
// same bytes, wrapped in one more message.
template <typename F>
void GenericFilter<F>::encode(ProtobufEncoder& encoder) const {
    encoder.key(F::archive_field, wire_length_delimited);
    encoder.begin_length_delimited();
    filter.encode(encoder);
    encoder.end_length_delimited();
}

// The filter mixed in place with its peer (or with nothing) at the state's progress.
template <typename F>
void mix_filter(F& filter, const Interpolator::State& state, const F* peer, CachedTransform& ct) {
    // Tested for each filter type, so only the chosen call has to compile. A filter without the
    // three-argument form sees the progress but neither the state nor the cached transform.
    if constexpr (requires { filter.mix(state, peer, ct); }) {
        filter.mix(state, peer, ct);
    } else {
        filter.mix(state.progress, peer);
    }
}

template <typename F>
Mixable GenericFilter<F>::can_mix(const LayerFilter* other) const {
    if (!other) return filter.can_mix(nullptr);
    // The ids must match before the cast below, which is unchecked.
    if (other->filter_data().first != F::id) return Mixable::none;
    return filter.can_mix(&static_cast<const GenericFilter*>(other)->filter);
}

template <typename F>
LayerFilter* GenericFilter<F>::mix(const Interpolator::State& state, const LayerFilter* other,
                                   CachedTransform& ct) const {
    // The mix works in place, so it runs on a copy and leaves both inputs as they were. The cast
    // of `other` relies on can_mix() having refused a different kind.
    auto* made = static_cast<GenericFilter*>(copy(ct.builder()));
    mix_filter(made->filter, state, other ? &static_cast<const GenericFilter*>(other)->filter : nullptr, ct);
    return made;
}

// Only the filter is handed over; the links, clip and transform of this style are not set here.
template <typename F>
Style* FilterStyle<F>::copy(Builder& builder) const {
    return builder.contents()->heap.template emplace<FilterStyle>(copy_filter(filter, builder));
}

template <typename F>
void FilterStyle<F>::apply_transform(CachedTransform& transform, bool) {
    // A mask drawn in the style's space follows it as the style is copied; the radius
    // stays in style units.
    if constexpr (std::is_same_v<F, Filter::GaussianBlur>) {
        if (filter.mask) {
            // The mask gets an identity matrix: only the builder is taken from the incoming
            // transform.
            CachedTransform identity(transform.builder(), AffineTransform::identity(), nullptr);
            filter.mask->apply_transform(identity, true);
        }
    }
}

template <typename F>
void FilterStyle<F>::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    // The layer gets its own copy, so the style keeps its filter unchanged.
    auto* layer_filter = builder.contents()->heap.template emplace<GenericFilter<F>>(copy_filter(filter, builder));
    Item* result = builder.apply_filter_(item, layer_filter, transform, clip);
    // No result means there is nothing left to draw, and the older styles are not run.
    if (!result) return;
    result->styles = previous;
    builder.draw(result, layer, flags);
}

template <typename F>
Rect FilterStyle<F>::bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const {
    Rect r = enclosed_bounds(enclosed, item, flags);
    if constexpr (F::id == gaussian_blur_filter || F::id == distance_filter) {
        // The filter's reach is in the units of the space the style was added in.
        AffineTransform m = AffineTransform::identity();
        // With a transform that scales by 2, a reach of 10 style units widens the final rect by
        // 20: it is moved into style space, grown by 10 there and moved back.
        r.move(m, transform ? *transform : AffineTransform::identity());
        filter.dod(r);
        r.move_identity(m);
    }
    return clipped(r);
}

template <typename F>
void FilterStyle<F>::map_roi(Rect& rect, AffineTransform& m) const {
    if constexpr (F::id == gaussian_blur_filter || F::id == distance_filter) {
        // The rect has to be in style space before roi() widens it. It stays there, and `m` goes
        // back to the caller with it.
        rect.move(m, style_space());
        filter.roi(rect);
    }
}

template <typename F>
Style* FilterStyle<F>::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    auto* made = static_cast<FilterStyle*>(copy(ct.builder()));
    // `other` must be a style of the same filter type, as the cast does not check it.
    mix_filter(made->filter, state, other ? &static_cast<const FilterStyle*>(other)->filter : nullptr, ct);
    return made;
}

template <typename F>
void FilterStyle<F>::encode(ProtobufEncoder& encoder) const {
    encoder.key(6, wire_length_delimited);
    encoder.begin_length_delimited();
    encoder.key(F::archive_field, wire_length_delimited);
    encoder.begin_length_delimited();
    filter.encode(encoder);
    encoder.end_length_delimited();
    encoder.end_length_delimited();
}

template <typename F>
void FilterStyle<F>::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("filter");
    filter.print(sexp, flags);
    print_base(sexp, flags);
    sexp.pop();
}

template <typename F>
void add_filter_style(State& state, Builder& builder, F filter) {
    state.add_style(builder, builder.contents()->heap.template emplace<FilterStyle<F>>(std::move(filter)));
}

// The template bodies live in this source, so a filter type links elsewhere only if it is listed
// below.
#define QX_FILTER_KIND(F)                       \
    template class GenericFilter<F>;            \
    template class FilterStyle<F>;              \
    template F copy_filter(const F&, Builder&); \
    template void add_filter_style(State&, Builder&, F);

QX_FILTER_KIND(Filter::ColorMatrix)
QX_FILTER_KIND(Filter::LuminanceCurve)
QX_FILTER_KIND(Filter::RGBACurves)
QX_FILTER_KIND(Filter::GaussianBlur)
QX_FILTER_KIND(Filter::Distance)
QX_FILTER_KIND(Filter::Custom)

#undef QX_FILTER_KIND

} // namespace QX::DisplayList
