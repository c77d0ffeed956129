#pragma once

// A filter in a layer's filter chain: it changes the pixels of the layer once its items
// are drawn. The layer asks each filter how it grows the layer's bounds and colour needs,
// whether it can take over a filter appended after it, and whether its colour may be
// dropped; GenericFilter forwards those questions to the filter value it holds.

#include "color/ColorMode.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <utility>

namespace QX {
class GXContext;
class ProtobufEncoder;
class SexpString;
} // namespace QX

namespace QX::DisplayList {

class Builder;
class CachedTransform;
namespace Interpolator {
struct State;
}

class LayerFilter {
public:
    LayerFilter* next = nullptr;
    // The bounds the filter last saw coming in, recorded when the layer's bounds are
    // computed.
    mutable Rect input_bounds;

    LayerFilter() = default;
    LayerFilter(const LayerFilter&) = delete;
    LayerFilter& operator=(const LayerFilter&) = delete;
    virtual ~LayerFilter() = default;

    virtual LayerFilter* copy(Builder& builder) const = 0;
    virtual void apply_transform(CachedTransform& transform) = 0;
    // Takes over a filter appended after this one; false when the two cannot merge.
    virtual bool append(uint32_t id, const void* data) = 0;
    // The filter's kind and its value, which a filter before it reads when merging.
    virtual std::pair<uint32_t, const void*> filter_data() const = 0;
    // Maps a region backwards (what the filter reads) or forwards (what it can write).
    virtual void roi(Rect& rect) const = 0;
    virtual void dod(Rect& rect) const = 0;
    virtual bool commutes_with_clip() const = 0;
    virtual void color_info(ColorInfo& info) const = 0;
    // Whether the filter's alpha does not depend on the colour it reads; alpha_unchanged
    // is set when it also leaves alpha as it is.
    virtual bool can_discard_color(bool& alpha_unchanged) const = 0;
    virtual bool can_render_inline() const = 0;
    // Changes the pixels of the layer's offscreen bitmap on the processor; the bitmap's
    // state is reset to copy with no clip or transform.
    virtual void render(GXContext& context) const = 0;
    virtual void print(SexpString& sexp, uint32_t flags) const = 0;
    // The filter's own message, under its archive field.
    virtual void encode(ProtobufEncoder& encoder) const = 0;
    // How well the filter mixes with the other layer's filter in its place; other is null
    // when this layer has a filter there and the other has none.
    virtual Mixable can_mix(const LayerFilter* other) const = 0;
    // The in-between filter, in the transform's builder; only after can_mix allowed it.
    virtual LayerFilter* mix(const Interpolator::State& state, const LayerFilter* other,
                             CachedTransform& transform) const = 0;
};

// The filter kinds as layers, styles and archives number them.
enum FilterId : uint32_t {
    color_matrix_filter = 1,
    luminance_curve_filter = 2,
    rgba_curves_filter = 3,
    custom_filter = 4,
    gaussian_blur_filter = 5,
    distance_filter = 6,
};

template <typename F>
class GenericFilter final : public LayerFilter {
public:
    F filter;

    explicit GenericFilter(F value) : filter(std::move(value)) {}

    LayerFilter* copy(Builder& builder) const override;
    void apply_transform(CachedTransform& transform) override { filter.apply_transform(transform); }
    bool append(uint32_t id, const void* data) override { return filter.append(id, data); }
    std::pair<uint32_t, const void*> filter_data() const override { return {F::id, &filter}; }
    void roi(Rect& rect) const override { filter.roi(rect); }
    void dod(Rect& rect) const override { filter.dod(rect); }
    bool commutes_with_clip() const override { return filter.commutes_with_clip(); }
    void color_info(ColorInfo& info) const override { filter.color_info(info); }
    bool can_discard_color(bool& alpha_unchanged) const override { return filter.can_discard_color(alpha_unchanged); }
    bool can_render_inline() const override { return filter.can_render_inline(); }
    void render(GXContext& context) const override { filter.render(context); }
    void print(SexpString& sexp, uint32_t flags) const override { filter.print(sexp, flags); }
    void encode(ProtobufEncoder& encoder) const override;
    Mixable can_mix(const LayerFilter* other) const override;
    LayerFilter* mix(const Interpolator::State& state, const LayerFilter* other,
                     CachedTransform& transform) const override;
};

} // namespace QX::DisplayList
