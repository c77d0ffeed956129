#pragma once

/* Marks what libDKInterface.so exports: the library is built with hidden visibility,
   so only what carries DK_INTERFACE_EXPORT is part of its interface. */
#define DK_INTERFACE_EXPORT __attribute__((visibility("default")))
