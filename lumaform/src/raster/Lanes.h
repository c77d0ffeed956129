#pragma once

// GXGraphics' vector lanes and the pixel steps written over them, under the names
// the passes here use: the passes name no vector instruction themselves.

#include <GXGraphicsInternal/Lanes4.h>
#include <GXGraphicsInternal/Lanes8.h>
#include <GXGraphicsInternal/PixelLanes.h>

#if defined(__SSE2__)

namespace lmf::lanes {

using gxpixel::lanes::Lanes4;
#if defined(__x86_64__)
using gxpixel::lanes::Lanes8;
#endif

using gxpixel::lanes::allFull;
using gxpixel::lanes::allOpaque;
using gxpixel::lanes::over;
using gxpixel::lanes::scale;
using gxpixel::lanes::spreadAlpha;

} // namespace lmf::lanes

#endif
