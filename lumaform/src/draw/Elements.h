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

// Draws the element's contents (its own colours, no fill) into its box, in the
// context's canvas space, with the context's state.
void paintContents(GXContext& context, const Icon::Element& element, const GXRect& box);

} // namespace lmf
