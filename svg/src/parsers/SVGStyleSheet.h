#pragma once

// A style sheet's text taken apart once into its rules: the selector list of
// each, as written, and its declarations. The document's table of named
// styles (SVGStyle) and the cascade that matches rules against elements
// (SVGStyleCascade) both build from it, so a sheet is read a single time
// however many of them take it.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atoms/SVGAtom.h"

namespace scalvex {

struct SVGStyleSheet {
    struct Declaration {
        SVGAtom::Name name;
        // Trimmed, with any "!important" still in it; never empty. It lies in
        // the sheet and is followed by a zero byte there.
        std::string_view value;
    };
    struct Rule {
        // The text before the block, all of the rule's text when it has none;
        // in the sheet, followed by a zero byte.
        std::string_view selectors;
        bool hasBlock = false;
        // In order, up to the first without ':'; those with an empty name or
        // value are left out.
        std::span<const Declaration> declarations;
    };

    // Comments and at-rules (@import, @namespace and @charset statements,
    // @media and @font-face blocks) are passed over: rules inside a
    // conditional block are not read.
    static SVGStyleSheet Parse(const std::string& css);
    // Hands take the name and value of each declaration of a block on its
    // own (a style attribute's text), as for a rule, comments passed over;
    // the value lies in a text that lasts only for the call.
    static void ForEachDeclaration(std::string_view block,
                                   const std::function<void(SVGAtom::Name, std::string_view)>& take);

    // Whether a declaration names a custom property ("--name").
    bool declaresCustomProperty() const;

    std::vector<Rule> rules;

private:
    // A sheet is held in one block: the texts of its rules, each followed by
    // a zero byte, and one list of all their declarations, which the rules
    // view. Both stay where they are when the sheet is moved, and it cannot
    // be copied.
    std::unique_ptr<char[]> texts_;
    std::vector<Declaration> declarations_;
};

} // namespace scalvex
