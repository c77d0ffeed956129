#pragma once

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"

#ifdef __cplusplus
extern "C" {
#endif

// Value types of an attribute.
typedef enum SCXAttributeType {
    kSCXAttributeTypeText = 0,
    kSCXAttributeTypeNumbers = 1,
    kSCXAttributeTypeKeyword = 2,
    kSCXAttributeTypePaint = 3,
    kSCXAttributeTypePath = 4,
    kSCXAttributeTypeReference = 5,
    kSCXAttributeTypeClipPath = 6,
    kSCXAttributeTypeMask = 7,
    kSCXAttributeTypeFilter = 8,
    kSCXAttributeTypeMinimumValue = -0x7FFFFFFF - 1, // any int is a value (see SCXColorSpace)
    kSCXAttributeTypeMaximumValue = 0x7FFFFFFF,
} SCXAttributeType;

SCALVEX_EXPORT DKTypeID SCXAttributeGetTypeID(void);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeRetain(SCXAttributeRef attribute);
SCALVEX_EXPORT void SCXAttributeRelease(SCXAttributeRef attribute);
SCALVEX_EXPORT SCXAtom SCXAttributeGetName(SCXAttributeRef attribute);
SCALVEX_EXPORT uint32_t SCXAttributeGetType(SCXAttributeRef attribute);
SCALVEX_EXPORT bool SCXAttributeGetFloat(SCXAttributeRef attribute, double* value);
SCALVEX_EXPORT size_t SCXAttributeGetFloatCount(SCXAttributeRef attribute);
// Copies at most `capacity` numbers; returns how many were copied.
SCALVEX_EXPORT size_t SCXAttributeGetFloats(SCXAttributeRef attribute, double* values, size_t capacity);
SCALVEX_EXPORT bool SCXAttributeGetAtom(SCXAttributeRef attribute, SCXAtom* atom);
// The value as text; a new string the caller releases.
SCALVEX_EXPORT DKStringRef SCXAttributeCopyString(SCXAttributeRef attribute);
// The paint of a paint value (borrowed).
SCALVEX_EXPORT bool SCXAttributeGetPaint(SCXAttributeRef attribute, SCXPaintRef* paint);

SCALVEX_EXPORT DKTypeID SCXAttributeMapGetTypeID(void);
SCALVEX_EXPORT SCXAttributeMapRef SCXAttributeMapCreateWithDefaults(void);
SCALVEX_EXPORT SCXAttributeMapRef SCXAttributeMapRetain(SCXAttributeMapRef map);
SCALVEX_EXPORT void SCXAttributeMapRelease(SCXAttributeMapRef map);
SCALVEX_EXPORT SCXAttributeRef SCXAttributeMapGetAttribute(SCXAttributeMapRef map, SCXAtom name);
SCALVEX_EXPORT size_t SCXAttributeMapGetCount(SCXAttributeMapRef map);

// The atom of a name, registering names it does not know; 0 for null or empty.
SCALVEX_EXPORT SCXAtom SCXAtomFromString(DKStringRef name);
// The name of an atom, or null.
SCALVEX_EXPORT const char* SCXAtomGetString(SCXAtom atom);

#ifdef __cplusplus
}
// C++ callers may pass a C string (SCXAtomFromCString).
SCALVEX_EXPORT SCXAtom SCXAtomFromString(const char* name);
#endif
