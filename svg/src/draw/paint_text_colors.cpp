/*
 * Turns paint text into a colour, or nothing where it holds none. colorOf searches its kept
 * answers first and parses only on a miss.
 */
#include <cstring>

#include "attributes/SVGAttribute.h"
#include "draw/SVGPaintTextColors.h"
#include "parsers/SVGParser.h"

namespace scalvex {

namespace {

std::optional<SVGColor> parsedColorOf(const char* text) {
    // Kept words the colour parser does not tell apart from colours.
    if (std::strcmp(text, "currentColor") == 0 || std::strcmp(text, "context-fill") == 0 ||
        std::strcmp(text, "context-stroke") == 0)
        return std::nullopt;
    SVGColor color;
    if (!SVGAttribute::ColorOfPaintText(std::string(SVGParser::TrimmedWhitespace(text)), &color)) return std::nullopt;
    return color;
}

} // namespace

std::optional<SVGColor> SVGPaintTextColors::colorOf(const char* text) {
    for (size_t i = 0; i < used_; ++i)
        if (entries_[i].text == text) return entries_[i].color;
    std::optional<SVGColor> color = parsedColorOf(text);
    if (std::strlen(text) > kLongestKept) return color;
    // Once every slot is used, next_ replaces them in turn.
    Entry& entry = used_ < kKept ? entries_[used_++] : entries_[next_++ % kKept];
    entry.text = text;
    // An empty answer is kept too, sparing repeated parsing of text without a colour.
    entry.color = color;
    return color;
}

} // namespace scalvex
