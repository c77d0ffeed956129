#pragma once

// A node's attributes, ordered by atom; the map holds one reference to each
// (an SVGRef).
// They are kept in one sorted array: nodes have few attributes, so a binary
// search over it beats a tree, and the map costs one allocation, not one per
// attribute. Inserting while iterating entries() of the same map is not
// allowed (enumerate() tolerates it).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "attributes/SVGAttribute.h"
#include "runtime/SVGRefView.h"

namespace scalvex {

class SVGNode;

class SVGAttributeMap : public DKRetained {
public:
    static constexpr const char* kSVGAttributeMapClassName = "SVGAttributeMap";
    SCALVEX_ALLOCATED_WITH_HANDLE(kSVGAttributeMapClassName)
    enum AttributeMemoryModel { retainAttribute = 0, adoptAttribute = 1 };
    using AttributeInfo = std::pair<std::string, std::string>;

    SVGAttributeMap();
    SVGAttributeMap(const SVGAttributeMap& other);
    ~SVGAttributeMap() override;

    static SVGAttributeMap* CreateWithDefaults();
    SVGAttributeMap* createShallowCopy() const;

    SVGNode* ownerNode() const { return ownerNode_; }
    void setOwnerNode(SVGNode* node) { ownerNode_ = node; }

    void setAttribute(SVGAttribute* attribute, AttributeMemoryModel model);
    void setAttribute(SVGAtom::Name name, const char* text);
    void setAttributes(const SVGAttributeMap& other);
    SVGAttributeMap* addUniqueAttributes(const SVGAttributeMap& other);

    // Room for this many attributes, so a map filled from an element grows once.
    void reserve(size_t count) { attributes_.reserve(count); }
    SVGAttribute* attribute(SVGAtom::Name name) const;
    bool hasAttribute(SVGAtom::Name name) const { return attribute(name) != nullptr; }
    size_t count() const { return attributes_.size(); }
    void removeAttribute(SVGAtom::Name name);
    void filter(const std::function<bool(SVGAtom::Name, SVGAttribute*)>& keep);
    void enumerate(const std::function<void(SVGAtom::Name, SVGAttribute*, bool* stop)>& visit) const;
    using Entry = std::pair<SVGAtom::Name, SVGRef<SVGAttribute>>;
    using EntryList = std::vector<Entry>;
    // Read as (name, borrowed attribute) pairs.
    SVGRefView<EntryList> entries() const { return SVGRefView<EntryList>(attributes_); }

    std::vector<AttributeInfo> sorted(bool strict) const;
    void print() const;

private:
    std::vector<Entry>::iterator position(SVGAtom::Name name);
    std::vector<Entry>::const_iterator position(SVGAtom::Name name) const;

    std::vector<Entry> attributes_;
    SVGNode* ownerNode_ = nullptr;
};

} // namespace scalvex
