/*
 * Joins the outlines of a clip path's displayed shape children into one path and keeps it until
 * releaseGXPath. With object-bounding-box units that union stays in unit space, and a mapped copy
 * is kept for each distinct box asked for. Single child outlines are kept separately for
 * getChildPath. One mutex guards these caches, but the pointers handed out are used after it is
 * released, so they must not outlive a call to releaseGXPath.
 */
#include "nodes/SVGClipPath.h"

#include <cstring>

#include "log/SVGUtilities.h"
#include "nodes/SVGRendering.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"

namespace scalvex {

namespace {

// Boxes are matched bit for bit, so a box with NaN in it still finds its path.
bool sameBox(const GXRect& a, const GXRect& b) {
    // Copied into plain arrays so that only the four numbers are compared. Bitwise, 0.0 and -0.0
    // differ, which merely costs a second entry.
    const double left[4] = {a.origin.x, a.origin.y, a.size.width, a.size.height};
    const double right[4] = {b.origin.x, b.origin.y, b.size.width, b.size.height};
    return std::memcmp(left, right, sizeof left) == 0;
}

} // namespace

SVGClipPath::SVGClipPath(const char* identifier) : SVGNode(atom::clipPath) {
    if (identifier && *identifier) setIdentifier(identifier);
}

SVGClipPath::SVGClipPath(const SVGClipPath& other) : SVGNode(other), userSpaceUnits_(other.userSpaceUnits_) {
    // childPaths_ starts empty in the copy: its raw pointers carry references that releaseGXPath
    // gives back, so sharing them would release each twice.
    std::lock_guard guard(const_cast<std::mutex&>(other.lock_));
    clippingPath_ = other.clippingPath_;
}

SVGClipPath::~SVGClipPath() { releaseGXPath(); }

void SVGClipPath::updatedAttributes(SVGAttributeMap* map) {
    // User space is the default, for a missing map or attribute and for any value other than an
    // exact "objectBoundingBox".
    userSpaceUnits_ = 1;
    SVGAttribute* units = map ? map->attribute(atom::clipPathUnits) : nullptr;
    if (units && units->stringValue() == "objectBoundingBox") userSpaceUnits_ = 0;
}

const GXPath* SVGClipPath::getGXClippingPath(SVGNode* node) {
    std::lock_guard guard(lock_);
    if (!node && userSpaceUnits_ == 0) {
        SVGUtilities::error("objectBoundingBox option was given without a relative object.");
        return nullptr;
    }
    // An empty union is stored too, so a clip path without usable children returns an empty path
    // rather than null and is not rebuilt on each call.
    if (!clippingPath_) {
        GXMutablePath built;
        // The clip path's own transform places its content; hidden children
        // add nothing to the clipping area.
        GXAffineTransform own = ownTransform();
        size_t outlines = 0, evenOdd = 0;
        for (SVGNode* child : children()) {
            if (!IsClippingChild(child)) continue;
            SVGRef<SVGPath> outline = SVGRef<SVGPath>::adopt(static_cast<SVGShapeNode*>(child)->createSVGPath());
            if (!outline) continue;
            built.addPath(outline->gxPath(), outline->transform().concat(own));
            ++outlines;
            if (ClipRuleOf(child) == GXPathFillRule::evenOdd) ++evenOdd;
        }
        clippingPath_ = std::move(built).take();
        // Even-odd needs unanimity: with two of three outlines asking for it, or with no outlines,
        // the rule is winding.
        clipRule_ = outlines > 0 && evenOdd == outlines ? GXPathFillRule::evenOdd : GXPathFillRule::winding;
    }
    if (userSpaceUnits_ != 0) return &*clippingPath_;
    // Object-bounding-box units: the union is kept in unit space and mapped into
    // each node's own box, so differently sized nodes sharing the clip path are
    // each clipped by their own box.
    // The box in the node's own user space: the clip is laid after the node's
    // transform, so the ancestors' transforms are already in force.
    GXRect box = SVGNodeObjectBoundingBox(node);
    for (const auto& [kept, path] : boxPaths_)
        if (sameBox(kept, box)) return &path;
    GXMutablePath mapped;
    mapped.addPath(*clippingPath_, unitsTransform(node));
    boxPaths_.emplace_back(box, std::move(mapped).take());
    return &boxPaths_.back().second;
}

bool SVGClipPath::IsClippingChild(const SVGNode* child) {
    if (!SVGShapeNode::IsValidShapePrimitive(SVGAtom::ToName(child->name().c_str()))) return false;
    // The dynamic_cast here is what makes the static_cast in getGXClippingPath valid.
    return dynamic_cast<const SVGShapeNode*>(child) && !SVGNodeIsDisplayNone(child) && !SVGNodeIsHidden(child);
}

GXPathFillRule SVGClipPath::ClipRuleOf(const SVGNode* child) {
    SVGAttribute* rule = child->findAttribute(atom::clipRule);
    bool evenOdd = rule && SVGParser::StripLeadingTrailingWhitespace(rule->stringValue()) == "evenodd";
    return evenOdd ? GXPathFillRule::evenOdd : GXPathFillRule::winding;
}

// Runs while getGXClippingPath holds lock_, which is not recursive, so neither this nor
// unitsTransform may take it.
GXAffineTransform SVGClipPath::ownTransform() {
    GXAffineTransform own;
    if (SVGAttribute* transform = attributes()->attribute(atom::transform)) transform->transformValue(&own);
    return SVGNodeTransformAboutOrigin(this, own, SVGNodeNearestViewportSize(this));
}

GXAffineTransform SVGClipPath::unitsTransform(SVGNode* node) const {
    if (userSpaceUnits_ != 0 || !node) return GXAffineTransform();
    GXRect box = SVGNodeObjectBoundingBox(node);
    // A box at (10, 20) sized 100 by 50 sends the unit point (0.5, 0.5) to (60, 45).
    return GXAffineTransform(box.size.width, 0, 0, box.size.height, box.origin.x, box.origin.y);
}

GXPathFillRule SVGClipPath::clipRule() {
    std::lock_guard guard(lock_);
    // Set only when getGXClippingPath builds the union; until then it reads winding.
    return clipRule_;
}

// The index counts all children, shapes or not, and hidden shapes are not filtered out. The cache
// owns the returned path, so the caller must not release it.
SVGPath* SVGClipPath::getChildPath(size_t index) {
    if (index >= children().size()) return nullptr;
    auto* shape = dynamic_cast<SVGShapeNode*>(children()[index]);
    if (!shape) return nullptr;
    std::lock_guard guard(lock_);
    for (const auto& [child, path] : childPaths_)
        if (child == shape) return path;
    SVGPath* path = shape->createSVGPath();
    if (!path) return nullptr;
    childPaths_.emplace_back(DKRetained::retain(shape), path);
    return path;
}

void SVGClipPath::releaseGXPath() {
    std::lock_guard guard(lock_);
    clippingPath_.reset();
    boxPaths_.clear();
    // Gives back both references of each entry: the one createSVGPath returned and the one taken
    // on the child. Clearing the list afterwards keeps a second call, such as the destructor's,
    // from releasing them again.
    for (const auto& [child, path] : childPaths_) {
        DKRetained::release(path);
        DKRetained::release(child);
    }
    childPaths_.clear();
}

std::string SVGClipPath::createStringRepresentation() const {
    return SVGParser::FormatString("url(#%s)", identifier());
}

void SVGClipPath::print() {
    for (SVGNode* child : children()) child->print();
}

} // namespace scalvex
