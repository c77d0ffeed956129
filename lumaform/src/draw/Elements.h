#pragma once

// Drawing one element of a layer into a buffer of its own.

#include <optional>

#include <GXGraphics/GXContext.h>
#include <Lumaform/Icon.h>

#include "draw/Canvas.h"

namespace lmf {

// The canvas box an element is drawn into: its bounds, or its contents at their
// own size at the origin.
std::optional<GXRect> elementBox(const Icon::Element& element);

// Draws the element's contents into its box, in the context's canvas space; with
// the fill, the fill replaces the colours and keeps the alpha. Drawing happens
// with the context's state, so a caller that wants the element composited as a
// whole (opacity, blend mode) draws it inside a transparency layer.
void paintElement(GXContext& context, const Icon::Element& element, const GXRect& box, bool withFill);

} // namespace lmf
