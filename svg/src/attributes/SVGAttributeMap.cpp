#include "attributes/SVGAttributeMap.h"

#include <algorithm>

#include "log/SVGUtilities.h"
#include "nodes/SVGNode.h"
#include "parsers/SVGPaint.h"

namespace scalvex {

SVGAttributeMap::SVGAttributeMap() : DKRetained(kSVGAttributeMapClassName, InHandle{}) {}

SVGAttributeMap::SVGAttributeMap(const SVGAttributeMap& other) : DKRetained(other, InHandle{}) {
    attributes_.reserve(other.attributes_.size());
    for (const auto& [name, attribute] : other.attributes_)
        attributes_.emplace_back(name, SVGRef<SVGAttribute>::adopt(new SVGAttribute(*attribute)));
}

std::vector<SVGAttributeMap::Entry>::iterator SVGAttributeMap::position(SVGAtom::Name name) {
    return std::lower_bound(attributes_.begin(), attributes_.end(), name,
                            [](const Entry& entry, SVGAtom::Name key) { return entry.first < key; });
}

std::vector<SVGAttributeMap::Entry>::const_iterator SVGAttributeMap::position(SVGAtom::Name name) const {
    return std::lower_bound(attributes_.begin(), attributes_.end(), name,
                            [](const Entry& entry, SVGAtom::Name key) { return entry.first < key; });
}

SVGAttributeMap::~SVGAttributeMap() = default;

namespace {

SVGAttributeMap* BuildDefaults() {
    auto* map = new SVGAttributeMap();
    auto add = [map](SVGAttribute* attribute) { map->setAttribute(attribute, SVGAttributeMap::adoptAttribute); };
    add(new SVGAttribute(atom::transform, GXAffineTransform::identity()));
    add(new SVGAttribute(atom::opacity, 1.0));
    add(new SVGAttribute(atom::fontFamily, "Times"));
    add(new SVGAttribute(atom::fontWeight, 400.0));
    add(new SVGAttribute(atom::fontSize, 16.0));
    add(new SVGAttribute(atom::letterSpacing, 0.0));
    add(new SVGAttribute(atom::fill, SVGColor("black")));
    add(new SVGAttribute(atom::fillOpacity, 1.0));
    add(SVGAttribute::CreateKeyword(atom::fillRule, atom::nonzero));
    SVGPaint* none = new SVGPaint();
    add(new SVGAttribute(atom::stroke, none));
    none->release();
    add(new SVGAttribute(atom::strokeOpacity, 1.0));
    add(new SVGAttribute(atom::strokeWidth, 1.0));
    add(SVGAttribute::CreateKeyword(atom::strokeLinejoin, atom::miter));
    add(SVGAttribute::CreateKeyword(atom::strokeLinecap, SVGAtom::ToName("butt")));
    add(new SVGAttribute(atom::strokeMiterlimit, 4.0));
    add(new SVGAttribute(atom::strokeDasharray, std::vector<double>{}));
    add(new SVGAttribute(atom::strokeDashoffset, 0.0));
    add(new SVGAttribute(atom::color, SVGColor("black")));
    // Paint attributes are copied for each map (see CreateWithDefaults) and
    // share their paint until it is handed out for changing; everything else
    // lives as long as the process.
    for (const auto& [name, attribute] : map->entries()) {
        SVGPaint* paint = nullptr;
        if (attribute->type() != SVGAttribute::paint) attribute->makePermanent();
        else if (attribute->paintValue(&paint)) paint->makePermanent();
    }
    return map;
}

} // namespace

SVGAttributeMap* SVGAttributeMap::CreateWithDefaults() {
    // Every viewport node starts from these. The attributes are shared, not
    // copied: a node that changes one puts a new attribute in its own map, and
    // resolving a shared attribute is done under its own lock. Paint attributes
    // are the exception: a caller may change a paint's opacity in place, which
    // must not reach every other document, so each map has attributes of its
    // own, whose paint is copied when first handed out for changing.
    static const SVGAttributeMap* prototype = BuildDefaults();
    auto* map = new SVGAttributeMap();
    map->attributes_.reserve(prototype->attributes_.size());
    for (const auto& [name, attribute] : prototype->attributes_) {
        map->attributes_.emplace_back(name, attribute->type() == SVGAttribute::paint
                                                ? SVGRef<SVGAttribute>::adopt(new SVGAttribute(*attribute))
                                                : attribute);
    }
    return map;
}

SVGAttributeMap* SVGAttributeMap::createShallowCopy() const {
    auto* copy = new SVGAttributeMap();
    copy->attributes_ = attributes_;
    return copy;
}

void SVGAttributeMap::setAttribute(SVGAttribute* attribute, AttributeMemoryModel model) {
    if (!attribute) return;
    auto found = position(attribute->name());
    const bool present = found != attributes_.end() && found->first == attribute->name();
    SVGRef<SVGAttribute> held = model == adoptAttribute ? SVGRef<SVGAttribute>::adopt(attribute)
                                                        : SVGRef<SVGAttribute>::retain(attribute);
    // The very attribute held under this name stays held once.
    if (present) found->second = std::move(held);
    else attributes_.emplace(found, attribute->name(), std::move(held));
    if (ownerNode_) ownerNode_->updatedAttribute(attribute);
}

void SVGAttributeMap::setAttribute(SVGAtom::Name name, const char* text) {
    setAttribute(new SVGAttribute(name, text), adoptAttribute);
}

void SVGAttributeMap::setAttributes(const SVGAttributeMap& other) {
    if (&other != this) {
        for (const auto& [name, attribute] : other.attributes_) setAttribute(attribute.get(), retainAttribute);
        return;
    }
    // Snapshot first: setting into the map being walked would move its entries.
    const EntryList incoming = other.attributes_;
    for (const auto& [name, attribute] : incoming) setAttribute(attribute.get(), retainAttribute);
}

SVGAttributeMap* SVGAttributeMap::addUniqueAttributes(const SVGAttributeMap& other) {
    auto* result = new SVGAttributeMap();
    const EntryList incoming = other.attributes_;
    for (const auto& [name, attribute] : incoming) {
        SVGAttribute* mine = this->attribute(attribute->name());
        if (!(mine && mine->isEqual(*attribute))) {
            SVGRef<SVGAttribute> copy = SVGRef<SVGAttribute>::adopt(new SVGAttribute(*attribute));
            setAttribute(copy.get(), retainAttribute);
            result->setAttribute(copy.get(), retainAttribute);
        }
    }
    return result;
}

SVGAttribute* SVGAttributeMap::attribute(SVGAtom::Name name) const {
    auto found = position(name);
    return found == attributes_.end() || found->first != name ? nullptr : found->second.get();
}

void SVGAttributeMap::removeAttribute(SVGAtom::Name name) {
    auto found = position(name);
    if (found == attributes_.end() || found->first != name) return;
    attributes_.erase(found);
}

void SVGAttributeMap::filter(const std::function<bool(SVGAtom::Name, SVGAttribute*)>& keep) {
    for (auto it = attributes_.begin(); it != attributes_.end();) {
        if (keep(it->first, it->second.get())) ++it;
        else it = attributes_.erase(it);
    }
}

void SVGAttributeMap::enumerate(const std::function<void(SVGAtom::Name, SVGAttribute*, bool* stop)>& visit) const {
    // By index, and on a retained attribute: a visit may add to this map.
    bool stop = false;
    for (size_t i = 0; i < attributes_.size() && !stop; ++i) {
        SVGRef<SVGAttribute> attribute = attributes_[i].second;
        visit(attributes_[i].first, attribute.get(), &stop);
    }
}

std::vector<SVGAttributeMap::AttributeInfo> SVGAttributeMap::sorted(bool strict) const {
    std::vector<AttributeInfo> main;
    std::vector<AttributeInfo> extra;
    for (const auto& [name, attribute] : attributes_) {
        const char* text = SVGAtom::ToString(name);
        std::string nameText = text ? text : "";
        if (name <= SVGAtom::kLastConsecutiveBuiltIn) {
            main.emplace_back(nameText, attribute->stringValue());
        } else if (strict) {
            SVGUtilities::error("Attribute '%s' is not allowed in strict mode", nameText.c_str());
        } else {
            extra.emplace_back(nameText, attribute->stringValue());
        }
    }
    std::sort(main.begin(), main.end(),
              [](const AttributeInfo& a, const AttributeInfo& b) { return a.first < b.first; });
    extra.insert(extra.end(), main.begin(), main.end());
    return extra;
}

void SVGAttributeMap::print() const {
    for (const auto& [name, attribute] : attributes_) {
        attribute->print();
        SVGUtilities::printIgnoringIndentation("\n");
    }
}

} // namespace scalvex
