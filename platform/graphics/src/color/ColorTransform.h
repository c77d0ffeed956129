#pragma once

// Cached lcms2 transforms between colour spaces, shared by colours and images, and
// the one table of lcms2 pixel formats and intents every caller uses.

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>

#include "color/LcmsHandles.h"

#include <memory>

// A transform that may be used from several threads at once (built without
// lcms2's one-pixel cache). Null when lcms2 cannot connect the two spaces.
std::shared_ptr<const GXLcmsTransform> GXCachedTransform(const GXColorSpace& source, cmsUInt32Number sourceFormat,
                                                         const GXColorSpace& destination,
                                                         cmsUInt32Number destinationFormat, GXRenderingIntent intent,
                                                         cmsUInt32Number extraFlags = 0);

enum class GXLcmsSample { uint8, uint16, float64 };

// The lcms2 format of packed samples of the model's colour components, without
// alpha; 0 where lcms2 has none (pattern and unknown spaces, and Lab images, which
// are never stored).
cmsUInt32Number GXLcmsPixelFormat(GXColorSpaceModel model, GXLcmsSample sample);
cmsUInt32Number GXLcmsIntent(GXRenderingIntent intent);
