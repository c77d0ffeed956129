#pragma once

// The keys of the dictionary form of the engine's XML description: every element is a
// dictionary with its name, its attributes (name to text) and its children in order.

#include <Vantrel/VantrelExport.h>

extern "C" {
extern VANTREL_EXPORT const char* const QXXMLRecorderKeyName;       // "name"
extern VANTREL_EXPORT const char* const QXXMLRecorderKeyAttributes; // "attributes"
extern VANTREL_EXPORT const char* const QXXMLRecorderKeyChildren;   // "children"
}
