#pragma once

// The XML of a document as the reader walks it: elements with their local
// names, namespace, line, attributes (name and text) and children, and the
// character data between them. It is built straight from libxml2's parser
// events into one arena, so reading makes no libxml2 tree and frees the whole
// of it at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "atoms/SVGAtom.h"
#include "attributes/SVGTextArena.h"

namespace scalvex {

struct XMLAttribute {
    const char* name;
    // The atom of the name (a name of no built-in atom is numbered when met).
    SVGAtom::Name atom;
    // The text as libxml2's tree would give its first text child: character
    // references resolved, nothing from an entity reference onwards. It lies
    // in the tree's text arena, which outlives the tree for as long as the
    // arena is held.
    const char* value;
    size_t valueLength;
};

// Laid out widest first, the small fields side by side at the end, so that
// no field is padded: a node, made for every tag and run of text read and
// walked again as the document is built, takes 104 bytes rather than 136.
struct XMLNode {
    enum Kind : uint8_t { element, text, cdata };
    const char* name;         // elements: the local name
    const char* content;      // text and character data
    const char* namespaceURI; // elements: null when in no namespace
    // Elements: the attributes in the order written, side by side (an
    // element's attributes arrive together, so they are placed at once).
    XMLAttribute* attributes;
    XMLNode* children;
    XMLNode* next;
    // The nearest element among the siblings before, past character data.
    XMLNode* previousElement;
    XMLNode* parent;
    XMLNode* lastChild;
    size_t contentLength;
    size_t contentCapacity;
    SVGAtom::Name atom; // elements: the atom of the name, as for attributes
    int line;
    // An element has at most as many attributes as the parser counts in an int.
    uint32_t attributeCount;
    Kind kind;
    // Elements: whether the reader may read the text inside (see
    // TreeBuilder), so that whitespace between elements need be kept.
    bool textRead;
    // Elements: in the SVG namespace or in none (see SVGXMLNodeIsInSVGNamespace).
    bool inSVGNamespace;
};
static_assert(sizeof(XMLNode) <= 104);

// Memory handed out in order from a few large blocks and freed all at once.
class XMLArena {
public:
    // The first block holds this many bytes (at least a small default).
    explicit XMLArena(size_t firstBlock);
    ~XMLArena();
    XMLArena(const XMLArena&) = delete;
    XMLArena& operator=(const XMLArena&) = delete;

    // Inline: taken for every name, value, element and attribute read.
    void* allocate(size_t size, size_t alignment) {
        const size_t at = (used_ + alignment - 1) & ~(alignment - 1);
        if (at > capacity_ || size > capacity_ - at) return allocateInNewBlock(size, alignment);
        used_ = at + size;
        return data_ + at;
    }

private:
    void* allocateInNewBlock(size_t size, size_t alignment);

    struct Block {
        Block* previous;
        size_t capacity;
    };

    Block* last_ = nullptr;
    char* data_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
    size_t nextCapacity_;
};

class XMLTree {
public:
    // Room is first made for a document of this many bytes.
    explicit XMLTree(size_t documentBytes);
    ~XMLTree() { textArena_->release(); }
    XMLTree(const XMLTree&) = delete;
    XMLTree& operator=(const XMLTree&) = delete;

    // The first element of the document.
    XMLNode* root() const { return root_; }
    // Where attribute values lie, borrowed: whoever points into it past the
    // tree retains it.
    SVGTextArena* textArena() const { return textArena_; }
    // The elements of the document named style, in any namespace, in the order
    // read: listed as they are met, so finding the style sheets walks no tree.
    const std::vector<XMLNode*>& styleElements() const { return styleElements_; }
    // How many elements the document has, in any namespace.
    size_t elementCount() const { return elementCount_; }

    XMLNode* addNode(XMLNode* parent, XMLNode::Kind kind, int line);
    // An element named by its atom and its name as the tree keeps it (which
    // must outlive the tree), in no namespace until one is given.
    XMLNode* addElement(XMLNode* parent, SVGAtom::Name atom, const char* name, int line);
    // Room for the element's count attributes, filled in order by addAttribute.
    void reserveAttributes(XMLNode* element, size_t count);
    // The name is kept as given (it must outlive the tree); the value is copied.
    void addAttribute(XMLNode* element, const char* name, SVGAtom::Name atom, const char* value, size_t length) {
        addStoredAttribute(element, name, atom, textArena_->copy(value, length), length);
    }
    // As addAttribute, for a value already in the text arena, ended by a zero byte.
    void addStoredAttribute(XMLNode* element, const char* name, SVGAtom::Name atom, const char* stored, size_t length) {
        element->attributes[element->attributeCount++] = XMLAttribute{name, atom, stored, length};
    }
    // Character data; consecutive runs of one kind join into one node (the
    // parser reports long runs in pieces), in amortised linear time.
    void addText(XMLNode* parent, XMLNode::Kind kind, const char* text, size_t length);
    // Text between tags, or a piece of it: whitespace where the reader never
    // reads text (see XMLNode::textRead) is not kept.
    void addCharacters(XMLNode* parent, const char* text, size_t length);
    const char* copy(const char* text, size_t length);

private:
    XMLArena arena_;
    SVGTextArena* textArena_;
    XMLNode* root_ = nullptr;
    std::vector<XMLNode*> styleElements_;
    size_t elementCount_ = 0;
};

using XMLTreePtr = std::unique_ptr<XMLTree>;

// Whether the text is all XML whitespace (space, tab, line feed, carriage return).
bool IsXMLWhitespace(const char* text, size_t length);

// Whether the element belongs to SVG: in its namespace, or in none at all (a
// document written without namespace declarations is still read as SVG).
// Settled when the element is read.
inline bool SVGXMLNodeIsInSVGNamespace(const XMLNode* element) { return element->inSVGNamespace; }

// The document, or null when the bytes are not well-formed XML. Documents
// of plain XML are read by ReadPlainXML, any other by libxml2, with no
// network, no external definitions or entities, no entity substitution, and
// the parser's size limits on: documents too large for them are refused
// rather than read with the limits lifted.
XMLTreePtr ReadXMLMemory(const char* bytes, int length);

// As ReadXMLMemory, always with libxml2.
XMLTreePtr ReadXMLMemoryWithLibrary(const char* bytes, int length);

// Sets up libxml2's process-wide state once, before its first use on any thread.
// Documents are read and written on several threads at once (an export renders
// its renditions side by side); libxml2 left to set itself up lazily from two
// threads at the same moment can deadlock in its global-state set-up.
void PrepareXMLLibrary();

} // namespace scalvex
