#pragma once

/* Marks what libScalvex.so exports: the library is built with hidden visibility,
   so only what carries SCALVEX_EXPORT is part of its interface. */
#define SCALVEX_EXPORT __attribute__((visibility("default")))
