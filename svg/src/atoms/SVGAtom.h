#pragma once

// The process-wide table that turns element, attribute and keyword names into
// numbers. The numbering of the built-in names is part of the public contract.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/SVGUnfairLock.h"

namespace scalvex {

class SVGAtom {
public:
    using Name = uint32_t;

    // The last number of the consecutive built-in range; anything above it is
    // refused by strict reading.
    static constexpr Name kLastConsecutiveBuiltIn = 158;

    static SVGAtom& SharedInstance();

    static Name ToName(const char* text) { return SharedInstance().toName(text); }
    static const char* ToString(Name name) { return SharedInstance().toString(name); }
    static bool HasAtom(const char* text) { return SharedInstance().hasAtom(text); }
    static bool IsKnown(Name name) { return SharedInstance().isKnown(name); }
    // The number of a built-in name, or 0 for any other text; never adds a name.
    static Name BuiltInName(const char* text);
    static Name BuiltInName(std::string_view text);
    // As ToName, for text not ended by a zero byte: a built-in name is found
    // without a copy of it.
    static Name ToName(std::string_view text) {
        if (Name builtIn = BuiltInName(text)) return builtIn;
        return ToName(std::string(text).c_str());
    }
    // Changes whenever a name is added: a text found missing is still missing
    // while this reads the same.
    static uint64_t Generation() { return SharedInstance().generation_.load(std::memory_order_acquire); }

    Name toName(const char* text);
    const char* toString(Name name);
    bool hasAtom(const char* text);
    bool isKnown(Name name);
    Name insert(const char* text, Name name);

private:
    SVGAtom();
    void initializeTable();
    void _mapInit(const char* text, Name name);

    // Looked up by the text as given, without making a string of it.
    std::map<std::string, Name, std::less<>> names_;
    std::map<Name, std::string> strings_;
    std::unordered_set<Name> known_;
    SVGUnfairLock lock_;
    std::atomic<uint64_t> generation_{0};
};

// Numbers of the built-in names the framework itself uses.
namespace atom {
inline constexpr SVGAtom::Name unknown = 0, circle = 3, class_ = 4, clipPath = 5, clipPathAttr = 6, clipRule = 8,
                               clipPathUnits = 7, cx = 9, cy = 10, d = 11, strokeDasharray = 12, strokeDashoffset = 13,
                               defs = 14, displayP3 = 15, ellipse = 16, fill = 18, fillOpacity = 19, fillRule = 20,
                               fontFamily = 23, fontSize = 24, fontWeight = 25, fx = 26, fy = 27, gradientUnits = 28,
                               g = 29, height = 30, id = 31, line = 32, linearGradient = 33, strokeLinecap = 34,
                               strokeLinejoin = 35, mesh = 36, miter = 37, strokeMiterlimit = 38, nonzero = 39,
                               offset = 40, opacity = 41, path = 42, points = 43, polygon = 44, polyline = 45,
                               preserveAspectRatio = 46, r = 47, radialGradient = 48, rect = 49, rx = 51, ry = 52,
                               srgb = 53, stop = 55, stopColor = 56, stroke = 57, strokeOpacity = 58, strokeWidth = 59,
                               style = 60, svg = 61, symbol = 62, transform = 63, viewBox = 65, width = 66, x = 67,
                               x1 = 68, x2 = 69, y = 70, y1 = 71, y2 = 72, extendedSrgb = 73, mask = 74, maskUnits = 75,
                               maskContentUnits = 76, image = 77, gradientTransform = 78, pattern = 79,
                               patternUnits = 80, patternContentUnits = 81, patternTransform = 82, stopOpacity = 83,
                               filter = 84, filterUnits = 85, primitiveUnits = 86, feFlood = 91, feImage = 94,
                               feOffset = 95, feMerge = 98, feTile = 100, feBlend = 101, feGaussianBlur = 103,
                               xmlns = 105, feComposite = 114, feConvolveMatrix = 120, spreadMethod = 130, color = 158,
                               letterSpacing = 10000, text = 10001, href = 20000, use = 20001;
} // namespace atom

} // namespace scalvex
