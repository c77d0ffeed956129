#pragma once

// A look at the derived images of a HEIF file before libheif decodes it. A grid or an
// overlay describes its own canvas, which libheif allocates and fills whatever the
// item's declared image size says: a file of a few hundred bytes can so ask for half
// a gigabyte of pixels to show an image of 16 x 16. A canvas larger than the size its
// item declares is refused here instead.

#include <cstdint>
#include <span>

// Throws the HEIC decoder's error for a grid or overlay whose canvas is larger than
// the image size declared for its item. Boxes that cannot be followed are left to
// libheif, which refuses them itself.
void GXCheckHEIFCanvases(std::span<const uint8_t> data);
