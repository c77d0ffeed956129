// Linear light into the curves of the transfer functions, keeping the sign: PQ, HLG and a
// power curve given as its exponent, the slope below its threshold and the threshold.
float with_sign(float magnitude, float x) { return x < 0.0 ? -magnitude : magnitude; }
float pq_encode(float x) {
    const float y = pow(abs(x) * 0.0203, 0.159302);
    return with_sign(pow((0.835938 + 18.8516 * y) / (1.0 + 18.6875 * y), 78.8438), x);
}
float hlg_channel(float s) {
    const float m = abs(s);
    return with_sign(m <= 0.0833333 ? sqrt(3.0 * m) : 0.17883277 * log(12.0 * m - 0.28466892) + 0.55991073, s);
}
vec3 hlg_encode(vec3 v) {
    const float y = 0.13135 * v.r + 0.339 * v.g + 0.02965 * v.b + 0.5 * max(v.r, max(v.g, v.b));
    const float gain = (y < 0.0 ? -1.0 : 1.0) * pow(max(abs(y), 0.0001), -1.0 / 6.0) * 0.2647972;
    const vec3 s = v * gain;
    return vec3(hlg_channel(s.r), hlg_channel(s.g), hlg_channel(s.b));
}
float power_encode(float x, vec3 p) {
    const float m = abs(x);
    return with_sign(m >= p.z ? pow(m, p.x) : m * p.y, x);
}
