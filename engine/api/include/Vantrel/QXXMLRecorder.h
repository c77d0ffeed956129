#pragma once

// The debug recorder: display lists keep an XML description of how they were drawn while it
// is installed (QX_XML_RECORDER=1), and frames marked where they are shown are written while
// it is enabled (QX_XML_RECORDER=2, or QXXMLRecorderStart). The description of any recorded
// contents is available as XML text or as a dictionary.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <cstdint>

class GXImage;

class QXContext2D;

extern "C" {
// The keys of the dictionary form of the engine's XML description: every element is a
// dictionary with its name, its attributes (name to text) and its children in order.
extern VANTREL_EXPORT const char* const QXXMLRecorderKeyName;       // "name"
extern VANTREL_EXPORT const char* const QXXMLRecorderKeyAttributes; // "attributes"
extern VANTREL_EXPORT const char* const QXXMLRecorderKeyChildren;   // "children"

// Reads the environment on the first call.
VANTREL_EXPORT bool QXXMLRecorderInstalled(void);
VANTREL_EXPORT void QXXMLRecorderInstall(void);
// Without installation, says how to install and leaves frames off.
VANTREL_EXPORT void QXXMLRecorderStart(void);
VANTREL_EXPORT void QXXMLRecorderStop(void);
// One frame of the contents drawn for the object (named by its kind) at the size, in the
// colour space; a frame that cannot be written is reported and dropped.
VANTREL_EXPORT void QXXMLRecorderMarkFrame(const char* objectKind, const void* object,
                                           QXDisplayListContentsRef contents, GXSize size, QXColorSpace space);
// A frame of the contents rendered into the context, at the size of its clip's bounding box.
VANTREL_EXPORT void QXXMLRecorderMarkGXFrame(QXDisplayListContentsRef contents, QXContext2D& context);
// The path of the image's PNG file beside the descriptions (malloc'd), or null when images
// are not exported or the file cannot be written.
VANTREL_EXPORT char* QXXMLRecorderExportGXImage(const GXImage& image, uint32_t identifier);

// The XML text of the contents' description (malloc'd), null when they have none.
VANTREL_EXPORT char* QXDisplayListContentsXMLDescription(QXDisplayListContentsRef contents);
VANTREL_EXPORT char* QXDisplayListContentsXMLDescription2(QXDisplayListContentsRef contents, uint32_t flags,
                                                          GXSize size);
// The dictionary form as JSON text (malloc'd), null without a description.
VANTREL_EXPORT char* QXDisplayListContentsXMLDictionary(QXDisplayListContentsRef contents, uint32_t flags);
}
