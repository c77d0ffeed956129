#include "nodes/SVGPattern.h"

#include "log/SVGUtilities.h"

namespace scalvex {

SVGPattern::SVGPattern(const char* identifier) : SVGViewBoxNode("pattern") {
    if (identifier && *identifier) setIdentifier(identifier);
}

SVGPattern::SVGPattern(const SVGPattern& other)
    : SVGViewBoxNode(other), parentPattern_(other.parentPattern_), hrefResolved_(other.hrefResolved_),
      userSpaceUnits_(other.userSpaceUnits_), contentUserSpaceUnits_(other.contentUserSpaceUnits_),
      patternTransform_(other.patternTransform_) {}

SVGNode* SVGPattern::copy() const { return new SVGPattern(*this); }

bool SVGPattern::updatedSpecificAttribute(SVGAtom::Name name, SVGAttribute* attribute) {
    switch (name) {
    case atom::patternUnits: userSpaceUnits_ = attribute->stringValue() == "userSpaceOnUse"; return true;
    case atom::patternContentUnits:
        contentUserSpaceUnits_ = attribute->stringValue() != "objectBoundingBox";
        return true;
    case atom::patternTransform: {
        GXAffineTransform t;
        if (attribute->transformValue(&t)) patternTransform_ = t;
        return true;
    }
    default: return false;
    }
}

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
    updatedAttributes(attributes());
}

bool SVGPattern::isEqual(const SVGPattern& other) const {
    return identifier() == std::string(other.identifier()) && size() == other.size() &&
           viewBox() == other.viewBox() && origin() == other.origin() && userSpaceUnits_ == other.userSpaceUnits_ &&
           contentUserSpaceUnits_ == other.contentUserSpaceUnits_ && patternTransform_ == other.patternTransform_ &&
           children().size() == other.children().size();
}

void SVGPattern::print() { printHeading("Pattern: Size: {%.2f, %.2f} Viewbox: "); }

}  // namespace scalvex
