// How much of its pixel a primitive covers, from the primitive globals and the variant's
// constants before it: primitive_type (solid 1, rectangle 2, one circular radius 3, ellipse
// 5, thin rectangle 11, nothing 0), primitive_aliased, primitive_stroked and
// primitive_inverse. Antialiased edges cover the exact share of the pixel that a straight
// edge through it would, at the distance and in the direction of the shape's edge there, as
// the processor's rasteriser covers a polygon's; rectangles are the product of their two
// slabs along their axes, so that their corners stay sharp, stroked or not. Aliased edges
// cover whole pixels whose centre lies inside. Thin strokes and lines are widened to a pixel
// and weighted by their width.
layout(location = 0) in vec2 shape_position;

// The share of a pixel on the near side of a straight edge t pixels beyond the pixel's
// centre, the edge's normal n of unit length.
float share_before(float t, vec2 n) {
    const float a = max(abs(n.x), abs(n.y)), b = min(abs(n.x), abs(n.y));
    const float u = t + 0.5 * (a + b);
    if (u <= 0.0) return 0.0;
    if (u >= a + b) return 1.0;
    if (b < 1e-4) return clamp(u / a, 0.0, 1.0);
    if (u < b) return u * u / (2.0 * a * b);
    if (u < a) return (u - 0.5 * b) / a;
    const float v = a + b - u;
    return 1.0 - v * v / (2.0 * a * b);
}

// The share of the pixel where a field of the shape's space lies between low and high: the
// field is value at the pixel's centre and changes by gradient per pixel along x and y.
float share_between(float value, vec2 gradient, float low, float high) {
    const float length_ = length(gradient);
    if (primitive_aliased || !(length_ > 0.0)) return value > low && value < high ? 1.0 : 0.0;
    const vec2 n = gradient / length_;
    return max(share_before((high - value) / length_, n) - share_before((low - value) / length_, n), 0.0);
}

// The share within a rectangle of the half extent, centred, at the shape position.
float rectangle_share(vec2 p, vec2 half_extent, vec2 dx, vec2 dy) {
    return share_between(p.x, vec2(dx.x, dy.x), -half_extent.x, half_extent.x) *
           share_between(p.y, vec2(dx.y, dy.y), -half_extent.y, half_extent.y);
}

float primitive_coverage() {
    const vec2 p = shape_position;
    const vec2 dx = dFdx(p), dy = dFdy(p);
    const vec2 half_extent = parameter2(6u);
    const float half_stroke = parameter(18u);
    float c;
    if (primitive_type == 1u) {
        c = 1.0;
    } else if (primitive_type == 0u) {
        c = 0.0;
    } else if (primitive_type == 2u || primitive_type == 11u) {
        c = primitive_stroked ? rectangle_share(p, half_extent + half_stroke, dx, dy) -
                          rectangle_share(p, max(half_extent - half_stroke, vec2(0.0)), dx, dy)
                    : rectangle_share(p, half_extent, dx, dy);
    } else {
        // A rounded rectangle (the ellipse is one whose radius spans its height): the
        // distance to its edge and the direction it grows in.
        const float radius = parameter(8u);
        const vec2 q = abs(p) - half_extent;
        const vec2 outside = max(q, vec2(0.0));
        const float distance = length(outside) + min(max(q.x, q.y), 0.0) - radius;
        vec2 direction = length(outside) > 0.0 ? outside / length(outside) : (q.x > q.y ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
        direction *= sign(p + vec2(1e-20));
        const vec2 gradient = vec2(dot(direction, dx), dot(direction, dy));
        c = primitive_stroked ? share_between(distance, gradient, -half_stroke, half_stroke)
                    : share_between(distance, gradient, -1e30, 0.0);
    }
    c *= unpackHalf2x16(parameters.words[20]).x;
    return primitive_inverse ? 1.0 - c : c;
}
