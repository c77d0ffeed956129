#pragma once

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
    kSCXAttributeTypeMinimumValue = -0x7FFFFFFF - 1,  // any int is a value (see SCXColorSpace)
    kSCXAttributeTypeMaximumValue = 0x7FFFFFFF,
} SCXAttributeType;

DKTypeID SCXAttributeGetTypeID(void);
SCXAttributeRef SCXAttributeRetain(SCXAttributeRef attribute);
void SCXAttributeRelease(SCXAttributeRef attribute);
SCXAtom SCXAttributeGetName(SCXAttributeRef attribute);
uint32_t SCXAttributeGetType(SCXAttributeRef attribute);
bool SCXAttributeGetFloat(SCXAttributeRef attribute, double* value);
size_t SCXAttributeGetFloatCount(SCXAttributeRef attribute);
// Copies at most `capacity` numbers; returns how many were copied.
size_t SCXAttributeGetFloats(SCXAttributeRef attribute, double* values, size_t capacity);
bool SCXAttributeGetAtom(SCXAttributeRef attribute, SCXAtom* atom);
// The value as text; a new string the caller releases.
DKStringRef SCXAttributeCopyString(SCXAttributeRef attribute);
// The paint of a paint value (borrowed).
bool SCXAttributeGetPaint(SCXAttributeRef attribute, SCXPaintRef* paint);

DKTypeID SCXAttributeMapGetTypeID(void);
SCXAttributeMapRef SCXAttributeMapCreateWithDefaults(void);
SCXAttributeMapRef SCXAttributeMapRetain(SCXAttributeMapRef map);
void SCXAttributeMapRelease(SCXAttributeMapRef map);
SCXAttributeRef SCXAttributeMapGetAttribute(SCXAttributeMapRef map, SCXAtom name);
size_t SCXAttributeMapGetCount(SCXAttributeMapRef map);

// The atom of a name, registering names it does not know; 0 for null or empty.
SCXAtom SCXAtomFromString(DKStringRef name);
// The name of an atom, or null.
const char* SCXAtomGetString(SCXAtom atom);

#ifdef __cplusplus
}
// C++ callers may pass a C string (SCXAtomFromCString).
SCXAtom SCXAtomFromString(const char* name);
#endif
