#include "reader/SVGXMLParsing.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <cstring>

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

}  // namespace

XMLDocPtr ReadXMLMemory(const char* bytes, int length, int options) {
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser) return nullptr;
    parser->sax->startElementNs = startElement;
    XMLDocPtr doc(xmlCtxtReadMemory(parser, bytes, length, nullptr, nullptr, options));
    xmlFreeParserCtxt(parser);
    return doc;
}

}  // namespace scalvex
