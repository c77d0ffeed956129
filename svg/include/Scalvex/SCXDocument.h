#pragma once

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"

#ifdef __cplusplus
extern "C" {
#endif

// Keys of the reading options dictionary.
extern SCALVEX_EXPORT const DKStringRef SCXDocumentOptionStrictKey;              // "strict", boolean
extern SCALVEX_EXPORT const DKStringRef SCXDocumentOptionSecurityLevelKey;       // "securityLevel", number
extern SCALVEX_EXPORT const DKStringRef SCXDocumentOptionShowPlaceholderKey;     // "showPlaceholder", boolean
extern SCALVEX_EXPORT const DKStringRef SCXDocumentCreateOptionVariablesKey;     // "variables", dictionary of strings
extern SCALVEX_EXPORT const DKStringRef SCXDocumentOptionBaseProfileKey;         // "baseProfile", number
extern SCALVEX_EXPORT const DKStringRef SCXDocumentOptionPreferredColorSpaceKey; // "preferredColorSpace", number

// Reads SVG bytes; null when they do not read as SVG.
SCALVEX_EXPORT SCXDocumentRef SCXDocumentCreateFromData(DKDataRef data, DKDictionaryRef options);
SCALVEX_EXPORT DKTypeID SCXDocumentGetTypeID(void);
SCALVEX_EXPORT SCXDocumentRef SCXDocumentRetain(SCXDocumentRef document);
SCALVEX_EXPORT void SCXDocumentRelease(SCXDocumentRef document);
// The root "svg" node (borrowed), or null.
SCALVEX_EXPORT SCXNodeRef SCXDocumentGetRootNode(SCXDocumentRef document);
// Width and height of the root, each below 1 replaced by the viewBox's when that is above 1.
SCALVEX_EXPORT void SCXDocumentGetCanvasSize(SCXDocumentRef document, double* width, double* height);
SCALVEX_EXPORT SCXColorSpace SCXDocumentGetPreferredColorSpace(SCXDocumentRef document);

#ifdef __cplusplus
}
#endif
