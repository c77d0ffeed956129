/*
 * Implements the tree behind an SVG document: nodes that own attributes and children and answer
 * lookups, bounds and colour questions by walking to their relatives. Downward walks go through
 * the children, some also through the definition table; upward ones follow parent_, on which
 * attribute, transform and definition lookups rely. One private step installs attribute maps and
 * keeps their owner pointer right, and setAttributes then tells subclasses of a given map through
 * updatedAttributes. Less common data sits in extras made on first write, and for nodes lying in
 * the arena of a document being read, extras and reserved child lists are placed there too.
 */
#include "nodes/SVGNode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>

#include "log/SVGUtilities.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGPath.h"
#include "runtime/SVGObjectArena.h"

namespace scalvex {

bool CaseInsensitiveStringLess::operator()(std::string_view a, std::string_view b) const {
    // As strcasecmp orders text without zero bytes, which identifiers are.
    const int order = strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
    // The shared length is compared first and a tie goes to the shorter text: "Fill" and
    // "fill-rule" tie over four letters, so 4 < 9 puts "Fill" first.
    return order != 0 ? order < 0 : a.size() < b.size();
}

// The running box is tested first because callers start from a zero box: uniting that with a box
// at (10, 10) of size 5 by 5 would stretch the result back to the origin.
GXRect MergeBoundingBox(const GXRect& running, const GXRect& next) {
    if (running.size.width == 0 || running.size.height == 0) return next;
    if (next.isNull()) return running;
    return running.unionWith(next);
}

namespace {

// One string for each element name, shared by every node of that name for as
// long as the process runs: a node made from its atom copies no text. Those
// met so far are found in a table by their number without a lock; a name's
// first meeting, and one whose place another holds, take the lock.
struct SharedName {
    SVGAtom::Name number;
    std::string text;
};
// A name's place is its number modulo 4096, so numbers 5 and 4101 compete for place 5. The first
// to arrive keeps it, and the other is found in the locked map each time.
constexpr size_t kSharedNamePlaces = 4096;
std::atomic<const SharedName*> sharedNamePlaces[kSharedNamePlaces];

// The map is never destroyed and its entries are never erased. Since std::map does not move its
// entries, the returned pointer stays good for the whole process, which name_ in every node relies
// on.
const std::string* sharedNameUnderLock(SVGAtom::Name name) {
    static std::mutex lock;
    static auto* names = new std::map<SVGAtom::Name, SharedName>();
    // Swapping the name for unknown before the map is touched means the unnamed number itself is
    // not recorded, so a later call asks for its text afresh.
    const char* text = SVGAtom::ToString(name);
    // A number no name was given names no element, and may be given one later.
    if (!text) name = atom::unknown, text = SVGAtom::ToString(atom::unknown);
    std::lock_guard guard(lock);
    const SharedName* shared = &names->try_emplace(name, SharedName{name, text}).first->second;
    const SharedName* none = nullptr;
    // Only an empty place is filled; a taken one is left alone. The release order pairs with the
    // acquire load in sharedName, so a reader that sees the pointer also sees the finished number
    // and text.
    sharedNamePlaces[name % kSharedNamePlaces].compare_exchange_strong(none, shared, std::memory_order_release);
    return &shared->text;
}

const std::string* sharedName(SVGAtom::Name name) {
    const SharedName* shared = sharedNamePlaces[name % kSharedNamePlaces].load(std::memory_order_acquire);
    // The number must be compared because the place may belong to another name with the same
    // remainder.
    return shared && shared->number == name ? &shared->text : sharedNameUnderLock(name);
}

} // namespace

// The node's empty map is made when first asked for: most nodes are given a
// map of their own (the reader's, a view-box node's defaults) before anyone
// looks, and one made up front would only be thrown away.
SVGNode::SVGNode(SVGAtom::Name name) : DKRetained(kSVGNodeClassName, InHandle{}), name_(sharedName(name)) {}

SVGNode::SVGNode(const std::string& name) : SVGNode(name.c_str()) {}

// A null name is treated as an empty one. The text decides where name_ points: to the shared
// string on an exact match, else to a copy of the node's own.
SVGNode::SVGNode(const char* name) : DKRetained(kSVGNodeClassName, InHandle{}) {
    if (!name) name = "";
    // A name of the framework's is shared, unless it is one of a number's
    // other spellings.
    const SVGAtom::Name builtIn = SVGAtom::BuiltInName(name);
    const std::string* shared = builtIn ? sharedName(builtIn) : nullptr;
    if (shared && *shared == name) name_ = shared;
    else takeOwnName(name);
}

// name_ points into the extras, so they must stay in place for the node's whole life. Replacing
// extras_ or changing ownName elsewhere would change or break the name.
void SVGNode::takeOwnName(std::string name) {
    extras().ownName = std::move(name);
    name_ = &extras_->ownName;
}

// Called from the const accessor attributes(), so even a read can change the node the first time.
// Callers that must not cause this look at attributeMap_ directly, as identifierIfAny does.
SVGAttributeMap* SVGNode::makeEmptyAttributeMap() const {
    const_cast<SVGNode*>(this)->installAttributeMap(SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap()));
    return attributeMap_.get();
}

void* SVGNode::TakeRoom(SVGObjectArena* arena, size_t bytes) { return SVGObjectArena::TakeRoom(arena, bytes); }

void SVGNode::GiveBackRoom(void* memory) noexcept { SVGObjectArena::GiveBackRoom(memory); }

void SVGNode::reserveChildren(size_t count) {
    if (count == 0) return;
    if (children_.capacity() == 0) {
        SVGObjectArena* arena = SVGObjectArena::current();
        // The list can be swapped for one with another allocator only while it has no storage, and
        // so no children to lose. The arena is used only if this node lies in it, so that the list
        // does not depend on a document the node is not part of.
        if (arena && arena->holds(this)) children_ = NodeList(PlacedAllocator<SVGRef<SVGNode>>(arena));
    }
    // The count comes on top of what is there: with 3 children and a count of 5, room is made for
    // 8.
    children_.reserve(children_.size() + count);
}

const SVGNode::Extras& SVGNode::NoExtras() {
    // Never destroyed: nodes may be read while the process ends.
    static const Extras* none = new Extras();
    return *none;
}

// Use this only to write, since it creates the extras; reads go through extrasOrNone, which
// allocates nothing.
SVGNode::Extras& SVGNode::extras() {
    if (extras_) return *extras_;
    // A node read from a document has them placed beside it, while it is read.
    SVGObjectArena* arena = SVGObjectArena::current();
    if (arena && arena->holds(this)) {
        // This constructor sets inArena, which is how ExtrasDeleter later knows that the memory
        // must not be passed to delete.
        extras_.reset(new (arena->placeBytes(sizeof(Extras))) Extras(arena));
    } else {
        extras_.reset(new Extras());
    }
    return *extras_;
}

void SVGNode::ExtrasDeleter::operator()(Extras* extras) const noexcept {
    if (!extras->inArena) {
        delete extras;
        return;
    }
    // The destructor still has to run, because the extras hold references to nodes and strings
    // with memory of their own.
    extras->~Extras();
}

// Makes a deep copy with no parent. Each child is copied through its virtual copy(), so subclasses
// survive, and adopt takes over the reference that came with the new object.
SVGNode::SVGNode(const SVGNode& other) : DKRetained(other, InHandle{}), name_(other.name_) {
    // A name of its own lies in the other node's extras, so the pointer just copied would dangle
    // once that node is gone. Shared names need no such step.
    if (other.extras_ && other.name_ == &other.extras_->ownName) takeOwnName(other.extras_->ownName);
    if (other.comment()) extras().comment = other.comment();
    if (other.text()) extras().text = other.text();
    installAttributeMap(SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap(*other.attributes())));
    children_.reserve(other.children_.size());
    for (const SVGRef<SVGNode>& child : other.children_) addChild(SVGRef<SVGNode>::adopt(child->copy()));
}

SVGNode::~SVGNode() {
    // Someone else may still hold the map, so it must stop pointing at this node before the node
    // goes away.
    if (attributeMap_) attributeMap_->setOwnerNode(nullptr);
    attributeMap_ = SVGRef<SVGAttributeMap>();
    // A child that was moved elsewhere (a use element's copy) keeps its new
    // parent. Each child is let go while it is at hand, in one pass: a pass
    // to clear the parents and another to release would bring every child
    // into the cache twice.
    for (NodeList* list : {&children_, extras_ ? &extras_->definitionChildren : nullptr}) {
        if (!list) continue;
        for (SVGRef<SVGNode>& child : *list) {
            if (child->parent_ == this) child->parent_ = nullptr;
            child = SVGRef<SVGNode>();
        }
        list->clear();
    }
    if (extras_) extras_->definitions.clear();
}

SVGNode* SVGNode::copy() const { return new SVGNode(*this); }

void SVGNode::updatedAttributes(SVGAttributeMap*) {}

// Expects a map that is not null, since it is used at once. The old map loses its owner before the
// assignment, which may free it. Nothing is announced here; callers that want updatedAttributes
// called do so themselves.
void SVGNode::installAttributeMap(SVGRef<SVGAttributeMap> map) {
    if (attributeMap_) attributeMap_->setOwnerNode(nullptr);
    attributeMap_ = std::move(map);
    attributeMap_->setOwnerNode(this);
}

void SVGNode::adoptAttributeMap(SVGAttributeMap* map) { installAttributeMap(SVGRef<SVGAttributeMap>::adopt(map)); }

// Takes a reference of its own, so the caller keeps the one it had.
void SVGNode::setAttributes(SVGAttributeMap* map) {
    // The map installed now is only announced again.
    if (map && map == attributeMap_.get()) {
        updatedAttributes(map);
        return;
    }
    setAttributes(SVGRef<SVGAttributeMap>::retain(map));
}

// A null map is replaced by a new empty one, and updatedAttributes is not called in that case, so
// what a subclass read earlier stays.
void SVGNode::setAttributes(SVGRef<SVGAttributeMap> map) {
    if (!map) {
        installAttributeMap(SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap()));
        return;
    }
    // The raw pointer is taken now because the reference is moved from below, yet the map is still
    // needed for the announcement.
    SVGAttributeMap* installed = map.get();
    if (installed != attributeMap_.get()) installAttributeMap(std::move(map));
    // Announced after installing, so an override that asks for attributes() already sees the new
    // map.
    updatedAttributes(installed);
}

void SVGNode::setAttributes(const SVGAttributeMap& map) {
    auto* copy = new SVGAttributeMap(map);
    setAttributes(copy);
    // setAttributes has retained the copy, so the reference from new is dropped here, leaving the
    // node to hold it.
    copy->release();
}

// Announces the map returned by the merge rather than the node's whole map; an override must
// therefore cope with entries that are absent. The returned reference belongs to this method,
// hence the release.
void SVGNode::addUniqueAttributes(const SVGAttributeMap& map) {
    SVGAttributeMap* added = attributes()->addUniqueAttributes(map);
    updatedAttributes(added);
    added->release();
}

void SVGNode::setAttribute(SVGAttribute* attribute) {
    attributes()->setAttribute(attribute, SVGAttributeMap::retainAttribute);
}

// The nearest holder wins, starting with the node itself. This applies to every attribute asked
// for, whether or not SVG lets it inherit.
SVGAttribute* SVGNode::findAttribute(SVGAtom::Name name) const {
    for (const SVGNode* node = this; node; node = node->parent_) {
        if (SVGAttribute* attribute = node->attributes()->attribute(name)) return attribute;
    }
    return nullptr;
}

const char* SVGNode::identifier() const {
    const char* id = attributes()->text(atom::id);
    return id ? id : "";
}

const char* SVGNode::identifierIfAny() const {
    const char* id = attributeMap_ ? attributeMap_->text(atom::id) : nullptr;
    return id ? id : "";
}

// Null and empty both remove the attribute rather than store an empty one, because
// addDefinitionNode accepts a node without an id but refuses one whose id is empty.
void SVGNode::setIdentifier(const char* identifier) {
    if (identifier && *identifier) attributes()->setAttribute(atom::id, identifier);
    else attributes()->removeAttribute(atom::id);
}

void SVGNode::addChild(SVGNode* child) { addChild(SVGRef<SVGNode>::retain(child)); }

void SVGNode::addChild(SVGRef<SVGNode> added) {
    // Kept because the reference is moved into the list before the parent is set.
    SVGNode* child = added.get();
    // An ancestor added as a child would make the tree a cycle that no walk
    // leaves and whose nodes keep each other alive.
    if (child == this || (child && isChildOf(child))) {
        SVGUtilities::error("Warning: attempted to add a node to itself, causing a cycle. Ignoring.");
        return;
    }
    if (!child) return;
    children_.push_back(std::move(added));
    // A child that had another parent also stays in that parent's list. Only the pointer moves
    // here, which is why the destructor checks it before clearing.
    child->parent_ = this;
}

void SVGNode::removeChildAtIndex(size_t index) {
    if (index >= children_.size()) return;
    children_.erase(children_.begin() + static_cast<long>(index));
}

// The new child takes over the old one's slot, so the order of the siblings stays as it was. If
// the old child is not found or the new one is null, nothing changes.
void SVGNode::replaceChildWithChild(SVGNode* oldChild, SVGNode* newChild) {
    auto found = std::find_if(children_.begin(), children_.end(),
                              [oldChild](const SVGRef<SVGNode>& child) { return child.get() == oldChild; });
    if (found == children_.end() || !newChild) return;
    // The old child may hold the only other reference to the new one.
    *found = SVGRef<SVGNode>::retain(newChild);
    newChild->parent_ = this;
}

// The walk starts at the parent, so a node does not count as its own child; addChild needs its
// separate test for that reason.
bool SVGNode::isChildOf(const SVGNode* ancestor) const {
    if (!ancestor) return false;
    for (const SVGNode* node = parent_; node; node = node->parent_) {
        if (node == ancestor) return true;
    }
    return false;
}

SVGNode* SVGNode::findChildWithIdentifier(const char* identifier) const {
    // An empty identifier names nothing.
    if (!identifier || !*identifier) return nullptr;
    for (const SVGRef<SVGNode>& child : children_) {
        if (strcasecmp(child->identifierIfAny(), identifier) == 0) return child.get();
    }
    // Deeper levels are searched only after all direct children have failed, so a direct match
    // late in the list beats a nested one under an earlier child.
    for (const SVGRef<SVGNode>& child : children_) {
        if (SVGNode* hit = child->findChildWithIdentifier(identifier)) return hit;
    }
    return nullptr;
}

// The node goes into a list apart from children_, so enumerate, the bounding boxes and other walks
// over children do not meet it, although its parent_ is set.
void SVGNode::addDefinitionChild(SVGNode* node) {
    if (node == this) {
        SVGUtilities::error("Warning: attempted to add a node to itself, causing a cycle. Ignoring.");
        return;
    }
    if (!node) return;
    extras().definitionChildren.push_back(SVGRef<SVGNode>::retain(node));
    node->parent_ = this;
}

// The table is kept on the root because findDefinitionNode climbs there from any node. The
// container only records where the definition stood.
bool SVGNode::addDefinitionNode(SVGNode* container, SVGNode* node) {
    if (parent_) {
        SVGUtilities::error("Add definition node should be called on root node");
        return false;
    }
    if (!node || !container) return false;
    // Without an id nothing can refer to the node, so the container keeps it and the table does
    // not. The parent test gives false when the container was asked to hold itself.
    if (!node->attributes()->hasAttribute(atom::id)) {
        container->addDefinitionChild(node);
        return node->parent() == container;
    }
    const std::string_view identifier = node->identifier();
    if (identifier.empty()) {
        SVGUtilities::error("Invalid node Id for node");
        return false;
    }
    // One search finds the entry to keep, to replace or to add before.
    DefinitionTable& definitions = extras().definitions;
    // This yields the first key not less than the identifier. With keys "a" and "c", looking for
    // "b" stops at "c", which is both the proof that "b" is absent and the hint for inserting it.
    auto found = definitions.lower_bound(identifier);
    if (found != definitions.end() && found->first == identifier) {
        // Adding the same node again succeeds without listing it a second time in the container.
        if (found->second.get() == node) return true;
        // The later definition wins the identifier, while the earlier one remains among its own
        // container's definition children.
        found->second = SVGRef<SVGNode>::retain(node);
    } else {
        definitions.emplace_hint(found, identifier, SVGRef<SVGNode>::retain(node));
    }
    container->addDefinitionChild(node);
    return true;
}

// The nearest table up the tree answers first. Identifiers must match exactly here, unlike in
// findChildWithIdentifier, which ignores case.
SVGNode* SVGNode::findDefinitionNode(const char* identifier) const {
    if (!identifier) return nullptr;
    const std::string_view key(identifier);
    for (const SVGNode* node = this; node; node = node->parent_) {
        if (!node->extras_) continue;
        const DefinitionTable& definitions = node->extras_->definitions;
        auto found = definitions.find(key);
        if (found != definitions.end()) return found->second.get();
    }
    return nullptr;
}

// Visits this node's own table only, in the sorted order of the identifiers and not the order in
// which they were added.
void SVGNode::enumerateDefinitions(const std::function<void(const std::string&, SVGNode*, bool* stop)>& visit) const {
    bool stop = false;
    for (const auto& [identifier, node] : extrasOrNone().definitions) {
        visit(identifier, node.get(), &stop);
        if (stop) break;
    }
}

namespace {
// Once the block sets stop, the whole walk unwinds with no further calls, so nodes already entered
// get no leave. Code that pairs the two actions must allow for this.
bool enumerateNode(SVGNode* node, const SVGNode::EnumerateBlock& block, bool* stop) {
    block(node, SVGNode::enter, stop);
    if (*stop) return false;
    // The size and the child are fetched anew in each round, so children the block appends during
    // the walk are visited too.
    for (size_t i = 0; i < node->children().size(); ++i) {
        if (!enumerateNode(node->children()[i], block, stop)) return false;
    }
    block(node, SVGNode::leave, stop);
    return !*stop;
}
} // namespace

void SVGNode::enumerate(const EnumerateBlock& block) {
    bool stop = false;
    enumerateNode(this, block, &stop);
}

bool SVGNode::hasChildNodeWithName(const char* name) {
    if (!name) return false;
    if (*name_ == name) return true;
    for (const SVGRef<SVGNode>& child : children_)
        if (child->hasChildNodeWithName(name)) return true;
    for (const auto& [identifier, node] : extrasOrNone().definitions)
        if (node->hasChildNodeWithName(name)) return true;
    return false;
}

// Appends to out without clearing it: the node itself if it matches, then matches below its
// children, then those below its definitions. The pointers are borrowed from the tree.
void SVGNode::findChildNodesWithName(const char* name, std::vector<SVGNode*>& out) {
    if (!name) return;
    if (*name_ == name) out.push_back(this);
    for (const SVGRef<SVGNode>& child : children_) child->findChildNodesWithName(name, out);
    for (const auto& [identifier, node] : extrasOrNone().definitions) node->findChildNodesWithName(name, out);
}

void SVGNode::findChildAttributesWithName(SVGAtom::Name name, std::vector<SVGAttribute*>& out) {
    if (SVGAttribute* attribute = attributes()->attribute(name)) out.push_back(attribute);
    for (const SVGRef<SVGNode>& child : children_) child->findChildAttributesWithName(name, out);
    for (const auto& [identifier, node] : extrasOrNone().definitions) node->findChildAttributesWithName(name, out);
}

// A missing transform and one that cannot be read both count as identity.
GXAffineTransform SVGNode::transform() const {
    GXAffineTransform t;
    if (SVGAttribute* attribute = attributes()->attribute(atom::transform)) {
        if (attribute->transformValue(&t)) return t;
    }
    return GXAffineTransform::identity();
}

// Leaves out both the node itself and stop. If stop is null or not an ancestor, the walk runs to
// the root.
GXAffineTransform SVGNode::ancestorTransforms(const SVGNode* stop) const {
    std::vector<const SVGNode*> ancestors;
    ancestors.reserve(16);
    for (const SVGNode* node = parent_; node && node != stop; node = node->parent_) ancestors.push_back(node);
    GXAffineTransform result;
    // Ancestors were collected nearest first, so going backwards starts at the outermost. For root
    // > g1 > g2 > node the list is g2, g1, root, and the result builds up as
    // g2.concat(g1.concat(root)).
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        GXAffineTransform t;
        SVGAttribute* attribute = (*it)->attributes()->attribute(atom::transform);
        if (attribute && attribute->transformValue(&t)) result = t.concat(result);
    }
    return result;
}

// Returns half the stroke width, because a stroke is centred on its outline and only half lies
// outside. A width of 4 gives 2; a stroke without a readable width counts as 1 and gives 0.5.
double SVGNode::calculateStrokeWidthForBoundingBox(SCXNodeBoundingBoxOption option) const {
    if (option == kSCXNodeBoundingBoxPlain) return 0;
    // Only this option asks whether the stroke can be seen. The remaining ones count any stroke
    // attribute found, even one whose paint is none.
    if (option == kSCXNodeBoundingBoxWithVisibleStroke) {
        SVGAttribute* stroke = findAttribute(atom::stroke);
        SVGPaint* paint = nullptr;
        if (!stroke || !stroke->paintValue(&paint) || paint->kind() == SVGPaint::none) return 0;
        double strokeOpacity = 1.0, opacity = 1.0;
        if (SVGAttribute* a = findAttribute(atom::strokeOpacity)) a->floatValue(&strokeOpacity);
        if (SVGAttribute* a = findAttribute(atom::opacity)) a->floatValue(&opacity);
        if (strokeOpacity == 0 || opacity == 0) return 0;
    }
    if (!findAttribute(atom::stroke)) return 0;
    double width = 1.0;
    SVGAttribute* strokeWidth = findAttribute(atom::strokeWidth);
    if (!strokeWidth || !strokeWidth->floatValue(&width)) width = 1.0;
    return width / 2;
}

// The result is in the parent's coordinates, as the node's own transform is already applied.
// Callers must not apply it again.
GXRect SVGNode::calculateBoundingBox(SCXNodeBoundingBoxOption option) {
    GXRect box = GXRect::zero();
    if (auto* shape = dynamic_cast<SVGShapeNode*>(this)) {
        SVGPath* path = shape->path();
        if (path) {
            GXPath converted = path->gxPath();
            box = converted.isEmpty() ? GXRect::zero() : converted.boundingBox();
            double stroke = calculateStrokeWidthForBoundingBox(option);
            // Standardized before growing, since adding to a negative width would shrink the box.
            // With a half stroke of 2, x 10 and width 20 become x 8 and width 24. The transform
            // comes afterwards, so it scales the stroke as well.
            box = box.standardized();
            box = GXRect(box.origin.x - stroke, box.origin.y - stroke, box.size.width + 2 * stroke,
                         box.size.height + 2 * stroke);
        } else {
            box = shape->boundingBox(option);
        }
        return transform().apply(box);
    }
    if (auto* image = dynamic_cast<SVGImage*>(this)) {
        // The option is not passed on: an image's box gets no stroke margin.
        return transform().apply(image->boundingBox(kSCXNodeBoundingBoxPlain));
    }
    GXAffineTransform own = transform();
    // Each child's box comes back in this node's space and is taken to the parent's before
    // merging. Transforming the boxes one by one can give a tighter result under rotation than
    // transforming their union.
    for (const SVGRef<SVGNode>& child : children_)
        box = MergeBoundingBox(box, own.apply(child->calculateBoundingBox(option)));
    return box;
}

GXRect SVGNode::getBoundingBox(SVGNode* node, const SVGNode* relative, SCXNodeBoundingBoxOption option) {
    if (!node) return GXRect::zero();
    GXRect box = node->calculateBoundingBox(option);
    // Starting from the parent is right here because the box already includes the node's own
    // transform. For a filter region the ancestors are left out and the box stays in the parent's
    // coordinates.
    if (option != kSCXNodeBoundingBoxFilterRegion) box = node->ancestorTransforms(relative).apply(box);
    return box;
}

// Unlike calculateBoundingBox, this leaves out the node's own transform, so the box is in the
// node's own coordinates; only the children's transforms are applied.
GXRect SVGNode::boundingBox(SCXNodeBoundingBoxOption option) {
    GXRect box = GXRect::zero();
    for (const SVGRef<SVGNode>& child : children_)
        box = MergeBoundingBox(box, child->transform().apply(child->boundingBox(option)));
    return box;
}

// One wide-gamut fill or stroke in the subtree is enough. Only attributes set on the nodes
// themselves are read, not those inherited from above the starting node.
bool SVGNode::hasWideGamutColor() {
    SVGPaint* paint = nullptr;
    for (SVGAtom::Name name : {atom::fill, atom::stroke}) {
        SVGAttribute* attribute = attributes()->attribute(name);
        if (attribute && attribute->paintValue(&paint) && paint->isWideGamut()) return true;
    }
    for (const SVGRef<SVGNode>& child : children_)
        if (child->hasWideGamutColor()) return true;
    return false;
}

// Here every readable fill and stroke must pass, so a single failure decides the answer. A subtree
// with no paints at all counts as monochrome.
bool SVGNode::hasMonochromeColor() {
    SVGPaint* paint = nullptr;
    for (SVGAtom::Name name : {atom::fill, atom::stroke}) {
        SVGAttribute* attribute = attributes()->attribute(name);
        if (attribute && attribute->paintValue(&paint) && !paint->isMonochrome(name)) return false;
    }
    for (const SVGRef<SVGNode>& child : children_)
        if (!child->hasMonochromeColor()) return false;
    return true;
}

// Clearing checks extras_ first, so that a null comment does not create extras merely to empty
// them; setText does the same.
void SVGNode::setComment(const char* comment) {
    if (comment) extras().comment = comment;
    else if (extras_) extras_->comment.reset();
}

void SVGNode::setText(const char* text) {
    if (text) extras().text = text;
    else if (extras_) extras_->text.reset();
}

void SVGNode::setText(const std::string& text) { extras().text = text; }

void SVGNode::setText(std::string&& text) { extras().text = std::move(text); }

void SVGNode::setHref(const std::string& href) { extras().href = href; }

void SVGNode::print() {
    SVGUtilities::print("Node: %s (id: %s), %lu children, %lu definitions\n", name_->c_str(), identifier(),
                        static_cast<unsigned long>(children_.size()),
                        static_cast<unsigned long>(extrasOrNone().definitions.size()));
    // Must be matched by the unindent below, or everything printed later would stay shifted.
    SVGUtilities::indent();
    attributes()->print();
    for (const SVGRef<SVGNode>& child : children_) child->print();
    SVGUtilities::unindent();
}

// Unlike print, this also descends into the definitions, and it is not virtual, so subclasses show
// up in the same form as plain nodes.
void SVGNode::printTree() {
    std::printf("\nNode: <%s>. ", name_->c_str());
    if (parent_) std::printf("Parent: <%s>", parent_->name_->c_str());
    std::printf("\nAttributes: ");
    attributes()->print();
    for (const SVGRef<SVGNode>& child : children_) child->printTree();
    for (const auto& [identifier, node] : extrasOrNone().definitions) {
        std::printf("\nNodes under <defs>:");
        node->printTree();
    }
}

} // namespace scalvex
