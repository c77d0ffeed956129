#include "reader/SVGXMLParsing.h"

#include "reader/SVGPlainXML.h"

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace scalvex {

namespace {
constexpr size_t kSmallestBlock = 4096;
// The first block is sized from the document, within reason: a larger one
// follows when the document needs it.
constexpr size_t kLargestFirstBlock = size_t(1) << 20;
} // namespace

XMLArena::XMLArena(size_t firstBlock) : nextCapacity_(std::clamp(firstBlock, kSmallestBlock, kLargestFirstBlock)) {}

namespace {

// The block a thread keeps from its last tree (see ~XMLArena), freed with the thread.
struct SpareBlock {
    void* block = nullptr;
    size_t capacity = 0;
    ~SpareBlock() { ::operator delete(block); }
};
thread_local SpareBlock spare;

} // namespace

// A tree lives only while its document is read, and each thread reads one at a
// time, so the largest block of one tree is kept for the next one the thread
// reads rather than freed and allocated again: a block that large, taken
// afresh for every document, costs the allocator more than all the small
// objects a document makes. Only blocks no larger than the largest first
// block are kept, so a thread holds at most one of that size.
XMLArena::~XMLArena() {
    Block* kept = nullptr;
    while (last_) {
        Block* block = last_;
        last_ = block->previous;
        if (block->capacity <= kLargestFirstBlock && (!kept || block->capacity > kept->capacity))
            std::swap(block, kept);
        if (block) ::operator delete(block);
    }
    if (!kept) return;
    if (spare.block && spare.capacity >= kept->capacity) {
        ::operator delete(kept);
        return;
    }
    ::operator delete(spare.block);
    spare.block = kept;
    spare.capacity = kept->capacity;
}

void* XMLArena::allocateInNewBlock(size_t size, size_t alignment) {
    // Blocks start at the allocator's alignment, which covers every type kept here.
    constexpr size_t header = (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    const size_t needed = std::max(nextCapacity_, size + alignment);
    Block* block = nullptr;
    if (spare.block && spare.capacity >= needed) {
        block = static_cast<Block*>(spare.block);
        spare.block = nullptr;
    } else {
        block = static_cast<Block*>(::operator new(header + needed));
        block->capacity = needed;
    }
    const size_t capacity = block->capacity;
    block->previous = last_;
    last_ = block;
    data_ = reinterpret_cast<char*>(block) + header;
    capacity_ = capacity;
    used_ = 0;
    nextCapacity_ = capacity * 2;
    return allocate(size, alignment);
}

namespace {

// Elements whose own text the reader never reads: containers and
// definitions, whose children it reads instead. Text inside is read only
// through an element that gathers the text of all it holds (text, a use,
// a style sheet, an element of no known kind), so where no such element
// encloses it, whitespace between elements is never read and is not kept.
// Told from a table, as it is asked of every element: a switch over names
// becomes a jump through a table, which the processor mispredicts whenever
// the next element is of another kind than the last.
constexpr SVGAtom::Name kElementOnlyNames[] = {
    atom::svg,  atom::g,       atom::defs,   atom::symbol,         atom::clipPath,
    atom::mask, atom::pattern, atom::filter, atom::linearGradient, atom::radialGradient,
};

constexpr auto kHoldsOnlyElements = [] {
    std::array<bool, SVGAtom::kLastConsecutiveBuiltIn + 1> table{};
    for (SVGAtom::Name name : kElementOnlyNames) table[name] = true;
    return table;
}();

bool holdsOnlyElements(SVGAtom::Name name) { return name < kHoldsOnlyElements.size() && kHoldsOnlyElements[name]; }

// One load and one test a byte: runs of whitespace between elements are
// most of the character data a document reports.
constexpr auto kXMLWhitespace = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\r'}) table[c] = true;
    return table;
}();

} // namespace

bool IsXMLWhitespace(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (!kXMLWhitespace[static_cast<unsigned char>(text[i])]) return false;
    return true;
}

// Names and text copied from the document take about as many bytes as it
// has, and its elements and attributes about as many again; attribute values
// take at most as many as it has.
XMLTree::XMLTree(size_t documentBytes) : arena_(2 * documentBytes), textArena_(SVGTextArena::Create(documentBytes)) {}

const char* XMLTree::copy(const char* text, size_t length) {
    auto* stored = static_cast<char*>(arena_.allocate(length + 1, 1));
    if (length) std::memcpy(stored, text, length);
    stored[length] = 0;
    return stored;
}

XMLNode* XMLTree::addNode(XMLNode* parent, XMLNode::Kind kind, int line) {
    auto* node = static_cast<XMLNode*>(arena_.allocate(sizeof(XMLNode), alignof(XMLNode)));
    *node = XMLNode{.name = "",
                    .content = "",
                    .namespaceURI = nullptr,
                    .attributes = nullptr,
                    .children = nullptr,
                    .next = nullptr,
                    .previousElement = nullptr,
                    .parent = parent,
                    .lastChild = nullptr,
                    .contentLength = 0,
                    .contentCapacity = 0,
                    .atom = 0,
                    .line = line,
                    .attributeCount = 0,
                    .kind = kind,
                    .textRead = true,
                    .inSVGNamespace = true};
    if (parent) {
        if (XMLNode* last = parent->lastChild)
            node->previousElement = last->kind == XMLNode::element ? last : last->previousElement;
        if (parent->lastChild) parent->lastChild->next = node;
        else parent->children = node;
        parent->lastChild = node;
    } else if (!root_ && kind == XMLNode::element) {
        root_ = node;
    }
    if (kind == XMLNode::element) ++elementCount_;
    return node;
}

XMLNode* XMLTree::addElement(XMLNode* parent, SVGAtom::Name atom, const char* name, int line) {
    XMLNode* element = addNode(parent, XMLNode::element, line);
    element->atom = atom;
    element->name = name;
    if (atom == atom::style) styleElements_.push_back(element);
    const bool parentReadsText = parent && parent->textRead;
    element->textRead = parentReadsText | !holdsOnlyElements(atom);
    return element;
}

void XMLTree::addCharacters(XMLNode* parent, const char* text, size_t length) {
    if (!parent->textRead && IsXMLWhitespace(text, length)) return;
    addText(parent, XMLNode::text, text, length);
}

void XMLTree::reserveAttributes(XMLNode* element, size_t count) {
    if (count == 0) return;
    element->attributes =
        static_cast<XMLAttribute*>(arena_.allocate(count * sizeof(XMLAttribute), alignof(XMLAttribute)));
    element->attributeCount = 0;
}

void XMLTree::addText(XMLNode* parent, XMLNode::Kind kind, const char* text, size_t length) {
    XMLNode* last = parent->lastChild;
    if (last && last->kind == kind) {
        const size_t joined = last->contentLength + length;
        if (joined + 1 > last->contentCapacity) {
            // Room doubles, so a run given in many pieces is copied a bounded
            // number of times in all.
            const size_t capacity = std::max(joined + 1, 2 * last->contentCapacity);
            auto* grown = static_cast<char*>(arena_.allocate(capacity, 1));
            std::memcpy(grown, last->content, last->contentLength);
            last->content = grown;
            last->contentCapacity = capacity;
        }
        char* content = const_cast<char*>(last->content);
        std::memcpy(content + last->contentLength, text, length);
        content[joined] = 0;
        last->contentLength = joined;
        return;
    }
    XMLNode* node = addNode(parent, kind, parent->line);
    node->content = copy(text, length);
    node->contentLength = length;
    node->contentCapacity = length + 1;
}

namespace {

// Atoms of the names the parser reports, by the address of the parser's own
// copy of each: it keeps one copy of every name in its dictionary for as long
// as its context lives, so a name met again is known by its address, without
// reading it, and a name of no built-in atom is numbered once per context
// rather than looked up under the atom table's lock at every use. Open
// addressing over a power-of-two table.
class NameAtomCache {
public:
    struct KnownName {
        // 0 only for an empty name.
        SVGAtom::Name atom = 0;
        // The atom table's own text of a consecutive built-in name, which
        // lives as long as the process; null for any other name (the sparse
        // built-ins too, as "href" and "xlink:href" share an atom).
        const char* text = nullptr;
    };

    NameAtomCache() { resize(kFirstBits); }

    // Inline, as it is asked for every element and attribute: a name met
    // before is found by its address, and only a new one is looked up.
    KnownName lookUp(const xmlChar* name) {
        const Slot& slot = slots_[find(name)];
        return slot.name ? slot.known : learn(name);
    }
    void clear() {
        slots_.clear();
        used_ = 0;
        resize(kFirstBits);
    }

private:
    struct Slot {
        const xmlChar* name = nullptr;
        KnownName known;
    };

    static constexpr int kFirstBits = 8;

    [[gnu::noinline]] KnownName learn(const xmlChar* name) {
        KnownName known;
        known.atom = SVGAtom::ToName(reinterpret_cast<const char*>(name));
        if (known.atom && known.atom <= SVGAtom::kLastConsecutiveBuiltIn) known.text = SVGAtom::ToString(known.atom);
        if (2 * (used_ + 1) > slots_.size()) resize(bits_ + 1);
        slots_[find(name)] = Slot{name, known};
        ++used_;
        return known;
    }
    // The slot of the name, or the empty one where it would go.
    size_t find(const xmlChar* name) const {
        const size_t mask = slots_.size() - 1;
        size_t index = (reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> (64 - bits_);
        while (slots_[index].name && slots_[index].name != name) index = (index + 1) & mask;
        return index;
    }
    void resize(int bits) {
        std::vector<Slot> old = std::move(slots_);
        bits_ = bits;
        slots_.assign(size_t(1) << bits, Slot{});
        for (const Slot& entry : old)
            if (entry.name) slots_[find(entry.name)] = entry;
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
    int bits_ = 0;
};

// The element being filled while the parser reports a document.
struct TreeBuilder {
    XMLTree* tree;
    NameAtomCache* names;
    XMLNode* current = nullptr;
    // The namespace last stored: a document's elements are nearly all in one.
    const char* namespaceURI = nullptr;

    // A name as the tree keeps it: a consecutive built-in name is the atom
    // table's own text; any other is copied as written.
    const char* storedName(const xmlChar* name, const NameAtomCache::KnownName& known) {
        if (known.text) return known.text;
        const char* text = reinterpret_cast<const char*>(name);
        return tree->copy(text, std::strlen(text));
    }
    // Whether the namespace last stored is SVG's.
    bool namespaceIsSVG = false;

    // The parser's text of it when that lies in the parser's dictionary,
    // where a text keeps its address for as long as the context lives and an
    // address is one text: every element of the namespace then passes that
    // same address, which tells it without a comparison.
    const xmlChar* parserNamespaceURI = nullptr;

    const char* storedNamespace(const xmlChar* uri, xmlDictPtr dictionary) {
        if (uri == parserNamespaceURI) return namespaceURI;
        const char* text = reinterpret_cast<const char*>(uri);
        if (!namespaceURI || std::strcmp(namespaceURI, text) != 0) {
            namespaceURI = tree->copy(text, std::strlen(text));
            namespaceIsSVG = std::strcmp(text, "http://www.w3.org/2000/svg") == 0;
        }
        parserNamespaceURI = dictionary && xmlDictOwns(dictionary, uri) == 1 ? uri : nullptr;
        return namespaceURI;
    }
};

// The builder of the document being read. Content that the parser reads from
// the replacement text of an internal entity comes with a context of its own
// that carries the same builder, at the point of the reference, so it joins
// the tree there: declared entities are expanded, within the parser's limits
// on their depth and amplification. External entities are never loaded.
TreeBuilder* builderOf(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return parser ? static_cast<TreeBuilder*>(parser->_private) : nullptr;
}

void startElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                  int attributeCount, int defaultedCount, const xmlChar** attributes) {
    TreeBuilder* builder = builderOf(context);
    if (!builder) return;
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    const int line = parser->input ? parser->input->line : 0;
    const NameAtomCache::KnownName elementName = builder->names->lookUp(localname);
    XMLNode* element = builder->tree->addElement(builder->current, elementName.atom,
                                                 builder->storedName(localname, elementName), line);
    if (uri) {
        element->namespaceURI = builder->storedNamespace(uri, parser->dict);
        element->inSVGNamespace = builder->namespaceIsSVG;
    }
    // Attributes the document type only defaults are not the element's own.
    const int own = attributeCount - defaultedCount;
    builder->tree->reserveAttributes(element, static_cast<size_t>(std::max(own, 0)));
    for (int i = 0; i < own; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        const char* value = reinterpret_cast<const char*>(attribute[3]);
        const size_t length = static_cast<size_t>(attribute[4] - attribute[3]);
        const NameAtomCache::KnownName known = builder->names->lookUp(attribute[0]);
        const SVGAtom::Name atom = known.atom;
        const char* attributeName = builder->storedName(attribute[0], known);
        if (!std::memchr(value, '&', length)) {
            builder->tree->addAttribute(element, attributeName, atom, value, length);
            continue;
        }
        // References the parser left in the value become their text: the
        // parser expands declared entities with its own limits, and a value
        // it refuses is empty.
        const std::string raw(value, length);
        xmlChar* expanded =
            xmlStringDecodeEntities(parser, reinterpret_cast<const xmlChar*>(raw.c_str()), XML_SUBSTITUTE_REF, 0, 0, 0);
        const char* text = expanded ? reinterpret_cast<const char*>(expanded) : "";
        builder->tree->addAttribute(element, attributeName, atom, text, std::strlen(text));
        xmlFree(expanded);
    }
    builder->current = element;
}

void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    TreeBuilder* builder = builderOf(context);
    if (builder && builder->current) builder->current = builder->current->parent;
}

void characters(void* context, const xmlChar* text, int length) {
    TreeBuilder* builder = builderOf(context);
    if (!builder || !builder->current || length <= 0) return;
    builder->tree->addCharacters(builder->current, reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void characterData(void* context, const xmlChar* text, int length) {
    TreeBuilder* builder = builderOf(context);
    if (!builder || !builder->current || length < 0) return;
    builder->tree->addText(builder->current, XMLNode::cdata, reinterpret_cast<const char*>(text),
                           static_cast<size_t>(length));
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

// A thread's parser context with what it knows of the names in its dictionary.
struct ReusedParser {
    ParserContextPtr context;
    NameAtomCache names;

    void discard() {
        context.reset();
        names.clear();
    }
};

ReusedParser& threadParser() {
    thread_local ReusedParser parser;
    return parser;
}

ParserContextPtr makeParser() {
    PrepareXMLLibrary();
    ParserContextPtr parser(xmlNewParserCtxt());
    if (!parser) return parser;
    // The document node and the document type are still made by libxml2 (the
    // parser looks entities up in them); elements, text and character data
    // come here, those of expanded entities too. Comments and processing
    // instructions are never read.
    xmlSAXHandler* sax = parser->sax;
    sax->startElementNs = startElement;
    sax->endElementNs = endElement;
    sax->characters = characters;
    sax->ignorableWhitespace = characters;
    sax->cdataBlock = characterData;
    sax->reference = nullptr;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    return parser;
}

struct XMLDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The parser asks its in-memory input for more bytes whenever it comes within
// a look-ahead (250 bytes) of the end of what it holds. For a document already
// whole in memory every such request finds nothing, yet costs a buffer grow
// and a read call, and a small icon is parsed mostly within that distance of
// its end. Whitespace after the root element belongs to every well-formed
// document, so the bytes are read with a run of it appended, just longer than
// the look-ahead (each appended space is read too): the parser stays clear of
// the end until the document proper is read, and what it reports is unchanged.
constexpr int kTrailingSpaces = 256;

// Whether appended spaces are read as spaces: the document starts as ASCII
// would (optionally after a UTF-8 byte-order mark) and has no NUL byte, which
// UTF-16 and UCS-4 markup always has and which the parser takes for an end.
bool takesTrailingSpaces(const char* bytes, int length) {
    if (length > INT_MAX - kTrailingSpaces) return false;
    int start = 0;
    if (length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) start = 3;
    if (start >= length) return false;
    const char first = bytes[start];
    if (first != '<' && first != ' ' && first != '\t' && first != '\n' && first != '\r') return false;
    return !std::memchr(bytes, 0, static_cast<size_t>(length));
}

} // namespace

void PrepareXMLLibrary() {
    // Other threads wait here until the first has finished.
    static const bool prepared = [] {
        xmlInitParser();
        return true;
    }();
    (void)prepared;
}

XMLTreePtr ReadXMLMemory(const char* bytes, int length) {
    if (length > 0)
        if (XMLTreePtr tree = ReadPlainXML(bytes, static_cast<size_t>(length))) return tree;
    return ReadXMLMemoryWithLibrary(bytes, length);
}

namespace {

// The document read on the thread's parser context (made afresh when it has
// none), or null when the parser refuses it, which leaves the thread without
// a context.
XMLTreePtr readOnThreadParser(const char* bytes, int length) {
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    ReusedParser& reused = threadParser();
    ParserContextPtr& parser = reused.context;
    if (!parser) parser = makeParser();
    if (!parser) return nullptr;
    auto tree = std::make_unique<XMLTree>(static_cast<size_t>(length));
    TreeBuilder builder{tree.get(), &reused.names};
    parser->_private = &builder;
    std::unique_ptr<xmlDoc, XMLDocFree> doc(xmlCtxtReadMemory(parser.get(), bytes, length, nullptr, nullptr, options));
    parser->_private = nullptr;
    const bool wellFormed = doc && parser->wellFormed;
    // A document the parser gave up on may leave it in any state.
    if (!wellFormed) reused.discard();
    if (!wellFormed || !tree->root()) return nullptr;
    return tree;
}

} // namespace

XMLTreePtr ReadXMLMemoryWithLibrary(const char* bytes, int length) {
    ReusedParser& reused = threadParser();
    if (reused.context && reused.context->dict &&
        static_cast<size_t>(xmlDictSize(reused.context->dict)) > kMaxReusedNames)
        reused.discard();
    const bool reusesContext = reused.context != nullptr;
    std::string padded;
    if (takesTrailingSpaces(bytes, length)) {
        padded.reserve(static_cast<size_t>(length) + kTrailingSpaces);
        padded.append(bytes, static_cast<size_t>(length)).append(kTrailingSpaces, ' ');
        bytes = padded.data();
        length = static_cast<int>(padded.size());
    }
    XMLTreePtr tree = readOnThreadParser(bytes, length);
    // A reused context's name store still holds the names of the documents
    // read before, and its size limit counts them: a document it refuses is
    // read again on a fresh context, which refuses only what is wrong with it.
    if (!tree && reusesContext) tree = readOnThreadParser(bytes, length);
    return tree;
}

} // namespace scalvex
