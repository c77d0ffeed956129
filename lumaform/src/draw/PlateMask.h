#pragma once

// The plate's anti-aliased coverage over the whole picture. Everything is clipped
// to the plate, so the plate and each layer are put onto the picture through it;
// renderings in progress at the same time with the same plate share one.

#include <cstdint>
#include <memory>
#include <vector>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXPath.h>
#include <Lumaform/FinalizedIcon.h>
#include <Lumaform/IconStyle.h>

#include "draw/Canvas.h"
#include "raster/Compositing.h"

namespace lmf {

class PlateMask {
public:
    // Finds per row where the coverage starts and ends, and its run of full coverage.
    // The coverage is read in the alpha-only context it was drawn into, without a copy.
    explicit PlateMask(std::unique_ptr<GXContext> coverage);

    CoverageMask mask() const {
        return {bytes_, bytesPerRow_, rowBegin_.data(), rowEnd_.data(), solidBegin_.data(), solidEnd_.data()};
    }

private:
    std::unique_ptr<GXContext> coverage_;
    const std::uint8_t* bytes_;
    std::size_t bytesPerRow_;
    std::vector<std::uint32_t> rowBegin_, rowEnd_, solidBegin_, solidEnd_;
};

// The coverage of the plate drawn by chicletPath(platform, mapping.canvasSize,
// inset, parameters) over the picture of the mapping.
std::shared_ptr<const PlateMask> plateMask(IconPlatform platform, const CanvasMapping& mapping, double inset,
                                           const RenderingParameters& parameters);

} // namespace lmf
