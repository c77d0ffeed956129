#pragma once

// What GPU strokes are made of: lines whose vertices carry attributes (a half width and an
// alpha for line strokes, ten particle values for particle strokes), with the join at
// every vertex, skips for parts outside the clip and the tangents caps need; and the two
// sinks, of curves with attributes (the input of flattening) and of such lines (its
// output).

#include "color/EnumConverters.h"
#include "geometry/Geometry.h"
#include "geometry/PointMath.h"

#include <cstdint>

namespace QX::Stroke {

struct Point {
    float half_width = 0;
    float alpha = 1;

    static constexpr int field_count = 2;
    float* fields() { return &half_width; }
    const float* fields() const { return &half_width; }
};

struct Particle {
    float spacing = 1;
    float stretch = 1;
    float scale = 1;
    float scale_jitter = 0;
    float rotation = 0;
    float rotation_jitter = 0;
    float offset = 0;
    float offset_jitter = 0;
    float alpha = 1;
    float alpha_jitter = 0;

    static constexpr int field_count = 10;
    float* fields() { return &spacing; }
    const float* fields() const { return &spacing; }
};

// a + (b - a) × t, field by field.
template <typename T>
T interpolate(const T& a, const T& b, float t) {
    T out;
    for (int i = 0; i < T::field_count; ++i) out.fields()[i] = a.fields()[i] + (b.fields()[i] - a.fields()[i]) * t;
    return out;
}

enum class Tangent : uint8_t { start = 0, end = 1 };

template <typename T>
class LineConsumer {
public:
    virtual void closepath(LineJoin join) = 0;
    virtual void moveto(Point2f position, const T& attributes) = 0;
    virtual void lineto(Point2f position, const T& attributes, LineJoin join) = 0;
    virtual void skipto(Point2f position, const T& attributes) = 0;
    virtual void tangent(Point2f direction, Tangent kind) = 0;

protected:
    ~LineConsumer() = default;
};

template <typename T>
class PathConsumer {
public:
    virtual void endpath() = 0;
    virtual void closepath() = 0;
    virtual void moveto(Point2f p, const T& a) = 0;
    virtual void lineto(Point2f p, const T& a) = 0;
    virtual void quadto(Point2f c, Point2f p, const T& a) = 0;
    virtual void cubeto(Point2f c1, Point2f c2, Point2f p, const T& a) = 0;

protected:
    ~PathConsumer() = default;
};

// The element kinds of a custom stroke's stream and the floats each takes.
enum ElementKind : uint8_t {
    element_move = 0,
    element_line = 1,
    element_quad = 2,
    element_cubic = 3,
    element_close = 4,
    element_width = 5,
    element_spacing = 6,
    element_stretch = 7,
    element_scale = 8,
    element_scale_jitter = 9,
    element_rotation = 10,
    element_rotation_jitter = 11,
    element_offset = 12,
    element_offset_jitter = 13,
    element_alpha = 14,
    element_alpha_jitter = 15,
};
inline constexpr uint8_t element_kind_count = 16;
extern const uint8_t element_args[element_kind_count];
// The argument count of any kind: kinds past the table take none.
inline uint8_t argument_count(uint8_t kind) { return kind < element_kind_count ? element_args[kind] : 0; }
// The letter of a kind in text descriptions; 0 for kinds past the table.
char element_letter(uint8_t kind);

// The directions a cubic leaves its start and reaches its end with: the control legs,
// falling back past legs too short to give a direction.
struct EndTangents {
    Point2f start, end;
};
EndTangents cubic_end_tangents(Point2f p0, Point2f c1, Point2f c2, Point2f p);

// A join from the directions either side of a vertex and the square of the miter limit:
// round for corners too shallow to see, bevel when the miter would pass the limit.
LineJoin apply_miter_limit(Point2f u, Point2f v, float miter_limit_sq);

} // namespace QX::Stroke
