#pragma once

#include "Scalvex/SCXBase.h"

#ifdef __cplusplus
#include <GXGraphics/GXPath.h>
extern "C" {
#endif

DKTypeID SCXPathGetTypeID(void);
SCXPathRef SCXPathRetain(SCXPathRef path);
void SCXPathRelease(SCXPathRef path);
size_t SCXPathGetCommandCount(SCXPathRef path);
SCXPathCommandRef SCXPathGetCommandAtIndex(SCXPathRef path, size_t index);

DKTypeID SCXPathCommandGetTypeID(void);
// The command letter.
uint32_t SCXPathCommandGetType(SCXPathCommandRef command);
size_t SCXPathCommandGetFloatCount(SCXPathCommandRef command);
double SCXPathCommandGetFloatAtIndex(SCXPathCommandRef command, size_t index);

#ifdef __cplusplus
// The commands as a platform path (cached in the path); a new path the caller
// deletes, or null.
GXPath* SCXPathCreateGXPath(SCXPathRef path);
}
#endif
