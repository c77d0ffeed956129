#pragma once

// Style-sheet rules by selector text (case ignored) and the document's table of
// named styles.

#include <map>
#include <string>
#include <vector>

#include "nodes/SVGNode.h"

namespace scalvex {

struct SVGStyleSheet;

class SVGStyle {
public:
    SVGStyle() = default;
    ~SVGStyle();
    SVGStyle(const SVGStyle&) = delete;
    SVGStyle& operator=(const SVGStyle&) = delete;

    // The rules of a style sheet's text, in order: each word of a rule's
    // selector list names a style that takes the rule's declarations, later
    // ones replacing earlier ones of the same property.
    void addDefinitionsFromCSS(const char* css);
    void addRules(const SVGStyleSheet& sheet);
    // The style of :root that the sheets' rules make, as addRules would make
    // it, without making the others: the custom properties a document's
    // elements take while it is read. Null without such a rule, or when no
    // rule declares a custom property.
    static SVGRef<SVGAttributeMap> RootVariables(const std::vector<SVGStyleSheet>& sheets);
    void addNamedStyle(const std::string& name, SVGAttributeMap* map);
    SVGAttributeMap* findNamedStyle(const std::string& name) const;

    bool getAttributeMapForIdentifier(const std::string& selector, SVGAttributeMap* out) const;
    bool getAttributeMapForClassAttribute(SVGAttribute* attribute, SVGAttributeMap* out) const;
    bool getAttributeMapForIdentifierAttribute(SVGAttribute* attribute, SVGAttributeMap* out) const;
    bool getAttributeMapForElement(const SVGNode* node, SVGAttributeMap* out) const;

    bool hasVariables() const { return hasVariables_; }
    const std::map<std::string, SVGAttributeMap*, CaseInsensitiveStringLess>& styles() const { return styles_; }

private:
    std::map<std::string, SVGAttributeMap*, CaseInsensitiveStringLess> styles_;
    bool hasVariables_ = false;
};

} // namespace scalvex
