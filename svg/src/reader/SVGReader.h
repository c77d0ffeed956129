#pragma once

// Reads SVG bytes into a node tree: libxml2's parser (into a light tree of
// the document's XML), the element walk, style sheets and definitions, then
// reference resolution.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nodes/SVGViewBoxNode.h"
#include "parsers/SVGStyle.h"
#include "parsers/SVGStyleSheet.h"
#include "reader/SVGImageLoader.h"
#include "reader/SVGReaderOptions.h"
#include "reader/SVGRelativeLengths.h"
#include "reader/SVGStyleCascade.h"
#include "reader/SVGXMLParsing.h"

namespace scalvex {

class SVGReader {
public:
    SVGReader(const uint8_t* bytes, long length, const SVGReaderOptions* options);
    ~SVGReader();
    SVGReader(const SVGReader&) = delete;
    SVGReader& operator=(const SVGReader&) = delete;

    // The root that was read, or null when reading failed.
    SVGRootNode* rootNode() const { return rootNode_.get(); }
    // The style sheets read, for the document to make its named styles of.
    std::vector<SVGStyleSheet> takeStyleSheets() { return std::move(sheets_); }

    void report(int line, const char* format, ...) __attribute__((format(printf, 3, 4), cold));

private:
    // The element's attributes into a fresh map. With styled, the values the
    // style sheets and the style attribute give it are read in with them, as
    // applyStyleToAttributes would set them after (which then leaves the map
    // as it is): the map is filled once rather than changed for each value.
    void parseXMLNodeAttributes(XMLNode* element, SVGAttributeMap* map, bool styled = false);
    void parseXMLNodeXmlNS(XMLNode* element, SVGAttributeMap* map);
    void parseXMLNode(XMLNode* node, SVGNode* parent, int depth);
    void parseXMLChildren(XMLNode* element, SVGNode* parent, int depth);
    void parseDefinitionsElement(XMLNode* element, SVGNode* parent, int depth);
    // Every style sheet of the document, before any element is read: a rule
    // styles the elements written before its sheet too.
    void gatherStyleSheets(const std::vector<XMLNode*>& styleElements, const XMLNode* root);
    void parseXMLNodeGradient(XMLNode* element, SVGNode* container, SVGAtom::Name name);
    void parseXMLNodeClipPath(XMLNode* element, SVGNode* container, int depth);
    void parseXMLNodeMask(XMLNode* element, SVGNode* container, int depth);
    void parseXMLNodePattern(XMLNode* element, SVGNode* container, int depth);
    void parseXMLNodeFilter(XMLNode* element, SVGNode* container);
    SVGNode* parseXMLNodeImage(XMLNode* element);
    void parseXMLNodeUse(XMLNode* element, SVGNode* parent, SVGAttributeMap* map);
    // The steps of parseXMLNode by kind of element; each returns whether it
    // took the element.
    // Elements that read their own attributes (and children).
    bool parseSelfReadingElement(XMLNode* node, SVGNode* parent, SVGAtom::Name name, int depth);
    // Groups and what holds content like them: a, switch, svg, symbol, use.
    bool parseContainerElement(XMLNode* node, SVGNode* parent, SVGAtom::Name name, SVGRef<SVGAttributeMap>& map,
                               int depth);
    // Shapes, text and any other element.
    void parseLeafElement(XMLNode* node, SVGNode* parent, SVGAtom::Name name, SVGRef<SVGAttributeMap> map);

    // Variables, style attribute and style-sheet rules, then installs the map.
    void assembleAttributes(XMLNode* element, SVGNode* node, SVGRef<SVGAttributeMap> map);
    void applyStyleToAttributes(XMLNode* element, SVGAttributeMap* map);
    // Keeps a node read under an identifier, so that references to a
    // duplicated identifier find the first (see indexIdentifiers).
    void noteIdentifier(SVGNode* node);
    void indexIdentifiers();
    // Enters a definition of the root; one it refuses is left out.
    void addDefinition(SVGNode* container, SVGNode* node);

    // Resolves the lengths of the node and of all it holds, with the context
    // its ancestors give (the root's is its own); settles the clip rules of
    // the definitions of the drawn tree (reached from the root through
    // children alone); and, with references, resolves the references of the
    // drawn tree on the way.
    void resolveTree(SVGNode* node, SVGRelativeLengths::Context context, int depth, bool drawn, bool references);
    void resolveDefinitionChildren(SVGNode* node, SVGRelativeLengths::Context context, int depth, bool drawn);
    // Whether every definition a reference can name is a definition of the root.
    bool definitionsHangFromTheRoot() const;
    // The references of the drawn tree, uses included, and then the content
    // of the definitions.
    void resolveDefinitions(SVGNode* node, int depth);
    // The uses of the drawn tree, in the order read, each with what its copy
    // holds; after the references of the drawn tree.
    void resolveDrawnUses();
    void resolveDefinitionContent(int depth);
    // The node's references to definitions (fill, stroke, clip path, mask, filter).
    void resolveReferences(SVGNode* node);
    // The node put in the use's place (its copy of the target), or null.
    SVGNode* resolveUseDefinition(SVGNode* node);
    // What a use refers to (the copy of a use it refers to, resolved first);
    // none when nothing is found or the reference leads back to the use.
    struct UseTarget {
        SVGNode* node = nullptr;
        // An svg or symbol referred to directly takes the use's width and height.
        bool takesSize = false;
    };
    UseTarget useTarget(SVGNode* use);
    // Places the uses a target holds that are not placed yet, so that its
    // copies hold what they place.
    void placeUsesWithin(SVGNode* target);
    // Whether copying the target would copy a target being copied, which
    // holds the use that asks.
    bool copiesATargetBeingCopied(const SVGNode* target) const;
    // Takes the copy of the target from the copy budget; false (reported once)
    // when the copy would go beyond the document's limits.
    bool takeUseCopyFromBudget(SVGNode* use, SVGNode* target);
    void resolveAttributeDefinition(SVGNode* node, SVGAtom::Name name);
    // Resolves written text that names a definition it may refer to; false,
    // changing nothing, for anything else.
    bool resolveWrittenReference(SVGNode* node, SVGAtom::Name name, const char* written);
    // The attribute that refers to the definition under name (a gradient or
    // pattern first takes what its own reference gives it), or null when the
    // definition is not one the name can refer to.
    SVGAttribute* referenceTo(SVGNode* node, SVGAtom::Name name, SVGNode* definition);

    const SVGReaderOptions* options_;
    SVGRef<SVGRootNode> rootNode_;
    // The custom properties of the sheets' :root rule, substituted into every
    // element's attributes; null without such a rule or without any custom
    // property in the sheets.
    SVGRef<SVGAttributeMap> rootVariables_;
    std::vector<SVGStyleSheet> sheets_;
    SVGStyleCascade cascade_;
    // Every node read with an identifier, in the order read: the first few in
    // the reader itself, which covers most documents, the rest after them.
    // Borrowed, so that noting one changes no count: each is held by the tree
    // being read or, when reading leaves it out, by leftOut_ (a use may name it
    // all the same).
    std::array<SVGNode*, 16> identifiedFirst_{};
    std::vector<SVGNode*> identifiedAfter_;
    size_t identifiedCount_ = 0;
    std::vector<SVGRef<SVGNode>> leftOut_;
    // The first of identified_ under each identifier, made once the whole
    // document is read and only when it has a use element to look targets up;
    // held, as resolving may take a target out of the tree. One sorted list,
    // built once and then only searched, whose keys lie in one text of the
    // reader's own: a tree of a node and a string per identifier cost more to
    // build and to free than the lookups of a document's uses.
    struct IdentifiedNode {
        std::string_view identifier;
        SVGRef<SVGNode> node;
    };
    std::vector<IdentifiedNode> firstWithIdentifier_;
    std::string identifierText_;
    // The first node read with the identifier, or null.
    SVGNode* firstWithIdentifier(std::string_view identifier) const;
    // Made for the document's first image, and shared by its others.
    std::shared_ptr<SVGImageLoader> imageLoader_;
    // The attributes of the element being read: the thread's list.
    std::vector<SVGAttributeMap::WrittenAttribute>* written_ = nullptr;
    // The map last filled with its element's style (see parseXMLNodeAttributes),
    // until its style is applied; borrowed.
    const SVGAttributeMap* styledMap_ = nullptr;
    // The arena the XML tree's attribute values lie in, borrowed while the
    // tree is walked; the maps made from them hold it.
    SVGTextArena* textArena_ = nullptr;
    std::vector<SVGRef<SVGNode>> resolvedUses_;
    // Made on the thread that reads, which resolves every node with it.
    SVGRelativeLengths lengths_;
    // The copy that replaced each identified use, so that a use of a use finds
    // it. Borrowed: each copy is held by the tree it was put in.
    std::map<std::string, SVGNode*> copiesOfUses_;
    int useResolutionDepth_ = 0;
    // Bounds the work references can cause: nodes and stops made by copying.
    size_t copyBudget_;
    bool copyBudgetReported_ = false;
    // Whether a use element was read, which copies a subtree that may lie
    // ahead of it in the document.
    bool readUse_ = false;
    // The uses read outside definitions, in the order read. Borrowed: each is
    // held by the tree, and once placed by resolvedUses_.
    std::vector<SVGNode*> drawnUses_;
    // Uses placed before their turn (for a use of them, or of what holds
    // them), with their copies.
    std::unordered_map<const SVGNode*, SVGNode*> placedAhead_;
    // The targets whose uses are being placed, outermost first.
    std::vector<const SVGNode*> targetsBeingCopied_;
    // How many definitions (defs, clip paths, masks, patterns) enclose the
    // element being read: what they hold is not drawn in place.
    int definitionDepth_ = 0;
    struct DefinitionScope {
        int* depth;
        explicit DefinitionScope(int* depth) : depth(depth) { ++*depth; }
        ~DefinitionScope() { --*depth; }
        DefinitionScope(const DefinitionScope&) = delete;
        DefinitionScope& operator=(const DefinitionScope&) = delete;
    };
};

// Gradient and pattern href resolution. Inherited stops and pattern content are
// copies; with a budget, each copied stop or node is taken from it and nothing
// more is copied once it runs out.
void ResolveGradientHrefDefinition(SVGNode* node, size_t* budget = nullptr);
void ResolvePatternHrefDefinition(SVGNode* node, size_t* budget = nullptr);
void ApplyVariablesToAttributes(const SVGAttributeMap* variables, SVGAttributeMap* map);
// Whether following children, definition children and resolved references from
// `from` reaches one of `targets`; such a reference would make objects keep each
// other alive and make walks over them endless.
bool ReferenceWouldFormCycle(SVGNode* from, SVGNode* referrer);

} // namespace scalvex
