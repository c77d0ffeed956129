// The system library: functions built for the engine's calling convention (name_v1).
// The distance gradient: coverage in red, the direction across the edge in green and
// blue, encoded as encoding.y + encoding.x * direction. The direction is the coverage's
// central difference after the narrow blur (a Gaussian of sigma 3.5 over 15 taps each
// way), both taken in one sum over the neighbours.
float QX_narrow_blur(int k) {
    if (k < -7 || k > 7) return 0.0;
    float total = 0.0;
    for (int i = -7; i <= 7; ++i) total += exp(-float(i * i) / 24.5);
    return exp(-float(k * k) / 24.5) / total;
}
vec4 distanceGradient_v1(vec2 position, vec4 color) {
    vec2 encoding = QX_Lfloat2(0);
    Layer l = QX_Llayer(2, 0);
    float a = sampleLayer(l, position).a;
    if (a <= 0.0) return vec4(0);
    float w[19];
    for (int k = -9; k <= 9; ++k) w[k + 9] = QX_narrow_blur(k);
    vec2 n = vec2(0);
    for (int j = -8; j <= 8; ++j) {
        for (int i = -8; i <= 8; ++i) {
            float c = sampleLayer(l, position + vec2(i, j)).a;
            n += c * vec2((w[i + 8] - w[i + 10]) * w[j + 9], (w[j + 8] - w[j + 10]) * w[i + 9]);
        }
    }
    if (length(n) > 0.0) n = normalize(n);
    return vec4(a, clamp(encoding.y + encoding.x * n.x, 0.0, 1.0), clamp(encoding.y - encoding.x * n.y, 0.0, 1.0), 1);
}

// Turns a stored direction field towards a centre, squeezed by the aspect, by the amount.
vec4 ovalizeGradient_v1(vec2 position, vec4 color) {
    vec2 centre = QX_Lfloat2(0);
    float aspect = QX_Lfloat(2);
    float amount = QX_Lfloat(3);
    vec2 encoding = QX_Lfloat2(4);
    vec4 stored = sampleLayer(QX_Llayer(6, 0), position);
    if (stored.a <= 0.0 || amount == 0.0 || encoding.x == 0.0) return stored;
    vec2 n = (stored.gb - vec2(encoding.y)) / encoding.x;
    vec2 e = (centre - position) * vec2(1, aspect);
    if (length(e) > 0.0) e = normalize(e);
    vec2 m = n + (e - n) * amount;
    if (length(m) > 0.0) m = normalize(m);
    return vec4(stored.r, clamp(encoding.y + encoding.x * m, 0.0, 1.0), 1);
}

// Samples the first layer moved by the second: its red and green, from 0.5 as no move, times
// the reach.
vec4 displacementMap_v1(vec2 position, vec4 color) {
    float reach = QX_Lfloat(0);
    Layer source = QX_Llayer(1, 0);
    Layer map = QX_Llayer(11, 1);
    vec4 m = sampleLayer(map, position);
    vec2 move = m.a > 0.0 ? (m.rg / m.a * 2.0 - 1.0) * reach : vec2(0);
    return sampleLayer(source, position + move);
}
