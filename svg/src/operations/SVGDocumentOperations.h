#pragma once

// What a document does besides reading bytes: reading from paths and URLs, the
// SVG Tiny P/S profile check and writing.

#include <DKFoundation/DKBase.h>

#include "Scalvex/SCXDocumentEditing.h"
#include "document/SVGDocument.h"
#include "writer/SVGWriterOptions.h"

namespace scalvex {

// All bytes of a file URL, read a memory page at a time; null for a null URL or
// a file that cannot be opened. Bytes read before an error are kept.
DKDataRef CreateDKDataWithContentsOfURL(DKURLRef url);

// Reads a file URL into the document. Below security level 1 the options carry no
// working directory; otherwise the folder of the URL becomes it.
bool ReadDocumentFromURL(SVGDocument* document, DKURLRef url, SVGReaderOptions* options);
// Copies all of the provider's bytes, from its start, and reads them; the
// options are used as given.
bool ReadDocumentFromDataProvider(SVGDocument* document, const SCXDataProvider& provider,
                                  const SVGReaderOptions* options);
// A path gets "file://" in front unless it has it; it must already be URL text.
bool ReadDocumentFromPath(SVGDocument* document, const char* path, SVGReaderOptions* options);

// The SVG Tiny P/S profile rules over a root that was read from `byteCount`
// bytes; the first failing rule is logged and gives false.
bool CheckProfileSettings(SVGRootNode* root, size_t byteCount);

bool WriteDocument(const SVGDocument* document, const char* path, const SVGWriterOptions* options);
bool WriteDocument(const SVGDocument* document, DKMutableDataRef data, const SVGWriterOptions* options);
bool WriteDocument(const SVGDocument* document, DKURLRef url, const SVGWriterOptions* options);

} // namespace scalvex
