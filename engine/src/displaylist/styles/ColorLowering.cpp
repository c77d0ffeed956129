/*
 * Tries to apply a colour function directly to an item so that no extra layer is needed.
 * lower_color_fn first handles functions that change nothing or leave nothing visible, then asks
 * accepts_color_fn and, on success, has fold_color_fn rewrite the item's colour. Layer items make
 * both decisions themselves, while other items need a plain colour fill. An item that cannot be
 * lowered is handed back unchanged, so the caller can still choose another way to draw it.
 */
#include "displaylist/styles/ColorLowering.h"

#include "base/BlendMode.h"
#include "displaylist/Builder.h"
#include "displaylist/LayerItem.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/styles/ColorFunctions.h"

namespace QX::DisplayList {

namespace {

// Finds the fill inside the item by trying each coverage type that can carry a plain colour. Null
// means the item has another fill or coverage and cannot be folded; a new coverage type must be
// added here to be accepted.
Fill::Color* color_fill(Item& item) {
    if (auto* p = dynamic_cast<GenericItem<Coverage::Primitive, Fill::Color>*>(&item)) return &p->fill;
    if (auto* p = dynamic_cast<GenericItem<Coverage::Path, Fill::Color>*>(&item)) return &p->fill;
    if (auto* p = dynamic_cast<GenericItem<Coverage::Stroke, Fill::Color>*>(&item)) return &p->fill;
    if (auto* p = dynamic_cast<GenericItem<Coverage::CustomStroke, Fill::Color>*>(&item)) return &p->fill;
    if (auto* p = dynamic_cast<GenericItem<Coverage::Glyphs, Fill::Color>*>(&item)) return &p->fill;
    return nullptr;
}

// The cast is only used to share the lookup; the result is const again, so nothing is written
// through it.
const Fill::Color* color_fill(const Item& item) { return color_fill(const_cast<Item&>(item)); }

bool test(const ColorMatrixFn& fn, ColorStyle::Property property, unsigned flags) {
    return fn.test(static_cast<ColorMatrixFn::Property>(property), flags);
}

} // namespace

float fold_color_fn(Fill::Color& color, const ColorMatrixFn& fn, unsigned flags, bool take_out_alpha) {
    flags &= ~QX::ignore_alpha_factor;
    ColorMatrix matrix;
    fn.color_matrix(matrix, color.space, 0, flags);
    float factor = 1;
    // Dividing the alpha row by its own alpha element moves a uniform factor out of the matrix. A
    // row of 0 0 0 0.5 0 becomes 0 0 0 1 0 and 0.5 is returned. A zero element is left in place,
    // as it cannot be divided by, and the factor stays 1.
    if (take_out_alpha && float(matrix.element(3, 3)) != 0) {
        factor = matrix.element(3, 3);
        for (int column = 0; column < 5; ++column)
            matrix.element(3, column) = half(float(matrix.element(3, column)) / factor);
    }
    if (color.space) {
        if (const std::optional<ColorSpace> working = color_flags_space(flags & color_space_flags, std::nullopt))
            color.convert(*working, 0);
    }
    const float content_headroom = fn.content_headroom();
    if (!(flags & QX::premultiplied_flag)) {
        color *= matrix;
    } else {
        // The old alpha is saved because the matrix may change it. Red 0.8 at alpha 0.5 enters as
        // 0.4; if the matrix halves alpha only, the result is 0.4 / 0.25 = 1.6.
        const float a = color.a;
        color.r = half(float(color.r) * a);
        color.g = half(float(color.g) * a);
        color.b = half(float(color.b) * a);
        color *= matrix;
        const float new_alpha = color.a;
        // With a new alpha of 0 the straight channels cannot be recovered, so they become 0
        // instead of the result of a division by zero.
        const auto unpremultiply = [&](half c) { return half(new_alpha == 0 ? 0.0f : float(c) / new_alpha); };
        color.r = unpremultiply(color.r);
        color.g = unpremultiply(color.g);
        color.b = unpremultiply(color.b);
    }
    // The headroom is only ever raised here, and only by functions whose content needs more than
    // 1.
    if (content_headroom > 1) color.headroom = half(std::max(float(color.headroom), content_headroom));
    return factor;
}

bool accepts_color_fn(const Builder& builder, const Item& item, const ColorMatrixFn& fn, unsigned flags) {
    // A constant added to alpha would also show where the item draws nothing.
    if (test(fn, ColorStyle::alpha_offset, flags)) return false;
    if (item.item_class() == Item::layer_class)
        return static_cast<const LayerItem&>(item).can_append_color_fn(builder, fn, flags);
    return color_fill(item) != nullptr;
}

float fold_color_fn(Builder& builder, Item& item, const ColorMatrixFn& fn, unsigned flags) {
    if (item.item_class() == Item::layer_class)
        return static_cast<LayerItem&>(item).append_color_fn(fn, flags, builder);
    // The fill is not checked for null, which is why accepts_color_fn must have said yes for the
    // same item.
    return fold_color_fn(*color_fill(item), fn, flags, (flags & QX::ignore_alpha_factor) != 0);
}

Filter::ColorMatrix* single_color_matrix(const Layer& layer) {
    // With a second filter in the list, extending this one's chain would change what the other
    // filter receives or follows, so only a sole filter qualifies.
    if (!layer.filters || layer.filters->next) return nullptr;
    const auto [id, data] = layer.filters->filter_data();
    return id == color_matrix_filter ? static_cast<Filter::ColorMatrix*>(const_cast<void*>(data)) : nullptr;
}

ColorLowering lower_color_fn(Builder& builder, Item* item, const ColorMatrixFn& fn, unsigned flags,
                             const ClipNode* clip) {
    const auto join = [&] { item->clip = builder.join_clip_lists(item->clip, clip); };
    // An identity leaves the colour alone, so it is settled before the blend mode is looked at;
    // the clips must still be joined.
    if (test(fn, ColorStyle::identity, flags)) {
        join();
        return {ColorLowering::folded, item};
    }
    if (!may_discard_alpha(item->blend_mode())) return {ColorLowering::not_lowered, item};
    if (test(fn, ColorStyle::alpha_zero, flags)) {
        // Ends the item's life without freeing its memory. The caller must not touch its old
        // pointer again, hence the null in the result.
        item->~Item();
        return {ColorLowering::dropped, nullptr};
    }
    // From here alpha has to be folded in full, so a plain fill returns a factor of 1; a layer
    // item may still return a factor of its own for apply_alpha.
    flags &= ~QX::ignore_alpha_factor;
    if (!accepts_color_fn(builder, *item, fn, flags)) return {ColorLowering::not_lowered, item};
    item->apply_alpha(fold_color_fn(builder, *item, fn, flags));
    join();
    return {ColorLowering::folded, item};
}

} // namespace QX::DisplayList
