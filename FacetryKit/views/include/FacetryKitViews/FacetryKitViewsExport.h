#pragma once

/* Marks what libFacetryKitViews.so exports: the library is built with hidden visibility,
   so only what carries FACETRY_KIT_VIEWS_EXPORT is part of its interface. */
#define FACETRY_KIT_VIEWS_EXPORT __attribute__((visibility("default")))
