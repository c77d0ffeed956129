#pragma once

// A reader of the XML nearly every SVG document is written in, a few times
// faster than the general parser because it reads nothing else: UTF-8 text of
// elements and attributes in namespaces, character and predefined entity
// references, comments, processing instructions, character data sections and
// a document type without an internal subset. It builds the very tree that
// the general parser's events build (see ReadXMLMemoryWithLibrary) and
// declines any other document, well-formed or not: other encodings, declared
// entities, carriage returns, names beyond ASCII, documents near the general
// parser's size limits, and every error, which the general parser then reads
// or refuses as it always has.

#include <cstddef>

#include "reader/SVGXMLParsing.h"

namespace scalvex {

// The document's tree, or null when the plain reader declines it.
XMLTreePtr ReadPlainXML(const char* bytes, size_t length);

} // namespace scalvex
