#pragma once

// A path as Cairo keeps one: in device space, in 24.8 fixed point, each element
// taken in by the rules its path store follows. Those rules change the outline
// (a line continuing the last one in its direction extends it, a line to where
// the path already is is dropped, a curve that goes nowhere becomes a line, a
// close drops the line back to the start), so a path built here, and flattened,
// is the very outline Cairo's copy of the same path gives, point for point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gxraster {

struct FixedPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const FixedPoint&) const = default;
};

enum class FixedElementType : std::uint8_t { move, line, curve, close };

struct FixedElement {
    FixedElementType type = FixedElementType::move;
    // A move's or a line's point first; a curve's two controls and its end.
    FixedPoint points[3];
};

class FixedPath {
public:
    void clear();
    // A move takes effect with the next line or curve (or close): moves in a row
    // leave the last.
    void moveTo(FixedPoint p);
    void lineTo(FixedPoint p);
    // Only after a move, a line or a close: a path's first curve starts at a move of its own.
    void curveTo(FixedPoint p1, FixedPoint p2, FixedPoint p3);
    void close();

    const std::vector<FixedElement>& elements() const { return elements_; }
    // How many elements the path has room for without growing.
    std::size_t room() const { return elements_.capacity(); }
    // The move a copy of the path ends with when a move or a close ends the path.
    std::optional<FixedPoint> trailingMove() const;

private:
    void startSubpath();
    void dropLastLine();
    FixedPoint pointBeforeLast() const;

    std::vector<FixedElement> elements_;
    FixedPoint current_, subpathStart_;
    bool hasCurrent_ = false;
    bool moveDue_ = false;
};

} // namespace gxraster
