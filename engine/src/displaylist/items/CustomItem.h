#pragma once

// Items that draw something other than a coverage: a colour matrix applied to the
// backdrop, and a client's own drawing inside a rectangle.

#include "displaylist/Item.h"

#include <functional>

namespace QX {
struct ColorMatrix;
}

namespace QX::DisplayList {

class BackdropColorMatrixItem final : public Item {
public:
    const ColorMatrix* matrix; // shared, not owned; none leaves the backdrop as it is

    BackdropColorMatrixItem(const ColorMatrix* matrix, float alpha, BlendMode mode);
    uint32_t type_id() const override { return 2; }
    Item* copy(Builder& builder, uint32_t flags) const override;
    Rect bounds(uint32_t) const override { return Rect::infinite(); }
    float min_scale() const override { return 1; }
    bool matches(const Predicate& predicate) const override;
    void print(SexpString& sexp, uint32_t flags) const override;
    void render(GXContext& context) const override;
};

class CustomItem final : public Item {
public:
    // Called with the back end's render state when the item is rendered.
    using Block = std::function<void(const void* render_state)>;

    Block block;
    // What the client's drawing applies itself (alpha, blend mode, clip, unless it also asks
    // for the clip to be left to the builder), and in bits 4-6 its colour depth.
    enum Flag : uint32_t { applies_alpha = 1, applies_blend = 2, applies_clip = 4, clip_left_to_builder = 8 };
    static constexpr uint32_t depth_shift = 4, depth_mask = 7;
    uint32_t custom_flags;
    const AffineTransform* transform;
    Rect rect;

    CustomItem(Block block, uint32_t custom_flags, const AffineTransform* transform, const Rect& rect, float alpha,
               BlendMode mode);
    uint32_t type_id() const override { return 3; }
    Item* copy(Builder& builder, uint32_t flags) const override;
    void apply_transform(CachedTransform& cached, bool attach) override;
    ColorInfo color_info() const override { return ColorInfo{ColorDepth((custom_flags >> depth_shift) & depth_mask)}; }
    Rect bounds(uint32_t) const override { return rect * *transform; }
    float min_scale() const override { return 1; }
    bool matches(const Predicate& predicate) const override;
    void print(SexpString& sexp, uint32_t flags) const override;
    // The client's drawing needs the GPU back end's render state; a 2-D context shows nothing.
    void render(GXContext&) const override {}
};

} // namespace QX::DisplayList
