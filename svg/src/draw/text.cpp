// Laying a text shape: one shaped line in the first font its family list
// yields, turned into glyph outlines that the pass paints like any path, or,
// for a fill with a colour, drawn from the glyphs' cached coverage.

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXFont.h>

#include "draw/SVGDraw.h"
#include "log/SVGUtilities.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGParser.h"

namespace scalvex {

namespace {

struct GenericFamily {
    const char* name;
    const char* family;
};

// Generic names stand for fixed families; a name matches a generic one when it
// is a case-insensitive prefix of it, tried in this order.
constexpr GenericFamily kGenericFamilies[] = {
    {"monospace", "Courier"},      {"serif", "Times"},     {"sans-serif", "Helvetica"},
    {"cursive", "URW Chancery L"}, {"fantasy", "Papyrus"},
};

std::string familyForName(const std::string& name) {
    for (const GenericFamily& generic : kGenericFamilies) {
        if (name.size() <= std::strlen(generic.name) && strncasecmp(generic.name, name.c_str(), name.size()) == 0)
            return generic.family;
    }
    return name;
}

// Looking a face up through fontconfig is slow next to drawing a line, so the
// faces are kept per family, size and weight.
std::optional<GXFont> fontNamed(const std::string& family, double size, double weight) {
    static std::mutex lock;
    static std::map<std::tuple<std::string, double, double>, std::optional<GXFont>> cache;
    auto key = std::make_tuple(family, size, weight);
    {
        std::lock_guard guard(lock);
        auto found = cache.find(key);
        if (found != cache.end()) return found->second;
    }
    std::optional<GXFont> font;
    try {
        font = GXFont::named(family, size, weight);
    } catch (const DKError&) {
        font = std::nullopt;
    }
    std::lock_guard guard(lock);
    cache.emplace(key, font);
    return font;
}

std::optional<GXFont> fontForState(const SCXDrawState& state) {
    double weight = state.fontWeight / 400.0 - 1.0;
    std::vector<std::string> names;
    SVGParser::GetComponentsSeparatedByDelimiters(state.fontFamily ? state.fontFamily->c_str() : "Times", ",", names);
    std::optional<GXFont> first;
    for (const std::string& name : names) {
        std::optional<GXFont> font = fontNamed(familyForName(name), state.fontSize, weight);
        if (!font) continue;
        // An installed family wins over the substitutes of earlier names.
        if (font->matchesRequestedFamily()) return font;
        if (!first) first = font;
    }
    return first;
}

// Shaping gives the same line for the same font, text and spacing, and a
// document's text is drawn again on every redraw: lines are kept with the
// font's face, a bounded number per face.
struct ShapedLines {
    static constexpr size_t kMaximumLines = 512;
    std::mutex lock;
    std::map<std::tuple<double, double, std::string>, GXGlyphLine, std::less<>> lines;
};

GXGlyphLine shapeLine(const GXFont& font, const std::string& content, double spacing) {
    auto shaped = std::static_pointer_cast<ShapedLines>(
        font.attachment("Scalvex.shapedLines", [] { return std::make_shared<ShapedLines>(); }));
    auto key = std::make_tuple(font.size(), spacing, content);
    {
        std::lock_guard guard(shaped->lock);
        if (auto found = shaped->lines.find(key); found != shaped->lines.end()) return found->second;
    }
    GXGlyphLine line = font.shape(content, true, spacing);
    std::lock_guard guard(shaped->lock);
    if (shaped->lines.size() >= ShapedLines::kMaximumLines) shaped->lines.clear();
    shaped->lines.emplace(std::move(key), line);
    return line;
}

double firstNumber(SVGShapeNode* node, SVGAtom::Name name, const char* message) {
    SVGAttribute* attribute = node->attributes()->attribute(name);
    if (!attribute) return 0;
    std::vector<double> numbers;
    if (!attribute->floatsValue(&numbers) || numbers.empty() || std::isnan(numbers[0])) {
        SVGUtilities::log("%s", message);
        return 0;
    }
    return numbers[0];
}

} // namespace

namespace {

// A text node's line, shaped in its font, and where its outlines go in user space.
struct LaidText {
    GXFont font;
    GXGlyphLine line;
    GXAffineTransform placement;
};

std::optional<LaidText> layText(SCXDrawStateContext& draw, SVGShapeNode* text) {
    const std::optional<std::string>& content = text->text();
    if (!content || content->empty()) return std::nullopt;
    // Every character but the continuation bytes of UTF-8 may become a glyph;
    // counted before shaping, which is itself the costly part.
    size_t characters = 0;
    for (unsigned char byte : *content) characters += (byte & 0xC0) != 0x80;
    if (!draw.budget->chargeGlyphs(characters)) return std::nullopt;
    double x = firstNumber(text, atom::x, "Text node x argument is unexpected type");
    double y = firstNumber(text, atom::y, "Text node y argument is unexpected type");
    const SCXDrawState& state = draw.top();
    std::optional<GXFont> font = fontForState(state);
    if (!font) return std::nullopt;
    GXGlyphLine line = shapeLine(*font, *content, state.letterSpacing);
    static const SVGAtom::Name textAnchor = SVGAtom::ToName("text-anchor");
    if (SVGAttribute* anchor = text->findAttribute(textAnchor)) {
        const std::string& value = anchor->stringValue();
        if (value == "end" || value == "middle") {
            GXRect bounds = font->imageBounds(line);
            long width = bounds.isNull() ? 0 : static_cast<long>(bounds.size.width);
            x -= value == "end" ? static_cast<double>(width) : static_cast<double>(width / 2);
        }
    }
    return LaidText{std::move(*font), std::move(line), GXAffineTransform(1, 0, 0, -1, x, y)};
}

} // namespace

void LayTextForPass(SCXDrawStateContext& draw, SVGShapeNode* text, SCXPathState) {
    if (std::optional<LaidText> laid = layText(draw, text))
        draw.context->addPath(laid->font.linePath(laid->line, laid->placement));
}

void FillTextWithColor(SCXDrawStateContext& draw, SVGShapeNode* text, GXPathFillRule rule) {
    if (std::optional<LaidText> laid = layText(draw, text))
        draw.context->fillGlyphs(laid->font, laid->line, laid->placement, rule);
}

} // namespace scalvex
