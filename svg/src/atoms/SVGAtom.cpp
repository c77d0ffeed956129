#include "atoms/SVGAtom.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace scalvex {
namespace {

struct BuiltIn {
    const char* text;
    SVGAtom::Name name;
};

// Numbers 0 to 158 are consecutive; "href" comes before "xlink:href" so that
// 20000 is named "href".
const char* const kConsecutive[] = {
    "unknown",
    "bevel",
    "butt",
    "circle",
    "class",
    "clipPath",
    "clip-path",
    "clipPathUnits",
    "clip-rule",
    "cx",
    "cy",
    "d",
    "stroke-dasharray",
    "stroke-dashoffset",
    "defs",
    "display-p3",
    "ellipse",
    "evenodd",
    "fill",
    "fill-opacity",
    "fill-rule",
    "fill-stroke",
    "font",
    "font-family",
    "font-size",
    "font-weight",
    "fx",
    "fy",
    "gradientUnits",
    "g",
    "height",
    "id",
    "line",
    "linearGradient",
    "stroke-linecap",
    "stroke-linejoin",
    "mesh",
    "miter",
    "stroke-miterlimit",
    "nonzero",
    "offset",
    "opacity",
    "path",
    "points",
    "polygon",
    "polyline",
    "preserveAspectRatio",
    "r",
    "radialGradient",
    "rect",
    "round",
    "rx",
    "ry",
    "srgb",
    "square",
    "stop",
    "stop-color",
    "stroke",
    "stroke-opacity",
    "stroke-width",
    "style",
    "svg",
    "symbol",
    "transform",
    "version",
    "viewBox",
    "width",
    "x",
    "x1",
    "x2",
    "y",
    "y1",
    "y2",
    "extended-srgb",
    "mask",
    "maskUnits",
    "maskContentUnits",
    "image",
    "gradientTransform",
    "pattern",
    "patternUnits",
    "patternContentUnits",
    "patternTransform",
    "stop-opacity",
    "filter",
    "filterUnits",
    "primitiveUnits",
    "filterRes",
    "in",
    "in2",
    "result",
    "feFlood",
    "flood-color",
    "flood-opacity",
    "feImage",
    "feOffset",
    "dx",
    "dy",
    "feMerge",
    "feMergeNode",
    "feTile",
    "feBlend",
    "mode",
    "feGaussianBlur",
    "stdDeviation",
    "xmlns",
    "baseProfile",
    "zoomAndPan",
    "externalResourcesRequired",
    "focusable",
    "snapShotTime",
    "playbackOrder",
    "timelineBegin",
    "editable",
    "feComposite",
    "operator",
    "k1",
    "k2",
    "k3",
    "k4",
    "feConvolveMatrix",
    "order",
    "kernelMatrix",
    "divisor",
    "bias",
    "targetX",
    "targetY",
    "edgeMode",
    "kernelUnitLength",
    "preserveAlpha",
    "spreadMethod",
    "animate",
    "set",
    "animateMotion",
    "animateTransform",
    "attributeName",
    "attributeType",
    "begin",
    "dur",
    "from",
    "to",
    "additive",
    "accumulate",
    "type",
    "by",
    "values",
    "end",
    "min",
    "max",
    "restart",
    "repeatCount",
    "repeatDuration",
    "calcMode",
    "keyTimes",
    "keySplines",
    "mpath",
    "keyPoints",
    "text-anchor",
    "color",
};
static_assert(sizeof kConsecutive / sizeof kConsecutive[0] == 159);

const BuiltIn kSparse[] = {
    {"letter-spacing", 10000}, {"text", 10001}, {"href", 20000}, {"xlink:href", 20000}, {"use", 20001},
};

// The built-in names never change: they are found without the lock, and
// without making a string of the text, as every declaration of a style sheet
// or style attribute asks for one. The table is open, its hash inline: a
// short name costs a few steps, where the library's general table calls out
// for its hash and divides for its bucket.
class BuiltInNames {
public:
    BuiltInNames() {
        for (SVGAtom::Name n = 0; n <= SVGAtom::kLastConsecutiveBuiltIn; ++n) add(kConsecutive[n], n);
        for (const BuiltIn& entry : kSparse) add(entry.text, entry.name);
    }
    // The name's number, 0 for text that is none of them.
    SVGAtom::Name find(std::string_view text) const {
        const Slot* slot = slotOf(text);
        return slot ? slot->name : 0;
    }
    // Whether text is a built-in name, "unknown" (numbered 0) among them.
    bool contains(std::string_view text) const { return slotOf(text) != nullptr; }

private:
    struct Slot {
        std::string_view text;
        SVGAtom::Name name = 0;
    };
    const Slot* slotOf(std::string_view text) const {
        for (size_t index = Hash(text) & kMask;; index = (index + 1) & kMask) {
            const Slot& slot = slots_[index];
            if (!slot.text.data()) return nullptr;
            if (slot.text == text) return &slot;
        }
    }
    // Over three times the names: runs of taken slots stay short.
    static constexpr size_t kSlots = 1024, kMask = kSlots - 1;
    static size_t Hash(std::string_view text) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
        return static_cast<size_t>(hash ^ (hash >> 29));
    }
    // A name given twice keeps its first number.
    void add(std::string_view text, SVGAtom::Name name) {
        size_t index = Hash(text) & kMask;
        for (; slots_[index].text.data(); index = (index + 1) & kMask)
            if (slots_[index].text == text) return;
        slots_[index] = Slot{text, name};
    }
    std::array<Slot, kSlots> slots_{};
};

const BuiltInNames& builtInNames() {
    static const auto* table = new BuiltInNames();
    return *table;
}

} // namespace

SVGAtom::SVGAtom() { initializeTable(); }

SVGAtom& SVGAtom::SharedInstance() {
    // Never destroyed: names handed out stay valid until the process ends.
    static SVGAtom* instance = new SVGAtom();
    return *instance;
}

void SVGAtom::initializeTable() {
    known_.max_load_factor(1.0f);
    for (Name n = 0; n <= kLastConsecutiveBuiltIn; ++n) _mapInit(kConsecutive[n], n);
    for (const BuiltIn& entry : kSparse) _mapInit(entry.text, entry.name);
}

void SVGAtom::_mapInit(const char* text, Name name) {
    names_.emplace(text, name);
    strings_.emplace(name, text);
    known_.insert(name);
}

SVGAtom::Name SVGAtom::BuiltInName(const char* text) { return text ? BuiltInName(std::string_view(text)) : 0; }

SVGAtom::Name SVGAtom::BuiltInName(std::string_view text) {
    if (text.empty()) return 0;
    return builtInNames().find(text);
}

SVGAtom::Name SVGAtom::toName(const char* text) {
    if (Name builtIn = BuiltInName(text)) return builtIn;
    if (!text || !*text) return 0;
    {
        std::lock_guard guard(lock_);
        auto found = names_.find(std::string_view(text));
        if (found != names_.end() && found->second != 0) return found->second;
    }
    return insert(text, 0);
}

SVGAtom::Name SVGAtom::insert(const char* text, Name name) {
    std::lock_guard guard(lock_);
    if (name == 0) {
        name = 0xFFFFFFFFu;
        uint64_t candidate = static_cast<uint64_t>(names_.size()) + 1;
        for (; candidate <= 0xFFFFFFFEull; ++candidate) {
            if (!strings_.count(static_cast<Name>(candidate))) {
                name = static_cast<Name>(candidate);
                break;
            }
        }
    }
    names_.emplace(text, name);
    strings_.emplace(name, text);
    generation_.fetch_add(1, std::memory_order_release);
    return name;
}

const char* SVGAtom::toString(Name name) {
    if (name <= kLastConsecutiveBuiltIn) return kConsecutive[name];
    // The sparse built-ins ("text" and "use" elements among them) never
    // change either; 20000 is named by its first entry, "href".
    for (const BuiltIn& entry : kSparse)
        if (entry.name == name) return entry.text;
    std::lock_guard guard(lock_);
    auto found = strings_.find(name);
    return found == strings_.end() ? nullptr : found->second.c_str();
}

bool SVGAtom::hasAtom(const char* text) {
    if (!text) return false;
    if (builtInNames().contains(text)) return true;
    std::lock_guard guard(lock_);
    return names_.count(std::string_view(text)) != 0;
}

bool SVGAtom::isKnown(Name name) {
    // The built-in names are all there is to know, and they never change.
    return known_.count(name) != 0;
}

} // namespace scalvex
