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
    // The coverage of `chiclet` (in canvas points) over the picture of the mapping. It is
    // drawn a band of rows at a time and only what lies outside each row's run of full
    // coverage is kept: the plate is full inside and empty outside, so a byte a pixel
    // would mostly repeat 255 and 0.
    PlateMask(const GXPath& chiclet, const CanvasMapping& mapping);

    CoverageMask mask() const { return rows_.mask(); }

private:
    CoverageRows rows_;
};

// The coverage of the plate drawn by chicletPath(platform, mapping.canvasSize,
// inset, parameters) over the picture of the mapping.
std::shared_ptr<const PlateMask> plateMask(IconPlatform platform, const CanvasMapping& mapping, double inset,
                                           const RenderingParameters& parameters);

} // namespace lmf
