#include "nodes/SVGClipPath.h"

#include "log/SVGUtilities.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"

namespace scalvex {

SVGClipPath::SVGClipPath(const char* identifier) : SVGNode(atom::clipPath) {
    if (identifier && *identifier) setIdentifier(identifier);
}

SVGClipPath::SVGClipPath(const SVGClipPath& other) : SVGNode(other), userSpaceUnits_(other.userSpaceUnits_) {
    std::lock_guard guard(const_cast<std::mutex&>(other.lock_));
    clippingPath_ = other.clippingPath_;
}

void SVGClipPath::updatedAttributes(SVGAttributeMap* map) {
    userSpaceUnits_ = 1;
    SVGAttribute* units = map ? map->attribute(atom::clipPathUnits) : nullptr;
    if (units && units->stringValue() == "objectBoundingBox") userSpaceUnits_ = 0;
}

std::optional<GXPath> SVGClipPath::getGXClippingPath(SVGNode* node) {
    std::lock_guard guard(lock_);
    if (!node && userSpaceUnits_ == 0) {
        SVGUtilities::error("objectBoundingBox option was given without a relative object.");
        return std::nullopt;
    }
    GXAffineTransform units;
    if (userSpaceUnits_ == 0) {
        GXRect box = SVGNode::getBoundingBox(node, nullptr, kSCXNodeBoundingBoxPlain);
        units = GXAffineTransform(box.size.width, 0, 0, box.size.height, box.origin.x, box.origin.y);
    }
    if (!clippingPath_) {
        GXMutablePath built;
        for (SVGNode* child : children()) {
            if (!SVGShapeNode::IsValidShapePrimitive(SVGAtom::ToName(child->name().c_str()))) continue;
            auto* shape = dynamic_cast<SVGShapeNode*>(child);
            if (!shape) continue;
            SVGRef<SVGPath> outline = SVGRef<SVGPath>::adopt(shape->createSVGPath());
            if (!outline) continue;
            // The child's own transform applies first, then the units.
            built.addPath(outline->gxPath(), outline->transform().concat(units));
        }
        clippingPath_ = std::move(built).take();
    }
    return clippingPath_;
}

void SVGClipPath::releaseGXPath() {
    std::lock_guard guard(lock_);
    clippingPath_.reset();
}

std::string SVGClipPath::createStringRepresentation() const {
    return SVGParser::FormatString("url(#%s)", identifier());
}

void SVGClipPath::print() {
    for (SVGNode* child : children()) child->print();
}

}  // namespace scalvex
