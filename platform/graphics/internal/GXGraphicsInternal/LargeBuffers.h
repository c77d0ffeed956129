#pragma once

// Memory for buffers of a picture's size (pixels, planes, filtered rows), shared by
// GXGraphics and the libraries drawing over it.
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#include <GXGraphics/GXGraphicsExport.h>

#include <cstddef>
#include <cstdint>

namespace gxpixel {

// `size` uninitialised bytes from the heap, or null when memory runs out; released
// with std::free. From a few megabytes up, the whole huge pages within them are asked
// for as such where the system offers huge pages on request: such a buffer is mapped
// with a fault per two megabytes instead of one per page, and a large picture's
// rendering spent more of its time in those faults than in most of its passes. The
// heap places the buffer as any other, so that what one frees serves the next, and the
// advice stays with the addresses, so later buffers there get huge pages too.
GX_GRAPHICS_EXPORT std::uint8_t* allocateLargeBuffer(std::size_t size);

} // namespace gxpixel
