#include "stroke/StrokeGeometry.h"

#include <cmath>

namespace QX::Stroke {

const uint8_t element_args[element_kind_count] = {2, 2, 4, 6, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

char element_letter(uint8_t kind) {
    static const char letters[element_kind_count + 1] = "mlqchwdxsSrRoOaA";
    return kind < element_kind_count ? letters[kind] : 0;
}

EndTangents cubic_end_tangents(Point2f p0, Point2f c1, Point2f c2, Point2f p) {
    // Legs shorter than this (squared) give no tangent of their own.
    constexpr float tangent_squared_length = 1e-5f;
    Point2f t0 = c1 - p0;
    if (squared_length(t0) < tangent_squared_length)
        t0 = squared_length(c2 - p0) >= tangent_squared_length ? c2 - p0 : p - p0;
    Point2f t1 = p - c2;
    if (squared_length(t1) < tangent_squared_length)
        t1 = squared_length(p - c1) >= tangent_squared_length ? p - c1 : p - p0;
    return {t0, t1};
}

LineJoin apply_miter_limit(Point2f u, Point2f v, float miter_limit_sq) {
    const float lu = std::sqrt(u.x * u.x + u.y * u.y), lv = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(lu > 0 && lv > 0)) return LineJoin::round;
    const float c = (u.x * v.x + u.y * v.y) / (lu * lv);
    // Directions that turn by under about 8 degrees meet in a corner no join can show.
    if (c > 0.99f) return LineJoin::round;
    if ((1 + c) * miter_limit_sq < 2) return LineJoin::bevel;
    return LineJoin::miter;
}

} // namespace QX::Stroke
