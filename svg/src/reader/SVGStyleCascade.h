#pragma once

// The rules of a document's style sheets, matched against its elements: each
// element gets, per property, the declaration that wins by importance, origin
// (its style attribute over the sheets), selector specificity and then order
// of writing. Presentation attributes lose to any of them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atoms/SVGAtom.h"
#include "attributes/SVGAttributeMap.h"

namespace scalvex {

class SVGTextArena;
struct SVGStyleSheet;
struct XMLNode;

class SVGStyleCascade {
public:
    struct Declaration {
        SVGAtom::Name name;
        std::string value;
        bool important;
        // The value's copy in the text arena given to storeValuesIn, or null,
        // and its length: the value up to its first zero byte.
        const char* stored = nullptr;
        size_t storedLength = 0;
    };

    // The declarations of a block ("fill: red; stroke: blue !important") that
    // set presentation attributes, in order; a declaration without ':' ends
    // the block.
    static std::vector<Declaration> ParseDeclarations(const std::string& block);

    // Adds the rules of one style sheet after those already added.
    void addStyleSheet(const std::string& css);
    void addRules(const SVGStyleSheet& sheet);

    // Replaces in map the properties that the rules matching element, and the
    // style attribute in map, set; names that are not presentation attributes
    // are left out. Without rules or a style attribute it does nothing.
    void apply(const XMLNode* element, SVGAttributeMap* map) const;

    // Hands take the declaration that wins each property that the rules
    // matching element, and the declarations of style (a style attribute's
    // text, or null), set, in the order of the names' atoms.
    void decide(const XMLNode* element, const char* style, const std::function<void(const Declaration&)>& take) const;

    bool hasRules() const { return !rules_.empty(); }

    // The texts that win the properties that the rules matching element, and
    // the declarations of style, set, appended to out; each lies in arena
    // (a rule's value is copied there once when it is the arena given to
    // storeValuesIn).
    void appendWinningTexts(const XMLNode* element, const char* style, SVGTextArena* arena,
                            std::vector<SVGAttributeMap::WrittenAttribute>* out) const;

    // Copies the rules' values into the text arena of the document being
    // read, once: apply then points the maps it fills at those copies
    // rather than copying a value for every element it wins on.
    void storeValuesIn(SVGTextArena* arena);

private:
    struct Compound {
        std::string type; // empty for any element
        std::string identifier;
        // The class words asked for, the first apart: nearly every compound
        // asks one at most, which then takes no list of its own.
        std::string firstClass;
        std::vector<std::string> moreClasses;
        struct Attribute {
            std::string name;
            // 0: present, '=': equal, '~': one of the words, '^': begins with,
            // '$': ends with, '*': contains, '|': equal or followed by '-'
            char match;
            std::string value;
        };
        std::vector<Attribute> attributes;
        bool root = false;
        // Positions among the element's siblings that elements: a n + b,
        // counted from the first (or, with fromLast, the last), from 1.
        struct Position {
            long a, b;
            bool fromLast;
        };
        std::vector<Position> positions;
        // A state no drawing has (:hover), or a pseudo-element: never matches.
        bool never = false;
        char combinator = 0; // how it relates to the compound on its left: ' ', '>', '+', '~'
    };
    // A selector's compounds lie together in compounds_, left to right: a
    // sheet's selectors share one list rather than each taking its own.
    struct Selector {
        uint32_t first = 0, count = 0;
        std::array<int, 3> specificity{};
    };
    struct Rule {
        Selector selector;
        size_t declarations; // index into blocks_
        // The selector asks nothing but the key it is indexed by (".name",
        // "#name", "name"): every element it is a candidate for matches it.
        bool keyAlone = false;
    };

    // Appends the selector's compounds to compounds; when it cannot be read,
    // leaves compounds as they were.
    static bool ParseSelector(std::string_view text, std::vector<Compound>* compounds, Selector* out);
    // The a n + b of :nth-child() ("odd", "2n+1", "-n+3", "4"), or none.
    static std::optional<Compound::Position> ParsePosition(const std::string& argument);
    // steps is decremented for each sibling a structural pseudo-class counts.
    static bool Matches(const Compound& compound, const XMLNode* element, size_t* steps);
    // steps bounds the work of one selector on one element: combinators tried
    // against every ancestor or sibling could otherwise multiply.
    // compounds are the selector's, left to right.
    static bool MatchesFrom(const Compound* compounds, size_t index, const XMLNode* element, size_t* steps);
    const Compound& lastCompound(const Rule& rule) const {
        return compounds_[rule.selector.first + rule.selector.count - 1];
    }

    // The rules an element may match, in the order written: those its
    // identifier, its class words and its name can select, and those that
    // take any element; put in out.
    void candidatesFor(const XMLNode* element, std::vector<size_t>* out) const;
    void index(size_t rule);
    // decide, handing take each winner in the order of the names' atoms.
    template <typename Take>
    void decideInOrder(const XMLNode* element, const char* style, Take take) const;

    // A rule under the hash of the text it is indexed by (see keyOf). Keys
    // are short names (classes, identifiers, element names) hashed for every
    // element: a byte-wise hash inline costs less than the library's general
    // one, which is called out of line.
    struct KeyedRule {
        uint64_t hash;
        size_t rule;
        bool operator<(const KeyedRule& other) const {
            return hash != other.hash ? hash < other.hash : rule < other.rule;
        }
    };
    enum class KeyKind { identifier, className, type };
    static uint64_t KeyHash(std::string_view key) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
        return hash;
    }
    // The text rule is indexed by in a list of kind.
    std::string_view keyOf(KeyKind kind, size_t rule) const;
    // Adds to out the rules of list whose key is key, in the order written;
    // whether there was one.
    bool addKeyed(const std::vector<KeyedRule>& list, KeyKind kind, std::string_view key,
                  std::vector<size_t>* out) const;

    std::vector<Rule> rules_;
    std::vector<Compound> compounds_;
    // Each rule once, by what the last compound of its selector requires of
    // the element itself (its identifier, else its first class, else its
    // name), so that an element is matched only against rules that can
    // select it; the rest in unkeyed_. Each list is kept in order of hash
    // and then of writing: one vector a kind, searched by halves, rather
    // than a table that allocates for every name.
    std::vector<KeyedRule> byIdentifier_, byClass_, byType_;
    std::vector<size_t> unkeyed_;
    // What matching may still visit in this document: past it, rules stop
    // matching, so that a hostile style sheet costs a bounded time to read.
    mutable size_t stepsLeft_ = size_t(1) << 25;
    std::vector<std::vector<Declaration>> blocks_;
    // The winner so far per property, by (important, from the style attribute,
    // specificity, order): later candidates of equal rank win.
    struct Winner {
        const Declaration* declaration;
        std::array<int, 5> rank;
    };
    // The lists decideInOrder fills for an element (its winners, the rules
    // it may match, its style attribute's declarations), kept for the next: a
    // cascade decides for one element at a time, on the thread that reads or
    // writes its document.
    mutable std::vector<Winner> winners_;
    mutable std::vector<size_t> candidates_;
    mutable std::vector<Declaration> inlineDeclarations_;
    // Where the values' copies lie (see storeValuesIn); not held.
    const SVGTextArena* storedIn_ = nullptr;
};

} // namespace scalvex
