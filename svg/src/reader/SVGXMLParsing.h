#pragma once

// libxml2's in-memory reader, with attribute lists built in linear time: its
// tree builder appends each attribute by walking the element's list, so an
// element with a hundred thousand attributes took a minute.

#include <libxml/tree.h>

#include <memory>

namespace scalvex {

struct XMLDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XMLDocPtr = std::unique_ptr<xmlDoc, XMLDocFree>;

// The document, or null when the bytes are not well-formed XML.
XMLDocPtr ReadXMLMemory(const char* bytes, int length, int options);

}  // namespace scalvex
