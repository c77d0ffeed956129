#pragma once

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"

#ifdef __cplusplus
#include <GXGraphics/GXPath.h>
extern "C" {
#endif

SCALVEX_EXPORT DKTypeID SCXPathGetTypeID(void);
SCALVEX_EXPORT SCXPathRef SCXPathRetain(SCXPathRef path);
SCALVEX_EXPORT void SCXPathRelease(SCXPathRef path);
SCALVEX_EXPORT size_t SCXPathGetCommandCount(SCXPathRef path);
SCALVEX_EXPORT SCXPathCommandRef SCXPathGetCommandAtIndex(SCXPathRef path, size_t index);

SCALVEX_EXPORT DKTypeID SCXPathCommandGetTypeID(void);
// The command letter.
SCALVEX_EXPORT uint32_t SCXPathCommandGetType(SCXPathCommandRef command);
SCALVEX_EXPORT size_t SCXPathCommandGetFloatCount(SCXPathCommandRef command);
SCALVEX_EXPORT double SCXPathCommandGetFloatAtIndex(SCXPathCommandRef command, size_t index);

#ifdef __cplusplus
// The commands as a platform path (cached in the path); a new path the caller
// deletes, or null.
SCALVEX_EXPORT GXPath* SCXPathCreateGXPath(SCXPathRef path);
}
#endif
