// The exact share of the pixel that lies right of the segment within the rows it spans,
// signed by its direction (upwards adds, as the fan's turns do): summed over a closed path
// it is the area-weighted winding of the pixel.
layout(location = 0) flat in vec4 segment;
layout(location = 1) out vec4 coverage;
void main() {
    const vec2 pixel = floor(gl_FragCoord.xy);
    vec2 a = segment.xy, b = segment.zw;
    const float direction = a.y > b.y ? 1.0 : -1.0;
    if (a.y > b.y) { const vec2 t = a; a = b; b = t; }
    // The part of the segment within the pixel's row.
    const float y0 = max(a.y, pixel.y), y1 = min(b.y, pixel.y + 1.0);
    float area = 0.0;
    if (y1 > y0) {
        const float dxdy = (b.x - a.x) / (b.y - a.y);
        const vec2 p = vec2(a.x + (y0 - a.y) * dxdy, y0), q = vec2(a.x + (y1 - a.y) * dxdy, y1);
        // The share right of x is linear in x between the pixel's sides: split the part
        // where it crosses them and take each piece's middle.
        float t[4] = float[4](0.0, 0.0, 0.0, 1.0);
        if (q.x != p.x) {
            const float s0 = clamp((pixel.x - p.x) / (q.x - p.x), 0.0, 1.0);
            const float s1 = clamp((pixel.x + 1.0 - p.x) / (q.x - p.x), 0.0, 1.0);
            t[1] = min(s0, s1);
            t[2] = max(s0, s1);
        }
        for (int i = 0; i < 3; ++i) {
            const float x = mix(p.x, q.x, (t[i] + t[i + 1]) * 0.5);
            area += (t[i + 1] - t[i]) * (y1 - y0) * clamp(pixel.x + 1.0 - x, 0.0, 1.0);
        }
    }
    coverage = vec4(0.0, direction * area, 0.0, 0.0);
}
