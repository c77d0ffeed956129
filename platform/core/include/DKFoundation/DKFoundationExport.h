#pragma once

/* Marks what libDKFoundation.so exports: the library is built with hidden visibility,
   so only what carries DK_FOUNDATION_EXPORT is part of its interface. */
#define DK_FOUNDATION_EXPORT __attribute__((visibility("default")))
