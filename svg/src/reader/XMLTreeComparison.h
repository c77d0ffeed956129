#pragma once

// The first difference between two trees of one document, read two ways: the
// plain reader's tree must be libxml2's to the byte, so a test and a fuzz
// target both hold one against the other with this.

#include <cstdint>
#include <cstring>
#include <string>

#include "reader/SVGXMLParsing.h"

namespace scalvex {

namespace xml_tree_comparison {

inline std::string textOf(const char* text) { return text ? std::string("\"") + text + "\"" : "null"; }

inline std::string differenceOf(const XMLNode* a, const XMLNode* b, const std::string& path) {
    if (!a || !b) return a == b ? "" : path + ": one tree ends here";
    const std::string at = path + "/" + (a->kind == XMLNode::element ? a->name : "#text");
    if (a->kind != b->kind) return at + ": kind";
    if (std::strcmp(a->name, b->name) != 0) return at + ": name " + textOf(a->name) + " against " + textOf(b->name);
    if (a->atom != b->atom) return at + ": atom";
    if (a->line != b->line) return at + ": line " + std::to_string(a->line) + " against " + std::to_string(b->line);
    if (a->contentLength != b->contentLength || std::memcmp(a->content, b->content, a->contentLength) != 0)
        return at + ": content " + textOf(a->content) + " against " + textOf(b->content);
    if ((a->namespaceURI == nullptr) != (b->namespaceURI == nullptr) ||
        (a->namespaceURI && std::strcmp(a->namespaceURI, b->namespaceURI) != 0))
        return at + ": namespace " + textOf(a->namespaceURI) + " against " + textOf(b->namespaceURI);
    if (a->textRead != b->textRead || a->inSVGNamespace != b->inSVGNamespace) return at + ": flags";
    if (a->attributeCount != b->attributeCount)
        return at + ": " + std::to_string(a->attributeCount) + " attributes against " +
               std::to_string(b->attributeCount);
    for (uint32_t i = 0; i < a->attributeCount; ++i) {
        const XMLAttribute& x = a->attributes[i];
        const XMLAttribute& y = b->attributes[i];
        if (std::strcmp(x.name, y.name) != 0 || x.atom != y.atom || x.valueLength != y.valueLength ||
            std::memcmp(x.value, y.value, x.valueLength) != 0)
            return at + ": attribute " + x.name + "=" + textOf(x.value) + " against " + y.name + "=" + textOf(y.value);
    }
    const XMLNode* x = a->children;
    const XMLNode* y = b->children;
    for (; x && y; x = x->next, y = y->next)
        if (std::string difference = differenceOf(x, y, at); !difference.empty()) return difference;
    return x || y ? at + ": children" : "";
}

} // namespace xml_tree_comparison

// The first difference between the trees, or "" when they are the same: every
// node's kind, name, atom, line, content, namespace and flags, every
// attribute's name, atom and value, and how many elements and style elements
// the document has.
inline std::string XMLTreeDifference(const XMLTree& a, const XMLTree& b) {
    if (a.elementCount() != b.elementCount())
        return "element count " + std::to_string(a.elementCount()) + " against " + std::to_string(b.elementCount());
    if (a.styleElements().size() != b.styleElements().size()) return "style elements";
    return xml_tree_comparison::differenceOf(a.root(), b.root(), "");
}

} // namespace scalvex
