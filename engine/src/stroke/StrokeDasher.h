#pragma once

// Cuts the flattened lines of a line stroke into dashes, each forwarded as an open run of
// its own (a start tangent and a move, its lines, an end tangent), restarting the pattern
// at its phase on every subpath. The pattern is borrowed.

#include "stroke/StrokeGeometry.h"

#include <cstdint>

namespace QX::Stroke {

class Dasher final : public LineConsumer<Point> {
public:
    // Normalises a pattern in place (absolute values; infinities and NaN become 0); false
    // when it dashes nothing. An odd count is a programming error.
    static bool prepare_pattern(uint64_t count, float* pattern);
    // Whether a pattern read from outside can be used as it is: an even count of finite,
    // non-negative lengths.
    static bool validate_pattern(uint64_t count, const float* pattern);

    // The pattern must have passed prepare_pattern.
    Dasher(LineConsumer<Point>& consumer, float phase, uint64_t count, const float* pattern, const Rect& clip);

    void closepath(LineJoin join) override;
    void moveto(Point2f position, const Point& attributes) override;
    void lineto(Point2f position, const Point& attributes, LineJoin join) override;
    void skipto(Point2f position, const Point& attributes) override;
    void tangent(Point2f direction, Tangent kind) override;

private:
    void emit(Point2f v, Point dv, float t0, float t1, LineJoin join);
    void advance();

    LineConsumer<Point>& consumer_;
    uint64_t count_;
    const float* pattern_;
    float total_ = 0;
    Point2f clip_min_, clip_max_;
    Point2f start_tangent_, end_tangent_, close_tangent_;
    uint8_t tangent_flags_ = 0;
    bool initial_on_ = true;
    uint64_t initial_index_ = 0;
    float initial_remaining_ = 0;
    Point2f start_position_;
    Point start_attributes_;
    bool on_ = true;
    uint64_t index_ = 0;
    float remaining_ = 0;
    Point2f position_;
    Point attributes_;
    bool new_dash_ = true;
};

} // namespace QX::Stroke
