#pragma once

// Cairo's current path as an outline in device pixels, the form the scan converter
// and the device clips take.

#include <cairo.h>

#include "raster/DeviceClip.h"

namespace gxraster {

// The current path of cr flattened in device space; cr's matrix must be the identity.
DeviceOutline flatDeviceOutline(cairo_t* cr);

// The same outline from Cairo's own flat copy of the path: for paths whose points do
// not read back in fixed point, and to hold flatDeviceOutline() to it.
DeviceOutline cairoFlattenedOutline(cairo_t* cr);

} // namespace gxraster
