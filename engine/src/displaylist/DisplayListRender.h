#pragma once

// Drawing a finished recording onto a 2-D context without the GPU: the root layer's items
// straight onto the target where a platform layer can hold them, through an offscreen
// image where the layer must read its backdrop or be filtered, scaled or projected.

#include "cpu/Context.h"

namespace QX::DisplayList {

class Contents;

// Draws the contents' root layer. start, when given, is an item of the root layer: only
// the items after it are drawn.
void render(const Contents& contents, QX::GXContext& context, const void* start = nullptr);

} // namespace QX::DisplayList
