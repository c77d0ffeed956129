// Pixel operations on the bitmap behind a context: colour matrices, curves, component
// tables and projective warps. Colour bitmaps hold premultiplied blue, green, red, alpha bytes.

#include "displaylist/filters/BitmapFilters.h"

#include "color/ColorMatrix.h"
#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "displaylist/filters/ColorFilters.h"
#include "geometry/PlatformGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace QX::Filter {

namespace {

constexpr int channel_of_component[4] = {2, 1, 0, 3}; // red, green, blue, alpha in memory

// Rounds to the nearest byte. Clamping comes first so that the cast stays in range: 0.5 gives
// 127.5 + 0.5 = 128, and anything above 1 gives 255.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

// Calls f with each pixel's bytes in memory order, tiles in parallel.
template <typename F>
void each_pixel(::GXContext& bitmap, size_t bytes_per_pixel, F&& f) {
    const pixelvecBuffer view(bitmap);
    // f runs at the same time for different pixels, so it may write only the pixel it is handed
    // and has to treat whatever it captures as read-only.
    view.apply_pixels([&](uint64_t x, uint64_t y) { f(view.row(y) + x * bytes_per_pixel); });
}

// The curve (control values) sampled at each byte value, clamped to bytes.
std::array<uint8_t, 256> curve_table(const std::array<float, 4>& control) {
    float k[4];
    Filter::Curve{{control[0], control[1], control[2], control[3]}}.coefficients(k);
    std::array<uint8_t, 256> table;
    // Each entry is the cubic evaluated at i / 255 by Horner's rule. The identity curve has
    // coefficients 0, 0, 1, 0, so it maps each byte to itself.
    for (int i = 0; i < 256; ++i) {
        const float t = i / 255.0f;
        table[i] = to_byte(((k[0] * t + k[1]) * t + k[2]) * t + k[3]);
    }
    return table;
}

} // namespace

void apply_color_matrix(GXContext& context, const QX::ColorMatrix& matrix, bool premultiplied) {
    ::GXContext& bitmap = context.platform();
    if (matrix.is_identity() || bitmap.isAlphaOnly() || bitmap.isGray()) return;
    bitmap.flush();
    float m[5][4];
    // m[k][o] is the share of input component k in output o; row 4 is the constant added whatever
    // the pixel holds.
    for (int k = 0; k < 5; ++k) {
        const half4& c = matrix.c[k];
        m[k][0] = float(c.r), m[k][1] = float(c.g), m[k][2] = float(c.b), m[k][3] = float(c.a);
    }
    each_pixel(bitmap, 4, [&](uint8_t* p) {
        float in[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
        if (!premultiplied) {
            // A fully transparent pixel can't be divided by its alpha. Its premultiplied colour is
            // zero too, so the output alpha is just the matrix's alpha constant: when that is zero
            // the pixel stays as it is, otherwise the result comes from zero inputs.
            if (in[3] == 0) {
                if (m[4][3] == 0) return;
            } else {
                // Red 64 under alpha 128 becomes 64 / 128 = 0.5, the colour before
                // premultiplication.
                for (int i = 0; i < 3; ++i) in[i] /= in[3];
            }
        }
        float out[4];
        for (int o = 0; o < 4; ++o)
            out[o] = m[0][o] * in[0] + m[1][o] * in[1] + m[2][o] * in[2] + m[3][o] * in[3] + m[4][o];
        const float a = std::clamp(out[3], 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i) {
            // Premultiplied colour never exceeds its alpha.
            out[i] = premultiplied ? std::min(out[i], a) : std::clamp(out[i], 0.0f, 1.0f) * a;
        }
        p[2] = to_byte(out[0]);
        p[1] = to_byte(out[1]);
        p[0] = to_byte(out[2]);
        p[3] = to_byte(a);
    });
}

void apply_component_lut(GXContext& context, uint8_t component, const uint32_t table[256]) {
    ::GXContext& bitmap = context.platform();
    if (component > 3 || bitmap.isGray()) return;
    bitmap.flush();
    if (bitmap.isAlphaOnly()) {
        // An alpha plane keeps only the entries' alpha, or one byte of the first entry.
        const int shift = component == 3 ? 24 : 16 - 8 * component;
        each_pixel(bitmap, 1, [&](uint8_t* p) {
            *p = static_cast<uint8_t>(component == 3 ? table[*p] >> 24 : table[0] >> shift);
        });
        return;
    }
    const int channel = channel_of_component[component];
    each_pixel(bitmap, 4, [&](uint8_t* p) {
        // The entry is read before any byte is written, because the writes overwrite the selecting
        // channel. Its low byte is blue, so 0x80402010 is stored as 0x10, 0x20, 0x40, 0x80.
        // Entries are stored unchanged and therefore have to be premultiplied already.
        const uint32_t entry = table[p[channel]];
        p[0] = static_cast<uint8_t>(entry);
        p[1] = static_cast<uint8_t>(entry >> 8);
        p[2] = static_cast<uint8_t>(entry >> 16);
        p[3] = static_cast<uint8_t>(entry >> 24);
    });
}

void apply_luminance_curve(GXContext& context, const std::array<float, 4>& curve, const Fill::Color& tint) {
    ::GXContext& bitmap = context.platform();
    if (bitmap.isAlphaOnly() || bitmap.isGray()) return;
    bitmap.flush();
    Fill::Color color = tint;
    // The copy of the tint is brought into the bitmap's own colour space, since its components are
    // blended directly with the stored ones.
    color.convert(context.color_space(), 0);
    const float a = std::clamp(float(color.a), 0.0f, 1.0f);
    const float tinted[3] = {float(color.r) * a, float(color.g) * a, float(color.b) * a};
    const std::array<uint8_t, 256> table = curve_table(curve);
    each_pixel(bitmap, 4, [&](uint8_t* p) {
        // The weights add up to 65536, so white gives exactly 255 and the index never leaves the
        // table. The bytes are premultiplied, so a fainter pixel also counts as darker.
        const int luminance = (13926 * p[2] + 46885 * p[1] + 4725 * p[0]) >> 16;
        // The curve's value is scaled by the pixel's alpha so that transparent pixels stay
        // transparent and premultiplied colour never exceeds alpha.
        const float v = table[luminance] / 255.0f * (p[3] / 255.0f);
        for (int c = 0; c < 3; ++c) {
            // With a tint of red 1 and alpha 0.5, an opaque pixel of red 0.2 and a curve value of
            // 1 gives 0.2 x 0.5 + 0.5 x 1 = 0.6.
            const float out = p[channel_of_component[c]] / 255.0f * (1 - a) + tinted[c] * v;
            p[channel_of_component[c]] = to_byte(std::min(out, p[3] / 255.0f));
        }
    });
}

void apply_rgba_curves(GXContext& context, const std::array<std::array<float, 4>, 4>& curves, bool premultiplied) {
    ::GXContext& bitmap = context.platform();
    if (bitmap.isAlphaOnly() || bitmap.isGray()) return;
    bitmap.flush();
    std::array<std::array<uint8_t, 256>, 4> tables;
    for (int c = 0; c < 4; ++c) tables[c] = curve_table(curves[c]);
    each_pixel(bitmap, 4, [&](uint8_t* p) {
        float in[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
        // At zero alpha the division is skipped and the inputs stay zero, so such a pixel takes
        // each curve's value at 0.
        if (!premultiplied && in[3] > 0)
            for (int c = 0; c < 3; ++c) in[c] = std::min(in[c] / in[3], 1.0f);
        float out[4];
        for (int c = 0; c < 4; ++c) out[c] = tables[c][to_byte(in[c])] / 255.0f;
        // Alpha has already been through its own curve, and the colours are premultiplied by that
        // new value, not the old one. Red 64 under alpha 128 looks up entry 128; if the alpha
        // curve yields 1, red is stored as entry 128 gives it.
        for (int c = 0; c < 3; ++c) out[c] = premultiplied ? std::min(out[c], out[3]) : out[c] * out[3];
        for (int c = 0; c < 4; ++c) p[channel_of_component[c]] = to_byte(out[c]);
    });
}

// Works backwards: each destination pixel is taken to user space, through the inverse projection
// and back to device space, and the source is sampled there, so no destination is left unfilled.
// rect only decides whether there is anything to do; the warp covers the whole bitmap.
void apply_projection_matrix(GXContext& context, const Rect& rect, const ProjectionMatrix& matrix) {
    ::GXContext& bitmap = context.platform();
    if (rect.is_empty() || bitmap.isGray()) return;
    bitmap.flush();
    const size_t width = bitmap.width(), height = bitmap.height(), stride = bitmap.bytesPerRow();
    const size_t pixel = bitmap.isAlphaOnly() ? 1 : 4;
    // Pixels are read from places other threads may already have overwritten, so sampling uses a
    // copy.
    const std::vector<uint8_t> source(bitmap.data(), bitmap.data() + stride * height);
    const AffineTransform& base = context.base_transform();
    AffineTransform to_user = base;
    if (!to_user.invert()) return;
    // Device y runs up from the bottom row, which is stored last.
    auto sample = [&](double x, double y, size_t channel) {
        // Turns a device point into texel indices whose whole numbers are pixel centres. With
        // height 10, the top row's centre is at y = 9.5 and gives fy = 0, so an unmoved pixel is
        // read back from one texel without blurring.
        const double fx = x - 0.5, fy = double(height) - y - 0.5;
        const double x0 = std::floor(fx), y0 = std::floor(fy);
        const double tx = fx - x0, ty = fy - y0;
        double sum = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const double sx = x0 + i, sy = y0 + j;
                // Texels outside the bitmap add nothing, so its edges fade to transparent. The
                // test is made on doubles, before a negative value could be cast to an index.
                if (sx < 0 || sy < 0 || sx >= double(width) || sy >= double(height)) continue;
                const double w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
                sum += w * source[size_t(sy) * stride + size_t(sx) * pixel + channel];
            }
        return static_cast<uint8_t>(std::clamp(sum + 0.5, 0.0, 255.0));
    };
    uint8_t* data = bitmap.data();
    dispatch_apply_pixels(width, height, [&](uint64_t col, uint64_t row) {
        const double dx = double(col) + 0.5, dy = double(height - row) - 0.5;
        Point2f user{float(to_user.a * dx + to_user.c * dy + to_user.tx),
                     float(to_user.b * dx + to_user.d * dy + to_user.ty)};
        uint8_t* out = data + row * stride + col * pixel;
        // Destinations no source point reaches become transparent.
        if (!unapply(user, matrix) || !std::isfinite(user.x) || !std::isfinite(user.y)) {
            std::fill(out, out + pixel, 0);
            return;
        }
        const double sx = base.a * user.x + base.c * user.y + base.tx;
        const double sy = base.b * user.x + base.d * user.y + base.ty;
        for (size_t c = 0; c < pixel; ++c) out[c] = sample(sx, sy, c);
    });
}

} // namespace QX::Filter
