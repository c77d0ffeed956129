#pragma once

/* Marks what libGXGraphics.so exports: the library is built with hidden visibility,
   so only what carries GX_GRAPHICS_EXPORT is part of its interface. */
#define GX_GRAPHICS_EXPORT __attribute__((visibility("default")))
