#pragma once

#include "Scalvex/SCXBase.h"

#ifdef __cplusplus
extern "C" {
#endif

// Keys of the reading options dictionary.
extern const DKStringRef SCXDocumentOptionStrictKey;               // "strict", boolean
extern const DKStringRef SCXDocumentOptionSecurityLevelKey;        // "securityLevel", number
extern const DKStringRef SCXDocumentOptionShowPlaceholderKey;      // "showPlaceholder", boolean
extern const DKStringRef SCXDocumentCreateOptionVariablesKey;      // "variables", dictionary of strings
extern const DKStringRef SCXDocumentOptionBaseProfileKey;          // "baseProfile", number
extern const DKStringRef SCXDocumentOptionPreferredColorSpaceKey;  // "preferredColorSpace", number

// Reads SVG bytes; null when they do not read as SVG.
SCXDocumentRef SCXDocumentCreateFromData(DKDataRef data, DKDictionaryRef options);
DKTypeID SCXDocumentGetTypeID(void);
SCXDocumentRef SCXDocumentRetain(SCXDocumentRef document);
void SCXDocumentRelease(SCXDocumentRef document);
// The root "svg" node (borrowed), or null.
SCXNodeRef SCXDocumentGetRootNode(SCXDocumentRef document);
// Width and height of the root, each below 1 replaced by the viewBox's when that is above 1.
void SCXDocumentGetCanvasSize(SCXDocumentRef document, double* width, double* height);
SCXColorSpace SCXDocumentGetPreferredColorSpace(SCXDocumentRef document);

#ifdef __cplusplus
}
#endif
