// A gradient's parameter and colour. gradient_parameter(canonical) gives the parameter at a
// point of the gradient's canonical space from the geometry terms (geometry_term(0-2): the
// globals' p0, p1, p2), or a negative infinity where the gradient paints nothing;
// gradient_color(t) the premultiplied colour there, from the two colours (color_word(0-3),
// then the shape and last index in color_word(4)) or the stop table in the gradient buffer.
// Before it: the key's constants (gradient_kind, gradient_edge, gradient_form,
// gradient_smooth, gradient_midpoint and the mixing flags), the pass's power curves
// (power_encodings), curve_encodings and oklab_to_linear. The program defines the two
// readers of its globals.
float geometry_term(uint i);
uint color_word(uint i);
// The kinds, edge modes and forms by name.
const uint kind_axial = QX_GRADIENT_AXIAL, kind_radial = QX_GRADIENT_RADIAL, kind_conic = QX_GRADIENT_CONIC, kind_alpha = QX_GRADIENT_ALPHA;
const uint edge_repeat = QX_GRADIENT_REPEAT, edge_mirror = QX_GRADIENT_MIRROR, edge_unclamped = QX_GRADIENT_UNCLAMPED;
const float no_parameter = -1.0 / 0.0;
float float_word(uint w) { return uintBitsToFloat(w); }
// The parameter along the gradient at a point of its canonical space.
float gradient_parameter(vec2 p) {
    if (gradient_kind == kind_axial || gradient_kind == kind_alpha) return p.x;
    if (gradient_kind == kind_radial) return length(p) * geometry_term(0u) + geometry_term(1u);
    if (gradient_kind == kind_conic) {
        // The turn from the start angle, measured anticlockwise.
        const float turn = atan(p.y, p.x) / 6.283185307179586 + geometry_term(0u);
        return turn - floor(turn);
    }
    // Two circles: the space puts the focus (where the cone's radius is 0) at the origin
    // and the second centre on the x axis, scaled so that the circle through a point has
    // the parameter fr + s (1 - fr) for a root s of the quadratic, with s >= 0 where the
    // radius is not negative. The later circle (the larger parameter) paints over the
    // earlier; a gradient made with its ends swapped (p2 = 1) is read backwards.
    const float fr = geometry_term(0u), r = geometry_term(1u);
    const bool swapped = geometry_term(2u) != 0.0;
    // Both radii 0: a cone of no width.
    if (r == 0.0) return no_parameter;
    float low, high;
    if (r == 1.0) {
        if (p.x == 0.0) return no_parameter;
        low = high = dot(p, p) / p.x;
    } else {
        const float k = r * r - 1.0;
        const float q = p.x * p.x + sign(k) * p.y * p.y;
        if (q < 0.0) return no_parameter;
        const float root = sqrt(q);
        low = -p.x / r - root;
        high = -p.x / r + root;
    }
    // The roots scaled by |1 - fr|: the parameter moves with them or against them.
    const float direction = 1.0 - fr >= 0.0 ? 1.0 : -1.0;
    const bool take_smaller = (direction < 0.0) != swapped;
    float s = take_smaller ? (low >= 0.0 ? low : high) : (high >= 0.0 ? high : low);
    if (!(s >= 0.0)) return no_parameter;
    const float t = fr + direction * s;
    return swapped ? 1.0 - t : t;
}
float edge_parameter(float t) {
    if (gradient_edge == edge_repeat) return t - floor(t);
    if (gradient_edge == edge_mirror) {
        const float m = t - 2.0 * floor(t * 0.5);
        return m > 1.0 ? 2.0 - m : m;
    }
    if (gradient_edge == edge_unclamped) return t;
    return clamp(t, 0.0, 1.0);
}
#define unclamped (gradient_edge == edge_unclamped)
// A segment's fraction bent by its exponent within the segment; past the ends of an
// unclamped gradient the end segments run on straight.
float bend(float f, float exponent) { return f >= 0.0 && f <= 1.0 ? pow(f, exponent) : f; }
// Halves of the stop table by byte offset.
float table_half(uint byte) {
    const uint word = gradient_table.words[byte >> 2];
    return unpackHalf2x16((byte & 2u) != 0u ? word >> 16 : word & 0xffffu).x;
}
vec4 table_half4(uint byte) {
    return vec4(table_half(byte), table_half(byte + 2u), table_half(byte + 4u), table_half(byte + 6u));
}
uint table_bytes() { return uint(gradient_table.words.length()) * 4u; }
vec4 smooth_segment(uint byte, float f) {
    if (f < 0.0) return table_half4(byte) + f * table_half4(byte + 8u);
    if (f > 1.0) {
        const vec4 a1 = table_half4(byte + 8u), a2 = table_half4(byte + 16u), a3 = table_half4(byte + 24u);
        return table_half4(byte) + a1 + a2 + a3 + (f - 1.0) * (a1 + 2.0 * a2 + 3.0 * a3);
    }
    return table_half4(byte) + f * (table_half4(byte + 8u) + f * (table_half4(byte + 16u) + f * table_half4(byte + 24u)));
}
vec4 gradient_mix(float t) {
    const vec4 color0 = vec4(unpackHalf2x16(color_word(0u)), unpackHalf2x16(color_word(1u)));
    const vec4 color1 = vec4(unpackHalf2x16(color_word(2u)), unpackHalf2x16(color_word(3u)));
    const float shape = unpackHalf2x16(color_word(4u)).x;
    const uint last = color_word(4u) >> 16;
    t = edge_parameter(t);
    if (gradient_form == QX_GRADIENT_TWO_COLORS) {
        if (shape != 1.0) t = bend(t, shape);
        return mix(color0, color1, t);
    }
    if (gradient_form == QX_GRADIENT_EVEN_STOPS) {
        // Evenly spaced stops: entry i at t = i / (count - 1), one more entry repeating
        // the last.
        const float x = t * shape;
        // Unclamped, the first and last segments run on past the ends.
        const uint i = min(uint(max(floor(x), 0.0)), unclamped ? max(last, 1u) - 1u : last);
        const float f = x - float(i);
        if (gradient_smooth) {
            if ((i + 1u) * 32u > table_bytes()) return vec4(0.0);
            return smooth_segment(i * 32u, f);
        }
        const uint size = gradient_midpoint ? 10u : 8u;
        if ((i + 1u) * size + 8u > table_bytes()) return vec4(0.0);
        const float bent = gradient_midpoint ? bend(f, table_half(i * size + 8u)) : f;
        return mix(table_half4(i * size), table_half4((i + 1u) * size), bent);
    }
    // Explicit locations: entry i maps t to its segment's fraction (scale, offset); the
    // segment of t is the last whose fraction is not negative. Entries of no width (a
    // scale of the largest half) are never the one.
    const uint size = gradient_smooth ? 36u : 16u;
    const uint entries = min(gradient_smooth ? last : last + 1u, table_bytes() / size);
    if (entries == 0u) return vec4(0.0);
    // Unclamped, only the segments between stops: t before them all takes the first of
    // some width, and t past them the last.
    uint found = 0u;
    if (unclamped) {
        const uint segments = gradient_smooth ? entries : min(last, entries - 1u);
        bool wide = false;
        for (uint i = 0u; i < segments; ++i) {
            const float scale = table_half(i * size);
            if (!(scale < 65504.0)) continue;
            if (!wide || t * scale + table_half(i * size + 2u) >= 0.0) found = i;
            wide = true;
        }
    } else {
        for (uint i = 0u; i < entries; ++i) {
            const float scale = table_half(i * size);
            if (scale < 65504.0 && t * scale + table_half(i * size + 2u) >= 0.0) found = i;
        }
    }
    float f = t * table_half(found * size) + table_half(found * size + 2u);
    if (!unclamped) f = clamp(f, 0.0, 1.0);
    if (gradient_smooth) return smooth_segment(found * size + 4u, f);
    const vec4 here = table_half4(found * size + 8u);
    const vec4 next = found + 1u < entries ? table_half4((found + 1u) * size + 8u) : here;
    return mix(here, next, gradient_midpoint ? bend(f, table_half(found * size + 4u)) : f);
}
// A channel through the sRGB curve's table, encoding (to the curve) or decoding, by the
// bits of its half as the tables index them, its sign kept.
const uint half_magnitude_mask = 0x7fffu, half_sign_mask = 0x8000u, half_mask = 0xffffu, table_entries = 4096u;
float transfer(float value, bool encode) {
    const uint bits = packHalf2x16(vec2(value, 0.0)) & half_mask;
    const uint index = ((bits & half_magnitude_mask) >> 3) + (encode ? 0u : table_entries);
    const uint word = srgb_tables.words[index >> 1];
    const uint entry = (index & 1u) != 0u ? word >> 16 : word & half_mask;
    return unpackHalf2x16(entry | (bits & half_sign_mask)).x;
}

// Linear light into the pass's encoding, by its transfer function.
vec3 encode_for_pass(vec3 v) {
    const uint transfer_id = pass_constants.color_space >> 4;
    if (transfer_id == pq_transfer_id) return vec3(pq_encode(v.r), pq_encode(v.g), pq_encode(v.b));
    if (transfer_id == hlg_transfer_id) return hlg_encode(v);
    if (transfer_id >= first_power_transfer_id && transfer_id < first_power_transfer_id + 5u) {
        const vec3 p = power_encodings[transfer_id - first_power_transfer_id];
        return vec3(power_encode(v.r, p), power_encode(v.g, p), power_encode(v.b, p));
    }
    return vec3(transfer(v.r, true), transfer(v.g, true), transfer(v.b, true));
}
// The mixed colour, premultiplied in the space it was mixed in, brought into the pass's:
// out of the perceptual space into linear light, then (mixed in the other encoding)
// towards the pass's: decoded through the sRGB curve in a linear pass (the other
// encoding of a space is always that curve), encoded by the pass's own curve in another.
vec4 gradient_color(float t) {
    vec4 c = gradient_mix(t);
    if (mixed_straight) c = vec4(c.rgb * clamp(c.a, 0.0, 1.0), c.a);
    if (unclamped) {
        // Past the ends the colours run on: the alpha stays within 0...1, the colour kept.
        if (!(c.a > 0.0)) return vec4(0.0);
        if (c.a > 1.0) c = vec4(c.rgb / c.a, 1.0);
    }
    if (!mixed_in_oklab && !mixed_in_other_encoding) return c;
    const float a = mixed_opaque ? 1.0 : c.a;
    if (!(a > 0.0)) return vec4(0.0);
    vec3 v = c.rgb / a;
    if (mixed_in_oklab) v = oklab_to_linear(v);
    if (mixed_in_other_encoding) {
        if (pass_constants.color_space >= 16u)
            v = encode_for_pass(v);
        else
            v = vec3(transfer(v.r, false), transfer(v.g, false), transfer(v.b, false));
    }
    return vec4(v * a, mixed_opaque ? 1.0 : c.a);
}
