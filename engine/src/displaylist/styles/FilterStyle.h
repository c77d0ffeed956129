#pragma once

// A filter in a style chain. Drawing an item through it wraps the item into an offscreen
// layer that carries a copy of the filter (or folds the filter into the item where the
// builder can), then hands the result to the styles added before it.

#include "displaylist/Style.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/CustomFilter.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"

namespace QX {
class Heap;
}

namespace QX::DisplayList {

class State;

template <typename F>
class FilterStyle final : public Style {
public:
    F filter;

    FilterStyle() = default;
    explicit FilterStyle(F value) : filter(std::move(value)) {}

    uint32_t type_id() const override { return (F::id << 12) | 2; }
    Style* copy(Builder& builder) const override;
    void apply_transform(CachedTransform& transform, bool) override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const override;
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override {
        return filter.can_mix(other ? &static_cast<const FilterStyle*>(other)->filter : nullptr);
    }
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t flags) const override;
    // Blur and distance read around what they draw, in the units of the style's space.
    void map_roi(Rect& rect, AffineTransform& transform) const override;
};

using ColorMatrixFilterStyle = FilterStyle<Filter::ColorMatrix>;

// The filter copied into the builder's contents, as a style or a layer filter needs it.
template <typename F>
F copy_filter(const F& filter, Builder& builder);

// Adds the filter as the newest style of the state; every filter is kept, also one that
// changes nothing.
template <typename F>
void add_filter_style(State& state, Builder& builder, F filter);

extern template class FilterStyle<Filter::ColorMatrix>;
extern template class FilterStyle<Filter::LuminanceCurve>;
extern template class FilterStyle<Filter::RGBACurves>;
extern template class FilterStyle<Filter::GaussianBlur>;
extern template class FilterStyle<Filter::Distance>;
extern template class FilterStyle<Filter::Custom>;

} // namespace QX::DisplayList
