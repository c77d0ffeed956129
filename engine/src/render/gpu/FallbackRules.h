#pragma once

// What the GPU draws and what sends a frame to the CPU renderer: each rule gives the reason
// a frame is drawn by the processor, or nothing when the GPU draws it.

#include "render/gpu/ItemParts.h"

#include <string>

namespace QX::DisplayList {
class LayerFilter;
class EffectObject;
} // namespace QX::DisplayList

namespace QX::GPURender {

// The blend modes the device blends with fixed factors and that keep the destination where
// the source is transparent, so that a shape or a layer's plane leaves the rest alone.
bool blends_on_gpu(BlendMode mode);

// Primitives drawn as the outline of their shape: rectangles, rounded rectangles and
// ellipses, filled or stroked (the stroke's outline filled), lines (their stroke's outline,
// capped by their kind), and the infinite and empty coverages. An inverse one is the pass's
// area with the filled shape cut out; an inverse stroke is its outline filled by the non-zero
// rule and inverted (the outline may overlap itself, which a cut's even-odd rule would leave
// uncovered). A blurred one is its sharp coverage blurred, and for an inverse one inverted
// after. One drawn as a distance field is a mask of its ramp (drawn_as_distance). The reason
// a primitive is drawn by the CPU; empty when it is not.
std::string unsupported_primitive(const Coverage::Primitive& p);

// Image fills are read through the device: platform images and clients' textures through
// its texture caches, engine surfaces through their own textures there, shared surfaces'
// pixels uploaded through the caches (four 8-bit channels only).
bool image_on_gpu(const Fill::Image& image);

std::string unsupported_clip(const DisplayList::ClipNode* chain);

// The filters the device runs over a layer's task; the others keep the frame on the CPU.
// Each kind is dispatched in FrameRenderer::apply_filters.
std::string unsupported_filter(const DisplayList::LayerFilter& filter);

// A layer drawn through a projection is drawn in a task of its own, which its reader
// samples through the projection: filters and a backdrop would have to be read around the
// projection, which the task's pixels do not hold.
std::string unsupported_projection(const Layer& layer);

// A layer drawn through an effect is drawn in a task of its own, which the effect turns
// into the layer's output as its reader composites it: without filters or a backdrop of its
// own, and as an item in a blend mode the device blends with fixed factors.
std::string unsupported_effect(const DisplayList::EffectObject& effect, const Layer& layer);

std::string unsupported_effect(const LayerItem& item);

// A soft mask's layer that reads its backdrop reads what the masked item's reader drew
// before it, when the CPU renderer clips to the mask directly: an inverse or translucent
// one it paints into a mask of its own, whose pixels it reads instead: the first painted
// there reads nothing of a translucent mask (which starts transparent) and all of an
// inverse one (which starts opaque). A filtered one's filters run in a task of their own,
// which does not wait for the reader.
std::string unsupported_soft_mask(const DisplayList::LayerClip& clip, bool first_of_its_mask);

// clipped: the layer is drawn under a clip of an enclosing item, which the GPU applies to
// the layer's items; a filtered layer is drawn unclipped and its filtered result composited
// under the clips instead.
std::string unsupported_layer(const Layer& layer, bool clipped);

} // namespace QX::GPURender
