// How much of its pixel a primitive covers, from the primitive globals and the variant's
// constants before it: primitive_type (solid 1, rectangle 2, one circular radius 3, ellipse
// 5, thin rectangle 11, nothing 0), primitive_aliased, primitive_stroked and
// primitive_inverse. Antialiased edges cover the exact share of the pixel that a straight
// edge through it would, at the distance and in the direction of the shape's edge there, as
// the processor's rasteriser covers a polygon's; rectangles are the product of their two
// slabs along their axes, so that their corners stay sharp, stroked or not. A curved edge
// bends within its pixel, where one straight edge would cover a small circle's pixels by up
// to some 8 levels too much: near one, the pixel is sixteen squares of a quarter pixel, each
// covered as a straight edge through it would. Aliased edges cover whole pixels whose centre
// lies inside. Thin strokes and lines are widened to a pixel and weighted by their width.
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

// The share of a square of side 1 / scale pixels where a field of the shape's space lies
// between low and high: the field is value at the square's centre and changes by gradient
// per pixel along x and y.
float share_between(float value, vec2 gradient, float low, float high, float scale) {
    const float length_ = length(gradient);
    if (primitive_aliased || !(length_ > 0.0)) return value > low && value < high ? 1.0 : 0.0;
    const vec2 n = gradient / length_;
    return max(share_before(scale * (high - value) / length_, n) - share_before(scale * (low - value) / length_, n),
               0.0);
}

float share_between(float value, vec2 gradient, float low, float high) {
    return share_between(value, gradient, low, high, 1.0);
}

// The share within a rectangle of the half extent, centred, at the shape position.
float rectangle_share(vec2 p, vec2 half_extent, vec2 dx, vec2 dy) {
    return share_between(p.x, vec2(dx.x, dy.x), -half_extent.x, half_extent.x) *
           share_between(p.y, vec2(dx.y, dy.y), -half_extent.y, half_extent.y);
}

// A rounded rectangle's field at p (the ellipse is one whose radius spans its height): the
// distance to its edge, and across the pixel the gradient the field grows by.
float rounded_field(vec2 p, vec2 dx, vec2 dy, vec2 half_extent, float radius, out vec2 gradient) {
    const vec2 q = abs(p) - half_extent;
    const vec2 outside = max(q, vec2(0.0));
    vec2 direction = length(outside) > 0.0 ? outside / length(outside) : (q.x > q.y ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
    direction *= sign(p + vec2(1e-20));
    gradient = vec2(dot(direction, dx), dot(direction, dy));
    return length(outside) + min(max(q.x, q.y), 0.0) - radius;
}

// The share of the pixel where a rounded rectangle's field lies between low and high.
float curve_share(vec2 p, vec2 dx, vec2 dy, vec2 half_extent, float radius, float low, float high) {
    vec2 gradient;
    const float value = rounded_field(p, dx, dy, half_extent, radius, gradient);
    const float length_ = length(gradient);
    // A pixel whose centre lies over a pixel from both edges is whole or empty however they
    // bend.
    if (primitive_aliased || !(length_ > 0.0) || min(abs(value - low), abs(value - high)) > length_)
        return share_between(value, gradient, low, high);
    float sum = 0.0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const vec2 offset = (vec2(i, j) - 1.5) * 0.25;
            const float at = rounded_field(p + dx * offset.x + dy * offset.y, dx, dy, half_extent, radius, gradient);
            sum += share_between(at, gradient, low, high, 4.0);
        }
    }
    return sum / 16.0;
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
        const float low = primitive_stroked ? -half_stroke : -1e30, high = primitive_stroked ? half_stroke : 0.0;
        c = curve_share(p, dx, dy, half_extent, parameter(8u), low, high);
    }
    c *= unpackHalf2x16(parameters.words[20]).x;
    return primitive_inverse ? 1.0 - c : c;
}
