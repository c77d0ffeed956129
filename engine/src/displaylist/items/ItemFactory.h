#pragma once

// Turns one coverage and one fill into the generic item of that pair for a draw call:
// culls coverage outside the crop, offers paths and strokes to simplification so that a
// rectangle drawn as a path becomes a primitive item at once, and applies the drawing
// state's colour space and target headroom.

#include "color/FillColor.h"
#include "displaylist/Item.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/items/CoverageKinds.h"

#include <optional>

namespace QX::DisplayList {

struct ItemFactory {
    Heap& heap;
    const AffineTransform* transform;
    float alpha;
    BlendMode mode;
    std::optional<ColorSpace> color_space;
    float target_headroom = 0;
    const FillData* fill = nullptr;
    const Rect* cull = nullptr; // in the coverage's own coordinates
    bool optimized = false;
    Item* result = nullptr;

    template <typename C>
    void operator()(const C& coverage);
};

} // namespace QX::DisplayList
