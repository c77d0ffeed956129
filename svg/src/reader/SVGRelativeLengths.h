#pragma once

// Lengths written relative to a font size (em, ex, ch, rem) or to the viewport
// (vw, vh, vmin, vmax, and percentages of shapes, images and nested svg
// elements) become user units once the tree is read, when the inherited font
// size and the viewport are known.

#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

void ResolveRelativeLengths(SVGRootNode* root);

} // namespace scalvex
