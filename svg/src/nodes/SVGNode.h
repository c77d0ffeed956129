#pragma once

// An element of the SVG tree: a name, an attribute map, ordered children and
// the table through which the tree finds definitions by reference. Children
// are found by identifier from their own attributes, so a lookup answers
// whatever way an identifier was set or changed.
//
// Ownership: a node holds its attribute map, its children, its definition
// children and its definitions through SVGRef; the accessors hand out views
// that read as raw pointers, borrowed for as long as the node holds them. The
// parent pointer is not a reference: a child never keeps its parent alive.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <GXGraphics/GXGeometry.h>

#include "Scalvex/SCXTypes.h"
#include "atoms/SVGAtom.h"
#include "attributes/SVGAttributeMap.h"
#include "runtime/DKRetained.h"
#include "runtime/SVGRefView.h"

class GXContext;

namespace scalvex {

// Compares without making a string of the key looked up.
struct CaseInsensitiveStringLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

class SVGObjectArena;

class SVGNode : public DKRetained {
    // Room for a node's lists and tables: in the arena of the document being
    // read when they were made for a node lying there (reserveChildren,
    // extras()), else from the heap: SVGObjectArena::TakeRoom's, reached
    // here so that this header need not hold the arena's.
    static void* TakeRoom(SVGObjectArena* arena, size_t bytes);
    static void GiveBackRoom(void* memory) noexcept;
    template <typename T>
    struct PlacedAllocator {
        using value_type = T;
        using propagate_on_container_move_assignment = std::true_type;
        SVGObjectArena* arena = nullptr;
        PlacedAllocator() = default;
        explicit PlacedAllocator(SVGObjectArena* arena) : arena(arena) {}
        template <typename U>
        PlacedAllocator(const PlacedAllocator<U>& other) : arena(other.arena) {}
        // A copy of a list may outlive the node and its arena: it takes the heap.
        PlacedAllocator select_on_container_copy_construction() const { return PlacedAllocator(); }
        T* allocate(size_t count) { return static_cast<T*>(TakeRoom(arena, count * sizeof(T))); }
        void deallocate(T* memory, size_t) noexcept { GiveBackRoom(memory); }
        template <typename U>
        bool operator==(const PlacedAllocator<U>& other) const {
            return arena == other.arena;
        }
    };

public:
    static constexpr const char* kSVGNodeClassName = "SVGNode";
    SCALVEX_ALLOCATED_IN_DOCUMENT(kSVGNodeClassName)
    using NodeList = std::vector<SVGRef<SVGNode>, PlacedAllocator<SVGRef<SVGNode>>>;
    using DefinitionTable = std::map<std::string, SVGRef<SVGNode>, std::less<>,
                                     PlacedAllocator<std::pair<const std::string, SVGRef<SVGNode>>>>;
    enum EnumerateAction { enter = 0, leave = 1 };
    using EnumerateBlock = std::function<void(SVGNode*, EnumerateAction, bool* stop)>;

    explicit SVGNode(SVGAtom::Name name);
    explicit SVGNode(const char* name);
    explicit SVGNode(const std::string& name);
    SVGNode(const SVGNode& other);
    ~SVGNode() override;

    virtual SVGNode* copy() const;
    virtual void updatedAttributes(SVGAttributeMap* map);
    // Whether updatedAttributes reads each entry of the map it is told of on
    // its own, keeping what it read of others: such a node may be told of
    // only the entries that changed.
    virtual bool readsEachAttributeAlone() const { return false; }
    virtual GXRect boundingBox(SCXNodeBoundingBoxOption option);
    virtual bool hasWideGamutColor();
    virtual void print();
    virtual bool hasMonochromeColor();

    SVGNode* parent() const { return parent_; }
    const std::string& name() const { return *name_; }
    SVGAttributeMap* attributes() const { return attributeMap_ ? attributeMap_.get() : makeEmptyAttributeMap(); }
    SVGRefView<NodeList> children() const { return SVGRefView<NodeList>(children_); }
    SVGRefView<NodeList> definitionChildren() const { return SVGRefView<NodeList>(extrasOrNone().definitionChildren); }
    SVGRefView<DefinitionTable> definitions() const { return SVGRefView<DefinitionTable>(extrasOrNone().definitions); }
    const std::optional<std::string>& comment() const { return extrasOrNone().comment; }
    const std::optional<std::string>& text() const { return extrasOrNone().text; }
    const std::optional<std::string>& href() const { return extrasOrNone().href; }

    void setAttributes(SVGAttributeMap* map);
    // As above, taking over the caller's reference.
    void setAttributes(SVGRef<SVGAttributeMap> map);
    void setAttributes(const SVGAttributeMap& map);
    void addUniqueAttributes(const SVGAttributeMap& map);
    void setAttribute(SVGAttribute* attribute);
    SVGAttribute* findAttribute(SVGAtom::Name name) const;

    const char* identifier() const;
    void setIdentifier(const char* identifier);

    void addChild(SVGNode* child);
    // As above, taking over the caller's reference.
    void addChild(SVGRef<SVGNode> child);
    // Room for this many more children, so a node filled from an element grows
    // once. A node being read from a document has the list placed beside it,
    // in the document's arena.
    void reserveChildren(size_t count);
    void removeChildAtIndex(size_t index);
    void replaceChildWithChild(SVGNode* oldChild, SVGNode* newChild);
    bool isChildOf(const SVGNode* ancestor) const;
    // The first child, in order, whose identifier matches regardless of case;
    // failing that, the first found below each child in turn.
    SVGNode* findChildWithIdentifier(const char* identifier) const;

    void addDefinitionChild(SVGNode* node);
    // Whether the container now holds the node: one with an empty identifier
    // is refused.
    bool addDefinitionNode(SVGNode* container, SVGNode* node);
    SVGNode* findDefinitionNode(const char* identifier) const;
    void enumerateDefinitions(const std::function<void(const std::string&, SVGNode*, bool* stop)>& visit) const;
    // Depth first over children: action enter before a node's children, leave after.
    void enumerate(const EnumerateBlock& block);

    bool hasChildNodeWithName(const char* name);
    void findChildNodesWithName(const char* name, std::vector<SVGNode*>& out);
    void findChildAttributesWithName(SVGAtom::Name name, std::vector<SVGAttribute*>& out);

    GXAffineTransform transform() const;
    GXAffineTransform ancestorTransforms(const SVGNode* stop) const;
    GXRect calculateBoundingBox(SCXNodeBoundingBoxOption option);
    double calculateStrokeWidthForBoundingBox(SCXNodeBoundingBoxOption option) const;
    static GXRect getBoundingBox(SVGNode* node, const SVGNode* relative, SCXNodeBoundingBoxOption option);

    void setComment(const char* comment);
    void setText(const char* text);
    void setText(const std::string& text);
    void setText(std::string&& text);
    void setHref(const std::string& href);

    void printTree();

protected:
    // Installs a new map without announcing it (constructors of subclasses).
    void adoptAttributeMap(SVGAttributeMap* map);

private:
    void installAttributeMap(SVGRef<SVGAttributeMap> map);
    SVGAttributeMap* makeEmptyAttributeMap() const;
    // The identifier, without making an empty map for a node that has none.
    const char* identifierIfAny() const;

    // What few nodes have: made when first set, so that every other node is
    // smaller to make, to clear and to tear down.
    struct Extras {
        Extras() = default;
        // With the lists and tables placed in the arena while it is read.
        explicit Extras(SVGObjectArena* arena)
            : definitionChildren(PlacedAllocator<SVGRef<SVGNode>>(arena)),
              definitions(PlacedAllocator<DefinitionTable::value_type>(arena)), inArena(true) {}
        NodeList definitionChildren;
        DefinitionTable definitions;
        std::optional<std::string> comment;
        std::optional<std::string> text;
        std::optional<std::string> href;
        std::string ownName;
        // Placed beside the node in its document's arena, which takes the
        // memory back with the document.
        bool inArena = false;
    };
    struct ExtrasDeleter {
        void operator()(Extras* extras) const noexcept;
    };
    void takeOwnName(std::string name);
    Extras& extras();
    // The node's extras, or empty ones shared by every node that has none.
    const Extras& extrasOrNone() const { return extras_ ? *extras_ : NoExtras(); }
    static const Extras& NoExtras();

    SVGNode* parent_ = nullptr;
    SVGRef<SVGAttributeMap> attributeMap_;
    // The element's name as every node of that name shares it, or the node's
    // own text in its extras when the name is not one of the framework's.
    const std::string* name_;
    NodeList children_;
    std::unique_ptr<Extras, ExtrasDeleter> extras_;
};

// Merges a child's box into a running box: the first non-empty box replaces an
// empty one, later boxes are united.
GXRect MergeBoundingBox(const GXRect& running, const GXRect& next);

} // namespace scalvex
