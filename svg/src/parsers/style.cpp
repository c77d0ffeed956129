#include "parsers/SVGStyle.h"

#include "parsers/SVGParser.h"

namespace scalvex {

SVGStyle::~SVGStyle() {
    for (auto& [selector, map] : styles_) map->release();
}

void SVGStyle::addDefinitionsFromCSS(const char* css) {
    for (const std::string& ruleset : SVGParser::ParseRulesetList(css)) {
        std::vector<std::string> selectors = SVGParser::ParseSelectorListFromRuleset(ruleset);
        SVGRef<SVGAttributeMap> declared = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        SVGParser::ParseDeclarationBlockIntoAttributeMap(SVGParser::ParseDeclarationBlockFromRuleset(ruleset, false),
                                                         declared.get());
        for (const std::string& selector : selectors) {
            auto found = styles_.find(selector);
            if (found != styles_.end()) {
                for (const auto& [name, attribute] : declared->entries())
                    found->second->setAttribute(new SVGAttribute(*attribute), SVGAttributeMap::adoptAttribute);
            } else {
                styles_.emplace(selector, new SVGAttributeMap(*declared.get()));
            }
            if (!hasVariables_) {
                for (const auto& [name, attribute] : declared->entries()) {
                    const char* text = SVGAtom::ToString(name);
                    if (text && text[0] == '-' && text[1] == '-') {
                        hasVariables_ = true;
                        break;
                    }
                }
            }
        }
    }
}

void SVGStyle::addNamedStyle(const std::string& name, SVGAttributeMap* map) {
    if (!map) return;
    map->retain();
    auto found = styles_.find(name);
    if (found != styles_.end()) {
        found->second->release();
        styles_.erase(found);
    }
    styles_.emplace(name, map);
}

SVGAttributeMap* SVGStyle::findNamedStyle(const std::string& name) const {
    auto found = styles_.find(name);
    return found == styles_.end() ? nullptr : found->second;
}

bool SVGStyle::getAttributeMapForIdentifier(const std::string& selector, SVGAttributeMap* out) const {
    SVGAttributeMap* rule = findNamedStyle(selector);
    if (!rule) return false;
    if (out) out->setAttributes(*rule);
    return true;
}

bool SVGStyle::getAttributeMapForClassAttribute(SVGAttribute* attribute, SVGAttributeMap* out) const {
    if (!attribute || attribute->name() != atom::class_) return false;
    bool matched = false;
    for (const std::string& selector : SVGParser::ParseClassPropertyValue(attribute->stringValue().c_str()))
        matched = getAttributeMapForIdentifier(selector, out) || matched;
    return matched;
}

bool SVGStyle::getAttributeMapForIdentifierAttribute(SVGAttribute* attribute, SVGAttributeMap* out) const {
    if (!attribute || attribute->name() != atom::id) return false;
    return getAttributeMapForIdentifier("#" + attribute->stringValue(), out);
}

bool SVGStyle::getAttributeMapForElement(const SVGNode* node, SVGAttributeMap* out) const {
    if (!node) return false;
    return getAttributeMapForIdentifier(node->name(), out);
}

} // namespace scalvex
