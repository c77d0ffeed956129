#pragma once

// A symbol drawn as it stands, without effects: every layer of its model's glyph in the
// colour its style takes from the model, at the opacity of its hierarchy level.

#include "symbols/Model.h"

namespace QX::Symbol {

// The colour a layer of the model's glyph is painted in.
QXColor layer_color(const Model& model, const Glyph::Layer& layer);
// The alpha a layer is drawn at.
float layer_alpha(const Model& model, const Glyph::Layer& layer);

// Draws the glyph's layers into the state; transform maps glyph space (y down, the
// alignment rectangle's top-left at the origin) into the state's space.
void draw_symbol(DisplayList::State& state, const Model& model, const GXAffineTransform& transform,
                 DrawingTools& tools);

} // namespace QX::Symbol
