#pragma once

// Cached lcms2 transforms between colour spaces, shared by colours and images.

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
