#pragma once

// The colours of paints still held as text, parsed once per drawing: the
// shapes of a document repeat a few colours, each in a text of its own, and
// parsing one costs far more than comparing it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "parsers/SVGColor.h"

namespace scalvex {

class SVGPaintTextColors {
public:
    // The colour a paint's text names, or none when it names something else
    // (none, a reference, a kept word such as currentColor) or nothing valid.
    std::optional<SVGColor> colorOf(const char* text);

    // Texts longer than this are parsed each time rather than kept.
    static constexpr size_t kLongestKept = 64;
    static constexpr size_t kKept = 4;

private:
    struct Entry {
        std::string text;
        std::optional<SVGColor> color;
    };
    std::array<Entry, kKept> entries_;
    size_t used_ = 0;
    // The entry the next new text replaces once all are used.
    size_t next_ = 0;
};

} // namespace scalvex
