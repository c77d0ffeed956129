#pragma once

/* Marks what libLumaform.so exports: the library is built with hidden visibility,
   so only what carries LUMAFORM_EXPORT is part of its interface. */
#define LUMAFORM_EXPORT __attribute__((visibility("default")))
