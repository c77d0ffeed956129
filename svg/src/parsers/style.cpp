/*
 * Keeps a table from selector text to a map of attributes, and answers lookups by class,
 * identifier and element name. Style sheets reach it through addRules, which files a rule's
 * declarations under each word of its selector list; ready-made maps come in through
 * addNamedStyle. Lookups go by exact text, so a key carries its "." or "#" as the sheet writes it.
 * RootVariables stands apart: it reads sheets directly and leaves the table alone.
 */
#include "parsers/SVGStyle.h"

#include "parsers/SVGParser.h"
#include "parsers/SVGStyleSheet.h"

#include <algorithm>
#include <strings.h>

namespace scalvex {

// styles_ holds plain pointers, and each entry owns one reference: the one new gave in addRules,
// or the one retained in addNamedStyle.
SVGStyle::~SVGStyle() {
    for (auto& [selector, map] : styles_) map->release();
}

void SVGStyle::addDefinitionsFromCSS(const char* css) {
    if (css) addRules(SVGStyleSheet::Parse(css));
}

namespace {

// Every word of a rule's selector list names a style of its own. words is
// the caller's list, cleared for each rule.
void selectorWords(const SVGStyleSheet::Rule& rule, std::vector<std::pair<int32_t, int32_t>>* words) {
    words->clear();
    // Only the pointer is passed, so the text must have a zero character where the list ends. With
    // false, commas separate as white space does: ".a, .b" gives the (start, length) pairs (0, 2)
    // and (4, 2).
    SVGParser::GetSeparatedWhitespaceComponents(rule.selectors.data(), *words, false);
}

std::string_view selectorWord(const SVGStyleSheet::Rule& rule, std::pair<int32_t, int32_t> word) {
    return rule.selectors.substr(static_cast<size_t>(word.first), static_cast<size_t>(word.second));
}

bool declaresCustomProperty(const SVGStyleSheet::Rule& rule) {
    for (const SVGStyleSheet::Declaration& declaration : rule.declarations) {
        const char* text = SVGAtom::ToString(declaration.name);
        if (text && text[0] == '-' && text[1] == '-') return true;
    }
    return false;
}

} // namespace

// Gives null unless some rule in the sheets declares a custom property, and also when no rule
// names :root. The property need not be on :root itself: ":root{fill:red} .a{--x:1}" gives a map
// holding fill.
SVGRef<SVGAttributeMap> SVGStyle::RootVariables(const std::vector<SVGStyleSheet>& sheets) {
    SVGRef<SVGAttributeMap> root;
    bool variables = false;
    std::vector<std::pair<int32_t, int32_t>> words;
    for (const SVGStyleSheet& sheet : sheets) {
        for (const SVGStyleSheet::Rule& rule : sheet.rules) {
            selectorWords(rule, &words);
            if (words.empty()) continue;
            // Noted before the :root test below, which skips rules that count here too.
            variables = variables || declaresCustomProperty(rule);
            const auto namesRoot = [&](std::pair<int32_t, int32_t> word) {
                const std::string_view selector = selectorWord(rule, word);
                // The length is compared first because a word is not terminated: ":ROOT" matches,
                // ":root.a" does not.
                return selector.size() == 5 && strncasecmp(selector.data(), ":root", 5) == 0;
            };
            if (std::none_of(words.begin(), words.end(), namesRoot)) continue;
            if (!root) root = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
            for (const SVGStyleSheet::Declaration& declaration : rule.declarations)
                root->setAttribute(declaration.name, declaration.value.data());
        }
    }
    return variables ? root : SVGRef<SVGAttributeMap>();
}

void SVGStyle::addRules(const SVGStyleSheet& sheet) {
    // One list of a rule's words, cleared for the next.
    std::vector<std::pair<int32_t, int32_t>> words;
    for (const SVGStyleSheet::Rule& rule : sheet.rules) {
        selectorWords(rule, &words);
        // Built once for each rule, then copied for each word, so that selectors sharing a rule do
        // not share a map and a later rule for one leaves the others alone.
        SVGRef<SVGAttributeMap> declared = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        for (const SVGStyleSheet::Declaration& declaration : rule.declarations)
            declared->setAttribute(declaration.name, declaration.value.data());
        for (auto word : words) {
            const std::string selector(selectorWord(rule, word));
            auto found = styles_.find(selector);
            if (found != styles_.end()) {
                for (const auto& [name, attribute] : declared->entries())
                    found->second->setAttribute(new SVGAttribute(*attribute), SVGAttributeMap::adoptAttribute);
            } else {
                styles_.emplace(selector, new SVGAttributeMap(*declared.get()));
            }
        }
        // Once set, the flag spares later rules the search.
        if (!words.empty() && !hasVariables_) hasVariables_ = declaresCustomProperty(rule);
    }
}

// The caller's map is shared, not copied: a later addRules with the same selector writes into it.
void SVGStyle::addNamedStyle(const std::string& name, SVGAttributeMap* map) {
    if (!map) return;
    // Retained before the old entry is released, so that adding the same map again under its name
    // cannot destroy it.
    map->retain();
    auto found = styles_.find(name);
    if (found != styles_.end()) {
        found->second->release();
        styles_.erase(found);
    }
    styles_.emplace(name, map);
}

// The pointer is borrowed from the table; a caller that keeps it past a change of the entry must
// retain it.
SVGAttributeMap* SVGStyle::findNamedStyle(const std::string& name) const {
    auto found = styles_.find(name);
    return found == styles_.end() ? nullptr : found->second;
}

// With a null out, this only tells whether the selector has a style.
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
