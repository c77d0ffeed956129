// The corner beyond both segments' cut ends (cut hard there, as the segments are), bounded
// by the miter's two outer edges, the round join's arc or the bevel's line.
layout(location = 0) flat in vec4 corner;
layout(location = 1) flat in vec4 sides;
layout(location = 2) flat in vec4 normals;
layout(location = 3) flat in float alpha;
layout(location = 1) out vec4 coverage;
void main() {
    const mat2 to_stroke = inverse(pixel_matrix());
    const vec2 x = to_stroke * (gl_FragCoord.xy - corner.xy);
    const float w = corner.z;
    float c = 0.0;
    if (dot(x, sides.xy) >= 0.0 && dot(x, sides.zw) <= 0.0) {
        const int code = int(corner.w);
        if (code == miter_code) {
            c = min(pen_edge_cover(w - dot(x, normals.xy), normals.xy, to_stroke),
                    pen_edge_cover(w - dot(x, normals.zw), normals.zw, to_stroke));
        } else if (code == round_code) {
            c = pen_disc_cover(x, w, to_stroke);
        } else {
            const vec2 m = normalize(normals.xy + normals.zw);
            c = pen_edge_cover(w * dot(normals.xy, m) - dot(x, m), m, to_stroke);
        }
    }
    coverage = vec4(0.0, shown_cover(c) * alpha, 0.0, 0.0);
}
