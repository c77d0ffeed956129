#include "reader/SVGStyleCascade.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <strings.h>

#include "attributes/SVGAttributeMap.h"
#include "attributes/SVGTextArena.h"
#include "nodes/SVGRendering.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGStyleSheet.h"
#include "reader/SVGXMLParsing.h"

namespace scalvex {
namespace {

// Every element is matched against every rule: the rules a document may hold
// and the elements its selectors may visit for one element are bounded, as is
// the whole document's matching (see stepsLeft_).
constexpr size_t kMaxRules = 4096;
constexpr size_t kMaxElementSteps = 1 << 16;
// Matching recurses once per compound of a selector: a longer one is not read,
// so that the stack it takes stays small.
constexpr size_t kMaxCompounds = 64;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string readName(std::string_view text, size_t* position) {
    size_t start = *position;
    while (*position < text.size() && isNameCharacter(text[*position])) ++*position;
    return std::string(text.substr(start, *position - start));
}

// A value in an attribute selector: a quoted string or a bare word.
bool readValue(std::string_view text, size_t* position, std::string* out) {
    if (*position < text.size() && (text[*position] == '"' || text[*position] == '\'')) {
        char quote = text[*position];
        size_t close = text.find(quote, *position + 1);
        if (close == std::string_view::npos) return false;
        *out = std::string(text.substr(*position + 1, close - *position - 1));
        *position = close + 1;
        return true;
    }
    *out = readName(text, position);
    return !out->empty();
}

// The value without a trailing "!important"; sets important when it had one.
std::string_view withoutImportance(std::string_view value, bool* important) {
    *important = false;
    const size_t bang = value.rfind('!');
    if (bang == std::string_view::npos) return value;
    const std::string_view flag = SVGParser::TrimmedWhitespace(value.substr(bang + 1));
    if (flag.size() != 9 || strncasecmp(flag.data(), "important", 9) != 0) return value;
    *important = true;
    return SVGParser::TrimmedWhitespace(value.substr(0, bang));
}

const XMLAttribute* attributeNamed(const XMLNode* element, std::string_view name) {
    for (size_t index = 0; index < element->attributeCount; ++index)
        if (name == element->attributes[index].name) return &element->attributes[index];
    return nullptr;
}

// The element's attribute of a built-in name, told by its atom: a read
// element carries each name's atom, which is one comparison where the name
// would take a string's. An element made only to be matched may carry none.
const XMLAttribute* attributeOfAtom(const XMLNode* element, SVGAtom::Name atom, const char* name) {
    for (size_t index = 0; index < element->attributeCount; ++index) {
        const XMLAttribute& attribute = element->attributes[index];
        if (attribute.atom == atom || (attribute.atom == 0 && std::strcmp(attribute.name, name) == 0))
            return &attribute;
    }
    return nullptr;
}

std::string_view valueOf(const XMLAttribute* attribute) { return {attribute->value, attribute->valueLength}; }

bool hasWord(std::string_view list, std::string_view word) {
    size_t position = 0;
    while (position < list.size()) {
        while (position < list.size() && SVGParser::IsSpace(list[position])) ++position;
        size_t end = position;
        while (end < list.size() && !SVGParser::IsSpace(list[end])) ++end;
        if (end > position && list.compare(position, end - position, word) == 0) return true;
        position = end;
    }
    return false;
}

const XMLNode* parentElement(const XMLNode* element) {
    const XMLNode* parent = element->parent;
    return parent && parent->kind == XMLNode::element ? parent : nullptr;
}

// Properties that reach the element's map: the built-in names and the few
// presentation attributes read at run time; custom properties stay out.
bool isPresentationName(SVGAtom::Name name) {
    return SVGAtom::IsKnown(name) || SVGAtomIsExtraPresentationAttribute(name);
}

// Adds to out a declaration that sets a presentation attribute, its
// importance taken out of its value; others are left out.
void addPresentationDeclaration(SVGAtom::Name name, std::string_view written,
                                std::vector<SVGStyleCascade::Declaration>* out) {
    if (!isPresentationName(name)) return;
    bool important = false;
    const std::string_view value = withoutImportance(written, &important);
    if (!value.empty()) out->push_back({name, std::string(value), important});
}

// The selectors of a list, split at the commas that stand outside quotes,
// brackets and parentheses ([title="a, b"] is one selector), each trimmed:
// views of the list, put in selectors.
void selectorsOf(std::string_view list, std::vector<std::string_view>* selectors) {
    selectors->clear();
    size_t start = 0;
    char quote = 0;
    int nesting = 0;
    for (size_t at = 0; at < list.size(); ++at) {
        const char c = list[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '(') {
            ++nesting;
        } else if ((c == ']' || c == ')') && nesting > 0) {
            --nesting;
        } else if (c == ',' && nesting == 0) {
            selectors->push_back(SVGParser::TrimmedWhitespace(list.substr(start, at - start)));
            start = at + 1;
        }
    }
    selectors->push_back(SVGParser::TrimmedWhitespace(list.substr(start)));
}

} // namespace

std::optional<SVGStyleCascade::Compound::Position> SVGStyleCascade::ParsePosition(const std::string& argument) {
    std::string text;
    for (char c : argument)
        if (!SVGParser::IsSpace(c)) text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (text == "odd") return Compound::Position{2, 1, false};
    if (text == "even") return Compound::Position{2, 0, false};
    const auto number = [](const std::string& digits, long* out) {
        if (digits.empty() || digits.size() > 9) return false;
        size_t start = digits[0] == '+' || digits[0] == '-' ? 1 : 0;
        if (start == digits.size()) return false;
        for (size_t i = start; i < digits.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(digits[i]))) return false;
        *out = std::stol(digits);
        return true;
    };
    const size_t n = text.find('n');
    long a = 0, b = 0;
    if (n == std::string::npos) {
        if (!number(text, &b)) return std::nullopt;
        return Compound::Position{0, b, false};
    }
    const std::string before = text.substr(0, n), after = text.substr(n + 1);
    if (before.empty() || before == "+") a = 1;
    else if (before == "-") a = -1;
    else if (!number(before, &a)) return std::nullopt;
    if (!after.empty() && !number(after, &b)) return std::nullopt;
    return Compound::Position{a, b, false};
}

std::vector<SVGStyleCascade::Declaration> SVGStyleCascade::ParseDeclarations(const std::string& block) {
    std::vector<Declaration> declarations;
    SVGStyleSheet::ForEachDeclaration(block, [&declarations](SVGAtom::Name name, std::string_view value) {
        addPresentationDeclaration(name, value, &declarations);
    });
    return declarations;
}

bool SVGStyleCascade::ParseSelector(std::string_view text, std::vector<Compound>* compounds, Selector* out) {
    const size_t first = compounds->size();
    out->first = static_cast<uint32_t>(first);
    out->specificity = {};
    // Nearly every selector a tool writes is one class, identifier or
    // element name alone, which is read at once.
    const bool marked = !text.empty() && (text[0] == '.' || text[0] == '#');
    const size_t nameStart = marked ? 1 : 0;
    if (text.size() > nameStart &&
        std::all_of(text.begin() + static_cast<long>(nameStart), text.end(), isNameCharacter)) {
        Compound& compound = compounds->emplace_back();
        const std::string_view name = text.substr(nameStart);
        if (text[0] == '.') {
            compound.firstClass = name;
            out->specificity[1] = 1;
        } else if (text[0] == '#') {
            compound.identifier = name;
            out->specificity[0] = 1;
        } else {
            compound.type = name;
            out->specificity[2] = 1;
        }
        out->count = 1;
        return true;
    }
    const auto fail = [&] {
        compounds->erase(compounds->begin() + static_cast<std::ptrdiff_t>(first), compounds->end());
        return false;
    };
    std::array<int, 3>& specificity = out->specificity;
    size_t position = 0;
    char combinator = 0;
    auto skipSpace = [&] {
        bool skipped = false;
        while (position < text.size() && SVGParser::IsSpace(text[position])) {
            ++position;
            skipped = true;
        }
        return skipped;
    };
    skipSpace();
    while (position < text.size()) {
        Compound compound;
        compound.combinator = combinator;
        bool any = false;
        // A namespace prefix (svg|rect, *|rect, |rect) is passed over: only SVG
        // elements are matched.
        const size_t bar = text.find('|', position);
        if (bar != std::string_view::npos && (bar + 1 >= text.size() || text[bar + 1] != '=')) {
            size_t end = position;
            while (end < bar && (text[end] == '*' || isNameCharacter(text[end]))) ++end;
            if (end == bar) position = bar + 1;
        }
        if (position < text.size() && text[position] == '*') {
            ++position;
            any = true;
        } else if (position < text.size() && isNameCharacter(text[position])) {
            compound.type = readName(text, &position);
            specificity[2] += 1;
            any = true;
        }
        while (position < text.size()) {
            char c = text[position];
            if (c == '#' || c == '.') {
                ++position;
                std::string name = readName(text, &position);
                if (name.empty()) return fail();
                if (c == '#') {
                    if (!compound.identifier.empty() && compound.identifier != name) return fail();
                    compound.identifier = name;
                    specificity[0] += 1;
                } else {
                    if (compound.firstClass.empty()) compound.firstClass = std::move(name);
                    else compound.moreClasses.push_back(std::move(name));
                    specificity[1] += 1;
                }
            } else if (c == '[') {
                ++position;
                skipSpace();
                Compound::Attribute attribute{readName(text, &position), 0, {}};
                skipSpace();
                if (attribute.name.empty() || position >= text.size()) return fail();
                if (std::strchr("~^$*|", text[position]) && position + 1 < text.size() && text[position + 1] == '=') {
                    attribute.match = text[position];
                    position += 2;
                } else if (text[position] == '=') {
                    attribute.match = '=';
                    position += 1;
                }
                if (attribute.match) {
                    skipSpace();
                    if (!readValue(text, &position, &attribute.value)) return fail();
                    skipSpace();
                }
                if (position >= text.size() || text[position] != ']') return fail();
                ++position;
                compound.attributes.push_back(std::move(attribute));
                specificity[1] += 1;
            } else if (c == ':') {
                // Of the pseudo-classes only the structural ones a drawing can
                // decide are read; any other (a state such as :hover, a
                // pseudo-element) makes a selector that matches nothing, and
                // the others of its list still apply.
                ++position;
                if (position < text.size() && text[position] == ':') ++position;
                std::string name = readName(text, &position);
                if (name.empty()) return fail();
                if (position < text.size() && text[position] == '(') {
                    size_t close = text.find(')', position);
                    if (close == std::string_view::npos) return fail();
                    const std::string argument(text.substr(position + 1, close - position - 1));
                    position = close + 1;
                    const bool fromFirst = strcasecmp(name.c_str(), "nth-child") == 0;
                    std::optional<Compound::Position> nth;
                    if (fromFirst || strcasecmp(name.c_str(), "nth-last-child") == 0) nth = ParsePosition(argument);
                    if (nth) {
                        nth->fromLast = !fromFirst;
                        compound.positions.push_back(*nth);
                    } else {
                        compound.never = true;
                    }
                } else if (strcasecmp(name.c_str(), "first-child") == 0) {
                    compound.positions.push_back({0, 1, false});
                } else if (strcasecmp(name.c_str(), "last-child") == 0) {
                    compound.positions.push_back({0, 1, true});
                } else if (strcasecmp(name.c_str(), "only-child") == 0) {
                    compound.positions.push_back({0, 1, false});
                    compound.positions.push_back({0, 1, true});
                } else if (strcasecmp(name.c_str(), "root") == 0) {
                    compound.root = true;
                } else {
                    compound.never = true;
                }
                specificity[1] += 1;
            } else {
                break;
            }
            any = true;
        }
        if (!any) return fail();
        if (compounds->size() - first == kMaxCompounds) return fail();
        compounds->push_back(std::move(compound));
        bool spaced = skipSpace();
        if (position >= text.size()) break;
        char c = text[position];
        if (c == '>' || c == '+' || c == '~') {
            combinator = c;
            ++position;
            skipSpace();
            if (position >= text.size()) return fail();
        } else if (spaced) {
            combinator = ' ';
        } else {
            return fail();
        }
    }
    if (compounds->size() == first) return fail();
    out->count = static_cast<uint32_t>(compounds->size() - first);
    return true;
}

bool SVGStyleCascade::Matches(const Compound& compound, const XMLNode* element, size_t* steps) {
    if (compound.never) return false;
    if (!compound.type.empty() && compound.type != element->name) return false;
    if (compound.root && parentElement(element)) return false;
    for (const Compound::Position& wanted : compound.positions) {
        if (!parentElement(element)) return false;
        // The element's place among its parent's elements, from 1; each
        // sibling passed is a step of the selector's work.
        long index = 1;
        if (wanted.fromLast) {
            for (const XMLNode* next = element->next; next; next = next->next) {
                if (*steps == 0) return false;
                --*steps;
                index += next->kind == XMLNode::element;
            }
        } else {
            for (const XMLNode* previous = element->previousElement; previous; previous = previous->previousElement) {
                if (*steps == 0) return false;
                --*steps;
                ++index;
            }
        }
        // index = a n + b for some n >= 0.
        const long offset = index - wanted.b;
        if (wanted.a == 0 ? offset != 0 : (offset % wanted.a != 0 || offset / wanted.a < 0)) return false;
    }
    if (!compound.identifier.empty()) {
        const XMLAttribute* id = attributeOfAtom(element, atom::id, "id");
        if (!id || compound.identifier != valueOf(id)) return false;
    }
    if (!compound.firstClass.empty()) {
        const XMLAttribute* classes = attributeOfAtom(element, atom::class_, "class");
        if (!classes || !hasWord(valueOf(classes), compound.firstClass)) return false;
        for (const std::string& name : compound.moreClasses)
            if (!hasWord(valueOf(classes), name)) return false;
    }
    for (const Compound::Attribute& wanted : compound.attributes) {
        const XMLAttribute* attribute = attributeNamed(element, wanted.name);
        if (!attribute) return false;
        if (wanted.match == '=' && valueOf(attribute) != wanted.value) return false;
        if (wanted.match == '~' && !hasWord(valueOf(attribute), wanted.value)) return false;
        const std::string_view value = valueOf(attribute);
        if (wanted.match == '^' && (wanted.value.empty() || value.substr(0, wanted.value.size()) != wanted.value))
            return false;
        if (wanted.match == '$' && (wanted.value.empty() || value.size() < wanted.value.size() ||
                                    value.substr(value.size() - wanted.value.size()) != wanted.value))
            return false;
        if (wanted.match == '*' && (wanted.value.empty() || value.find(wanted.value) == std::string_view::npos))
            return false;
        if (wanted.match == '|' && value != wanted.value &&
            !(value.size() > wanted.value.size() && value.substr(0, wanted.value.size()) == wanted.value &&
              value[wanted.value.size()] == '-'))
            return false;
    }
    return true;
}

bool SVGStyleCascade::MatchesFrom(const Compound* compounds, size_t index, const XMLNode* element, size_t* steps) {
    if (*steps == 0) return false;
    --*steps;
    const Compound& compound = compounds[index];
    if (!Matches(compound, element, steps)) return false;
    if (index == 0) return true;
    switch (compound.combinator) {
    case '>': {
        const XMLNode* parent = parentElement(element);
        return parent && MatchesFrom(compounds, index - 1, parent, steps);
    }
    case '+': {
        const XMLNode* previous = element->previousElement;
        return previous && MatchesFrom(compounds, index - 1, previous, steps);
    }
    case '~':
        for (const XMLNode* previous = element->previousElement; previous; previous = previous->previousElement)
            if (MatchesFrom(compounds, index - 1, previous, steps)) return true;
        return false;
    default:
        for (const XMLNode* ancestor = parentElement(element); ancestor; ancestor = parentElement(ancestor))
            if (MatchesFrom(compounds, index - 1, ancestor, steps)) return true;
        return false;
    }
}

void SVGStyleCascade::addStyleSheet(const std::string& css) { addRules(SVGStyleSheet::Parse(css)); }

void SVGStyleCascade::addRules(const SVGStyleSheet& sheet) {
    // Nearly every rule of an exported sheet has one selector: room for them
    // at once, within the most kept, and growing as a vector would for a
    // document of many sheets.
    const auto makeRoom = [](auto& list, size_t more) {
        const size_t wanted = std::min(list.size() + more, kMaxRules);
        if (wanted > list.capacity()) list.reserve(std::max(wanted, std::min(2 * list.capacity(), kMaxRules)));
    };
    makeRoom(rules_, sheet.rules.size());
    makeRoom(compounds_, sheet.rules.size());
    makeRoom(blocks_, sheet.rules.size());
    // Each rule goes into one of the key lists, most of an exported sheet's
    // into that of classes.
    makeRoom(byClass_, sheet.rules.size());
    const size_t sizesBefore[3] = {byIdentifier_.size(), byClass_.size(), byType_.size()};
    std::vector<std::string_view> texts;
    // One list for every rule's selectors, cleared for the next.
    std::vector<Selector> selectors;
    for (const SVGStyleSheet::Rule& rule : sheet.rules) {
        if (!rule.hasBlock) continue;
        // A list holding a selector that cannot be read drops the whole rule.
        selectorsOf(rule.selectors, &texts);
        selectors.clear();
        // A rule dropped takes back the compounds its selectors added.
        const size_t compoundsBefore = compounds_.size();
        const auto drop = [&] {
            compounds_.erase(compounds_.begin() + static_cast<std::ptrdiff_t>(compoundsBefore), compounds_.end());
        };
        bool readable = !texts.empty();
        for (std::string_view text : texts) {
            Selector selector;
            if (!ParseSelector(text, &compounds_, &selector)) {
                readable = false;
                break;
            }
            selectors.push_back(selector);
        }
        if (!readable) {
            drop();
            continue;
        }
        std::vector<Declaration> declarations;
        declarations.reserve(rule.declarations.size());
        for (const SVGStyleSheet::Declaration& declaration : rule.declarations)
            addPresentationDeclaration(declaration.name, declaration.value, &declarations);
        if (declarations.empty() || rules_.size() + selectors.size() > kMaxRules) {
            drop();
            continue;
        }
        blocks_.push_back(std::move(declarations));
        for (const Selector& selector : selectors) {
            rules_.push_back({selector, blocks_.size() - 1});
            index(rules_.size() - 1);
        }
    }
    // The sheet's entries, appended after those of the sheets before, are
    // put in order and merged with them: a document of many sheets costs a
    // pass over the lists for each, not a sort of all of them.
    std::vector<KeyedRule>* lists[3] = {&byIdentifier_, &byClass_, &byType_};
    for (size_t kind = 0; kind < 3; ++kind) {
        std::vector<KeyedRule>& list = *lists[kind];
        const auto added = list.begin() + static_cast<std::ptrdiff_t>(sizesBefore[kind]);
        std::sort(added, list.end());
        std::inplace_merge(list.begin(), added, list.end());
    }
}

void SVGStyleCascade::index(size_t rule) {
    const Compound& last = lastCompound(rules_[rule]);
    // A compound no element has matches nothing: it needs no entry.
    if (last.never) return;
    const bool alone = rules_[rule].selector.count == 1 && last.attributes.empty() && last.positions.empty() &&
                       !last.root;
    if (!last.identifier.empty()) {
        byIdentifier_.push_back({KeyHash(last.identifier), rule});
        rules_[rule].keyAlone = alone && last.firstClass.empty() && last.type.empty();
    } else if (!last.firstClass.empty()) {
        byClass_.push_back({KeyHash(last.firstClass), rule});
        rules_[rule].keyAlone = alone && last.moreClasses.empty() && last.type.empty();
    } else if (!last.type.empty()) {
        byType_.push_back({KeyHash(last.type), rule});
        rules_[rule].keyAlone = alone;
    } else {
        unkeyed_.push_back(rule);
    }
}

std::string_view SVGStyleCascade::keyOf(KeyKind kind, size_t rule) const {
    const Compound& last = lastCompound(rules_[rule]);
    switch (kind) {
    case KeyKind::identifier: return last.identifier;
    case KeyKind::className: return last.firstClass;
    case KeyKind::type: return last.type;
    }
    return {};
}

bool SVGStyleCascade::addKeyed(const std::vector<KeyedRule>& list, KeyKind kind, std::string_view key,
                               std::vector<size_t>* out) const {
    const uint64_t hash = KeyHash(key);
    auto entry = std::lower_bound(list.begin(), list.end(), KeyedRule{hash, 0});
    bool added = false;
    // Two names of one hash share a run: the name itself tells them apart.
    for (; entry != list.end() && entry->hash == hash; ++entry) {
        if (keyOf(kind, entry->rule) != key) continue;
        out->push_back(entry->rule);
        added = true;
    }
    return added;
}

void SVGStyleCascade::candidatesFor(const XMLNode* element, std::vector<size_t>* out) const {
    out->clear();
    // Each list is in the order written; only when more than one gave rules
    // need they be put in order together.
    size_t lists = 0;
    if (!byIdentifier_.empty())
        if (const XMLAttribute* id = attributeOfAtom(element, atom::id, "id"))
            lists += addKeyed(byIdentifier_, KeyKind::identifier, valueOf(id), out);
    if (!byClass_.empty()) {
        if (const XMLAttribute* classes = attributeOfAtom(element, atom::class_, "class")) {
            const std::string_view list = valueOf(classes);
            size_t position = 0;
            while (position < list.size()) {
                while (position < list.size() && SVGParser::IsSpace(list[position])) ++position;
                size_t end = position;
                while (end < list.size() && !SVGParser::IsSpace(list[end])) ++end;
                if (end > position)
                    lists += addKeyed(byClass_, KeyKind::className, list.substr(position, end - position), out);
                position = end;
            }
        }
    }
    if (!byType_.empty() && element->name) lists += addKeyed(byType_, KeyKind::type, element->name, out);
    if (!unkeyed_.empty()) {
        out->insert(out->end(), unkeyed_.begin(), unkeyed_.end());
        ++lists;
    }
    if (lists < 2) return;
    // A class written twice names its rules twice; the rules keep the order
    // they were written in, which decides between equal ones.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

template <typename Take>
void SVGStyleCascade::decideInOrder(const XMLNode* element, const char* style, Take take) const {
    if (!style && rules_.empty()) return;
    // An element's rules set a few properties: a list searched in turn beats a
    // tree, and one list serves every element (take never decides again).
    std::vector<Winner>& winners = winners_;
    winners.clear();
    // Room at once for the properties an element's rules set, and for the
    // rules it may match, nearly always.
    if (winners.capacity() == 0) {
        winners.reserve(16);
        candidates_.reserve(16);
    }
    auto consider = [&](const Declaration& declaration, bool inlineStyle, const std::array<int, 3>& specificity) {
        std::array<int, 5> rank{declaration.important, inlineStyle, specificity[0], specificity[1], specificity[2]};
        auto found = std::find_if(winners.begin(), winners.end(),
                                  [&](const Winner& winner) { return winner.declaration->name == declaration.name; });
        if (found == winners.end()) winners.push_back({&declaration, rank});
        else if (rank >= found->rank) *found = Winner{&declaration, rank};
    };
    if (element && !rules_.empty()) {
        size_t steps = std::min(kMaxElementSteps, stepsLeft_);
        const size_t allowed = steps;
        candidatesFor(element, &candidates_);
        for (size_t index : candidates_) {
            const Rule& rule = rules_[index];
            // Found by its key, a rule that asks nothing more matches without a look.
            if (!rule.keyAlone &&
                !MatchesFrom(&compounds_[rule.selector.first], rule.selector.count - 1, element, &steps))
                continue;
            for (const Declaration& declaration : blocks_[rule.declarations])
                consider(declaration, false, rule.selector.specificity);
        }
        stepsLeft_ -= allowed - steps;
    }
    std::vector<Declaration>& inlineDeclarations = inlineDeclarations_;
    inlineDeclarations.clear();
    if (style)
        SVGStyleSheet::ForEachDeclaration(style, [&inlineDeclarations](SVGAtom::Name name, std::string_view value) {
            addPresentationDeclaration(name, value, &inlineDeclarations);
        });
    for (const Declaration& declaration : inlineDeclarations) consider(declaration, true, {});
    std::sort(winners.begin(), winners.end(),
              [](const Winner& a, const Winner& b) { return a.declaration->name < b.declaration->name; });
    take(winners.data(), winners.size());
}

void SVGStyleCascade::decide(const XMLNode* element, const char* style,
                             const std::function<void(const Declaration&)>& take) const {
    decideInOrder(element, style, [&](const auto* winners, size_t count) {
        for (size_t index = 0; index < count; ++index) take(*winners[index].declaration);
    });
}

void SVGStyleCascade::appendWinningTexts(const XMLNode* element, const char* style, SVGTextArena* arena,
                                         std::vector<SVGAttributeMap::WrittenAttribute>* out) const {
    decideInOrder(element, style, [this, arena, out](const auto* winners, size_t count) {
        for (size_t index = 0; index < count; ++index) {
            const Declaration& declaration = *winners[index].declaration;
            if (declaration.stored && storedIn_ == arena) {
                out->push_back({declaration.name, declaration.stored, declaration.storedLength});
                continue;
            }
            // Up to the first zero byte, as an attribute made from the value would read it.
            const size_t length = std::strlen(declaration.value.c_str());
            const char* text = arena->copy(declaration.value.c_str(), length);
            out->push_back({declaration.name, text, length});
        }
    });
}

void SVGStyleCascade::storeValuesIn(SVGTextArena* arena) {
    storedIn_ = arena;
    for (std::vector<Declaration>& block : blocks_) {
        for (Declaration& declaration : block) {
            // Up to the first zero byte, as an attribute made from the value would read it.
            declaration.storedLength = arena ? std::strlen(declaration.value.c_str()) : 0;
            declaration.stored = arena ? arena->copy(declaration.value.c_str(), declaration.storedLength) : nullptr;
        }
    }
}

void SVGStyleCascade::apply(const XMLNode* element, SVGAttributeMap* map) const {
    // Read where it lies: most elements have no style attribute, and one that
    // has is read once, so no attribute is made for it. The winners go into
    // the map together, in one pass over its entries.
    decideInOrder(element, map->text(atom::style), [this, map](const auto* winners, size_t count) {
        if (count == 0) return;
        thread_local std::vector<SVGAttributeMap::ReadingText> texts;
        texts.clear();
        for (size_t index = 0; index < count; ++index) {
            const Declaration& declaration = *winners[index].declaration;
            texts.push_back({declaration.name, &declaration.value, declaration.stored});
        }
        map->setTextsWhileReading(texts, storedIn_);
    });
}

} // namespace scalvex
