#pragma once

// Handles of the Scalvex C interface. Every handle is a base-type runtime
// object: DKRetain/DKRelease work on it, and each family's Retain and Release
// do the same. Create and Copy functions return a reference the caller owns;
// Get functions borrow. A null or wrong-kind handle yields null, zero or false.
// C++ code keeps a handle in DKRef, the base-type library's retaining pointer:
// DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(...)) owns the new
// document, copies of it share it, and the last one releases it.

#include <DKFoundation/DKBase.h>

#include "Scalvex/SCXTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct SCXOpaqueDocument* SCXDocumentRef;
typedef const struct SCXOpaqueNode* SCXNodeRef;
typedef const struct SCXOpaqueAttribute* SCXAttributeRef;
typedef const struct SCXOpaqueAttributeMap* SCXAttributeMapRef;
typedef const struct SCXOpaquePath* SCXPathRef;
typedef const struct SCXOpaquePathCommand* SCXPathCommandRef;
typedef const struct SCXOpaquePaint* SCXPaintRef;
typedef const struct SCXOpaqueGradientStop* SCXGradientStopRef;
// Gradients, clip paths, masks and patterns are nodes.
typedef SCXNodeRef SCXGradientRef;

#ifdef __cplusplus
}
#endif
