#pragma once

/* Marks what libVantrel.so exports: the library is built with hidden visibility,
   so only what carries VANTREL_EXPORT is part of its interface. */
#define VANTREL_EXPORT __attribute__((visibility("default")))
