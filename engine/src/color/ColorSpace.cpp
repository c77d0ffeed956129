/*
 * Converts colours between colour spaces, each a set of primaries plus a transfer curve.
 * Constructing a Conversion picks the curves, matrices and optional tone map once and records them
 * in flags; applying it then decodes to linear light, runs the matrices and tone map, and encodes.
 * Matrices between primaries go through XYZ. The curves work on magnitudes and put the sign back,
 * so values outside 0 to 1 survive. In linear light 1.0 is reference white, and larger values are
 * headroom.
 */
#include "color/ColorSpace.h"

#include "color/ShaderTables.h"

#include <algorithm>
#include <cmath>

namespace QX {

namespace {

using Matrix = ColorSpace::Matrix;

// Gray uses only the first column, so just lane r of a gray colour counts. That column, (0.9642,
// 1, 0.8249), is also what sRGB's three columns add up to, so gray 1 and sRGB white are the same
// point.
struct Columns {
    float3v red, green, blue;
};

// To-XYZ matrices by primaries id: the X, Y, Z of each primary.
constexpr Columns to_xyz_columns[9] = {
    {{0.9642f, 1, 0.8249f}, {0, 0, 0}, {0, 0, 0}},
    {{0.43602988f, 0.2224952f, 0.013912835f},
     {0.38511547f, 0.71689504f, 0.09705423f},
     {0.14305466f, 0.060609758f, 0.7139329f}},
    {{0.5151199f, 0.241192f, -0.0010528496f},
     {0.29197606f, 0.69223493f, 0.0418851f},
     {0.15710403f, 0.06657308f, 0.78406775f}},
    {{0.6734858f, 0.27904174f, -0.0019378893f},
     {0.1656668f, 0.67534906f, 0.029983878f},
     {0.12504739f, 0.045609217f, 0.79685396f}},
    {{0.430619f, 0.2220379f, 0.0201853f}, {0.3415419f, 0.7066384f, 0.1295504f}, {0.1783091f, 0.0713236f, 0.9390944f}},
    {{0.3935891f, 0.212413f, 0.018742f}, {0.3652497f, 0.7010437f, 0.1119313f}, {0.1916313f, 0.0865432f, 0.958156f}},
    {{0.48615882f, 0.22668457f, -0.0008087255f},
     {0.3238516f, 0.71032715f, 0.043228664f},
     {0.1541896f, 0.06298828f, 0.78248f}},
    {{0.6097394f, 0.31111145f, 0.019470084f},
     {0.20527588f, 0.6256714f, 0.06086691f},
     {0.14918473f, 0.06321716f, 0.744563f}},
    {{0.7976535f, 0.28803578f, 0}, {0.13519034f, 0.7118727f, 0}, {0.031356223f, 0.0000915513f, 0.8249f}},
};

Matrix from_columns(const Columns& c) {
    Matrix m;
    m.columns[0] = c.red;
    m.columns[1] = c.green;
    m.columns[2] = c.blue;
    return m;
}

// Ids above 8 fall back to the gray row, matching from_xyz, instead of reading past the table.
Matrix to_xyz(uint8_t primaries) { return from_columns(to_xyz_columns[primaries <= 8 ? primaries : 0]); }

// Cofactor inverse, computed in double to limit rounding. The matrix must not be singular: gray's,
// with two zero columns, has determinant 0, which is why from_xyz handles gray itself.
Matrix invert(const Matrix& m) {
    // Element (row i, column j) is columns[j] lane i.
    auto e = [&](int i, int j) -> double {
        const float3v& c = m.columns[j];
        return i == 0 ? c.r : (i == 1 ? c.g : c.b);
    };
    const double det = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                       e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                       e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
    double inverse[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically builds the cofactor signs in. Rows follow j and
            // columns follow i, which is the transpose the inverse needs.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inverse[i][j] = (e(r0, c0) * e(r1, c1) - e(r0, c1) * e(r1, c0)) / det;
        }
    }
    Matrix result;
    for (int j = 0; j < 3; ++j) {
        result.columns[j] = {static_cast<float>(inverse[0][j]), static_cast<float>(inverse[1][j]),
                             static_cast<float>(inverse[2][j])};
    }
    return result;
}

Matrix from_xyz(uint8_t primaries) {
    if (primaries >= 1 && primaries <= 8) return invert(to_xyz(primaries));
    // Gray: every output lane receives Y.
    Matrix m;
    m.columns[0] = {0, 0, 0};
    m.columns[1] = {1, 1, 1};
    m.columns[2] = {0, 0, 0};
    return m;
}

// Applies b first, then a: each column of the result is a applied to that column of b.
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix result;
    for (int j = 0; j < 3; ++j) result.columns[j] = a(b.columns[j]);
    return result;
}

float with_sign(float magnitude, float x) { return std::copysign(magnitude, x); }

// Indexed by transfer id minus 4. Where there is a linear part, the threshold is the point at
// which line and power meet: for 1.8, 0.03125 to the power 1.8 equals 0.0625 x 0.03125, so the
// curve has no jump.
const ColorSpace::PowerParams decode_params[5] = {
    {1.96094f, 0.0625f, 0.0558383f}, {2.4f, 0, 0}, {2.6f, 0.0625f, 0.176778f}, {2.2f, 0.0625f, 0.0992126f},
    {1.8f, 0.0625f, 0.03125f},
};
// The inverses of decode_params, entry by entry: reciprocal exponents, slope 16 for 0.0625, and
// thresholds on the output side, such as 0.03125 x 0.0625 = 0.001953125. Change both tables
// together, or round trips and is_identity break.
const ColorSpace::PowerParams encode_params[5] = {
    {0.50996f, 16, 0.00348989f},    {0.41666666f, 0, 0}, {0.3846154f, 16, 0.0110486f}, {0.45454544f, 16, 0.00620079f},
    {0.5555556f, 16, 0.001953125f},
};

float3v map(float3v v, float (*f)(float)) { return {f(v.r), f(v.g), f(v.b)}; }

} // namespace

// The five power curves share one type, so equal types do not imply equal curves; is_identity
// compares exponents for that reason. Ids above 8 count as linear.
ColorSpace::TransferType ColorSpace::transfer_type() const {
    switch (transfer_fn()) {
    case 1: return srgb_transfer;
    case 2: return pq_transfer;
    case 3: return hlg_transfer;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return power_transfer;
    default: return linear_transfer;
    }
}

// ColorMode::merge_depth uses this to choose between ten bits and ten-bit extended storage.
bool ColorSpace::wide_gamut() const {
    const uint8_t p = primaries();
    return p == display_p3 || p == bt2020 || p == dci_p3 || p == adobe_rgb || p == romm;
}

bool ColorSpace::supports_pixelvec_conversion() const { return transfer_fn() != 2 && transfer_fn() != 3; }

const char* ColorSpace::name() const {
    // The low hex digit is the primaries and the high one the transfer curve: 0x53 is primaries 3
    // with curve 5. Valid pairs without a case, such as 0x13, come out as "Custom".
    switch (value) {
    case 0x00: return "Gray Linear";
    case 0x01: return "sRGB Linear";
    case 0x02: return "DisplayP3 Linear";
    case 0x10: return "Gray";
    case 0x11: return "sRGB";
    case 0x12: return "DisplayP3";
    case 0x23: return "Rec. 2100 PQ";
    case 0x33: return "Rec. 2100 HLG";
    case 0x41: return "Movela709";
    case 0x51: return "Rec. 709";
    case 0x53: return "Rec. 2020";
    case 0x66: return "DCIP3";
    case 0x77: return "AdobeRGB";
    case 0x88: return "ROMMRGB";
    default: return "Custom";
    }
}

ColorSpace::PowerParams power_decode_params(uint8_t transfer_fn) {
    return transfer_fn >= 4 && transfer_fn <= 8 ? decode_params[transfer_fn - 4] : ColorSpace::PowerParams{};
}

ColorSpace::PowerParams power_encode_params(uint8_t transfer_fn) {
    return transfer_fn >= 4 && transfer_fn <= 8 ? encode_params[transfer_fn - 4] : ColorSpace::PowerParams{};
}

Matrix::Matrix() : columns{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}} {}

Matrix::Matrix(uint8_t source, uint8_t destination) : Matrix() {
    if (source == destination) return;
    // Copying lane r gives exact grays, where the product through XYZ would leave rounding
    // differences between the lanes.
    if (source == gray && destination == srgb) {
        columns[0] = {1, 1, 1};
        columns[1] = {0, 0, 0};
        columns[2] = {0, 0, 0};
        return;
    }
    *this = product(from_xyz(destination), to_xyz(source));
}

float3v Matrix::operator()(float3v v) const {
    return {columns[0].r * v.r + columns[1].r * v.g + columns[2].r * v.b,
            columns[0].g * v.r + columns[1].g * v.g + columns[2].g * v.b,
            columns[0].b * v.r + columns[1].b * v.g + columns[2].b * v.b};
}

float srgb_decode(float x) {
    const float m = std::fabs(x);
    // The constants are 1/12.92, 1/1.055 and 0.055/1.055. An input of 0.5 gives about 0.214, and
    // -0.5 gives about -0.214.
    return with_sign(m <= 0.04045f ? m * 0.07739938f : std::pow(m * 0.94786733f + 0.0521327f, 2.4f), x);
}

float srgb_encode(float x) {
    const float m = std::fabs(x);
    return with_sign(m <= 0.0031308f ? 12.92f * m : 1.055f * std::pow(m, 0.41667f) - 0.055f, x);
}

float power_curve(float x, const ColorSpace::PowerParams& p) {
    const float m = std::fabs(x);
    // With threshold 0, as for curve 5, the power branch takes every magnitude and the zero slope
    // is never used.
    return with_sign(m >= p.threshold ? std::pow(m, p.exponent) : m * p.slope, x);
}

// PQ's full signal stands for 10000 cd/m2, and 10000 / 203 = 49.261, so a result of 1.0 means 203
// cd/m2.
float3v unapply_pq(float3v v) {
    return map(v, [](float x) {
        const float p = std::pow(std::fabs(x), 0.0126833f);
        // Clamping at 0 keeps the base of the next power from going negative, which would give NaN
        // for small signals.
        const float y = std::max(p - 0.835938f, 0.0f) / (18.8516f - 18.6875f * p);
        return with_sign(std::pow(y, 6.27739f) * 49.261086f, x);
    });
}

// The inverse of unapply_pq: 0.0203 is 203 / 10000, so linear 1.0 encodes to about 0.58.
float3v apply_pq(float3v v) {
    return map(v, [](float x) {
        const float y = std::pow(std::fabs(x) * 0.0203f, 0.159302f);
        return with_sign(std::pow((0.835938f + 18.8516f * y) / (1 + 18.6875f * y), 78.8438f), x);
    });
}

float3v unapply_hlg(float3v v) {
    // Negative signals mirror like every other curve, so extended values keep their sign.
    const float3v scene = map(v, [](float e) {
        const float m = std::fabs(e);
        // This yields scene light on a 0 to 12 scale: signal 0.5 gives 1 and signal 1 gives 12.
        // The factor 1/12 in the gain brings it back.
        return with_sign(m <= 0.5f ? 4 * m * m : std::exp((m - 0.55991073f) / 0.17883277f) + 0.28466892f, e);
    });
    // Half the BT.2020 luminance plus half the largest channel, divided by 12, so y is 1 for full
    // white. The gain is then 4.926 / 12, and white lands at 4.926, which is 1000 / 203.
    const float y = 0.010945833f * scene.r + 0.02825f * scene.g + 0.0024708335f * scene.b +
                    0.041666668f * std::max({scene.r, scene.g, scene.b});
    const float gain =
        std::copysign(1.0f, y) * std::pow(std::max(std::fabs(y), 0.0001f), 0.2f) * (1.0f / 12) * 4.9261084f;
    return {scene.r * gain, scene.g * gain, scene.b * gain};
}

float3v apply_hlg(float3v v) {
    const float y = 0.13135f * v.r + 0.339f * v.g + 0.02965f * v.b + 0.5f * std::max({v.r, v.g, v.b});
    // The exponent -1/6 undoes the 1.2 system gamma of unapply_hlg. The 0.0001 floor matters here:
    // black would otherwise give an infinite gain, and NaN once multiplied by 0.
    const float gain = std::copysign(1.0f, y) * std::pow(std::max(std::fabs(y), 0.0001f), -1.0f / 6) * 0.2647972f;
    return map({v.r * gain, v.g * gain, v.b * gain}, [](float s) {
        const float m = std::fabs(s);
        return with_sign(m <= 0.0833333f ? std::sqrt(3 * m)
                                         : 0.17883277f * std::log(12 * m - 0.28466892f) + 0.55991073f,
                         s);
    });
}

// Fits a curve that takes source headroom Hs down to Hd: a line up to 1, a quadratic Bezier from
// (1, k) through control point (r, m) to (Hs, Hd), then a straight tail. For Hs = 8 and Hd = 1, k0
// is 0.35, k about 0.311, m about 0.759 and r about 2.44.
ColorSpace::ToneMap::ToneMap(float hs, float hd) : ToneMapParams{} {
    const float Hs = std::max(hs, 1.0f);
    const float Hd = std::min(std::max(hd, 1.0f), hs);
    const float a = std::min(std::log2(Hs) / 3, 1.0f);
    const float k0 = std::min(0.61f + 0.39f * Hd - 0.65f * a, 1.0f);
    const float t = k0 * 1.5384616f - 0.53846157f;
    const float g = t <= 0 ? 0.9f : (t >= 1 ? 1.0f : 0.9f + 0.1f * t);
    // The final power in operator() raises to g, so k is bent the other way beforehand; an input
    // of 1 then ends at k0.
    const float k = g == 1 ? k0 : Hd * std::pow(k0 / Hd, 1 / g);
    const float m = Hd - 0.35f * (Hd - k);
    // Puts the control point on the line y = k x, so the slope does not jump where the Bezier
    // starts.
    const float r = m / k;
    float D = Hs + 1 - 2 * r;
    float Hs_prime = Hs;
    if (std::fabs(D) < Hd * 0.00033333333f) {
        // Keep the Bezier away from its degenerate shape.
        Hs_prime = (Hs + Hd / 3000) - (Hs + 1 - 2 * r);
        // D is now Hd / 3000 rather than near 0, which keeps the divisions by D finite.
        D = (1 - 2 * r) + Hs_prime;
    }
    const float s = Hs_prime - r > 0.000001f ? 0.35f * (Hd - k) / (Hs_prime - r) : 1.0f;
    source_headroom = Hs;
    destination_headroom = Hd;
    knee = k;
    tail_slope = s;
    // The tail runs through (r, m) and the end point, continuing the Bezier's final slope.
    tail_intercept = m - s * r;
    exponent = g;
    curve_start = 1;
    bezier_a = k + Hd - 2 * m;
    bezier_b = 2 * m - 2 * k;
    start_value = k;
    denominator = D;
    // With bezier_offset this is the solution of the Bezier's x equation for u, worked out
    // beforehand: u = sqrt(D L + r^2 - Hs') / D + (1 - r) / D.
    bezier_constant = r * r - Hs_prime;
    bezier_offset = (1 - r) / D;
}

float3v ColorSpace::ToneMapParams::operator()(float3v v) const {
    // The largest channel drives the curve and one gain scales all three, which keeps their
    // ratios. The 0.001 floor avoids dividing by 0 for black.
    const float L = std::max(v.r, std::max(v.g, std::max(v.b, 0.001f)));
    float y;
    if (L < 1) {
        y = knee * L;
    } else if (L > source_headroom) {
        y = tail_intercept + tail_slope * L;
    } else {
        const float u = std::sqrt(std::max(denominator * L + bezier_constant, 0.0f)) / denominator + bezier_offset;
        y = start_value + u * bezier_b + u * u * bezier_a;
    }
    const float mapped = destination_headroom * std::pow(y / destination_headroom, exponent);
    // The upper limit of 1 means that tone mapping never brightens. With Hs = 8 and Hd = 1, an L
    // of 8 maps to 1, a gain of 0.125.
    const float gain = std::clamp(mapped / L, 0.0f, 1.0f);
    return {v.r * gain, v.g * gain, v.b * gain};
}

ColorSpace::Conversion::Conversion(ColorSpace source, float hs, ColorSpace destination, float hd) {
    // Only a source with more headroom than the destination is compressed; otherwise values pass
    // unscaled.
    const bool tone_map = hs > hd;
    uint8_t source_transfer = source.transfer_type();
    uint8_t destination_transfer = destination.transfer_type();
    if (source.value == 0x10 && destination.value == 0x11) {
        // Gray and sRGB share their curve: skip it.
        source_transfer = destination_transfer = linear_transfer;
    }
    flags_ = static_cast<uint16_t>(source_transfer | (destination_transfer << destination_transfer_shift));
    if (source_transfer == power_transfer) decode_ = power_decode_params(source.transfer_fn());
    if (destination_transfer == power_transfer) encode_ = power_encode_params(destination.transfer_fn());
    if (tone_map) {
        flags_ |= tone_map_flag;
        tone_map_ = ToneMap(hs, hd);
    }
    // Tone mapping runs in BT.2020 primaries. Without it the first matrix goes straight to the
    // destination, so the second is needed only after a tone map whose destination has other
    // primaries.
    const uint8_t working = tone_map ? uint8_t{bt2020} : destination.primaries();
    if (source.primaries() != working) {
        flags_ |= first_matrix_flag;
        first_ = Matrix(source.primaries(), working);
    }
    if (working != destination.primaries()) {
        flags_ |= second_matrix_flag;
        second_ = Matrix(working, destination.primaries());
    }
}

bool ColorSpace::Conversion::is_identity() const {
    if (flags_ & (tone_map_flag | first_matrix_flag | second_matrix_flag)) return false;
    if (source_transfer() != destination_transfer()) return false;
    if (source_transfer() != power_transfer) return true;
    // The same power curve both ways: the encode parameters invert the decode ones.
    return decode_.exponent * encode_.exponent > 0.9999f && decode_.exponent * encode_.exponent < 1.0001f;
}

// Expects linear light, as decode returns it. The order is fixed: the tone map needs the first
// matrix's primaries, and the second matrix starts from them.
float3v ColorSpace::Conversion::to_working(float3v v) const {
    if (flags_ & first_matrix_flag) v = first_(v);
    if (flags_ & tone_map_flag) v = tone_map_(v);
    if (flags_ & second_matrix_flag) v = second_(v);
    return v;
}

float3v ColorSpace::Conversion::decode(float3v v) const {
    switch (source_transfer()) {
    case srgb_transfer: return map(v, srgb_decode);
    case power_transfer: return {power_curve(v.r, decode_), power_curve(v.g, decode_), power_curve(v.b, decode_)};
    case pq_transfer: return unapply_pq(v);
    // HLG takes the whole colour because its gain depends on all three channels; the other curves
    // work channel by channel.
    case hlg_transfer: return unapply_hlg(v);
    default: return v;
    }
}

float3v ColorSpace::Conversion::encode(float3v v) const {
    switch (destination_transfer()) {
    case srgb_transfer: return map(v, srgb_encode);
    case power_transfer: return {power_curve(v.r, encode_), power_curve(v.g, encode_), power_curve(v.b, encode_)};
    case pq_transfer: return apply_pq(v);
    case hlg_transfer: return apply_hlg(v);
    default: return v;
    }
}

float3v ColorSpace::Conversion::operator()(float3v v) const {
    // Returning early keeps the input exact instead of sending it through a curve and back.
    if (is_identity()) return v;
    return encode(to_working(decode(v)));
}

half3 ColorSpace::Conversion::operator()(half3 h) const {
    if (is_identity()) return h;
    // The sRGB curve goes through the shared half tables instead of the power function.
    const auto& tables = Shader::Tables::shared();
    const float3v v = to_working(source_transfer() == srgb_transfer
                                     ? float3v{tables.decode(h.r), tables.decode(h.g), tables.decode(h.b)}
                                     : decode(float3v{h.r, h.g, h.b}));
    // Linear results are narrowed to half before the table lookup, whereas the other curves are
    // computed in float and narrowed afterwards.
    if (destination_transfer() == srgb_transfer) {
        return {tables.encode(half(v.r)), tables.encode(half(v.g)), tables.encode(half(v.b))};
    }
    const float3v encoded = encode(v);
    return {half(encoded.r), half(encoded.g), half(encoded.b)};
}

} // namespace QX
