#pragma once

/* Marks what libFacetryModel.so exports: the library is built with hidden visibility,
   so only what carries FACETRY_MODEL_EXPORT is part of its interface. */
#define FACETRY_MODEL_EXPORT __attribute__((visibility("default")))
