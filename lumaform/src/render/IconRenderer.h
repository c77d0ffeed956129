#pragma once

// The drawing of one icon: plate shadow, plate, then each layer with its glass.

#include <optional>

#include <GXGraphics/GXImage.h>
#include <Lumaform/FinalizedIcon.h>

namespace lmf {

struct RetainedIconDrawing;

// With `retained`, the drawing starts from what the last drawing kept there and
// leaves what it drew for the next one.
std::optional<GXImage> renderIcon(const FinalizedIcon::Configuration& configuration, std::size_t pixelWidth,
                                  std::size_t pixelHeight, const GlobalConfiguration& global,
                                  RetainedIconDrawing* retained = nullptr);

} // namespace lmf
