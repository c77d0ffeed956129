/*
 * Holds a pattern's cell, units and transform, and fills in what a parent pattern supplies. The
 * base class walks the attribute map and offers the names that readsAttribute accepts to
 * updatedSpecificAttribute, which stores x, y, width and height as fractions here. Inheritance
 * runs on demand: setParentPattern has to come before inheritParentPattern, which copies what is
 * missing and then reads the whole map again.
 */
#include "nodes/SVGPattern.h"

#include "log/SVGUtilities.h"

namespace scalvex {

SVGPattern::SVGPattern(const char* identifier) : SVGViewBoxNode(atom::pattern) {
    if (identifier && *identifier) setIdentifier(identifier);
}

// The parent pointer is copied as it is, so the copy names the same parent node and takes no
// reference to it here.
SVGPattern::SVGPattern(const SVGPattern& other)
    : SVGViewBoxNode(other), parentPattern_(other.parentPattern_), hrefResolved_(other.hrefResolved_),
      userSpaceUnits_(other.userSpaceUnits_), contentUserSpaceUnits_(other.contentUserSpaceUnits_),
      patternTransform_(other.patternTransform_) {}

SVGNode* SVGPattern::copy() const { return new SVGPattern(*this); }

bool SVGPattern::readsAttribute(SVGAtom::Name name) const {
    switch (name) {
    case atom::patternUnits:
    case atom::patternContentUnits:
    case atom::patternTransform: return true;
    default: return SVGViewBoxNode::readsAttribute(name);
    }
}

bool SVGPattern::updatedSpecificAttribute(SVGAtom::Name name, SVGAttribute* attribute) {
    switch (name) {
    // The two unit tests are opposite so that unknown text falls to each default: "foo" gives
    // false here (objectBoundingBox) and true for patternContentUnits (userSpaceOnUse).
    case atom::patternUnits: userSpaceUnits_ = attribute->stringValue() == "userSpaceOnUse"; return true;
    case atom::patternContentUnits:
        contentUserSpaceUnits_ = attribute->stringValue() != "objectBoundingBox";
        return true;
    case atom::patternTransform: {
        GXAffineTransform t;
        if (attribute->transformValue(&t)) patternTransform_ = t;
        return true;
    }
    case atom::x:
    case atom::y:
    case atom::width:
    case atom::height: {
        // A percentage is a fraction of the painted area's box (50% gives 0.5).
        double value = 0;
        // On failure the earlier value stays, and returning true keeps the base class from reading
        // the same text again as an ordinary length.
        if (!attribute->fractionValue(&value)) {
            const char* text = SVGAtom::ToString(name);
            SVGUtilities::error("Failed to parse %s for node name \"pattern\"", text ? text : "");
            return true;
        }
        GXPoint origin = this->origin();
        GXSize size = this->size();
        if (name == atom::x) origin.x = value;
        else if (name == atom::y) origin.y = value;
        else if (name == atom::width) size.width = value;
        else size.height = value;
        setOrigin(origin);
        setSize(size);
        return true;
    }
    default: return false;
    }
}

// Attributes the pattern already has win over the parent's. Only the direct parent is consulted,
// so in a chain the parent must have inherited from its own parent first.
void SVGPattern::inheritParentPattern() {
    if (!parentPattern_ || parentPattern_ == this) return;
    for (const auto& [name, attribute] : parentPattern_->attributes()->entries()) {
        if (!attributes()->hasAttribute(name))
            attributes()->setAttribute(new SVGAttribute(*attribute), SVGAttributeMap::adoptAttribute);
    }
    if (children().empty()) {
        for (SVGNode* child : parentPattern_->children()) {
            SVGNode* copied = child->copy();
            addChild(copied);
            copied->release();
        }
    }
    // The copied entries reach the fields only through this second reading.
    updatedAttributes(attributes());
}

bool SVGPattern::isEqual(const SVGPattern& other) const {
    return identifier() == std::string(other.identifier()) && size() == other.size() && viewBox() == other.viewBox() &&
           origin() == other.origin() && userSpaceUnits_ == other.userSpaceUnits_ &&
           contentUserSpaceUnits_ == other.contentUserSpaceUnits_ && patternTransform_ == other.patternTransform_ &&
           children().size() == other.children().size();
}

void SVGPattern::print() { printHeading("Pattern: Size: {%.2f, %.2f} Viewbox: "); }

} // namespace scalvex
