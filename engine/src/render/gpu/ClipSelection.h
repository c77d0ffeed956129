#pragma once

// Which clips of an item's chain the frame draws apart from the clip mask: soft masks and
// clips by blurred primitives, up to where the chain joins the chains of the layers around.

#include "render/gpu/ItemParts.h"

#include <vector>

namespace QX::GPURender {

using ClipChains = std::vector<const DisplayList::ClipNode*>;

// The soft masks of a clip chain.
std::vector<const DisplayList::LayerClip*> soft_masks(const DisplayList::ClipNode* chain,
                                                      const std::vector<const DisplayList::ClipNode*>& outer);

// A clip drawn as a mask of the task its item is drawn in, not into the clip mask: one by a
// blurred primitive, and one outside a stroked inverse primitive at partial alpha, whose
// alpha scales what the stroke leaves uncovered (which the clip mask's blending cannot).
bool drawn_as_mask(const PrimitiveClip& clip);

// The clips by blurred primitives (and the others drawn as masks) of a clip chain, up to
// where it joins an outer chain: each is drawn as a soft mask is, its sharp primitive
// blurred (when it is) into what hides or shows.
std::vector<const PrimitiveClip*> blurred_clips(const DisplayList::ClipNode* chain,
                                                const std::vector<const DisplayList::ClipNode*>& outer);

// Items under soft masks or clips by blurred primitives, and items the program blends with the backdrop (whose backdrop
// is what the layer held before them), are drawn alone first, then composited.
bool drawn_alone(const Item& item, const std::vector<const DisplayList::ClipNode*>& outer);

} // namespace QX::GPURender
