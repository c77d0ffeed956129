#pragma once

// Evaluating an interpolation plan at one time: the in-between items drawn into a layer of
// a builder, or only the bounds of that drawing.

#include "geometry/Geometry.h"

#include <cstdint>

namespace QX::DisplayList {

class CachedTransform;
class Contents;
class Item;
class Layer;
namespace Interpolator {
struct Layer;
}

// Draws what the old and new lists give at time t into the destination through the cached
// transform's builder. The cull rectangle is in the lists' space; animation times the fade
// that a plan without operations falls back to.
void apply_interpolator(const Interpolator::Layer& plan, float t, bool reversed, uint32_t animation, Layer& destination,
                        float alpha, CachedTransform& transform, const Rect* cull, const Item* from, const Item* to,
                        const AffineTransform* outer = nullptr);

// The union of what apply_interpolator would draw.
Rect interpolated_bounds(const Interpolator::Layer& plan, float t, bool reversed, const Item* from, const Item* to);
Rect interpolated_bounds(const Interpolator::Layer& plan, float t, bool reversed, const Contents* from,
                         const Contents* to);

} // namespace QX::DisplayList
