#include "reader/SVGRelativeLengths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <strings.h>

#include <optional>
#include <string_view>
#include <typeinfo>

#include "nodes/SVGClipPath.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGRendering.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGParser.h"

namespace scalvex {
namespace {

using LengthContext = SVGRelativeLengths::Context;

// The factor of a relative unit in user units, or none for any other suffix.
bool relativeFactor(const char* unit, const LengthContext& context, double* factor) {
    // Every relative unit starts with one of these letters; the suffixes met
    // most ("px", absolute units) are told apart by their first byte.
    const char first = static_cast<char>(unit[0] | 0x20);
    if (!unit[0] || !std::strchr("ceiqrv", first)) return false;
    struct Unit {
        const char* suffix;
        double value;
    };
    // An x-height and a digit's advance are taken as half the font size, an
    // ideograph's advance as the whole: no font is at hand while reading.
    const Unit units[] = {
        {"em", context.fontSize},
        {"ex", context.fontSize / 2},
        {"ch", context.fontSize / 2},
        {"ic", context.fontSize},
        // A quarter millimetre, a user unit being a point.
        {"q", 72 / 25.4 / 4},
        {"rem", context.rootFontSize},
        // The root's line height: "normal", 1.2 of its font size.
        {"rlh", context.rootFontSize * 1.2},
        {"vw", context.viewport.width / 100},
        {"vh", context.viewport.height / 100},
        // The inline and block axes of horizontal writing.
        {"vi", context.viewport.width / 100},
        {"vb", context.viewport.height / 100},
        {"vmin", std::min(context.viewport.width, context.viewport.height) / 100},
        {"vmax", std::max(context.viewport.width, context.viewport.height) / 100},
    };
    for (const Unit& u : units) {
        if (strcasecmp(unit, u.suffix) == 0) {
            *factor = u.value;
            return true;
        }
    }
    return false;
}

// The factor of an absolute unit, a user unit being a point: a list of lengths
// (dashes) is read as plain numbers, so each item's unit is applied here; a
// single length keeps its unit as written.
bool absoluteFactor(const char* unit, double* factor) {
    static const std::pair<const char*, double> kUnits[] = {
        {"mm", 72 / 25.4}, {"cm", 72 / 2.54}, {"in", 72.0}, {"pt", 1.0}, {"pc", 12.0},
    };
    for (const auto& [suffix, value] : kUnits) {
        if (strcasecmp(unit, suffix) == 0) {
            *factor = value;
            return true;
        }
    }
    return false;
}

// A font size in user units: a number (with an absolute unit), a share of the
// parent's size (a percentage, em, ex), or a keyword of the CSS size scale.
std::optional<double> fontSizeOf(const std::string& text, const LengthContext& context) {
    struct Keyword {
        const char* name;
        double size;
    };
    const Keyword keywords[] = {
        {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
        {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
    };
    // Keywords start with a letter, sizes mostly with a digit.
    if (std::isalpha(static_cast<unsigned char>(text.c_str()[0]))) {
        for (const Keyword& keyword : keywords)
            if (strcasecmp(text.c_str(), keyword.name) == 0) return keyword.size;
        // One step of the scale up or down from the parent's size.
        if (strcasecmp(text.c_str(), "larger") == 0) return context.fontSize * 1.2;
        if (strcasecmp(text.c_str(), "smaller") == 0) return context.fontSize / 1.2;
    }
    double number = 0;
    const char* end = nullptr;
    if (!SVGParser::ParseGXFloat(text.c_str(), &number, &end)) return std::nullopt;
    // Font-relative sizes refer to the parent's font size.
    if (*end == '%' && !end[1]) return context.fontSize * number / 100;
    double factor = 1;
    if (*end && relativeFactor(end, context, &factor)) return number * factor;
    // An absolute unit, read as an attribute of the text would read it,
    // without making one.
    SVGNumberList numbers;
    uint32_t unit = SVGAttribute::plain;
    if (SVGAttribute::ParseNumbers(text.c_str(), &numbers, &unit) && !numbers.empty() && unit != SVGAttribute::percent)
        return numbers[0];
    return std::nullopt;
}

struct WrittenFontSize {
    std::optional<double> size;
    // Written as a plain number, which is its own size in user units.
    bool plain = false;
};

// The size a font-size attribute stands for. A plain number, the usual case
// (every default is one), is taken as it stands, without the keyword and unit
// comparisons; text not made into an attribute yet is read where it lies.
WrittenFontSize writtenFontSize(const SVGAttributeMap* map, size_t index, const LengthContext& context) {
    const char* written = map->writtenTextAt(index);
    const std::string_view whole = written ? std::string_view(written) : map->attributeAt(index)->stringValue();
    const std::string_view text = SVGParser::TrimmedWhitespace(whole);
    double number = 0;
    const char* end = nullptr;
    // A number never takes in the white space after it, so it ends where the
    // trimmed text does; a zero byte inside made text ends that text.
    if (SVGParser::ParseGXFloat(text.data(), &number, &end)) {
        if (end == text.data() + text.size() || !*end) return {number, true};
        // A number of pixels, as design tools write sizes, is that many user
        // units: what the general reading below makes of it, without a copy.
        if (end + 2 == text.data() + text.size() && end[0] == 'p' && end[1] == 'x') return {number, false};
    }
    return {fontSizeOf(std::string(text), context), false};
}

// Only a percent sign or a unit's letters make a length relative (every
// relative unit has a letter other than e, which may be an exponent), so
// plain numbers, the usual case, are not taken apart. Pixels, which design
// tools write after nearly every length, are user units and never rewritten.
bool mayBeRelative(const char* text) {
    for (; *text; ++text) {
        const char c = *text;
        if ((c == 'p' || c == 'P') && (text[1] == 'x' || text[1] == 'X')) {
            ++text;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == '%' || (letter && c != 'e' && c != 'E')) return true;
    }
    return false;
}

// The text with every relative length replaced by its number of user units
// (a percentage only when percentReference is a number); false when the text
// holds none (or anything that is not a length list).
bool resolveText(const char* written, const LengthContext& context, double percentReference, std::string* out) {
    if (!mayBeRelative(written)) return false;
    const std::string_view text(written);
    std::vector<std::pair<int32_t, int32_t>> items;
    SVGParser::GetSeparatedWhitespaceComponents(written, items, false);
    if (items.empty()) return false;
    bool replaced = false;
    std::string result;
    for (auto [start, length] : items) {
        std::string item(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
        double number = 0;
        const char* end = nullptr;
        if (!SVGParser::ParseGXFloat(item.c_str(), &number, &end)) return false;
        double factor = 1;
        if (*end == '%' && !end[1] && !std::isnan(percentReference)) {
            item = SVGParser::FormatString("%.17g", number / 100 * percentReference);
            replaced = true;
        } else if (*end &&
                   (relativeFactor(end, context, &factor) || (items.size() > 1 && absoluteFactor(end, &factor)))) {
            item = SVGParser::FormatString("%.17g", number * factor);
            replaced = true;
        }
        if (!result.empty()) result += ' ';
        result += item;
    }
    if (replaced) *out = result;
    return replaced;
}

// Geometry and stroke lengths; other attributes (identifiers, classes, text)
// are never rewritten.
constexpr SVGAtom::Name kLengthNames[] = {
    atom::x,
    atom::y,
    atom::width,
    atom::height,
    atom::cx,
    atom::cy,
    atom::r,
    atom::rx,
    atom::ry,
    atom::x1,
    atom::y1,
    atom::x2,
    atom::y2,
    atom::fx,
    atom::fy,
    atom::strokeWidth,
    atom::strokeDasharray,
    atom::strokeDashoffset,
    atom::letterSpacing,
};

constexpr bool isLengthAttribute(SVGAtom::Name name) {
    for (SVGAtom::Name length : kLengthNames)
        if (name == length) return true;
    return false;
}

// What a percentage of the attribute is a share of: the viewport's width,
// its height, or its normalised diagonal.
double percentReference(SVGAtom::Name name, GXSize viewport) {
    switch (name) {
    case atom::x:
    case atom::cx:
    case atom::rx:
    case atom::x1:
    case atom::x2:
    case atom::width: return viewport.width;
    case atom::y:
    case atom::cy:
    case atom::ry:
    case atom::y1:
    case atom::y2:
    case atom::height: return viewport.height;
    default: return std::sqrt((viewport.width * viewport.width + viewport.height * viewport.height) / 2);
    }
}

// What resolving needs to know of a node's class.
struct NodeClass {
    const std::type_info* type = nullptr;
    bool clipPath = false;
    bool mask = false;
    bool pattern = false;
    bool viewportPercentages = false; // shapes, images and svg elements
    bool viewport = false;            // svg elements
};

// Content laid in a bounding box's unit square: percentages there are of
// that square.
bool hasBoundingBoxContent(const SVGNode* node, const NodeClass& kind) {
    if (kind.clipPath) return static_cast<const SVGClipPath*>(node)->userSpaceUnits() == 0;
    if (kind.mask) return !static_cast<const SVGMask*>(node)->contentUserSpaceUnits();
    if (kind.pattern) return !static_cast<const SVGPattern*>(node)->contentUserSpaceUnits();
    return false;
}

// A new attribute of the length text with its relative lengths resolved, or
// null when it has none.
[[gnu::noinline]] SVGAttribute* resolvedLength(SVGAtom::Name name, const char* text, const LengthContext& context,
                                               bool viewportPercentages) {
    const double reference = viewportPercentages ? percentReference(name, context.viewport) : NAN;
    std::string resolved;
    if (!resolveText(text, context, reference, &resolved)) return nullptr;
    return new SVGAttribute(name, resolved);
}

// The same for a length entry of the map, told quickly when it holds no
// relative length, as nearly every one does.
[[gnu::always_inline]] inline SVGAttribute* resolvedEntry(const SVGAttributeMap* map, size_t index,
                                                          const LengthContext& context, bool viewportPercentages) {
    // Text not made into an attribute yet is read as written.
    const char* written = map->writtenTextAt(index);
    const char* text = written ? written : map->attributeAt(index)->rawText().c_str();
    if (!mayBeRelative(text)) return nullptr;
    return resolvedLength(map->nameAt(index), text, context, viewportPercentages);
}

// Where a node's map holds what resolving reads, found in one walk over it.
struct LengthEntries {
    static constexpr size_t kNone = SIZE_MAX;
    size_t fontSize = kNone;
    // The length attributes by index: a map holds each name once, so there
    // are never more than there are length names. One slot more takes the
    // index of an entry that is none (see findLengthEntries).
    std::array<uint32_t, std::size(kLengthNames) + 1> lengths;
    size_t lengthCount = 0;
};

// What an entry is to resolving, by its name: asked of every attribute of
// every node, so told from a table for the names below kTabledNames.
enum class EntryKind : uint8_t { other, length, fontSize };

constexpr SVGAtom::Name kTabledNames = 128;

constexpr EntryKind entryKindOf(SVGAtom::Name name) {
    if (name == atom::fontSize) return EntryKind::fontSize;
    return isLengthAttribute(name) ? EntryKind::length : EntryKind::other;
}

constexpr auto kEntryKinds = [] {
    std::array<EntryKind, kTabledNames> kinds{};
    for (SVGAtom::Name name = 0; name < kTabledNames; ++name) kinds[name] = entryKindOf(name);
    return kinds;
}();

// Past the table only letter-spacing, a sparse atom, is a length.
static_assert(std::all_of(std::begin(kLengthNames), std::end(kLengthNames),
                          [](SVGAtom::Name name) { return name < kTabledNames || name == atom::letterSpacing; }) &&
              atom::fontSize < kTabledNames);

EntryKind entryKind(SVGAtom::Name name) {
    if (name < kTabledNames) return kEntryKinds[name];
    return name == atom::letterSpacing ? EntryKind::length : EntryKind::other;
}

LengthEntries findLengthEntries(const SVGAttributeMap* map) {
    LengthEntries found;
    size_t fontSize = LengthEntries::kNone;
    size_t lengthCount = 0;
    const size_t count = map->count();
    // Without a branch on the kind, which follows no pattern across a map's
    // names: every index is written where the next length would go, and
    // counted only when it is one.
    for (size_t index = 0; index < count; ++index) {
        const EntryKind kind = entryKind(map->nameAt(index));
        found.lengths[std::min(lengthCount, std::size(kLengthNames))] = static_cast<uint32_t>(index);
        lengthCount += kind == EntryKind::length;
        fontSize = kind == EntryKind::fontSize ? index : fontSize;
    }
    found.fontSize = fontSize;
    found.lengthCount = std::min(lengthCount, std::size(kLengthNames));
    return found;
}

// Puts the size a font size written relative (a keyword, a percentage, em)
// stands for in its place, so drawing reads the size in user units, and
// finds the entries again: what the node did on hearing of it may have moved
// them.
LengthEntries replaceFontSize(SVGNode* node, double size) {
    SVGAttributeMap* map = node->attributes();
    map->setAttribute(new SVGAttribute(atom::fontSize, size), SVGAttributeMap::adoptAttribute);
    node->setAttributes(map);
    return findLengthEntries(node->attributes());
}

} // namespace

// What the thread learns once and keeps (for itself, so no lock is taken):
// what each class of node is, since trees hold many nodes of few classes; and
// the size of the shared default font size, which every root holds.
class SVGRelativeLengths::ThreadMemory {
public:
    NodeClass classOf(const SVGNode* node) {
        const std::type_info& type = typeid(*node);
        for (const NodeClass& known : classes_)
            if (known.type == &type) return known;
        NodeClass found;
        found.type = &type;
        found.clipPath = dynamic_cast<const SVGClipPath*>(node) != nullptr;
        found.mask = dynamic_cast<const SVGMask*>(node) != nullptr;
        found.pattern = dynamic_cast<const SVGPattern*>(node) != nullptr;
        found.viewport = dynamic_cast<const SVGRootNode*>(node) != nullptr;
        found.viewportPercentages = dynamic_cast<const SVGShapeNode*>(node) || dynamic_cast<const SVGImage*>(node) ||
                                    found.viewport;
        classes_.push_back(found);
        return found;
    }

    // The size of the font-size entry. A permanent attribute (a default) is
    // never freed nor changed, so its size, read once, stands; reading it
    // again would take the lock of an attribute every thread shares.
    WrittenFontSize fontSizeAt(const SVGAttributeMap* map, size_t index, const LengthContext& context) {
        SVGAttribute* permanent = map->writtenTextAt(index) ? nullptr : map->attributeAt(index);
        if (permanent && !permanent->isPermanent()) permanent = nullptr;
        if (permanent && permanent == permanentFontSize_) return {permanentSize_, true};
        const WrittenFontSize written = writtenFontSize(map, index, context);
        // Only a plain number is of no context.
        if (permanent && written.plain) {
            permanentFontSize_ = permanent;
            permanentSize_ = *written.size;
        }
        return written;
    }

private:
    std::vector<NodeClass> classes_;
    const SVGAttribute* permanentFontSize_ = nullptr;
    double permanentSize_ = 0;
};

SVGRelativeLengths::SVGRelativeLengths() {
    thread_local ThreadMemory memory;
    memory_ = &memory;
}

namespace {

// Replaces the relative lengths among the entries by their user units.
[[gnu::always_inline]] inline void resolveLengths(SVGNode* node, SVGAttributeMap* map, const LengthEntries& entries,
                                                  const LengthContext& context, bool viewportPercentages) {
    std::vector<SVGAttribute*> replacements;
    for (size_t i = 0; i < entries.lengthCount; ++i) {
        if (SVGAttribute* resolved = resolvedEntry(map, entries.lengths[i], context, viewportPercentages))
            replacements.push_back(resolved);
    }
    if (replacements.empty()) return;
    for (SVGAttribute* attribute : replacements) map->setAttribute(attribute, SVGAttributeMap::adoptAttribute);
    node->setAttributes(map);
}

} // namespace

SVGRelativeLengths::Context SVGRelativeLengths::resolve(SVGNode* node, Context context) const {
    const NodeClass kind = memory_->classOf(node);
    if (hasBoundingBoxContent(node, kind)) context.viewport = GXSize(1, 1);
    SVGAttributeMap* map = node->attributes();
    LengthEntries entries = findLengthEntries(map);
    // The element's own font size, which its other lengths refer to.
    if (entries.fontSize != LengthEntries::kNone) {
        const auto [size, plain] = memory_->fontSizeAt(map, entries.fontSize, context);
        if (size && std::isfinite(*size) && *size >= 0) {
            context.fontSize = *size;
            if (!plain) entries = replaceFontSize(node, *size);
        }
    }
    // Percentages of geometry are of the nearest viewport for shapes, images
    // and nested svg elements; elsewhere (gradients, patterns, masks, filters)
    // they keep their own meaning.
    const bool viewportPercentages = kind.viewportPercentages && (!kind.viewport || node->parent());
    map = node->attributes();
    resolveLengths(node, map, entries, context, viewportPercentages);
    // A nested svg element is the viewport of its content; a side it does not
    // write, or writes as auto, is the whole of the viewport it sits in.
    if (kind.viewport && node->parent()) {
        auto* nested = static_cast<SVGRootNode*>(node);
        GXSize size = nested->size();
        if (!map->hasAttribute(atom::width) || SVGViewBoxNode::SideWrittenAsAuto(map, atom::width))
            size.width = context.viewport.width;
        if (!map->hasAttribute(atom::height) || SVGViewBoxNode::SideWrittenAsAuto(map, atom::height))
            size.height = context.viewport.height;
        nested->setSize(size);
        context.viewport = SVGViewportSizeOf(nested);
    }
    return context;
}

SVGRelativeLengths::Context SVGRelativeLengths::resolveRoot(SVGRootNode* root) const {
    LengthContext context;
    context.viewport = SVGViewportSizeOf(root);
    LengthEntries entries = findLengthEntries(root->attributes());
    // The root's own font size is of the initial size when written relative
    // (em, rem, a percentage, a keyword); rem lengths are of it in user units.
    if (entries.fontSize != LengthEntries::kNone) {
        const auto [size, plain] = memory_->fontSizeAt(root->attributes(), entries.fontSize, context);
        if (size && std::isfinite(*size) && *size >= 0) {
            if (*size > 0) context.rootFontSize = *size;
            context.fontSize = *size;
            if (!plain) entries = replaceFontSize(root, *size);
        }
    }
    // Percentages of the root's own geometry are of no viewport: it is the first.
    resolveLengths(root, root->attributes(), entries, context, false);
    return context;
}

} // namespace scalvex
