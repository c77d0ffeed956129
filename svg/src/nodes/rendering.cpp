#include "nodes/SVGRendering.h"

#include "parsers/SVGParser.h"

namespace scalvex {
namespace {

// The text of a run-time attribute, when the document ever named it: an atom
// that was never registered cannot be on any node, and looking it up must not
// register it.
const SVGAttribute* runtimeAttribute(const SVGNode* node, const char* name) {
    if (!node || !SVGAtom::HasAtom(name)) return nullptr;
    return node->attributes()->attribute(SVGAtom::ToName(name));
}

bool attributeIs(const SVGNode* node, const char* name, const char* value) {
    const SVGAttribute* attribute = runtimeAttribute(node, name);
    return attribute && SVGParser::StripLeadingTrailingWhitespace(attribute->rawText()) == value;
}

}  // namespace

bool SVGNodeIsDisplayNone(const SVGNode* node) { return attributeIs(node, "display", "none"); }

bool SVGNodeIsHidden(const SVGNode* node) {
    return attributeIs(node, "visibility", "hidden") || attributeIs(node, "visibility", "collapse");
}

bool SVGNodeIsVisible(const SVGNode* node) { return attributeIs(node, "visibility", "visible"); }

std::optional<GXBlendMode> SVGNodeMixBlendMode(const SVGNode* node) {
    const SVGAttribute* attribute = runtimeAttribute(node, "mix-blend-mode");
    if (!attribute) return std::nullopt;
    static const std::pair<const char*, GXBlendMode> kModes[] = {
        {"multiply", GXBlendMode::multiply},      {"screen", GXBlendMode::screen},
        {"overlay", GXBlendMode::overlay},        {"darken", GXBlendMode::darken},
        {"lighten", GXBlendMode::lighten},        {"color-dodge", GXBlendMode::colorDodge},
        {"color-burn", GXBlendMode::colorBurn},   {"hard-light", GXBlendMode::hardLight},
        {"soft-light", GXBlendMode::softLight},   {"difference", GXBlendMode::difference},
        {"exclusion", GXBlendMode::exclusion},    {"hue", GXBlendMode::hue},
        {"saturation", GXBlendMode::saturation},  {"color", GXBlendMode::color},
        {"luminosity", GXBlendMode::luminosity},
    };
    const std::string text = SVGParser::StripLeadingTrailingWhitespace(attribute->rawText());
    for (const auto& [name, mode] : kModes)
        if (text == name) return mode;
    return std::nullopt;
}

bool SVGNodeIsSymbol(const SVGNode* node) { return node && node->name() == "symbol"; }

bool SVGNodeIsSwitch(const SVGNode* node) { return node && node->name() == "switch"; }

namespace {

// Elements a switch can pick: graphics and containers of SVG. Anything else
// (an element of another vocabulary, a description) is passed over.
bool isSelectable(const SVGNode* node) {
    static const char* const kNames[] = {"g", "a", "switch", "svg", "use", "image", "text", "foreignObject",
                                         "rect", "circle", "ellipse", "line", "path", "polygon", "polyline"};
    for (const char* name : kNames)
        if (node->name() == name) return true;
    return false;
}

}  // namespace

SVGNode* SVGSwitchSelectedChild(const SVGNode* node) {
    for (SVGNode* child : node->children()) {
        if (SVGNodeIsDisplayNone(child) || !isSelectable(child)) continue;
        const SVGAttribute* extensions = runtimeAttribute(child, "requiredExtensions");
        if (extensions) continue;
        return child;
    }
    return nullptr;
}

bool SVGAtomIsExtraPresentationAttribute(SVGAtom::Name name) {
    for (const char* text : {"display", "visibility", "mix-blend-mode"}) {
        if (SVGAtom::HasAtom(text) && SVGAtom::ToName(text) == name) return true;
    }
    return false;
}

}  // namespace scalvex
