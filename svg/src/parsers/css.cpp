#include "parsers/SVGParser.h"
#include "parsers/SVGStyleSheet.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

// The rulesets of a style sheet without comments, each trimmed and running
// to its closing brace (or the end of the text).
template <typename Take>
void forEachRuleset(std::string_view text, Take take) {
    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && SVGParser::IsSpace(text[position])) ++position;
        if (position == text.size()) break;
        const size_t close = text.find('}', position);
        const size_t end = close == std::string_view::npos ? text.size() : close + 1;
        const std::string_view ruleset = SVGParser::TrimmedWhitespace(text.substr(position, end - position));
        if (!ruleset.empty()) take(ruleset);
        position = end;
    }
}

// The declarations of a block without comments, split at each ';' and
// trimmed; a trailing ';' does not announce one more.
template <typename Take>
void forEachDeclaration(std::string_view block, Take take) {
    size_t start = 0;
    while (start <= block.size()) {
        const size_t semicolon = block.find(';', start);
        const bool last = semicolon == std::string_view::npos;
        const std::string_view piece =
            SVGParser::TrimmedWhitespace(block.substr(start, last ? std::string_view::npos : semicolon - start));
        if (!(last && piece.empty()) && !take(piece)) return;
        if (last) return;
        start = semicolon + 1;
    }
}

// The name and the trimmed value of one declaration; false when it ends the
// block (it is empty or has no ':').
bool splitDeclaration(std::string_view declaration, std::string_view* name, std::string_view* value) {
    const size_t colon = declaration.find(':');
    if (declaration.empty() || colon == std::string_view::npos) return false;
    size_t nameEnd = 0;
    while (nameEnd < declaration.size() && !SVGParser::IsSpace(declaration[nameEnd]) && declaration[nameEnd] != ':')
        ++nameEnd;
    *name = declaration.substr(0, nameEnd);
    *value = SVGParser::TrimmedWhitespace(declaration.substr(colon + 1));
    return true;
}

// The style sheet without its at-rules: statements (@import, @namespace,
// @charset) end at their semicolon, blocks (@media, @font-face) at their
// closing brace. Rules inside a conditional block are not read.
std::string withoutAtRules(const std::string& css) {
    std::string out;
    out.reserve(css.size());
    int depth = 0;
    bool ruleStart = true;
    for (size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        if (depth == 0 && ruleStart && c == '@') {
            size_t end = i;
            while (end < css.size() && css[end] != ';' && css[end] != '{') ++end;
            if (end < css.size() && css[end] == '{') {
                int nested = 0;
                for (; end < css.size(); ++end) {
                    if (css[end] == '{') ++nested;
                    else if (css[end] == '}' && --nested == 0) break;
                }
            }
            i = end;
            continue;
        }
        out.push_back(c);
        if (c == '{') ++depth;
        else if (c == '}' && depth > 0) --depth;
        if (depth == 0 && (c == '}' || c == ';')) ruleStart = true;
        else if (!SVGParser::IsSpace(c)) ruleStart = false;
    }
    return out;
}

} // namespace

std::vector<std::string> SVGParser::ParseRulesetList(const char* css) {
    std::vector<std::string> rulesets;
    if (!css) return rulesets;
    const std::string text = withoutComments(css);
    forEachRuleset(text, [&](std::string_view ruleset) { rulesets.emplace_back(ruleset); });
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
    forEachDeclaration(block, [&](std::string_view declaration) {
        declarations.emplace_back(declaration);
        return true;
    });
    return declarations;
}

bool SVGParser::ParseDeclaration(const std::string& declaration, std::string* name, std::string* value) {
    std::string_view nameView, valueView;
    if (!splitDeclaration(declaration, &nameView, &valueView)) return false;
    name->assign(nameView);
    value->assign(valueView);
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

namespace {

// Reads the declarations of a block without comments, handing take the name
// and trimmed value of each, up to a broken one.
template <typename Take>
void readDeclarations(std::string_view block, Take take) {
    forEachDeclaration(block, [&](std::string_view declaration) {
        std::string_view name, value;
        if (!splitDeclaration(declaration, &name, &value)) return false;
        if (!name.empty() && !value.empty()) take(SVGAtom::ToName(name), value);
        return true;
    });
}

} // namespace

void SVGStyleSheet::ForEachDeclaration(std::string_view block,
                                       const std::function<void(SVGAtom::Name, std::string_view)>& take) {
    // Nearly every style attribute is written without a comment.
    if (block.find("/*") == std::string_view::npos) readDeclarations(block, take);
    else readDeclarations(withoutComments(std::string(block)), take);
}

bool SVGStyleSheet::declaresCustomProperty() const {
    for (const Declaration& declaration : declarations_) {
        const char* name = SVGAtom::ToString(declaration.name);
        if (name && name[0] == '-' && name[1] == '-') return true;
    }
    return false;
}

SVGStyleSheet SVGStyleSheet::Parse(const std::string& css) {
    SVGStyleSheet sheet;
    std::string text = withoutComments(css);
    // Nearly every sheet an exporter writes has no at-rule.
    if (text.find('@') != std::string::npos) text = withoutAtRules(text);
    // The texts kept are disjoint pieces of text, each followed by a zero
    // byte: at most twice its length. A ruleset per closing brace and a
    // declaration per colon, about: room for them at once.
    sheet.texts_ = std::make_unique_for_overwrite<char[]>(2 * text.size() + 1);
    char* end = sheet.texts_.get();
    const auto keep = [&end](std::string_view piece) {
        std::memcpy(end, piece.data(), piece.size());
        const std::string_view kept(end, piece.size());
        end += piece.size();
        *end++ = 0;
        return kept;
    };
    sheet.rules.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '}')) + 1);
    // A declaration takes three bytes at least ("a:b"): a text of colons
    // alone reserves no more than that many.
    sheet.declarations_.reserve(
        std::min(static_cast<size_t>(std::count(text.begin(), text.end(), ':')), text.size() / 3 + 1));
    // Where each rule's declarations begin in the one list; viewed once it
    // is whole, as growing it could move them.
    std::vector<size_t> firsts;
    firsts.reserve(sheet.rules.capacity());
    forEachRuleset(text, [&](std::string_view ruleset) {
        Rule& rule = sheet.rules.emplace_back();
        firsts.push_back(sheet.declarations_.size());
        const size_t brace = ruleset.find('{');
        rule.selectors = keep(ruleset.substr(0, brace));
        rule.hasBlock = brace != std::string_view::npos;
        if (!rule.hasBlock) return;
        const size_t close = ruleset.find('}', brace + 1);
        const std::string_view block =
            ruleset.substr(brace + 1, close == std::string_view::npos ? std::string_view::npos : close - brace - 1);
        readDeclarations(block, [&](SVGAtom::Name name, std::string_view value) {
            sheet.declarations_.push_back({name, keep(value)});
        });
    });
    for (size_t index = 0; index < sheet.rules.size(); ++index) {
        const size_t last = index + 1 < sheet.rules.size() ? firsts[index + 1] : sheet.declarations_.size();
        sheet.rules[index].declarations =
            std::span<const Declaration>(sheet.declarations_.data() + firsts[index], last - firsts[index]);
    }
    return sheet;
}

} // namespace scalvex
