#include "nodes/SVGMask.h"

#include "log/SVGUtilities.h"
#include "parsers/SVGParser.h"

namespace scalvex {

SVGMask::SVGMask(const char* identifier) : SVGNode(atom::mask) {
    if (identifier && *identifier) setIdentifier(identifier);
}

SVGMask::SVGMask(const SVGMask& other)
    : SVGNode(other), userSpaceUnits_(other.userSpaceUnits_), contentUserSpaceUnits_(other.contentUserSpaceUnits_) {}

SVGNode* SVGMask::copy() const { return new SVGMask(*this); }

void SVGMask::updatedAttributes(SVGAttributeMap* map) {
    if (!map) return;
    if (SVGAttribute* units = map->attribute(atom::maskUnits))
        userSpaceUnits_ = units->stringValue() == "userSpaceOnUse";
    if (SVGAttribute* units = map->attribute(atom::maskContentUnits))
        contentUserSpaceUnits_ = units->stringValue() != "objectBoundingBox";
}

std::string SVGMask::createStringRepresentation() const {
    return SVGParser::FormatString("url(#%s)", identifier());
}

void SVGMask::print() {
    SVGNode::print();
}

}  // namespace scalvex
