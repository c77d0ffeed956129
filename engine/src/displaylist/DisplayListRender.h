#pragma once

// Drawing a finished recording onto a 2-D context without the GPU: the root layer's items
// straight onto the target where a platform layer can hold them, through an offscreen
// image where the layer must read its backdrop or be filtered, scaled or projected.

#include "cpu/Context.h"

namespace QX::DisplayList {

class Contents;
struct ClipNode;

// Draws the contents' root layer. start, when given, is an item of the root layer: only
// the items after it are drawn.
void render(const Contents& contents, QX::GXContext& context, const void* start = nullptr);

// Applies the clip chain to the context's platform state for items over bounds (base
// space): rectangles and opaque clips clip the state, inverse and translucent ones paint
// soft masks. Whether it made soft masks, which hold for those bounds alone. Every
// context applies chains through it (see ClipNode).
bool apply_clip_chain(QX::GXContext& context, const ClipNode* chain, const Bounds& bounds);

// Whether a layer with these flags can be drawn as a platform transparency layer on the
// context.
bool compatible_layer_flags(const QX::GXContext& context, uint32_t flags);

} // namespace QX::DisplayList
