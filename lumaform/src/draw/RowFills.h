#pragma once

// Fills that change only from row to row (a solid colour, or a gradient running
// straight down or up, as the plates and most element fills do): one premultiplied
// colour a picture row, put on by the integer compositing instead of a context.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <Lumaform/Icon.h>

#include "draw/Canvas.h"

namespace lmf {

// The colours of picture rows firstRow ..< firstRow + count for the fill laid over
// the box (canvas points), as paintFill() lays it; none for a fill that changes
// along a row.
std::optional<std::vector<std::uint32_t>> rowColors(const Icon::Fill& fill, const GXRect& box,
                                                    const CanvasMapping& mapping, std::size_t firstRow,
                                                    std::size_t count, double dimming = 1);

} // namespace lmf
