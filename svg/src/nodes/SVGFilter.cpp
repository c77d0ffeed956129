/*
 * Turns a filter element's attributes into settings and makes nodes for its primitive children. An
 * attribute update rereads the region and both unit choices from the map, keeping each side of the
 * region as written and as a plain fraction. The name test and the factory are static and use no
 * filter state.
 */
#include "nodes/SVGFilter.h"

#include <cmath>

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
    : SVGNode(other), region_(other.region_), regionLengths_(other.regionLengths_), filterUnits_(other.filterUnits_),
      primitiveUnits_(other.primitiveUnits_) {}

// A null map leaves the settings as they were. Another map replaces all of them, so a setting
// whose attribute has gone returns to its default.
void SVGFilter::updatedAttributes(SVGAttributeMap* map) {
    if (!map) return;
    const SVGAtom::Name names[4] = {atom::x, atom::y, atom::width, atom::height};
    regionLengths_ = {{{-10, kSCXLengthTypePercentage},
                       {-10, kSCXLengthTypePercentage},
                       {120, kSCXLengthTypePercentage},
                       {120, kSCXLengthTypePercentage}}};
    for (int i = 0; i < 4; ++i) {
        SVGAttribute* attribute = map->attribute(names[i]);
        if (!attribute) continue;
        // Parsed into a local, so a failed or non-finite value is logged and leaves the default
        // side in place.
        SCXLength length{};
        if (attribute->lengthValue(&length) && std::isfinite(length.value)) {
            regionLengths_[static_cast<size_t>(i)] = length;
        } else {
            SVGUtilities::error("SVGFilter: Attribute parse error: %s", SVGAtom::ToString(names[i]));
        }
    }
    // Percentages are divided by 100 and other lengths pass unchanged, whatever their unit: the
    // default width of 120% gives 1.2, and a written 0.5 stays 0.5.
    auto fraction = [](SCXLength length) {
        return length.type == kSCXLengthTypePercentage ? length.value / 100 : length.value;
    };
    region_ = GXRect(fraction(regionLengths_[0]), fraction(regionLengths_[1]), fraction(regionLengths_[2]),
                     fraction(regionLengths_[3]));
    filterUnits_ = 0;
    primitiveUnits_ = 1;
    // Unknown text counts as the default: 0 here unless userSpaceOnUse is written, 1 below unless
    // objectBoundingBox is.
    if (SVGAttribute* a = map->attribute(atom::filterUnits))
        filterUnits_ = a->stringValue() == "userSpaceOnUse" ? 1 : 0;
    if (SVGAttribute* a = map->attribute(atom::primitiveUnits))
        primitiveUnits_ = a->stringValue() == "objectBoundingBox" ? 0 : 1;
}

bool SVGFilter::IsValidFilterPrimitive(SVGAtom::Name name) {
    switch (name) {
    case atom::feFlood:
    case atom::feImage:
    case atom::feOffset:
    case atom::feMerge:
    case atom::feTile:
    case atom::feBlend:
    case atom::feGaussianBlur:
    case atom::feComposite:
    case atom::feConvolveMatrix: return true;
    default: return false;
    }
}

// Covers fewer names than IsValidFilterPrimitive: feImage, feMerge and feTile pass that test yet
// give null here, so callers must check the result. A node returned belongs to the caller.
SVGFilterPrimitive* SVGFilter::filterPrimitive(SVGAtom::Name name) {
    switch (name) {
    case atom::feGaussianBlur:
    case atom::feOffset:
    case atom::feFlood:
    case atom::feComposite:
    case atom::feBlend:
    case atom::feConvolveMatrix: return new SVGFilterPrimitive(name);
    default: {
        const char* text = SVGAtom::ToString(name);
        SVGUtilities::log("Filter primitive: <%s> is currently not supported.", text ? text : "unknown");
        return nullptr;
    }
    }
}

std::string SVGFilter::createStringRepresentation() const { return SVGParser::FormatString("url(#%s)", identifier()); }

} // namespace scalvex
