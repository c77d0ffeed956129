#pragma once

// Colour functions applied to a drawn item by an optimising builder: folded into the
// item's own colour where that is exact, or the item dropped when the function leaves
// nothing visible.

#include "color/ColorMatrix.h"
#include "color/FillColor.h"

namespace QX::Filter {
struct ColorMatrix;
}

namespace QX::DisplayList {

class Builder;
class Item;
class Layer;
struct ClipNode;

struct ColorLowering {
    enum Outcome { folded, dropped, not_lowered };
    Outcome outcome;
    Item* item; // the item to draw on (null when dropped)
};

// Whether the function can be folded into the item's own colour, or a layer item's
// effect, filter or items, exactly.
bool accepts_color_fn(const Builder& builder, const Item& item, const ColorMatrixFn& fn, unsigned flags);
// Folds the function into the item; only after accepts_color_fn. With the
// ignore_alpha_factor bit in the flags a uniform alpha factor of the function is left out
// of the colour and returned, for whatever draws the item to apply; a layer item's effect
// or filter takes the whole function and returns its own factor.
float fold_color_fn(Builder& builder, Item& item, const ColorMatrixFn& fn, unsigned flags);
// The same folded into a straight colour: moved into the space the function works in and
// premultiplied around the matrix when the flags ask for it.
float fold_color_fn(Fill::Color& color, const ColorMatrixFn& fn, unsigned flags, bool take_out_alpha);

// The layer's only filter when it is a colour-matrix filter; the layer owns it, so a
// caller may extend its function chain.
Filter::ColorMatrix* single_color_matrix(const Layer& layer);

// Applies the function to the item when it can be done without a layer; the clip list is
// joined under the item's clips when it was.
ColorLowering lower_color_fn(Builder& builder, Item* item, const ColorMatrixFn& fn, unsigned flags,
                             const ClipNode* clip);

} // namespace QX::DisplayList
