#include "context/FixedPath.h"

namespace gxraster {

namespace {

FixedPoint endOf(const FixedElement& e) { return e.type == FixedElementType::curve ? e.points[2] : e.points[0]; }

// Whether b -> c goes on in the direction of a -> b (the same slope, not turned back).
bool continuesLine(FixedPoint a, FixedPoint b, FixedPoint c) {
    const std::int64_t dx1 = std::int64_t(b.x) - a.x, dy1 = std::int64_t(b.y) - a.y;
    const std::int64_t dx2 = std::int64_t(c.x) - b.x, dy2 = std::int64_t(c.y) - b.y;
    if (dy1 * dx2 != dy2 * dx1) return false;
    return ((dx1 ^ dx2) | (dy1 ^ dy2)) >= 0;
}

} // namespace

void FixedPath::clear() {
    elements_.clear();
    hasCurrent_ = moveDue_ = false;
    current_ = subpathStart_ = {};
}

void FixedPath::moveTo(FixedPoint p) {
    moveDue_ = true;
    hasCurrent_ = true;
    current_ = subpathStart_ = p;
}

void FixedPath::startSubpath() {
    if (!moveDue_) return;
    elements_.push_back({FixedElementType::move, {current_}});
    moveDue_ = false;
}

FixedPoint FixedPath::pointBeforeLast() const { return endOf(elements_[elements_.size() - 2]); }

void FixedPath::dropLastLine() {
    elements_.pop_back();
    current_ = endOf(elements_.back());
}

void FixedPath::lineTo(FixedPoint p) {
    if (!hasCurrent_) {
        moveTo(p);
        return;
    }
    startSubpath();
    const FixedElementType last = elements_.back().type;
    // A line of no length is kept only right after a move (it may yet be stroked as a dot).
    if (last != FixedElementType::move && p == current_) return;
    if (last == FixedElementType::line) {
        const FixedPoint before = pointBeforeLast();
        if (before == current_ || continuesLine(before, current_, p)) dropLastLine();
    }
    elements_.push_back({FixedElementType::line, {p}});
    current_ = p;
}

void FixedPath::curveTo(FixedPoint p1, FixedPoint p2, FixedPoint p3) {
    if (p1 == current_ && p2 == current_ && p3 == current_) {
        lineTo(p3);
        return;
    }
    startSubpath();
    if (elements_.back().type == FixedElementType::line && pointBeforeLast() == current_) dropLastLine();
    elements_.push_back({FixedElementType::curve, {p1, p2, p3}});
    current_ = p3;
}

void FixedPath::close() {
    if (!hasCurrent_) return;
    lineTo(subpathStart_);
    // The close itself draws the line back to the start.
    if (elements_.back().type == FixedElementType::line) dropLastLine();
    elements_.push_back({FixedElementType::close, {}});
    moveDue_ = true;
    current_ = subpathStart_;
}

std::optional<FixedPoint> FixedPath::trailingMove() const {
    if (moveDue_ && hasCurrent_) return current_;
    return std::nullopt;
}

} // namespace gxraster
