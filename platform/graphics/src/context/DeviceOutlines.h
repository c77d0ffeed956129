#pragma once

// Paths as outlines in device pixels, the form the scan converter and the device
// clips take: Cairo's current path, or one kept in its fixed point here.

#include <cairo.h>

#include "context/FixedPath.h"
#include "raster/DeviceClip.h"

#include <span>

namespace gxraster {

// The current path of cr flattened in device space; cr's matrix must be the identity.
DeviceOutline flatDeviceOutline(cairo_t* cr);

// The path flattened as Cairo flattens its own under the tolerance (in device pixels).
DeviceOutline flatDeviceOutline(std::span<const FixedElement> path, double tolerance);
// The same into outline, whose contours' memory it takes for its own.
void flattenInto(std::span<const FixedElement> path, double tolerance, DeviceOutline& outline);

// The same outline from Cairo's own flat copy of the path: for paths whose points do
// not read back in fixed point, and to hold flatDeviceOutline() to it.
DeviceOutline cairoFlattenedOutline(cairo_t* cr);

} // namespace gxraster
