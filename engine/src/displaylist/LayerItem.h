#pragma once

// Items that draw a whole layer: a nested group the item owns, or the root layer of
// another finished recording held by reference and rasterised once for every item whose
// raster transform agrees.

#include "displaylist/Item.h"
#include "displaylist/Layer.h"

namespace QX {
class ColorMatrixFn;
}

namespace QX::DisplayList {

class Contents;

class LayerItem final : public Item {
public:
    Layer* layer;
    Layer::Effect effect;

    LayerItem(float alpha, BlendMode mode, Layer* layer);
    ~LayerItem() override;

    uint32_t type_id() const override { return 0; }
    Item* copy(Builder& builder, uint32_t flags) const override;
    void apply_transform(CachedTransform& transform, bool attach) override;
    void make_clip(Builder& builder, float alpha, ClipMode mode, ClipVector& clips) override;
    ColorInfo color_info() const override;
    Rect bounds(uint32_t flags) const override;
    float min_scale() const override;
    bool matches(const Predicate& predicate) const override;
    void apply_transform(const Transform& transform, Contents& contents) override;
    void print(SexpString& sexp, uint32_t flags) const override;
    void render(GXContext& context) const override;
    std::optional<Point2f> atom_position(uint32_t index) const override { return layer->atom_position(index); }
    // Projects the layer's items one by one; the item itself stays.
    Item* project(Builder& builder, const Path::Projection& projection, const AffineTransform& m) override;
    void prepare_mix(Interpolator::Contents& contents, Interpolator::Op& op, const Item& other) const override;
    Item* mix(const Interpolator::State& state, const Item& other, CachedTransform& transform) const override;
    bool mix_bounds(const Interpolator::State& state, Rect& bounds, const Rect& other_bounds,
                    const Item& other) const override;

    void discard_color();
    // A colour function after the item folds into its effect object when it has one (the
    // effect answers whether it can), else into the layer's single colour-matrix filter or
    // into the layer's items.
    bool can_append_color_fn(const Builder& builder, const ColorMatrixFn& fn, uint32_t color_flags) const;
    // Only after can_append_color_fn. With the ignore_alpha_factor bit in the flags returns
    // the alpha factor the caller must still apply; without it the item applies the factor
    // of its items itself. An effect returns its own factor either way.
    float append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags, Builder& builder);

private:
    LayerItem(const LayerItem&) = default;
};

class DetachedLayerItem final : public Item {
public:
    const Layer* layer;
    const Contents* contents; // one reference held
    const AffineTransform* raster_transform;
    Layer::Effect effect;
    // Bits 0-3 the pixel alignment of the raster's origin (free, to half pixels, to whole
    // pixels); bits 4-7 must agree for two uses to share a raster.
    enum Alignment : uint32_t { unaligned = 0, half_pixel_aligned = 1, pixel_aligned = 2 };
    static constexpr uint32_t alignment_mask = 0xf, sharing_mask = 0xf0, sharing_shift = 4;
    uint32_t raster_flags;

    DetachedLayerItem(float alpha, BlendMode mode, const Layer* layer, const Contents* contents,
                      const AffineTransform* raster_transform, uint32_t raster_flags);
    ~DetachedLayerItem() override;

    uint32_t type_id() const override { return 5; }
    Item* copy(Builder& builder, uint32_t flags) const override;
    void apply_transform(CachedTransform& transform, bool attach) override;
    ColorInfo color_info() const override;
    Rect bounds(uint32_t flags) const override;
    float min_scale() const override;
    bool matches(const Predicate& predicate) const override;
    // Only the effect changes: the referenced contents belong to another recording.
    void apply_transform(const Transform& transform, Contents& contents) override;
    void print(SexpString& sexp, uint32_t flags) const override;
    void render(GXContext& context) const override;
    std::optional<Point2f> atom_position(uint32_t index) const override { return layer->atom_position(index); }

    // The raster transform with its translation snapped to the pixel-alignment mode.
    AffineTransform raster_ctm() const;
    // Whether a raster made for the transform and flags can serve this item.
    bool raster_matches(const AffineTransform& m, uint32_t flags, bool ignore_translation) const;
};

} // namespace QX::DisplayList
