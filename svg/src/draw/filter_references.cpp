// A filter's href chain: what a filter does not write itself it takes from
// the filters it names.

#include <algorithm>
#include <vector>

#include "draw/filters/FilterImage.h"
#include "parsers/SVGParser.h"

namespace scalvex {

namespace {

// Flattens an href chain into one EffectiveFilter. ResolveFilterReferences starts from the filter
// itself, lets referencedFilter lead from one filter to the next, fills gaps in a copied attribute
// map and notes the first filter that has primitives. The copy goes onto a fresh settings filter,
// while the primitives are reached by a plain pointer that keeps nothing alive. The limit counts
// the starting filter too, so at most 15 referenced ones are consulted.
constexpr int kMaximumFilterChain = 16;

// The filter a filter's href names, when it names one.
SVGFilter* referencedFilter(SVGFilter* filter) {
    SVGAttribute* href = filter->attributes()->attribute(atom::href);
    if (!href) return nullptr;
    std::string identifier = SVGParser::StripLeadingTrailingWhitespace(href->stringValue());
    // Only a fragment such as #glow counts; the lookup gets the name without its #.
    if (identifier.empty() || identifier[0] != '#') return nullptr;
    return dynamic_cast<SVGFilter*>(filter->findDefinitionNode(identifier.c_str() + 1));
}

} // namespace

EffectiveFilter ResolveFilterReferences(SVGFilter* filter) {
    EffectiveFilter effective{SVGRef<SVGFilter>::retain(filter), filter};
    if (!referencedFilter(filter)) return effective;
    SVGRef<SVGAttributeMap> merged = SVGRef<SVGAttributeMap>::adopt(filter->attributes()->createShallowCopy());
    auto hasPrimitives = [](SVGFilter* f) {
        for (SVGNode* child : f->children())
            if (dynamic_cast<SVGFilterPrimitive*>(child)) return true;
        return false;
    };
    bool found = hasPrimitives(filter);
    std::vector<SVGFilter*> visited{filter};
    for (SVGFilter* next = referencedFilter(filter); next && visited.size() < kMaximumFilterChain;
         next = referencedFilter(next)) {
        // A chain that loops, a to b to a, ends here with what it has gathered.
        if (std::find(visited.begin(), visited.end(), next) != visited.end()) break;
        visited.push_back(next);
        for (SVGAtom::Name name :
             {atom::x, atom::y, atom::width, atom::height, atom::filterUnits, atom::primitiveUnits}) {
            SVGAttribute* inherited = next->attributes()->attribute(name);
            // Nearer filters are visited first, so a width already in the map beats one further
            // along.
            if (inherited && !merged->hasAttribute(name))
                merged->setAttribute(inherited, SVGAttributeMap::retainAttribute);
        }
        if (!found && hasPrimitives(next)) {
            effective.primitives = next;
            found = true;
        }
    }
    effective.settings = SVGRef<SVGFilter>::adopt(new SVGFilter(nullptr));
    effective.settings->setAttributes(merged.get());
    return effective;
}

} // namespace scalvex
