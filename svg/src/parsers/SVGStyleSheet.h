#pragma once

// A style sheet's text taken apart once into its rules: the selector list of
// each, as written, and its declarations. The document's table of named
// styles (SVGStyle) and the cascade that matches rules against elements
// (SVGStyleCascade) both build from it, so a sheet is read a single time
// however many of them take it.

#include <string>
#include <string_view>
#include <vector>

#include "atoms/SVGAtom.h"

namespace scalvex {

struct SVGStyleSheet {
    struct Declaration {
        SVGAtom::Name name;
        // Trimmed, with any "!important" still in it; never empty.
        std::string value;
    };
    struct Rule {
        // The text before the block, all of the rule's text when it has none.
        std::string selectors;
        bool hasBlock = false;
        // In order, up to the first without ':'; those with an empty name or
        // value are left out.
        std::vector<Declaration> declarations;
    };

    // Comments and at-rules (@import, @namespace and @charset statements,
    // @media and @font-face blocks) are passed over: rules inside a
    // conditional block are not read.
    static SVGStyleSheet Parse(const std::string& css);
    // The declarations of a block on its own (a style attribute's text), as
    // for a rule, comments passed over.
    static std::vector<Declaration> ParseDeclarations(std::string_view block);

    // Whether a declaration names a custom property ("--name").
    bool declaresCustomProperty() const;

    std::vector<Rule> rules;
};

} // namespace scalvex
