#pragma once

// The drawing of one icon: plate shadow, plate, then each layer with its glass.

#include <optional>

#include <GXGraphics/GXImage.h>
#include <Lumaform/FinalizedIcon.h>

namespace lmf {

std::optional<GXImage> renderIcon(const FinalizedIcon::Configuration& configuration, std::size_t pixelWidth,
                                  std::size_t pixelHeight, const GlobalConfiguration& global);

} // namespace lmf
