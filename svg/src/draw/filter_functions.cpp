// The filter shorthand: blur() and drop-shadow() written in an element's
// filter attribute, run as the chain of primitives they stand for.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "draw/SVGDraw.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGRendering.h"
#include "parsers/SVGColor.h"
#include "parsers/SVGParser.h"

namespace scalvex {

namespace {

struct Function {
    std::string name;
    std::vector<std::string> arguments;
};

// "name(a b) name(c)" cut into functions, arguments split at spaces outside
// the parentheses of colour functions; none when the text is not such a list.
// Arguments are separated by spaces only: a comma between them makes the list
// invalid, and an invalid list leaves the element unfiltered.
std::optional<std::vector<Function>> functionsOf(const std::string& text) {
    std::vector<Function> functions;
    size_t position = 0;
    while (true) {
        while (position < text.size() && SVGParser::IsSpace(text[position])) ++position;
        if (position >= text.size()) break;
        size_t open = text.find('(', position);
        if (open == std::string::npos) return std::nullopt;
        Function function{SVGParser::StripLeadingTrailingWhitespace(text.substr(position, open - position)), {}};
        std::string current;
        int depth = 0;
        size_t index = open + 1;
        for (; index < text.size(); ++index) {
            char c = text[index];
            if (c == ')' && depth == 0) break;
            if (c == '(') ++depth;
            if (c == ')') --depth;
            if (depth == 0 && c == ',') return std::nullopt;
            if (depth == 0 && SVGParser::IsSpace(c)) {
                if (!current.empty()) function.arguments.push_back(current);
                current.clear();
            } else {
                current.push_back(c);
            }
        }
        if (index >= text.size()) return std::nullopt;
        if (!current.empty()) function.arguments.push_back(current);
        functions.push_back(std::move(function));
        position = index + 1;
    }
    if (functions.empty()) return std::nullopt;
    return functions;
}

// A length in user units: a number, an absolute unit, or em and ex of the font size.
std::optional<double> lengthOf(const std::string& text, double fontSize) {
    double number = 0;
    const char* end = nullptr;
    if (!SVGParser::ParseGXFloat(text.c_str(), &number, &end) || !std::isfinite(number)) return std::nullopt;
    if (!*end) return number;
    if (std::strcmp(end, "em") == 0) return number * fontSize;
    if (std::strcmp(end, "ex") == 0) return number * fontSize / 2;
    if (std::strcmp(end, "%") == 0) return std::nullopt;
    SVGRef<SVGAttribute> length = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::x, text.c_str()));
    double value = 0;
    if (!length->floatValue(&value) || length->lengthType() == SVGAttribute::plain) return std::nullopt;
    return value;
}

void addPrimitive(SVGFilter* filter, SVGAtom::Name name,
                  std::initializer_list<std::pair<const char*, std::string>> attributes) {
    SVGRef<SVGFilterPrimitive> primitive = SVGRef<SVGFilterPrimitive>::adopt(new SVGFilterPrimitive(name));
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    for (const auto& [key, value] : attributes) map->setAttribute(SVGAtom::ToName(key), value.c_str());
    primitive->setAttributes(map.get());
    filter->addChild(primitive.get());
}

std::string numberText(double value) { return SVGParser::FormatString("%.17g", value); }

std::string colorText(const SCXColor& color) {
    return SVGParser::FormatString("rgba(%.17g,%.17g,%.17g,%.17g)", color.red * 255, color.green * 255,
                                   color.blue * 255, color.alpha);
}

} // namespace

SVGRef<SVGFilter> FilterFromFunctions(SVGAttribute* attribute, SVGNode* node, double fontSize,
                                      const SCXColor& currentColor) {
    if (!attribute || attribute->stringValueBeginsWith("url(")) return {};
    std::optional<std::vector<Function>> functions = functionsOf(attribute->rawText());
    if (!functions) return {};
    SVGRef<SVGFilter> filter = SVGRef<SVGFilter>::adopt(new SVGFilter(nullptr));
    std::string input = "SourceGraphic";
    // How far the effects reach beyond the element: blurs to three deviations,
    // shadows by their offsets as well.
    double reach = 0;
    for (size_t i = 0; i < functions->size(); ++i) {
        const Function& function = (*functions)[i];
        std::string result = "function" + std::to_string(i);
        if (function.name == "blur") {
            if (function.arguments.size() > 1) return {};
            std::optional<double> deviation = function.arguments.empty() ? 0.0
                                                                         : lengthOf(function.arguments[0], fontSize);
            if (!deviation || *deviation < 0) return {};
            reach += 3 * *deviation;
            addPrimitive(filter.get(), atom::feGaussianBlur,
                         {{"in", input}, {"stdDeviation", numberText(*deviation)}, {"result", result}});
        } else if (function.name == "drop-shadow") {
            // Two or three lengths, and a colour before or after them.
            std::vector<double> lengths;
            std::optional<std::string> color;
            for (const std::string& argument : function.arguments) {
                SVGColor parsed;
                if (std::optional<double> length = lengthOf(argument, fontSize)) lengths.push_back(*length);
                else if (!color && SVGColor::GetColorWithString(argument.c_str(), &parsed)) color = argument;
                else return {};
            }
            if (lengths.size() < 2 || lengths.size() > 3 || (lengths.size() == 3 && lengths[2] < 0)) return {};
            reach +=
                std::max(std::fabs(lengths[0]), std::fabs(lengths[1])) + 3 * (lengths.size() == 3 ? lengths[2] : 0);
            std::string shadow = result + "shadow";
            addPrimitive(filter.get(), atom::feGaussianBlur,
                         {{"in", input},
                          {"stdDeviation", numberText(lengths.size() == 3 ? lengths[2] : 0)},
                          {"result", shadow + "blur"}});
            addPrimitive(filter.get(), atom::feOffset,
                         {{"dx", numberText(lengths[0])},
                          {"dy", numberText(lengths[1])},
                          {"result", shadow + "offset"}});
            addPrimitive(filter.get(), atom::feFlood, {{"flood-color", color.value_or(colorText(currentColor))}});
            addPrimitive(filter.get(), atom::feComposite,
                         {{"operator", "in"}, {"in2", shadow + "offset"}, {"result", shadow}});
            addPrimitive(filter.get(), atom::feComposite, {{"in", input}, {"in2", shadow}, {"result", result}});
        } else {
            // Colour adjustments have no primitive here: the list is not run.
            return {};
        }
        input = result;
    }
    if (node) {
        // The region is the element's box grown by what the effects reach.
        GXRect box = SVGNodeObjectBoundingBox(node).insetBy(-reach, -reach);
        SVGRef<SVGAttributeMap> region = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        region->setAttribute(atom::filterUnits, "userSpaceOnUse");
        region->setAttribute(atom::x, numberText(box.origin.x).c_str());
        region->setAttribute(atom::y, numberText(box.origin.y).c_str());
        region->setAttribute(atom::width, numberText(box.size.width).c_str());
        region->setAttribute(atom::height, numberText(box.size.height).c_str());
        filter->setAttributes(region.get());
    }
    return filter;
}

} // namespace scalvex
