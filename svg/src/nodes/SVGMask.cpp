/*
 * Keeps a mask's two unit settings as flags beside the generic node data and produces the text by
 * which other elements refer to it. The flags start at their defaults, change when
 * updatedAttributes is told of a map, and travel with a copy. The printing methods write the node
 * being masked first, then the mask with its children.
 */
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

// An entry missing from the map leaves its flag as it was, so a map of only some attributes does
// not reset the other.
void SVGMask::updatedAttributes(SVGAttributeMap* map) {
    if (!map) return;
    if (SVGAttribute* units = map->attribute(atom::maskUnits))
        userSpaceUnits_ = units->stringValue() == "userSpaceOnUse";
    // The two tests are opposite so that an unrecognised value falls back to each attribute's own
    // default.
    if (SVGAttribute* units = map->attribute(atom::maskContentUnits))
        contentUserSpaceUnits_ = units->stringValue() != "objectBoundingBox";
}

// A mask identified as "m1" gives "url(#m1)".
std::string SVGMask::createStringRepresentation() const { return SVGParser::FormatString("url(#%s)", identifier()); }

void SVGMask::print() {
    SVGUtilities::print("Node: %s \n", name().c_str());
    SVGUtilities::print("maskUnits: %s\n",
                        userSpaceUnits_ ? "userSpaceOnUse : true [non default]" : "objectBoundingBox: true [default]");
    SVGUtilities::print("maskContentUnits: %s\n", contentUserSpaceUnits_ ? "userSpaceOnUse: true [default]"
                                                                         : "objectBoundingBox : true [non default]");
    attributes()->print();
    SVGUtilities::print("\nMasking Nodes: ");
    for (SVGNode* child : children()) child->print();
}

void SVGMask::printWithNodeToMask(SVGNode* node) {
    SVGUtilities::print("\nNodeToMask:");
    if (node) {
        node->print();
        GXRect box = node->boundingBox(kSCXNodeBoundingBoxPlain);
        SVGUtilities::print("Node to mask bounding box: %g %g %g %g\n\n", box.origin.x, box.origin.y, box.size.width,
                            box.size.height);
    }
    print();
}

} // namespace scalvex
