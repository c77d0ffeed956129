#include "reader/SVGXMLParsing.h"

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/parser.h>

#include <cstring>
#include <memory>

namespace scalvex {
namespace {

// Elements with fewer attributes take libxml2's own path unchanged.
constexpr int kLinearAttributeThreshold = 64;

void startElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes) {
    if (attributeCount < kLinearAttributeThreshold) {
        xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                              defaultedCount, attributes);
        return;
    }
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, 0, 0, nullptr);
    xmlNodePtr element = parser->node;
    if (!element) return;
    // Each attribute (local name, prefix, URI, value start, value end) becomes
    // a property with one text child, linked after the previous one.
    xmlAttrPtr last = element->properties;
    while (last && last->next) last = last->next;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        xmlAttrPtr property = xmlNewDocProp(parser->myDoc, attribute[0], nullptr);
        if (!property) continue;
        // The value as libxml2 builds it: character references the parser left
        // in place (such as &#38;) become text, entity references nodes.
        int length = static_cast<int>(attribute[4] - attribute[3]);
        xmlNodePtr value = std::memchr(attribute[3], '&', static_cast<size_t>(length))
                               ? xmlStringLenGetNodeList(parser->myDoc, attribute[3], length)
                               : xmlNewDocTextLen(parser->myDoc, attribute[3], length);
        property->children = value;
        for (xmlNodePtr node = value; node; node = node->next) {
            node->parent = reinterpret_cast<xmlNodePtr>(property);
            property->last = node;
        }
        property->parent = element;
        property->prev = last;
        if (last) last->next = property;
        else element->properties = property;
        last = property;
    }
}

// Making a parser context (its name dictionary, its stacks) costs as much as
// parsing a small icon, so each thread keeps one and resets it per document.
// Element and attribute names collect in the context's dictionary; once it
// holds more than this many, a document full of made-up names could make it
// grow without end, so the context is replaced.
constexpr size_t kMaxReusedNames = 4096;

struct ParserContextFree {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};
using ParserContextPtr = std::unique_ptr<xmlParserCtxt, ParserContextFree>;

ParserContextPtr& threadParser() {
    thread_local ParserContextPtr parser;
    return parser;
}

}  // namespace

XMLDocPtr ReadXMLMemory(const char* bytes, int length, int options) {
    ParserContextPtr& parser = threadParser();
    if (parser && parser->dict && static_cast<size_t>(xmlDictSize(parser->dict)) > kMaxReusedNames) parser.reset();
    if (!parser) {
        parser.reset(xmlNewParserCtxt());
        if (!parser) return nullptr;
        parser->sax->startElementNs = startElement;
    }
    // Small text nodes are kept inside their node rather than allocated apart.
    XMLDocPtr doc(xmlCtxtReadMemory(parser.get(), bytes, length, nullptr, nullptr, options | XML_PARSE_COMPACT));
    // A document the parser gave up on may leave it in any state.
    if (!doc || !parser->wellFormed) parser.reset();
    return doc;
}

}  // namespace scalvex
