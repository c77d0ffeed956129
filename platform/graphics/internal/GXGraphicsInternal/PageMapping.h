#pragma once

// Pages of fresh pixel memory mapped once, writable, before a pass reads them.
//
// Part of the internal headers GXGraphics offers its sibling libraries.

#include <GXGraphics/GXGraphicsExport.h>

#include <cstdint>

namespace gxpixel {

// Makes every page of the pixels [begin, end) writable before a loop that reads each
// pixel and then writes it. A page nothing has touched yet would otherwise be mapped by
// the read as the system's shared zero page and copied on the write: two faults instead
// of one, the second also making every processor that runs one of the process's threads
// drop the page from its address cache. One atomic no-op write per page maps it once,
// writable; on a page mapped already it costs next to nothing. Only words within
// [begin, end) are touched, and the caller must be their only writer while it runs.
GX_GRAPHICS_EXPORT void mapForWriting(std::uint32_t* begin, std::uint32_t* end);

} // namespace gxpixel
