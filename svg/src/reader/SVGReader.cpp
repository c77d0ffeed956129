#include "reader/SVGReader.h"
#include "reader/SVGXMLParsing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <string_view>
#include <strings.h>
#include <typeinfo>
#include <unordered_set>

#include "log/SVGUtilities.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGRendering.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGStyleSheet.h"
#include "runtime/SVGObjectArena.h"

namespace scalvex {
namespace {

// Deeper elements are not read: every walk over the tree recurses, and a use
// element can nest a copy of one subtree inside another.
constexpr int kMaxDepth = 256;
// Nodes that use elements may add by copying their targets, per document.
constexpr size_t kMaxCopiedNodes = 100000;
// The first block of a document's node arena is sized for what its elements
// take once read: a shape's node and map, over a part every document has. A
// document of simple shapes, the most common and often kept by the hundred,
// then holds little unused; one whose elements hold more (text, gradients,
// made paths) has its later blocks sized from what it took.
constexpr size_t kNodeBytesFixed = 4096;
constexpr size_t kNodeBytesPerElement = 464;

const char* xmlName(const XMLNode* node) { return node->name; }

// Names arrive with their atoms, numbered while the document was parsed.
SVGAtom::Name atomOf(const XMLNode* node) { return node->atom; }
SVGAtom::Name atomOf(const XMLAttribute* attribute) { return attribute->atom; }

int lineOf(const XMLNode* node) { return node->line; }

// Text and character data of the element and its descendants. Entity
// references are not followed, so no entity is ever expanded.
void gatherText(const XMLNode* node, std::string& out, int depth) {
    for (const XMLNode* child = node->children; child; child = child->next) {
        if (child->kind == XMLNode::text || child->kind == XMLNode::cdata) {
            out.append(child->content, child->contentLength);
        } else if (child->kind == XMLNode::element && depth < kMaxDepth) {
            gatherText(child, out, depth + 1);
        }
    }
}

// Whether a style element holds CSS: without a type, with an empty one or with
// "text/css" (parameters after it aside). A sheet in another language is not
// read as CSS, whatever its text looks like.
bool holdsCSS(const XMLNode* element) {
    for (size_t index = 0; index < element->attributeCount; ++index) {
        const XMLAttribute& attribute = element->attributes[index];
        if (std::strcmp(attribute.name, "type") != 0) continue;
        std::string_view type = SVGParser::TrimmedWhitespace(std::string_view(attribute.value, attribute.valueLength));
        type = SVGParser::TrimmedWhitespace(type.substr(0, type.find(';')));
        return type.empty() || (type.size() == 8 && strncasecmp(type.data(), "text/css", 8) == 0);
    }
    return true;
}

std::string textContent(const XMLNode* node) {
    std::string text;
    gatherText(node, text, 0);
    return text;
}

void SetNodeTextIfAvailable(XMLNode* element, SVGNode* node) {
    // Most elements hold nothing at all, and nearly all the others one run of
    // text, which is trimmed where it lies.
    const XMLNode* first = element->children;
    if (!first) return;
    if (!first->next && first->kind != XMLNode::element) {
        const std::string_view text = SVGParser::TrimmedWhitespace({first->content, first->contentLength});
        if (!text.empty()) node->setText(std::string(text));
        return;
    }
    std::string text = SVGParser::StripLeadingTrailingWhitespace(textContent(element));
    if (!text.empty()) node->setText(std::move(text));
}

size_t subtreeSize(const SVGNode* node) {
    size_t count = 1;
    for (const SVGNode* child : node->children()) count += subtreeSize(child);
    return count;
}

int subtreeDepth(const SVGNode* node) {
    int deepest = 0;
    for (const SVGNode* child : node->children()) deepest = std::max(deepest, subtreeDepth(child));
    return deepest + 1;
}

// Whether the attribute's text is the word, with any whitespace around it.
bool isWrittenAs(SVGAttribute* attribute, std::string_view word) {
    return SVGParser::TrimmedWhitespace(attribute->stringValue()) == word;
}

// The numbers of an attribute's text, and the unit of a single one, as the
// attribute made from the text gives them; false without any.
bool readNumbers(const char* text, SVGNumberList* numbers, uint32_t* unit) {
    return text && SVGAttribute::ParseNumbers(text, numbers, unit) && !numbers->empty();
}

int depthOf(const SVGNode* node) {
    int depth = 0;
    for (const SVGNode* p = node->parent(); p; p = p->parent()) ++depth;
    return depth;
}

// The uses under the node still to be placed, in document order: a placed
// use has left the tree, and a copy's uses were placed before it was made.
void collectUsesToPlace(SVGNode* node, std::vector<SVGNode*>* uses) {
    for (SVGNode* child : node->children()) {
        if (child->name() == "use") {
            if (child->href()) uses->push_back(child);
        } else {
            collectUsesToPlace(child, uses);
        }
    }
}

} // namespace

void ApplyVariablesToAttributes(const SVGAttributeMap* variables, SVGAttributeMap* map) {
    if (!variables || !map || variables->count() == 0) return;
    std::vector<SVGRef<SVGAttribute>> replacements;
    for (size_t index = 0; index < map->count(); ++index) {
        // The text as written, read without making an attribute of every entry.
        const char* written = map->writtenTextAt(index);
        const char* text = written ? written : map->attributeAt(index)->rawText().c_str();
        if (!SVGParser::StringBeginsWith(text, "var(")) continue;
        const SVGAtom::Name name = map->nameAt(index);
        std::vector<std::string> pieces;
        SVGParser::GetComponentsSeparatedByDelimiters(text, "()", pieces);
        if (pieces.size() != 2) continue;
        std::vector<std::string> items;
        SVGParser::GetComponentsSeparatedByDelimiters(pieces[1].c_str(), ",", items);
        const std::string* replacement = nullptr;
        for (const std::string& item : items) {
            if (item.compare(0, 2, "--") == 0) {
                SVGAtom::Name variable = SVGAtom::HasAtom(item.c_str()) ? SVGAtom::ToName(item.c_str()) : 0;
                SVGAttribute* value = variable ? variables->attribute(variable) : nullptr;
                if (value) {
                    replacement = &value->rawText();
                    break;
                }
            } else {
                replacement = &item;
                break;
            }
        }
        if (replacement) replacements.push_back(SVGRef<SVGAttribute>::adopt(new SVGAttribute(name, *replacement)));
    }
    for (SVGRef<SVGAttribute>& attribute : replacements)
        map->setAttribute(attribute.release(), SVGAttributeMap::adoptAttribute);
}

namespace {

// Objects an attribute keeps alive: the definitions a resolved reference holds.
// An attribute still held as text holds none.
template <typename Stack>
void referencedDefinitions(SVGNode* node, Stack& out) {
    const SVGAttributeMap* map = node->attributes();
    for (size_t index = 0; index < map->count(); ++index) {
        if (map->writtenTextAt(index)) continue;
        SVGAttribute* attribute = map->attributeAt(index);
        switch (attribute->type()) {
        case SVGAttribute::paint: {
            SVGPaint* paint = nullptr;
            if (attribute->paintValue(&paint)) {
                if (paint->gradientValue()) out.push(paint->gradientValue());
                if (paint->patternValue()) out.push(paint->patternValue());
            }
            break;
        }
        case SVGAttribute::clipPath: {
            SVGClipPath* clip = nullptr;
            if (attribute->clipPathValue(&clip)) out.push(clip);
            break;
        }
        case SVGAttribute::mask: {
            SVGMask* mask = nullptr;
            if (attribute->maskValue(&mask)) out.push(mask);
            break;
        }
        case SVGAttribute::filter: {
            SVGFilter* filter = nullptr;
            if (attribute->filterValue(&filter)) out.push(filter);
            break;
        }
        default: break;
        }
    }
}

} // namespace

namespace {

// A set of nodes for the cycle check below: a few are kept in place and
// searched in order, which covers nearly every check (an ancestor chain, a
// gradient with no content); more go to a hash set.
class NodeSet {
public:
    bool contains(const SVGNode* node) const {
        if (!spilled_.empty()) return spilled_.count(node) != 0;
        return std::find(inPlace_.begin(), inPlace_.begin() + used_, node) != inPlace_.begin() + used_;
    }
    // False when the node was there already.
    bool insert(const SVGNode* node) {
        if (contains(node)) return false;
        if (spilled_.empty() && used_ < inPlace_.size()) {
            inPlace_[used_++] = node;
            return true;
        }
        if (spilled_.empty()) spilled_.insert(inPlace_.begin(), inPlace_.end());
        spilled_.insert(node);
        return true;
    }

private:
    std::array<const SVGNode*, 16> inPlace_{};
    size_t used_ = 0;
    std::unordered_set<const SVGNode*> spilled_;
};

// The nodes the cycle check has yet to visit: kept in place while few, as
// they nearly always are, and on the heap beyond.
class NodeStack {
public:
    bool empty() const { return used_ == 0 && spilled_.empty(); }
    void push(SVGNode* node) {
        // Once spilled, newer nodes go after the spilled ones.
        if (used_ < inPlace_.size() && spilled_.empty()) inPlace_[used_++] = node;
        else spilled_.push_back(node);
    }
    SVGNode* pop() {
        if (spilled_.empty()) return inPlace_[--used_];
        SVGNode* node = spilled_.back();
        spilled_.pop_back();
        return node;
    }

private:
    std::array<SVGNode*, 32> inPlace_;
    size_t used_ = 0;
    std::vector<SVGNode*> spilled_;
};

} // namespace

namespace {

// Whether an attribute of the node may hold a definition: one that
// referencedDefinitions would look into.
bool mayHoldDefinitions(SVGNode* node) {
    const SVGAttributeMap* map = node->attributes();
    for (size_t index = 0; index < map->count(); ++index) {
        if (map->writtenTextAt(index)) continue;
        switch (map->attributeAt(index)->type()) {
        case SVGAttribute::paint:
        case SVGAttribute::clipPath:
        case SVGAttribute::mask:
        case SVGAttribute::filter: return true;
        default: break;
        }
    }
    return false;
}

} // namespace

bool ReferenceWouldFormCycle(SVGNode* from, SVGNode* referrer) {
    // What holds nothing and refers to nothing, as a gradient, reaches only
    // itself: it forms a cycle only when it is the referrer or above it.
    if (from->children().empty() && from->definitionChildren().empty() && !mayHoldDefinitions(from)) {
        for (const SVGNode* n = referrer; n; n = n->parent())
            if (n == from) return true;
        return false;
    }
    NodeSet targets;
    for (const SVGNode* n = referrer; n; n = n->parent()) targets.insert(n);
    NodeSet visited;
    NodeStack pending;
    pending.push(from);
    while (!pending.empty()) {
        SVGNode* node = pending.pop();
        if (!visited.insert(node)) continue;
        if (targets.contains(node)) return true;
        for (SVGNode* child : node->children()) pending.push(child);
        for (SVGNode* child : node->definitionChildren()) pending.push(child);
        referencedDefinitions(node, pending);
    }
    return false;
}

SVGReader::SVGReader(const uint8_t* bytes, long length, const SVGReaderOptions* options)
    : options_(options), copyBudget_(kMaxCopiedNodes) {
    // Filled and given to a map at once, so one list serves every element a
    // thread reads and keeps its room from one document to the next.
    thread_local std::vector<SVGAttributeMap::WrittenAttribute> written;
    written_ = &written;
    // One element with a hostile number of attributes would leave the thread holding room
    // for them for good: room beyond the usual goes back once the document is read.
    struct GiveBackRoom {
        std::vector<SVGAttributeMap::WrittenAttribute>& list;
        ~GiveBackRoom() {
            if (list.capacity() > 1024) std::vector<SVGAttributeMap::WrittenAttribute>().swap(list);
        }
    } giveBack{written};
    if (!bytes) {
        report(0, "Got null from DKDataGetBytePtr(...)");
        return;
    }
    if (static_cast<int32_t>(length) < 1 || length > INT32_MAX) {
        report(0, "Got zero-length from DKDataRef");
        return;
    }
    XMLTreePtr doc = ReadXMLMemory(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
    if (!doc) {
        report(0, "Failed to parse with xmlReadMemory");
        return;
    }
    textArena_ = doc->textArena();
    // The nodes read (and copied for uses) lie in the document's own arena,
    // which they hold; the reader's reference goes when reading ends.
    struct ArenaHolder {
        SVGObjectArena* arena;
        ~ArenaHolder() { arena->releaseAsCreator(); }
    } nodes{SVGObjectArena::Create(kNodeBytesFixed + kNodeBytesPerElement * doc->elementCount())};
    nodes.arena->holdText(textArena_);
    SVGObjectArena::Scope placeNodes(nodes.arena);
    XMLNode* element = doc->root();
    if (!element || atomOf(element) != atom::svg || !SVGXMLNodeIsInSVGNamespace(element)) {
        report(0, "Root XML node does not have \"SVG\" type");
        return;
    }

    gatherStyleSheets(doc->styleElements(), element);
    if (cascade_.hasRules()) cascade_.storeValuesIn(textArena_);
    // Custom properties are substituted from the style of :root while
    // reading, made once from every sheet; the named styles are left for the
    // document to make when it is first asked for them.
    if (std::any_of(sheets_.begin(), sheets_.end(),
                    [](const SVGStyleSheet& sheet) { return sheet.declaresCustomProperty(); }))
        rootVariables_ = SVGStyle::RootVariables(sheets_);
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    parseXMLNodeAttributes(element, map.get());
    parseXMLNodeXmlNS(element, map.get());
    rootNode_ = SVGRef<SVGRootNode>::adopt(new SVGRootNode());
    applyStyleToAttributes(element, map.get());
    // The root reads its geometry from the parsed map, whose entries then
    // move into the root's defaults (below) as they stand: what is still text
    // is not made into an attribute only to be shared.
    rootNode_->updatedAttributes(map.get());
    if (options_ && options_->workingDir) rootNode_->setWorkingDir(options_->workingDir);

    GXSize size = rootNode_->size();
    GXRect viewBox = rootNode_->viewBox();
    auto dimension = [&](SVGAtom::Name name, double filled, double viewBoxExtent) {
        SVGAttribute* attribute = map->attribute(name);
        double percentage = 100;
        if (attribute && attribute->lengthType() != SVGAttribute::percent) return filled;
        if (attribute) attribute->floatValue(&percentage);
        return std::max(0.0, viewBoxExtent * percentage / 100);
    };
    size.width = dimension(atom::width, size.width, viewBox.size.width);
    size.height = dimension(atom::height, size.height, viewBox.size.height);
    // The root has no parent, which alone hears of a changed identifier: it
    // need not be told of the entries.
    rootNode_->attributes()->takeEntries(*map);
    map = SVGRef<SVGAttributeMap>();
    rootNode_->setSize(size);

    parseXMLChildren(element, rootNode_.get(), 1);
    // Only a use looks nodes up by identifier.
    if (readUse_) indexIdentifiers();
    // The finished tree is walked once to resolve lengths and settle clip
    // rules, and the references of the drawn tree are resolved in the same
    // visit when nothing they read can lie ahead of the walk: every definition
    // they can name hangs from the root (whose definitions are visited before
    // its children). The drawn tree's uses are then placed from their list, in
    // the order read, each copy resolved as it is placed; what definitions
    // hold comes last. Otherwise the references and uses take a walk of their
    // own over the whole resolved tree.
    const bool referencesInTheSameWalk = definitionsHangFromTheRoot();
    resolveTree(rootNode_.get(), {}, 0, true, referencesInTheSameWalk);
    if (referencesInTheSameWalk) {
        resolveDrawnUses();
        resolveDefinitionContent(0);
    } else {
        resolveDefinitions(rootNode_.get(), 0);
    }
    resolvedUses_.clear();
    textArena_ = nullptr;
}

bool SVGReader::definitionsHangFromTheRoot() const {
    for (const auto& [identifier, definition] : rootNode_->definitions())
        if (definition->parent() != rootNode_.get()) return false;
    return true;
}

void SVGReader::resolveTree(SVGNode* node, SVGRelativeLengths::Context context, int depth, bool drawn,
                            bool references) {
    if (depth > SVGRelativeLengths::kMaxDepth) return;
    // The root sets the first context itself.
    const bool root = node == rootNode_.get();
    context = root ? lengths_.resolveRoot(rootNode_.get()) : lengths_.resolve(node, context);
    // What the references of the drawn tree may read is resolved first.
    const bool definitionsFirst = references && root;
    // Few nodes hold definitions.
    const bool holdsDefinitions = !node->definitionChildren().empty();
    if (definitionsFirst && holdsDefinitions) resolveDefinitionChildren(node, context, depth, drawn);
    if (drawn && references && depth <= kMaxDepth * 2) resolveReferences(node);
    for (SVGNode* child : node->children()) resolveTree(child, context, depth + 1, drawn, references);
    if (!definitionsFirst && holdsDefinitions) resolveDefinitionChildren(node, context, depth, drawn);
}

// A clip path inherits its clip rule from the elements it is written in; the
// rule is set on it once its lengths are resolved, so it holds wherever the
// clip path is used or written.
void SVGReader::resolveDefinitionChildren(SVGNode* node, SVGRelativeLengths::Context context, int depth, bool drawn) {
    for (SVGNode* definition : node->definitionChildren()) {
        resolveTree(definition, context, depth + 1, false, false);
        // Every clip path is named so, and the name is told sooner than the
        // class of anything else.
        if (!drawn || depth > kMaxDepth || definition->name() != "clipPath") continue;
        auto* clip = dynamic_cast<SVGClipPath*>(definition);
        if (!clip || clip->attributes()->hasAttribute(atom::clipRule)) continue;
        if (SVGAttribute* inherited = node->findAttribute(atom::clipRule))
            clip->attributes()->setAttribute(inherited, SVGAttributeMap::retainAttribute);
    }
}

SVGReader::~SVGReader() = default;

void SVGReader::report(int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = SVGParser::FormatStringV(format, args);
    va_end(args);
    if (line >= 0) {
        SVGUtilities::error("Reader: Error on line %d: %s", line, message.c_str());
    } else {
        SVGUtilities::error("Reader: %s", message.c_str());
    }
}

void SVGReader::parseXMLNodeAttributes(XMLNode* element, SVGAttributeMap* map, bool styled) {
    std::vector<SVGAttributeMap::WrittenAttribute>& written = *written_;
    written.clear();
    styledMap_ = nullptr;
    const bool strict = options_ && options_->strict;
    for (size_t index = 0; index < element->attributeCount; ++index) {
        const XMLAttribute* attribute = &element->attributes[index];
        const SVGAtom::Name atom = atomOf(attribute);
        // One test for the rare names, unnamed or of no consecutive built-in atom.
        if (atom - 1 >= SVGAtom::kLastConsecutiveBuiltIn) {
            if (atom == 0) continue;
            if (strict) {
                report(lineOf(element), "Attribute: '%s' is not allowed in strict mode", attribute->name);
                continue;
            }
        }
        written.push_back({atom, attribute->value, attribute->valueLength});
    }
    // Variables the caller gives are substituted before the style is
    // applied, so that style is applied after them, as before.
    if (styled && textArena_ && !(options_ && options_->variables)) {
        const char* style = nullptr;
        for (const SVGAttributeMap::WrittenAttribute& attribute : written)
            if (attribute.name == atom::style) style = attribute.text;
        // After the element's own, so that each replaces one of its name.
        cascade_.appendWinningTexts(element, style, textArena_, &written);
        styledMap_ = map;
    }
    map->setWrittenAttributes(written, textArena_);
}

void SVGReader::parseXMLNodeXmlNS(XMLNode* element, SVGAttributeMap* map) {
    if (element->namespaceURI) map->setAttribute(atom::xmlns, element->namespaceURI);
}

void SVGReader::applyStyleToAttributes(XMLNode* element, SVGAttributeMap* map) {
    if (map != styledMap_) cascade_.apply(element, map);
    styledMap_ = nullptr;
    if (rootVariables_) ApplyVariablesToAttributes(rootVariables_.get(), map);
}

void SVGReader::assembleAttributes(XMLNode* element, SVGNode* node, SVGRef<SVGAttributeMap> map) {
    if (options_) ApplyVariablesToAttributes(options_->variables, map.get());
    applyStyleToAttributes(element, map.get());
    node->setAttributes(std::move(map));
    noteIdentifier(node);
}

void SVGReader::noteIdentifier(SVGNode* node) {
    if (!*node->identifier()) return;
    if (identifiedCount_ < identifiedFirst_.size()) identifiedFirst_[identifiedCount_] = node;
    else identifiedAfter_.push_back(node);
    ++identifiedCount_;
}

void SVGReader::addDefinition(SVGNode* container, SVGNode* node) {
    // Nodes read inside a definition the root refuses were noted by their
    // identifiers all the same, and must outlive the index made of them.
    if (!rootNode_->addDefinitionNode(container, node)) leftOut_.push_back(SVGRef<SVGNode>::retain(node));
}

void SVGReader::indexIdentifiers() {
    const size_t first = std::min(identifiedCount_, identifiedFirst_.size());
    const auto identified = [&](const auto& visit) {
        std::for_each(identifiedFirst_.begin(), identifiedFirst_.begin() + static_cast<long>(first), visit);
        std::for_each(identifiedAfter_.begin(), identifiedAfter_.end(), visit);
    };
    // The keys are copied into one text, made large enough at once so that
    // none moves.
    size_t bytes = 0;
    identified([&](SVGNode* node) { bytes += std::strlen(node->identifier()); });
    identifierText_.reserve(bytes);
    firstWithIdentifier_.reserve(first + identifiedAfter_.size());
    identified([&](SVGNode* node) {
        const size_t at = identifierText_.size();
        identifierText_.append(node->identifier());
        firstWithIdentifier_.push_back({std::string_view(identifierText_).substr(at), SVGRef<SVGNode>::retain(node)});
    });
    // In the order read among equals, so that the first of each identifier is
    // the one kept.
    const auto byIdentifier = [](const IdentifiedNode& a, const IdentifiedNode& b) {
        return a.identifier < b.identifier;
    };
    std::stable_sort(firstWithIdentifier_.begin(), firstWithIdentifier_.end(), byIdentifier);
    const auto repeated =
        std::unique(firstWithIdentifier_.begin(), firstWithIdentifier_.end(),
                    [](const IdentifiedNode& a, const IdentifiedNode& b) { return a.identifier == b.identifier; });
    firstWithIdentifier_.erase(repeated, firstWithIdentifier_.end());
}

SVGNode* SVGReader::firstWithIdentifier(std::string_view identifier) const {
    const auto found =
        std::lower_bound(firstWithIdentifier_.begin(), firstWithIdentifier_.end(), identifier,
                         [](const IdentifiedNode& entry, std::string_view key) { return entry.identifier < key; });
    return found != firstWithIdentifier_.end() && found->identifier == identifier ? found->node.get() : nullptr;
}

namespace {

// Whether a style element is one whose sheet applies: it and every element
// between it and the root are SVG's, none of those is itself a style element,
// and it lies within the depth the reader reads.
bool holdsAppliedSheet(const XMLNode* style, const XMLNode* root) {
    if (!SVGXMLNodeIsInSVGNamespace(style)) return false;
    int depth = 0;
    for (const XMLNode* above = style->parent; above != root; above = above->parent) {
        if (!above || ++depth > kMaxDepth) return false;
        if (!SVGXMLNodeIsInSVGNamespace(above) || atomOf(above) == atom::style) return false;
    }
    return true;
}

} // namespace

void SVGReader::gatherStyleSheets(const std::vector<XMLNode*>& styleElements, const XMLNode* root) {
    for (const XMLNode* style : styleElements) {
        if (!holdsAppliedSheet(style, root) || !holdsCSS(style)) continue;
        std::string css = textContent(style);
        if (css.empty()) continue;
        // Read once, for matching and for the document's named styles.
        SVGStyleSheet sheet = SVGStyleSheet::Parse(css);
        cascade_.addRules(sheet);
        sheets_.push_back(std::move(sheet));
    }
}

void SVGReader::parseXMLChildren(XMLNode* element, SVGNode* parent, int depth) {
    size_t elements = 0;
    for (XMLNode* child = element->children; child; child = child->next) elements += child->kind == XMLNode::element;
    parent->reserveChildren(elements);
    for (XMLNode* child = element->children; child; child = child->next) parseXMLNode(child, parent, depth);
}

namespace {

// Links and switches hold content like groups; dropping their children
// would lose the artwork when drawn and when written back.
bool isLinkOrSwitch(const XMLNode* node) {
    const char* elementName = xmlName(node);
    return (elementName[0] == 'a' && !elementName[1]) ||
           (elementName[0] == 's' && std::strcmp(elementName, "switch") == 0);
}

// The elements parseContainerElement takes.
bool isContainerElement(const XMLNode* node, SVGAtom::Name name) {
    return isLinkOrSwitch(node) || name == atom::g || name == atom::svg || name == atom::symbol || name == atom::use;
}

} // namespace

void SVGReader::parseXMLNode(XMLNode* node, SVGNode* parent, int depth) {
    if (node->kind == XMLNode::cdata) {
        SVGUtilities::log("CDATA section node is not currently supported");
        return;
    }
    // Comments, text, entity references and processing instructions make no nodes.
    if (node->kind != XMLNode::element) return;
    if (!node->name || !*node->name) {
        report(lineOf(node), "Invalid node name");
        return;
    }
    if (depth > kMaxDepth) {
        report(lineOf(node), "Element nested too deeply; skipped");
        return;
    }
    // Another vocabulary's element means nothing here, and neither does what
    // it holds.
    if (!SVGXMLNodeIsInSVGNamespace(node)) return;
    SVGAtom::Name name = atomOf(node);
    if (parseSelfReadingElement(node, parent, name, depth)) return;
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    // An element of no known kind takes no style.
    parseXMLNodeAttributes(node, map.get(),
                           isContainerElement(node, name) || SVGShapeNode::IsValidShapePrimitive(name));
    if (parseContainerElement(node, parent, name, map, depth)) return;
    parseLeafElement(node, parent, name, std::move(map));
}

bool SVGReader::parseSelfReadingElement(XMLNode* node, SVGNode* parent, SVGAtom::Name name, int depth) {
    switch (name) {
    case atom::clipPath: parseXMLNodeClipPath(node, parent, depth); return true;
    case atom::defs: parseDefinitionsElement(node, parent, depth); return true;
    case atom::linearGradient:
    case atom::radialGradient: parseXMLNodeGradient(node, parent, name); return true;
    // Read with every other style sheet before the walk.
    case atom::style: return true;
    case atom::mask: parseXMLNodeMask(node, parent, depth); return true;
    // Takes over the reference new gave.
    case atom::image: parent->addChild(SVGRef<SVGNode>::adopt(parseXMLNodeImage(node))); return true;
    case atom::pattern: parseXMLNodePattern(node, parent, depth); return true;
    case atom::filter: parseXMLNodeFilter(node, parent); return true;
    default: return false;
    }
}

bool SVGReader::parseContainerElement(XMLNode* node, SVGNode* parent, SVGAtom::Name name, SVGRef<SVGAttributeMap>& map,
                                      int depth) {
    SVGRef<SVGNode> container;
    if (isLinkOrSwitch(node)) {
        container = SVGRef<SVGNode>::adopt(new SVGNode(name));
        assembleAttributes(node, container.get(), std::move(map));
    } else if (name == atom::g) {
        container = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
        assembleAttributes(node, container.get(), std::move(map));
    } else if (name == atom::svg) {
        if (options_) ApplyVariablesToAttributes(options_->variables, map.get());
        applyStyleToAttributes(node, map.get());
        auto* nested = new SVGRootNode(map);
        container = SVGRef<SVGNode>::adopt(nested);
        nested->setAttributes(std::move(map));
        noteIdentifier(nested);
    } else if (name == atom::symbol) {
        // Kept where it is written, so that it is written back, but drawn only
        // through a use element that refers to it.
        container = SVGRef<SVGNode>::adopt(new SVGNode(atom::symbol));
        assembleAttributes(node, container.get(), std::move(map));
    } else if (name == atom::use) {
        parseXMLNodeUse(node, parent, map.get());
        return true;
    } else {
        return false;
    }
    parseXMLChildren(node, container.get(), depth + 1);
    parent->addChild(std::move(container));
    return true;
}

void SVGReader::parseLeafElement(XMLNode* node, SVGNode* parent, SVGAtom::Name name, SVGRef<SVGAttributeMap> map) {
    if (SVGShapeNode::IsValidShapePrimitive(name)) {
        if (name == atom::text && options_ && options_->strict) {
            report(lineOf(node), "Text element is not allowed in strict mode");
            return;
        }
        SVGRef<SVGNode> shape = SVGRef<SVGNode>::adopt(new SVGShapeNode(name, SVGShapeNode::noOutline));
        assembleAttributes(node, shape.get(), std::move(map));
        if (name == atom::text) SetNodeTextIfAvailable(node, shape.get());
        parent->addChild(std::move(shape));
        return;
    }
    SVGRef<SVGNode> other = SVGRef<SVGNode>::adopt(new SVGNode(name));
    other->setAttributes(std::move(map));
    noteIdentifier(other.get());
    SetNodeTextIfAvailable(node, other.get());
    parent->addChild(std::move(other));
}

void SVGReader::parseDefinitionsElement(XMLNode* element, SVGNode* parent, int depth) {
    const DefinitionScope scope(&definitionDepth_);
    SVGRef<SVGNode> holder = SVGRef<SVGNode>::adopt(new SVGNode(atom::defs));
    for (XMLNode* child = element->children; child; child = child->next) {
        SVGAtom::Name name = child->kind == XMLNode::element && SVGXMLNodeIsInSVGNamespace(child) ? atomOf(child) : 0;
        switch (name) {
        case atom::clipPath: parseXMLNodeClipPath(child, parent, depth + 1); break;
        case atom::linearGradient:
        case atom::radialGradient: parseXMLNodeGradient(child, parent, name); break;
        case atom::style: break;
        case atom::mask: parseXMLNodeMask(child, parent, depth + 1); break;
        case atom::pattern: parseXMLNodePattern(child, parent, depth + 1); break;
        case atom::filter: parseXMLNodeFilter(child, parent); break;
        case atom::defs: parseXMLNode(child, parent, depth + 1); break;
        default: parseXMLNode(child, holder.get(), depth + 1); break;
        }
    }
    // The other children become definitions of the parent: found by reference,
    // not drawn in place.
    std::vector<SVGRef<SVGNode>> made;
    for (SVGNode* node : holder->children()) made.push_back(SVGRef<SVGNode>::retain(node));
    while (!holder->children().empty()) holder->removeChildAtIndex(holder->children().size() - 1);
    for (const SVGRef<SVGNode>& node : made) addDefinition(parent, node.get());
}

void SVGReader::parseXMLNodeGradient(XMLNode* element, SVGNode* container, SVGAtom::Name name) {
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    parseXMLNodeAttributes(element, map.get());
    SVGRef<SVGGradient> gradient = SVGRef<SVGGradient>::adopt(
        new SVGGradient(name == atom::radialGradient ? SVGGradient::radial : SVGGradient::linear, nullptr));
    gradient->setAttributes(map.get());
    noteIdentifier(gradient.get());
    const auto isStop = [](const XMLNode* child) {
        return child->kind == XMLNode::element && atomOf(child) == atom::stop && SVGXMLNodeIsInSVGNamespace(child);
    };
    size_t stops = 0;
    for (const XMLNode* child = element->children; child; child = child->next) stops += isStop(child);
    gradient->reserveStops(stops);
    for (XMLNode* child = element->children; child; child = child->next) {
        if (!isStop(child)) continue;
        SVGRef<SVGAttributeMap> stopAttributes = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        // Rules and the style attribute win over the stop's own attributes.
        parseXMLNodeAttributes(child, stopAttributes.get(), true);
        if (styledMap_ != stopAttributes.get()) cascade_.apply(child, stopAttributes.get());
        styledMap_ = nullptr;
        SVGRef<SVGGradientStop> stop = SVGRef<SVGGradientStop>::adopt(new SVGGradientStop());
        // Read from their text, as their attributes would read it: a stop is
        // read once, and making an attribute of each of its values only to
        // read it costs more than the rest of the stop.
        SVGNumberList numbers;
        uint32_t unit = SVGAttribute::plain;
        double opacity = 1;
        if (readNumbers(stopAttributes->text(atom::stopOpacity), &numbers, &unit) &&
            SVGAttribute::FractionOf(numbers, unit, &opacity))
            stop->setOpacity(SVGUtilities::GXFloatClamp(opacity, 0, 1));
        unit = SVGAttribute::plain;
        if (readNumbers(stopAttributes->text(atom::offset), &numbers, &unit))
            stop->setOffset(SVGAttribute::LengthOf(numbers, unit));
        const char* stopColorText = stopAttributes->text(atom::stopColor);
        SVGColor color;
        const std::string_view written = stopColorText ? SVGParser::TrimmedWhitespace(stopColorText)
                                                       : std::string_view();
        if (stopColorText && written != "inherit" && written != "currentColor") {
            if (SVGAttribute::ColorOfPaintText(std::string(written), &color)) stop->setColor(color);
            gradient->addStop(stop.get());
            continue;
        }
        // Without one, or written as inherit or currentColor, the colour is
        // taken from elsewhere.
        SVGPaint* paint = nullptr;
        SVGAttribute* stopColor = stopAttributes->attribute(atom::stopColor);
        // inherit takes the gradient element's own colour: stop-color is not
        // inherited further, so without one it is the initial black.
        if (stopColor && isWrittenAs(stopColor, "inherit")) stopColor = map->attribute(atom::stopColor);
        if (stopColor && isWrittenAs(stopColor, "currentColor")) {
            // The colour in force where the gradient is written, not where it is used.
            SVGAttribute* color = stopAttributes->attribute(atom::color);
            if (!color) color = map->attribute(atom::color);
            if (!color && container) color = container->findAttribute(atom::color);
            if (color && color->paintValue(&paint) && paint && paint->kind() == SVGPaint::color)
                stop->setColor(paint->colorValue());
        } else if (stopColor && stopColor->paintValue(&paint) && paint->kind() == SVGPaint::color) {
            stop->setColor(paint->colorValue());
        }
        gradient->addStop(stop.get());
    }
    addDefinition(container, gradient.get());
}

void SVGReader::parseXMLNodeClipPath(XMLNode* element, SVGNode* container, int depth) {
    const DefinitionScope scope(&definitionDepth_);
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    parseXMLNodeAttributes(element, map.get(), true);
    SVGRef<SVGClipPath> clip = SVGRef<SVGClipPath>::adopt(new SVGClipPath(nullptr));
    assembleAttributes(element, clip.get(), std::move(map));
    parseXMLChildren(element, clip.get(), depth + 1);
    addDefinition(container, clip.get());
}

void SVGReader::parseXMLNodeMask(XMLNode* element, SVGNode* container, int depth) {
    const DefinitionScope scope(&definitionDepth_);
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    parseXMLNodeAttributes(element, map.get(), true);
    SVGRef<SVGMask> mask = SVGRef<SVGMask>::adopt(new SVGMask(nullptr));
    assembleAttributes(element, mask.get(), std::move(map));
    parseXMLChildren(element, mask.get(), depth + 1);
    addDefinition(container, mask.get());
}

void SVGReader::parseXMLNodePattern(XMLNode* element, SVGNode* container, int depth) {
    const DefinitionScope scope(&definitionDepth_);
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    parseXMLNodeAttributes(element, map.get(), true);
    SVGRef<SVGPattern> pattern = SVGRef<SVGPattern>::adopt(new SVGPattern(nullptr));
    assembleAttributes(element, pattern.get(), std::move(map));
    parseXMLChildren(element, pattern.get(), depth + 1);
    addDefinition(container, pattern.get());
}

void SVGReader::parseXMLNodeFilter(XMLNode* element, SVGNode* container) {
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    parseXMLNodeAttributes(element, map.get(), true);
    SVGRef<SVGFilter> filter = SVGRef<SVGFilter>::adopt(new SVGFilter(nullptr));
    assembleAttributes(element, filter.get(), std::move(map));
    for (XMLNode* child = element->children; child; child = child->next) {
        if (child->kind != XMLNode::element || !SVGXMLNodeIsInSVGNamespace(child)) continue;
        SVGAtom::Name name = atomOf(child);
        // A primitive of a kind not drawn here is kept as a plain node: it is
        // written back, and the filter runs as if it were not there.
        if (!SVGFilter::IsValidFilterPrimitive(name)) {
            if (std::strncmp(xmlName(child), "fe", 2) != 0) continue;
            SVGRef<SVGAttributeMap> attributes = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
            parseXMLNodeAttributes(child, attributes.get());
            SVGRef<SVGNode> skipped = SVGRef<SVGNode>::adopt(new SVGNode(xmlName(child)));
            skipped->setAttributes(std::move(attributes));
            filter->addChild(std::move(skipped));
            continue;
        }
        SVGRef<SVGFilterPrimitive> primitive = SVGRef<SVGFilterPrimitive>::adopt(SVGFilter::filterPrimitive(name));
        // A primitive that cannot be run is kept in its place: it gives no
        // result, so the chain through it gives nothing and the element is not
        // drawn, rather than drawn as if the filter said something else.
        if (!primitive) primitive = SVGRef<SVGFilterPrimitive>::adopt(new SVGFilterPrimitive(name));
        SVGRef<SVGAttributeMap> primitiveAttributes = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        parseXMLNodeAttributes(child, primitiveAttributes.get(), true);
        assembleAttributes(child, primitive.get(), std::move(primitiveAttributes));
        filter->addChild(SVGRef<SVGNode>::adopt(primitive.release()));
    }
    addDefinition(container, filter.get());
}

SVGNode* SVGReader::parseXMLNodeImage(XMLNode* element) {
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    parseXMLNodeAttributes(element, map.get());
    // The node's URL, made with no base; a data URL's only when its content
    // is loaded.
    std::shared_ptr<SVGImage::HrefURL> url = SVGImage::HrefURL::Create(map.get());
    // Data in the document is always read, and read when first asked for;
    // anything else only as the security level allows, and now.
    const bool embedded = url && url->isData();
    DKRef<DKURLRef> located;
    if (url && !embedded && url->url()) located = LocateImageURL(url->url(), rootNode_->workingDir());
    const bool allowed = embedded ||
                         (located && MayLoadLocatedImage(located.get(), options_ ? options_->securityLevel : 0));
    if (allowed && !imageLoader_) imageLoader_ = std::make_shared<SVGImageLoader>();
    SVGImageContent content;
    if (allowed && !embedded) content = imageLoader_->load(located.get());
    SVGImage* image = nullptr;
    if (auto* raster = std::get_if<GXImage>(&content)) image = new SVGImage(*raster);
    else if (auto* document = std::get_if<SVGRef<SVGDocument>>(&content)) image = new SVGImage(document->get());
    else image = new SVGImage(options_ ? options_->showPlaceholder : true);
    if (embedded) image->setContentToLoad(url, imageLoader_);
    image->setAllowedByReader(allowed);
    image->setHrefURL(std::move(url));
    assembleAttributes(element, image, std::move(map));
    return image;
}

void SVGReader::parseXMLNodeUse(XMLNode* element, SVGNode* parent, SVGAttributeMap* map) {
    SVGRef<SVGNode> use = SVGRef<SVGNode>::adopt(new SVGNode(atom::use));
    if (options_) ApplyVariablesToAttributes(options_->variables, map);
    applyStyleToAttributes(element, map);
    use->setAttributes(map);
    noteIdentifier(use.get());
    SetNodeTextIfAvailable(element, use.get());
    std::string reference;
    // Read from the text: the use's href goes once it is resolved, so making
    // an attribute of it would be wasted.
    if (const char* href = map->text(atom::href)) {
        reference = SVGParser::TrimmedWhitespace(href);
        if (!reference.empty() && reference[0] == '#') reference.erase(0, 1);
    }
    if (reference.empty() || reference == use->identifier()) {
        leftOut_.push_back(std::move(use));
        return;
    }
    use->setHref(reference);
    if (definitionDepth_ == 0) {
        // Room for a document's usual number at once.
        if (drawnUses_.empty()) drawnUses_.reserve(32);
        drawnUses_.push_back(use.get());
    }
    parent->addChild(std::move(use));
    readUse_ = true;
}

namespace {

// Whether the text begins with "url" in any case, as a reference does. Asked
// of every paint and reference a document writes, so without a call.
bool beginsWithURL(const char* text) {
    // Only 'U' and 'u' (and so on) give these letters with the case bit set.
    return (text[0] | 0x20) == 'u' && (text[1] | 0x20) == 'r' && (text[2] | 0x20) == 'l';
}

void resolveGradientHref(SVGGradient* gradient, size_t* budget);

} // namespace

SVGAttribute* SVGReader::referenceTo(SVGNode* node, SVGAtom::Name name, SVGNode* definition) {
    switch (name) {
    case atom::clipPathAttr:
        if (auto* clip = dynamic_cast<SVGClipPath*>(definition)) return new SVGAttribute(name, clip);
        return nullptr;
    case atom::fill:
    case atom::stroke:
        if (auto* gradient = dynamic_cast<SVGGradient*>(definition)) {
            resolveGradientHref(gradient, &copyBudget_);
            return new SVGAttribute(name, gradient);
        }
        if (auto* pattern = dynamic_cast<SVGPattern*>(definition)) {
            ResolvePatternHrefDefinition(pattern, &copyBudget_);
            if (!ReferenceWouldFormCycle(pattern, node)) return new SVGAttribute(name, pattern);
        }
        return nullptr;
    case atom::mask:
        if (auto* mask = dynamic_cast<SVGMask*>(definition)) return new SVGAttribute(name, mask);
        return nullptr;
    case atom::filter:
        if (auto* filter = dynamic_cast<SVGFilter*>(definition)) return new SVGAttribute(name, filter);
        return nullptr;
    default: return nullptr;
    }
}

namespace {

// Puts the resolved reference in the node's map in place of its text.
void installReference(SVGNode* node, SVGAtom::Name name, SVGAttribute* resolved, std::string_view text) {
    if (name == atom::fill || name == atom::stroke) {
        // A paint written with a fallback ("url(#g) green") keeps it for where
        // the paint server cannot be drawn.
        const size_t close = text.find(')');
        if (close != std::string_view::npos && !SVGParser::TrimmedWhitespace(text.substr(close + 1)).empty())
            resolved->keepWrittenText(std::string(text));
    }
    node->attributes()->setAttribute(resolved, SVGAttributeMap::adoptAttribute);
}

} // namespace

bool SVGReader::resolveWrittenReference(SVGNode* node, SVGAtom::Name name, const char* written) {
    if (!beginsWithURL(written) || written[3] != '(') return false;
    std::string inside;
    SVGParser::GetParentheticalComponent(written, inside);
    if (inside.size() < 2 || inside[0] != '#') return false;
    SVGNode* definition = node->findDefinitionNode(inside.c_str() + 1);
    if (!definition || node == definition || node->isChildOf(definition) || ReferenceWouldFormCycle(definition, node))
        return false;
    SVGAttribute* resolved = referenceTo(node, name, definition);
    if (!resolved) return false;
    installReference(node, name, resolved, written);
    return true;
}

void SVGReader::resolveAttributeDefinition(SVGNode* node, SVGAtom::Name name) {
    // Text that refers to nothing is left as it was written.
    const char* written = node->attributes()->writtenText(name);
    if (written && !beginsWithURL(written)) return;
    // Nearly every reference is written text that names a definition: it is
    // resolved from the text, without first making an attribute of the text
    // only to replace it. Any other case takes the way below, which reports
    // what goes wrong and leaves the attribute made as before.
    if (written && resolveWrittenReference(node, name, written)) return;
    SVGAttribute* attribute = node->attributes()->attribute(name);
    if (!attribute || attribute->type() != SVGAttribute::text || !attribute->stringValueBeginsWith("url")) return;
    std::string identifier;
    if (!attribute->urlValue(&identifier) || identifier.empty()) return;
    SVGNode* definition = node->findDefinitionNode(identifier.c_str());
    if (!definition) return;
    if (node == definition || node->isChildOf(definition) || ReferenceWouldFormCycle(definition, node)) {
        SVGUtilities::error("Cyclical dependency found when trying to resolve node: %s(%s) attributes with %s(%s)",
                            node->name().c_str(), node->identifier(), definition->name().c_str(),
                            definition->identifier());
        return;
    }
    if (SVGAttribute* resolved = referenceTo(node, name, definition))
        installReference(node, name, resolved, attribute->rawText());
}

namespace {

// ResolveGradientHrefDefinition for what is known to be a gradient (or null).
void resolveGradientHref(SVGGradient* gradient, size_t* budget) {
    // The chain is walked first (the resolved mark ends cycles) and inherited
    // from its far end, so each gradient also receives what its parent
    // inherited from further up.
    std::vector<std::pair<SVGGradient*, SVGGradient*>> links;
    while (gradient && !gradient->hrefResolved() &&
           (gradient->name() == "linearGradient" || gradient->name() == "radialGradient")) {
        gradient->setHrefResolved(true);
        SVGAttribute* href = gradient->attributes()->attribute(atom::href);
        if (!href || href->type() != SVGAttribute::text) break;
        const std::string& text = href->rawText();
        if (text.empty() || text[0] != '#' || text.size() == 1) break;
        SVGNode* target = gradient->findDefinitionNode(text.c_str() + 1);
        if (!target) {
            SVGUtilities::error("Failed to resolve gradient xlink:href definition");
            break;
        }
        auto* parent = dynamic_cast<SVGGradient*>(target);
        if (!parent || parent == gradient) break;
        links.emplace_back(gradient, parent);
        gradient = parent;
    }
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        auto [child, parent] = *it;
        size_t inherited = child->stops().empty() ? parent->stops().size() : 0;
        if (budget) {
            if (inherited > *budget) continue;
            *budget -= inherited;
        }
        child->setParentGradient(parent);
    }
}

} // namespace

void ResolveGradientHrefDefinition(SVGNode* node, size_t* budget) {
    resolveGradientHref(dynamic_cast<SVGGradient*>(node), budget);
}

void ResolvePatternHrefDefinition(SVGNode* node, size_t* budget) {
    // The name first: it is told sooner than the class of anything else.
    if (!node || node->name() != "pattern") return;
    auto* pattern = dynamic_cast<SVGPattern*>(node);
    if (!pattern || pattern->hrefResolved()) return;
    // The chain is walked first and inherited from its far end, so each pattern
    // also receives what its parent inherited from further up.
    std::vector<std::pair<SVGPattern*, SVGPattern*>> links;
    while (pattern && !pattern->hrefResolved() && pattern->name() == "pattern") {
        pattern->setHrefResolved(true);
        SVGAttribute* href = pattern->attributes()->attribute(atom::href);
        if (!href || href->type() != SVGAttribute::text) break;
        const std::string& text = href->rawText();
        if (text.empty() || text[0] != '#' || text.size() == 1) break;
        SVGNode* target = pattern->findDefinitionNode(text.c_str() + 1);
        if (!target) {
            SVGUtilities::error("Failed to resolve pattern xlink:href definition");
            break;
        }
        auto* parent = dynamic_cast<SVGPattern*>(target);
        if (!parent || parent == pattern) break;
        links.emplace_back(pattern, parent);
        pattern = parent;
    }
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        auto [child, parent] = *it;
        // Content copied from a pattern that already refers back to this one
        // would make them keep each other alive.
        if (ReferenceWouldFormCycle(parent, child)) continue;
        size_t inherited = 0;
        if (child->children().empty()) {
            for (const SVGNode* content : parent->children()) inherited += subtreeSize(content);
        }
        if (budget) {
            if (inherited > *budget) continue;
            *budget -= inherited;
        }
        child->setParentPattern(parent);
        child->inheritParentPattern();
    }
}

namespace {

// Whether the attribute is text that refers to something, read from the
// written text when the attribute has not been made.
bool isWrittenReference(const SVGAttributeMap* map, size_t index) {
    if (const char* written = map->writtenTextAt(index)) return beginsWithURL(written);
    SVGAttribute* attribute = map->attributeAt(index);
    return attribute->type() == SVGAttribute::text && attribute->stringValueBeginsWith("url");
}

// The attributes that can name a definition, in the order their references
// are resolved, and the bit of each in a set of them.
constexpr SVGAtom::Name kReferringNames[] = {atom::fill, atom::stroke, atom::clipPathAttr, atom::mask, atom::filter};

constexpr unsigned referringBit(SVGAtom::Name name) {
    for (size_t place = 0; place < std::size(kReferringNames); ++place)
        if (kReferringNames[place] == name) return 1u << place;
    return 0;
}

// Which of the attributes that can name a definition are written as a
// reference: most nodes have none, and one walk over their map tells. The map
// is in atom order, so the walk ends at the last name that can refer.
unsigned writtenReferences(const SVGNode* node) {
    constexpr SVGAtom::Name kLastReferring = *std::max_element(std::begin(kReferringNames), std::end(kReferringNames));
    // The bit of every name up to the last, told from a table: asked of
    // every attribute of every node.
    constexpr auto kBits = [] {
        std::array<uint8_t, kLastReferring + 1> bits{};
        for (SVGAtom::Name name = 0; name <= kLastReferring; ++name) bits[name] = referringBit(name);
        return bits;
    }();
    const SVGAttributeMap* map = node->attributes();
    unsigned found = 0;
    const size_t count = map->count();
    for (size_t index = 0; index < count; ++index) {
        const SVGAtom::Name name = map->nameAt(index);
        if (name > kLastReferring) break;
        const unsigned bit = kBits[name];
        if (bit && isWrittenReference(map, index)) found |= bit;
    }
    return found;
}

} // namespace

void SVGReader::resolveReferences(SVGNode* node) {
    // Resolving one leaves the others as they were written: those that were
    // no reference are none still.
    const unsigned references = writtenReferences(node);
    if (!references) return;
    for (SVGAtom::Name name : kReferringNames)
        if (references & referringBit(name)) resolveAttributeDefinition(node, name);
}

void SVGReader::resolveDefinitions(SVGNode* node, int depth) {
    if (depth > kMaxDepth * 2) return;
    resolveReferences(node);
    // A use resolved gives way to its copy, which is walked in its place.
    if (SVGNode* placed = resolveUseDefinition(node)) {
        resolveDefinitions(placed, depth + 1);
        return;
    }
    for (size_t i = 0; i < node->children().size(); ++i) resolveDefinitions(node->children()[i], depth + 1);
    if (node == rootNode_.get()) resolveDefinitionContent(depth);
}

void SVGReader::resolveDrawnUses() {
    for (SVGNode* use : drawnUses_) {
        // One placed ahead, for a use of it, is walked here, where the walk
        // over the whole tree would have come to its copy.
        const auto ahead = placedAhead_.find(use);
        SVGNode* placed = ahead != placedAhead_.end() ? ahead->second : resolveUseDefinition(use);
        if (placed) resolveDefinitions(placed, depthOf(placed));
    }
}

void SVGReader::resolveDefinitionContent(int depth) {
    // Taken first: resolving what they hold may change the table.
    std::vector<SVGNode*> definitions;
    definitions.reserve(rootNode_->definitions().size());
    for (const auto& [identifier, definition] : rootNode_->definitions()) definitions.push_back(definition);
    for (SVGNode* definition : definitions) {
        ResolvePatternHrefDefinition(definition, &copyBudget_);
        for (size_t i = 0; i < definition->children().size(); ++i)
            resolveDefinitions(definition->children()[i], depth + 1);
    }
}

namespace {

// Read from the text where the attribute is not made: the use's offset and
// size are read once, for the placement, and passed to nothing else.
double numberOrNaN(SVGAttributeMap* map, SVGAtom::Name name) {
    double value = NAN;
    if (!map->floatValue(name, &value)) value = NAN;
    return value;
}

// The number as "%g" writes it (six significant digits), without the cost of
// a formatted print: a use's offset is written into every copy it places.
void appendShortNumber(std::string* text, double number) {
    char digits[32];
    // Offsets are mostly whole numbers, which six significant digits write
    // whole below a million: those are written as integers, at a fraction of
    // the cost (a negative zero keeps its sign through the general form).
    if (std::fabs(number) < 1e6 && number == std::trunc(number) && !(number == 0 && std::signbit(number))) {
        const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<int>(number));
        text->append(digits, written.ptr);
        return;
    }
    const auto written = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::general, 6);
    text->append(digits, written.ptr);
}

// Read without making an attribute of it: the use's goes once placed.
std::string transformText(SVGAttributeMap* map) {
    const char* text = map->text(atom::transform);
    return text ? std::string(text) : std::string();
}

// A symbol drawn through a use becomes a viewport of its own, as a nested svg
// element: its view box and aspect ratio, the use's size (the whole of the
// nearest viewport when the use names none), and its content.
SVGNode* viewportForSymbol(SVGNode* symbolCopy, GXSize defaultSize) {
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(symbolCopy->attributes()->createShallowCopy());
    if (!map->hasAttribute(atom::width))
        map->setAttribute(new SVGAttribute(atom::width, defaultSize.width), SVGAttributeMap::adoptAttribute);
    if (!map->hasAttribute(atom::height))
        map->setAttribute(new SVGAttribute(atom::height, defaultSize.height), SVGAttributeMap::adoptAttribute);
    auto* viewport = new SVGRootNode(map);
    viewport->setAttributes(map.get());
    for (SVGNode* child : symbolCopy->children()) viewport->addChild(child);
    return viewport;
}

} // namespace

namespace {

// The use places its target like a group would: its own transform, then its
// x and y, then the target's own transform. A viewport target takes the use's
// width and height as its size; for any other target they mean nothing
// (stretching a shape to them would distort it). Opacities multiply. Gives
// the transform the copy was placed with (the copy holds it), or null.
SVGAttribute* placeUseCopy(SVGAttributeMap* useMap, SVGNode* copy, bool viewport) {
    double x = numberOrNaN(useMap, atom::x), y = numberOrNaN(useMap, atom::y);
    double width = numberOrNaN(useMap, atom::width), height = numberOrNaN(useMap, atom::height);
    bool hasX = !std::isnan(x), hasY = !std::isnan(y), hasW = !std::isnan(width), hasH = !std::isnan(height);

    std::string transform = transformText(useMap);
    if (hasX || hasY) {
        transform += " translate(";
        appendShortNumber(&transform, hasX ? x : 0);
        transform += ',';
        appendShortNumber(&transform, hasY ? y : 0);
        transform += ')';
    }
    if (viewport) {
        SVGAttributeMap* copied = copy->attributes();
        if (hasW) copied->setAttribute(new SVGAttribute(atom::width, width), SVGAttributeMap::adoptAttribute);
        if (hasH) copied->setAttribute(new SVGAttribute(atom::height, height), SVGAttributeMap::adoptAttribute);
        copy->setAttributes(copied);
    }
    std::string targetTransform = transformText(copy->attributes());
    if (!targetTransform.empty()) transform.append(" ").append(targetTransform);
    const std::string_view trimmed = SVGParser::TrimmedWhitespace(transform);
    if (trimmed.size() != transform.size()) transform = std::string(trimmed);
    // The use goes once its copy is placed: only the copy takes the placement.
    SVGAttribute* placed = nullptr;
    if (!transform.empty()) {
        placed = new SVGAttribute(atom::transform, transform);
        copy->attributes()->setAttribute(placed, SVGAttributeMap::adoptAttribute);
    }
    double useOpacity = 1, targetOpacity = 1;
    SVGAttribute* ownOpacity = useMap->attribute(atom::opacity);
    SVGAttribute* copiedOpacity = copy->attributes()->attribute(atom::opacity);
    if (ownOpacity && copiedOpacity && ownOpacity->fractionValue(&useOpacity) &&
        copiedOpacity->fractionValue(&targetOpacity)) {
        copy->attributes()->setAttribute(new SVGAttribute(atom::opacity, useOpacity * targetOpacity),
                                         SVGAttributeMap::adoptAttribute);
    }
    return placed;
}

// A use that stays in the tree (one among definitions, which only another
// use draws) is left as its copy placed it: its offset, size and reference
// give way to the transform it placed with, shared with the copy.
void keepPlacementOnUse(SVGAttributeMap* useMap, SVGAttribute* placed) {
    for (SVGAtom::Name name : {atom::x, atom::y, atom::width, atom::height, atom::href}) useMap->removeAttribute(name);
    if (!placed) return;
    placed->markShared();
    useMap->setAttribute(placed, SVGAttributeMap::retainAttribute);
}

// What the use sets reaches the copy as inherited values: the target's own
// attributes win. The use's reference, identifier and placement (applied by
// placeUseCopy) are not passed on, and the copy takes no identifier of its own.
//
// The copy was made from a node that had read its own attributes, and keeps
// what it read: one that reads each attribute on its own (a shape, an image)
// is told of only those the use adds, and a node of no kind of its own reads
// none. Any other (a viewport, or a definition that reads its attributes
// together) reads its whole map again.
void inheritUseAttributes(SVGAttributeMap* useMap, SVGNode* copy) {
    SVGAttributeMap* copied = copy->attributes();
    copied->removeAttribute(atom::id);
    const bool readsNothing = typeid(*copy) == typeid(SVGNode);
    const bool readsEach = copy->readsEachAttributeAlone();
    SVGRef<SVGAttributeMap> added;
    // By index, so that an entry passed over is not made into an attribute.
    for (size_t index = 0; index < useMap->count(); ++index) {
        const SVGAtom::Name name = useMap->nameAt(index);
        switch (name) {
        case atom::id:
        case atom::href:
        case atom::x:
        case atom::y:
        case atom::width:
        case atom::height: continue;
        default: break;
        }
        if (copied->hasAttribute(name)) continue;
        SVGAttribute* attribute = useMap->attributeAt(index);
        copied->setAttribute(attribute, SVGAttributeMap::retainAttribute);
        if (!readsEach) continue;
        if (!added) added = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        added->setAttribute(attribute, SVGAttributeMap::retainAttribute);
    }
    if (added) copy->updatedAttributes(added.get());
    else if (!readsEach && !readsNothing) copy->setAttributes(copied);
}

} // namespace

SVGReader::UseTarget SVGReader::useTarget(SVGNode* use) {
    const std::string& reference = *use->href();
    // Of elements sharing an identifier, the first in the document.
    SVGNode* target = firstWithIdentifier(reference);
    if (!target) target = use->findDefinitionNode(reference.c_str());
    if (!target) target = rootNode_->findChildWithIdentifier(reference.c_str());
    if (!target) {
        // A use already replaced by its copy is found through the copy.
        auto copied = copiesOfUses_.find(reference);
        if (copied == copiesOfUses_.end()) return {};
        target = copied->second;
    }
    if (use->isChildOf(target) || target == use || copiesATargetBeingCopied(target)) {
        SVGUtilities::error("Cyclical dependency found when trying to resolve use definition: %s with %s(%s)",
                            use->identifier(), target->name().c_str(), target->identifier());
        return {};
    }
    const bool takesSize = target->name() == "svg" || target->name() == "symbol";
    if (target->name() != "use") {
        placeUsesWithin(target);
        return {target, takesSize};
    }
    // A use of a use: this one copies what that one placed, resolving it
    // first when it comes later in the document.
    if (auto placed = copiesOfUses_.find(reference); placed != copiesOfUses_.end()) return {placed->second, false};
    if (useResolutionDepth_ >= kMaxDepth) return {};
    ++useResolutionDepth_;
    if (SVGNode* placed = resolveUseDefinition(target)) placedAhead_.emplace(target, placed);
    --useResolutionDepth_;
    auto copied = copiesOfUses_.find(reference);
    return copied == copiesOfUses_.end() ? UseTarget{} : UseTarget{copied->second, false};
}

void SVGReader::placeUsesWithin(SVGNode* target) {
    if (target->children().empty() || useResolutionDepth_ >= kMaxDepth) return;
    std::vector<SVGNode*> uses;
    collectUsesToPlace(target, &uses);
    if (uses.empty()) return;
    ++useResolutionDepth_;
    targetsBeingCopied_.push_back(target);
    for (SVGNode* use : uses)
        if (SVGNode* placed = resolveUseDefinition(use)) placedAhead_.emplace(use, placed);
    targetsBeingCopied_.pop_back();
    --useResolutionDepth_;
}

bool SVGReader::copiesATargetBeingCopied(const SVGNode* target) const {
    for (const SVGNode* copied : targetsBeingCopied_)
        if (copied == target || copied->isChildOf(target)) return true;
    return false;
}

bool SVGReader::takeUseCopyFromBudget(SVGNode* use, SVGNode* target) {
    // Copies inside copies are bounded in depth and in total size.
    size_t size = subtreeSize(target);
    if (depthOf(use) + subtreeDepth(target) > kMaxDepth || size > copyBudget_) {
        if (!copyBudgetReported_) {
            report(-1, "Use element expands beyond the document's limits; left unresolved");
            copyBudgetReported_ = true;
        }
        return false;
    }
    copyBudget_ -= size;
    return true;
}

SVGNode* SVGReader::resolveUseDefinition(SVGNode* node) {
    if (node->name() != "use" || !node->href() || !node->parent()) return nullptr;
    const auto [target, takesSize] = useTarget(node);
    if (!target || !takeUseCopyFromBudget(node, target)) return nullptr;
    SVGRef<SVGNode> copy = SVGRef<SVGNode>::adopt(target->copy());
    SVGAttribute* placed = placeUseCopy(node->attributes(), copy.get(), takesSize);
    std::string useIdentifier = node->identifier();
    inheritUseAttributes(node->attributes(), copy.get());

    SVGNode* replacement = copy.get();
    SVGRef<SVGNode> symbolViewport;
    if (target->name() == "symbol") {
        symbolViewport = SVGRef<SVGNode>::adopt(viewportForSymbol(copy.get(), SVGNodeNearestViewportSize(node)));
        replacement = symbolViewport.get();
    }

    // Kept until reading ends: replacing the use releases the parent's reference.
    resolvedUses_.push_back(SVGRef<SVGNode>::retain(node));
    SVGNode* parent = node->parent();
    parent->replaceChildWithChild(node, replacement);
    if (!useIdentifier.empty()) copiesOfUses_.emplace(useIdentifier, replacement);
    if (replacement->parent() == parent) return replacement;
    // A use its parent holds elsewhere (among definitions) stays, and holds
    // its copy, which is walked with it.
    keepPlacementOnUse(node->attributes(), placed);
    node->addChild(replacement);
    return nullptr;
}

} // namespace scalvex
