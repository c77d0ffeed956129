#include "nodes/SVGRendering.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "nodes/SVGShapeNode.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"

namespace scalvex {
namespace {

// The atom of a name that is not built in, once some document has named it.
// An atom that was never registered cannot be on any node, and looking it up
// must not register it; one that was stays, with the same number, for the
// life of the process. So the text is looked up only until it is found, and
// again after a miss only once the table has added a name: the nodes drawn
// meanwhile ask the table nothing.
class RuntimeAtom {
public:
    explicit constexpr RuntimeAtom(const char* text) : text_(text) {}
    SVGAtom::Name name() const {
        SVGAtom::Name found = name_.load(std::memory_order_relaxed);
        if (found) return found;
        // Read before the look-up: a name added during it shows as a change.
        const uint64_t generation = SVGAtom::Generation();
        if (generation == missedAt_.load(std::memory_order_relaxed)) return 0;
        if (!SVGAtom::HasAtom(text_)) {
            missedAt_.store(generation, std::memory_order_relaxed);
            return 0;
        }
        found = SVGAtom::ToName(text_);
        name_.store(found, std::memory_order_relaxed);
        return found;
    }

private:
    const char* text_;
    mutable std::atomic<SVGAtom::Name> name_{0};
    // The table's generation at the last miss; none at first.
    mutable std::atomic<uint64_t> missedAt_{UINT64_MAX};
};

constinit RuntimeAtom displayAtom("display"), visibilityAtom("visibility"), mixBlendModeAtom("mix-blend-mode"),
    isolationAtom("isolation"), transformOriginAtom("transform-origin"), maskTypeAtom("mask-type"),
    overflowAtom("overflow"), requiredExtensionsAtom("requiredExtensions"), systemLanguageAtom("systemLanguage"),
    imageRenderingAtom("image-rendering");

// The run-time attribute of the node, when the document ever named it.
const SVGAttribute* runtimeAttribute(const SVGNode* node, const RuntimeAtom& atom) {
    if (!node) return nullptr;
    const SVGAtom::Name name = atom.name();
    return name ? node->attributes()->attribute(name) : nullptr;
}

// The attribute's text without the whitespace around it.
std::string_view trimmedText(const SVGAttribute* attribute) {
    return SVGParser::TrimmedWhitespace(attribute->rawText());
}

bool attributeIs(const SVGNode* node, const RuntimeAtom& atom, std::string_view value) {
    const SVGAttribute* attribute = runtimeAttribute(node, atom);
    return attribute && trimmedText(attribute) == value;
}

} // namespace

bool SVGNodeIsDisplayNone(const SVGNode* node) { return attributeIs(node, displayAtom, "none"); }

bool SVGNodeIsHidden(const SVGNode* node) {
    return attributeIs(node, visibilityAtom, "hidden") || attributeIs(node, visibilityAtom, "collapse");
}

bool SVGNodeIsVisible(const SVGNode* node) { return attributeIs(node, visibilityAtom, "visible"); }

std::optional<GXBlendMode> SVGNodeMixBlendMode(const SVGNode* node) {
    const SVGAttribute* attribute = runtimeAttribute(node, mixBlendModeAtom);
    if (!attribute) return std::nullopt;
    static const std::pair<const char*, GXBlendMode> kModes[] = {
        {"multiply", GXBlendMode::multiply},     {"screen", GXBlendMode::screen},
        {"overlay", GXBlendMode::overlay},       {"darken", GXBlendMode::darken},
        {"lighten", GXBlendMode::lighten},       {"color-dodge", GXBlendMode::colorDodge},
        {"color-burn", GXBlendMode::colorBurn},  {"hard-light", GXBlendMode::hardLight},
        {"soft-light", GXBlendMode::softLight},  {"difference", GXBlendMode::difference},
        {"exclusion", GXBlendMode::exclusion},   {"hue", GXBlendMode::hue},
        {"saturation", GXBlendMode::saturation}, {"color", GXBlendMode::color},
        {"luminosity", GXBlendMode::luminosity},
    };
    const std::string_view text = trimmedText(attribute);
    for (const auto& [name, mode] : kModes)
        if (text == name) return mode;
    return std::nullopt;
}

bool SVGNodeIsolatesContent(const SVGNode* node) {
    if (!node) return false;
    const SVGAttributeMap* map = node->attributes();
    return map->hasAttribute(atom::mask) || map->hasAttribute(atom::clipPathAttr) ||
           attributeIs(node, isolationAtom, "isolate");
}

bool SVGNodeHasBlendingDescendant(const SVGNode* node) {
    // A document that never names the property has no node that blends.
    if (!node || !mixBlendModeAtom.name()) return false;
    for (const SVGNode* child : node->children())
        if (SVGNodeMixBlendMode(child) || SVGNodeHasBlendingDescendant(child)) return true;
    return false;
}

GXSize SVGViewportSizeOf(const SVGRootNode* viewport) {
    GXRect viewBox = viewport->viewBox();
    return viewBox.size.width > 0 && viewBox.size.height > 0 ? viewBox.size : viewport->size();
}

GXSize SVGNodeNearestViewportSize(const SVGNode* node) {
    for (const SVGNode* n = node ? node->parent() : nullptr; n; n = n->parent())
        if (auto* viewport = dynamic_cast<const SVGRootNode*>(n)) return SVGViewportSizeOf(viewport);
    return GXSize();
}

namespace {

// One position along an axis of the given extent: a keyword, a percentage of
// the extent or a length in user units.
std::optional<double> originPosition(const std::string& word, double extent, bool horizontal) {
    if (word == "center") return extent / 2;
    if (word == (horizontal ? "left" : "top")) return 0.0;
    if (word == (horizontal ? "right" : "bottom")) return extent;
    if (word == "left" || word == "right" || word == "top" || word == "bottom") return std::nullopt;
    SVGRef<SVGAttribute> length = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::x, word.c_str()));
    SCXLength value{};
    if (!length->lengthValue(&value) || !std::isfinite(value.value)) return std::nullopt;
    return value.type == kSCXLengthTypePercentage ? value.value / 100 * extent : value.value;
}

} // namespace

std::optional<GXPoint> SVGNodeTransformOrigin(const SVGNode* node, GXSize viewport) {
    const SVGAttribute* attribute = runtimeAttribute(node, transformOriginAtom);
    if (!attribute) return std::nullopt;
    std::vector<std::string> words;
    SVGParser::GetComponentsSeparatedByDelimiters(attribute->rawText().c_str(), " ,", words);
    if (words.empty() || words.size() > 3) return std::nullopt;
    // A vertical keyword first, or a horizontal one second, names the axes the other way round.
    std::string first = words[0], second = words.size() > 1 ? words[1] : "center";
    if (first == "top" || first == "bottom" || second == "left" || second == "right") std::swap(first, second);
    std::optional<double> x = originPosition(first, viewport.width, true);
    std::optional<double> y = originPosition(second, viewport.height, false);
    if (!x || !y) return std::nullopt;
    return GXPoint(*x, *y);
}

GXAffineTransform SVGNodeTransformAboutOrigin(const SVGNode* node, const GXAffineTransform& transform,
                                              GXSize viewport) {
    std::optional<GXPoint> origin = SVGNodeTransformOrigin(node, viewport);
    if (!origin) return transform;
    return GXAffineTransform(1, 0, 0, 1, -origin->x, -origin->y)
        .concat(transform)
        .concat(GXAffineTransform(1, 0, 0, 1, origin->x, origin->y));
}

bool SVGNodeMasksByAlpha(const SVGNode* node) { return attributeIs(node, maskTypeAtom, "alpha"); }

bool SVGNodeIsSymbol(const SVGNode* node) { return node && node->name() == "symbol"; }

bool SVGNodeIsSwitch(const SVGNode* node) { return node && node->name() == "switch"; }

namespace {

// Elements a switch can pick: graphics and containers of SVG. Anything else
// (an element of another vocabulary, a description) is passed over.
bool isSelectable(const SVGNode* node) {
    static const char* const kNames[] = {"g",       "a",    "switch",        "svg",     "use",
                                         "image",   "text", "foreignObject", "rect",    "circle",
                                         "ellipse", "line", "path",          "polygon", "polyline"};
    for (const char* name : kNames)
        if (node->name() == name) return true;
    return false;
}

} // namespace

SVGNode* SVGSwitchSelectedChild(const SVGNode* node, const std::vector<std::string>& languages) {
    // display does not take part in the choice: a chosen child that is not
    // displayed leaves the switch empty rather than handing over to the next.
    for (SVGNode* child : node->children()) {
        if (!isSelectable(child)) continue;
        const SVGAttribute* extensions = runtimeAttribute(child, requiredExtensionsAtom);
        if (extensions || !SVGNodeLanguageMatches(child, languages)) continue;
        return child;
    }
    return nullptr;
}

namespace {

std::string primaryTag(const std::string& tag) {
    std::string primary;
    for (char c : tag) {
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        primary += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return primary;
}

} // namespace

std::vector<std::string> SVGProcessLanguages() {
    std::vector<std::string> languages;
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    const std::string primary = locale ? primaryTag(locale) : std::string();
    const bool plain = primary.empty() || primary == "c" || primary == "posix";
    // The C library reads LANGUAGE's list only under a real locale.
    if (const char* list = std::getenv("LANGUAGE"); list && *list && !plain) {
        std::vector<std::string> entries;
        SVGParser::GetComponentsSeparatedByDelimiters(list, ":", entries);
        for (const std::string& entry : entries)
            if (std::string tag = primaryTag(entry); !tag.empty()) languages.push_back(tag);
    }
    languages.push_back(plain ? "en" : primary);
    return languages;
}

bool SVGNodeLanguageMatches(const SVGNode* node, const std::vector<std::string>& languages) {
    const SVGAttribute* attribute = runtimeAttribute(node, systemLanguageAtom);
    if (!attribute) return true;
    std::vector<std::string> tags;
    SVGParser::GetComponentsSeparatedByDelimiters(attribute->rawText().c_str(), ",", tags);
    if (tags.empty()) return false;
    for (const std::string& tag : tags) {
        const std::string primary = primaryTag(tag);
        for (const std::string& language : languages)
            if (primary == language) return true;
    }
    return false;
}

bool SVGNodeImageRenderingIsPixelated(const SVGNode* node) {
    // Inherited: the nearest value written, other than inherit, decides.
    for (; node; node = node->parent()) {
        const SVGAttribute* attribute = runtimeAttribute(node, imageRenderingAtom);
        if (!attribute) continue;
        const std::string_view value = trimmedText(attribute);
        if (value == "inherit") continue;
        return value == "optimizeSpeed" || value == "pixelated" || value == "crisp-edges";
    }
    return false;
}

bool SVGNodeOverflowIsVisible(const SVGNode* node) {
    // inherit takes the parent's value, written or not (hidden by default).
    while (node && attributeIs(node, overflowAtom, "inherit")) node = node->parent();
    return attributeIs(node, overflowAtom, "visible") || attributeIs(node, overflowAtom, "auto");
}

SVGAtom::Name SVGSystemLanguageAtom() { return systemLanguageAtom.name(); }

bool SVGAtomIsExtraPresentationAttribute(SVGAtom::Name name) {
    if (name == 0) return false;
    for (const RuntimeAtom* atom : {&displayAtom, &visibilityAtom, &mixBlendModeAtom, &isolationAtom,
                                    &transformOriginAtom, &maskTypeAtom, &overflowAtom, &imageRenderingAtom}) {
        if (atom->name() == name) return true;
    }
    return false;
}

GXRect SVGNodeObjectBoundingBox(SVGNode* node) {
    // The object box of path data is its drawn geometry: control points off
    // the curve do not widen the region of a mask or filter, nor its units.
    auto* shape = dynamic_cast<SVGShapeNode*>(node);
    if (SVGPath* path = shape && shape->primitive() == atom::path ? shape->path() : nullptr) {
        GXRect drawn = path->gxPath().pathBoundingBox();
        return drawn.isNull() ? GXRect::zero() : drawn.standardized();
    }
    GXRect box = node->boundingBox(kSCXNodeBoundingBoxPlain);
    return box.isNull() ? GXRect::zero() : box.standardized();
}

} // namespace scalvex
