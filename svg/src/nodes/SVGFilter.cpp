#include "nodes/SVGFilter.h"

#include "log/SVGUtilities.h"
#include "parsers/SVGParser.h"

namespace scalvex {

SVGFilterPrimitive::SVGFilterPrimitive(SVGAtom::Name primitive) : SVGNode(primitive), primitive_(primitive) {}

SVGFilterPrimitive::SVGFilterPrimitive(const SVGFilterPrimitive& other)
    : SVGNode(other), primitive_(other.primitive_) {}

SVGNode* SVGFilterPrimitive::copy() const { return new SVGFilterPrimitive(*this); }

SVGFilter::SVGFilter(const char* identifier) : SVGNode(atom::filter) {
    if (identifier && *identifier) setIdentifier(identifier);
}

SVGFilter::SVGFilter(const SVGFilter& other)
    : SVGNode(other), region_(other.region_), filterUnits_(other.filterUnits_), primitiveUnits_(other.primitiveUnits_) {}

void SVGFilter::updatedAttributes(SVGAttributeMap* map) {
    if (!map) return;
    double value = 0;
    if (SVGAttribute* a = map->attribute(atom::x); a && a->floatValue(&value)) region_.origin.x = value;
    if (SVGAttribute* a = map->attribute(atom::y); a && a->floatValue(&value)) region_.origin.y = value;
    if (SVGAttribute* a = map->attribute(atom::width); a && a->floatValue(&value)) region_.size.width = value;
    if (SVGAttribute* a = map->attribute(atom::height); a && a->floatValue(&value)) region_.size.height = value;
    if (SVGAttribute* a = map->attribute(atom::filterUnits))
        filterUnits_ = a->stringValue() == "userSpaceOnUse" ? 1 : 0;
    if (SVGAttribute* a = map->attribute(atom::primitiveUnits))
        primitiveUnits_ = a->stringValue() == "objectBoundingBox" ? 0 : 1;
}

bool SVGFilter::IsValidFilterPrimitive(SVGAtom::Name name) {
    switch (name) {
    case atom::feFlood: case atom::feImage: case atom::feOffset: case atom::feMerge: case atom::feTile:
    case atom::feBlend: case atom::feGaussianBlur: case atom::feComposite: case atom::feConvolveMatrix: return true;
    default: return false;
    }
}

SVGFilterPrimitive* SVGFilter::filterPrimitive(SVGAtom::Name name) {
    switch (name) {
    case atom::feGaussianBlur: case atom::feOffset: case atom::feFlood: case atom::feComposite:
    case atom::feBlend: case atom::feConvolveMatrix: return new SVGFilterPrimitive(name);
    default: {
        const char* text = SVGAtom::ToString(name);
        SVGUtilities::log("Filter primitive: <%s> is currently not supported.", text ? text : "unknown");
        return nullptr;
    }
    }
}

std::string SVGFilter::createStringRepresentation() const {
    return SVGParser::FormatString("url(#%s)", identifier());
}

}  // namespace scalvex
