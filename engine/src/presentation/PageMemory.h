#pragma once

// Pixels in page-aligned anonymous memory, handed out as images that unmap the memory when
// their last handle goes.

#include "presentation/FrameSurface.h"

#include <GXGraphics/GXImage.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace QX::Presentation {

// Rows of width x 4 bytes rounded up to 64.
size_t padded_row_bytes(uint32_t width);

// Read-write anonymous memory of at least size bytes (rounded up to pages); none when the
// system has none to give. Released with munmap.
std::shared_ptr<uint8_t> map_pages(size_t size);
// Makes the mapping read-only.
void protect_pages(const std::shared_ptr<uint8_t>& pages, size_t size);

// The top-left width x height pixels of the surface, copied into rows padded to 64 bytes
// in memory of their own: 8-bit, premultiplied alpha first, 32-bit little-endian words, in
// the frame's space. Frames of wider formats come as frame_image gives them.
std::optional<GXImage> read_back(const FrameSurface& surface, uint32_t width, uint32_t height);

} // namespace QX::Presentation
