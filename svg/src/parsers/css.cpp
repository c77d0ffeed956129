#include "parsers/SVGParser.h"

#include <cstring>

#include "atoms/SVGAtom.h"
#include "attributes/SVGAttributeMap.h"

namespace scalvex {

namespace {

// CSS comments are not part of any rule or declaration; one left open runs to
// the end of the text.
std::string withoutComments(const std::string& text) {
    std::string out;
    size_t position = 0;
    while (position < text.size()) {
        size_t open = text.find("/*", position);
        if (open == std::string::npos) {
            out.append(text, position, std::string::npos);
            break;
        }
        out.append(text, position, open - position);
        size_t close = text.find("*/", open + 2);
        if (close == std::string::npos) break;
        position = close + 2;
    }
    return out;
}

} // namespace

std::vector<std::string> SVGParser::ParseRulesetList(const char* css) {
    std::vector<std::string> rulesets;
    if (!css) return rulesets;
    const std::string text = withoutComments(css);
    const char* p = text.c_str();
    while (*p) {
        while (*p && IsSpace(*p)) ++p;
        if (!*p) break;
        const char* close = std::strchr(p, '}');
        const char* end = close ? close + 1 : p + std::strlen(p);
        std::string ruleset = StripLeadingTrailingWhitespace(std::string(p, end));
        if (!ruleset.empty()) rulesets.push_back(std::move(ruleset));
        p = end;
    }
    return rulesets;
}

std::vector<std::string> SVGParser::ParseSelectorListFromRuleset(const std::string& ruleset) {
    std::vector<std::string> selectors;
    size_t brace = ruleset.find('{');
    std::string head = ruleset.substr(0, brace);
    std::vector<std::pair<int32_t, int32_t>> components;
    GetSeparatedWhitespaceComponents(head.c_str(), components, false);
    for (auto [start, length] : components) selectors.push_back(head.substr(start, length));
    return selectors;
}

std::vector<std::string> SVGParser::ParseDeclarationBlockFromRuleset(const std::string& text, bool isStyleAttribute) {
    std::vector<std::string> declarations;
    std::string block;
    if (isStyleAttribute) {
        block = withoutComments(text);
    } else {
        size_t open = text.find('{');
        if (open == std::string::npos || open + 1 >= text.size()) return declarations;
        size_t close = text.find('}', open + 1);
        block = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    size_t start = 0;
    while (start <= block.size()) {
        size_t semicolon = block.find(';', start);
        std::string piece = block.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
        std::string trimmed = StripLeadingTrailingWhitespace(piece);
        bool last = semicolon == std::string::npos;
        // A trailing ";" does not announce one more declaration.
        if (!(last && trimmed.empty())) declarations.push_back(trimmed);
        if (last) break;
        start = semicolon + 1;
    }
    return declarations;
}

bool SVGParser::ParseDeclaration(const std::string& declaration, std::string* name, std::string* value) {
    size_t colon = declaration.find(':');
    // An empty declaration or one without ":" ends the block.
    if (declaration.empty() || colon == std::string::npos) return false;
    size_t nameEnd = 0;
    while (nameEnd < declaration.size() && !IsSpace(declaration[nameEnd]) && declaration[nameEnd] != ':') ++nameEnd;
    *name = declaration.substr(0, nameEnd);
    *value = StripLeadingTrailingWhitespace(declaration.substr(colon + 1));
    return true;
}

void SVGParser::ParseDeclarationBlockIntoAttributeMap(const std::vector<std::string>& declarations,
                                                      SVGAttributeMap* map) {
    if (!map) return;
    for (const std::string& declaration : declarations) {
        std::string name, value;
        if (!ParseDeclaration(declaration, &name, &value)) return;
        if (name.empty() || value.empty()) continue;
        map->setAttribute(SVGAtom::ToName(name.c_str()), value.c_str());
    }
}

} // namespace scalvex
