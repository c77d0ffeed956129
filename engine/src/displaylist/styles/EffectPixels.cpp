// The alpha effects' pixel work on the bitmap behind a context: the component threshold
// and the glass highlight. Both shade 2 x 2 blocks of pixels together, so that the
// screen-space slope of a ramp antialiases its edge over about one pixel.

#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "cpu/PlaneBlur.h"
#include "displaylist/styles/AlphaEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace QX {

namespace {

constexpr int channel_of_component[4] = {2, 1, 0, 3}; // red, green, blue, alpha in memory

// Clamped to 0..1, with NaN (from hostile parameters) taken as 0.
float unit(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }
uint8_t to_byte(float v) { return static_cast<uint8_t>(unit(v) * 255 + 0.5f); }

// The slope of a value within its 2 x 2 block: the differences to its horizontal and
// vertical neighbours, never zero.
float block_slope(float self, float horizontal, float vertical) {
    const float w = std::fabs(self - horizontal) + std::fabs(self - vertical);
    return w > 0.0001f ? w : 0.0001f;
}

// Calls f(x0, x1, y0, y1) for every 2 x 2 block, tiles in parallel; an odd last row or
// column pairs with itself. Tiles have an even size, so blocks never straddle two tiles.
template <typename F>
void each_block(size_t width, size_t height, F&& f) {
    dispatch_apply_tiles(width, height, [&](uint64_t tx0, uint64_t tx1, uint64_t ty0, uint64_t ty1) {
        for (uint64_t y = ty0; y < ty1; y += 2)
            for (uint64_t x = tx0; x < tx1; x += 2) f(x, std::min(x + 1, tx1 - 1), y, std::min(y + 1, ty1 - 1));
    });
}

struct Bitmap {
    uint8_t* data;
    size_t width, height, stride;
    bool alpha_only;
    uint8_t* at(size_t x, size_t y) const { return data + y * stride + x * (alpha_only ? 1 : 4); }
};

std::optional<Bitmap> bitmap_of(::GXContext& context) {
    if (context.isGray() || !context.data() || context.width() == 0 || context.height() == 0) return std::nullopt;
    context.flush();
    return Bitmap{context.data(), context.width(), context.height(), context.bytesPerRow(), context.isAlphaOnly()};
}

// Each pixel of the block becomes the premultiplied colour scaled by its coverage.
void paint_block(const Bitmap& bitmap, const size_t xs[2], const size_t ys[2], const float coverage[2][2],
                 const std::array<float, 4>& color) {
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            uint8_t* p = bitmap.at(xs[i], ys[j]);
            const float c = coverage[j][i];
            if (bitmap.alpha_only) {
                *p = to_byte(color[3] * c);
                continue;
            }
            for (int k = 0; k < 4; ++k) p[channel_of_component[k]] = to_byte(color[k] * c);
        }
}

} // namespace

void apply_component_threshold(GXContext& context, uint8_t component, Point2f range, const Fill::Color& color) {
    const std::optional<Bitmap> found = bitmap_of(context.platform());
    if (!found || component > 3) return;
    const Bitmap bitmap = *found;
    const float lo = range.x, hi = range.y;
    const bool upper = hi < INFINITY;
    const float scale = upper ? 1 / (std::max(hi, lo) - lo) : 1;
    const float offset = -lo * scale;
    const half4 prepared = color.prepare(context.color_space(), 0);
    const std::array<float, 4> paint{float(prepared.r), float(prepared.g), float(prepared.b), float(prepared.a)};
    const int channel = bitmap.alpha_only ? 0 : channel_of_component[component];
    const auto ramp = [&](size_t x, size_t y) { return bitmap.at(x, y)[channel] / 255.0f * scale + offset; };
    each_block(bitmap.width, bitmap.height, [&](size_t x0, size_t x1, size_t y0, size_t y1) {
        const float s[2][2] = {{ramp(x0, y0), ramp(x1, y0)}, {ramp(x0, y1), ramp(x1, y1)}};
        float coverage[2][2];
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float v = s[j][i];
                const float w = block_slope(v, s[j][1 - i], s[1 - j][i]);
                float c = unit(0.5f + v / w);
                if (upper) c *= 1 - unit(0.5f + (v - 1) / w);
                // A range with nothing inside it (hi not above lo) keeps nothing.
                coverage[j][i] = upper && !(hi > lo) ? 0 : c;
            }
        const size_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
        paint_block(bitmap, xs, ys, coverage, paint);
    });
}

void apply_glass_highlight(GXContext& context, const GlassHighlightEffect& effect) {
    const std::optional<Bitmap> found = bitmap_of(context.platform());
    if (!found || effect.component > 3) return;
    const Bitmap bitmap = *found;
    const size_t width = bitmap.width, height = bitmap.height;
    using Pixel = std::array<float, 4>; // red, green, blue, alpha
    std::vector<Pixel> work(width * height);
    dispatch_apply_pixels(width, height, [&](uint64_t x, uint64_t y) {
        const uint8_t* p = bitmap.at(x, y);
        Pixel& w = work[y * width + x];
        if (bitmap.alpha_only) {
            w.fill(p[0] / 255.0f);
        } else {
            for (int c = 0; c < 4; ++c) w[c] = p[channel_of_component[c]] / 255.0f;
        }
    });

    const auto kind = static_cast<uint8_t>(effect.distance_gradient);
    if (effect.distance_gradient == DistanceGradient::computed) {
        // The surface direction from the smoothed component's central differences.
        std::vector<float> plane(width * height);
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = work[i][effect.component];
        blur_plane(plane, width, height);
        dispatch_apply_pixels(width, height, [&](uint64_t x, uint64_t y) {
            const float centre = plane[y * width + x];
            const auto at = [&](long px, long py) {
                if (px < 0 || py < 0 || px >= long(width) || py >= long(height)) return centre;
                return plane[size_t(py) * width + size_t(px)];
            };
            float nx = at(long(x) + 1, long(y)) - at(long(x) - 1, long(y));
            float ny = at(long(x), long(y) - 1) - at(long(x), long(y) + 1);
            if (const float len = std::sqrt(nx * nx + ny * ny); len > 0) {
                nx /= len;
                ny /= len;
            }
            Pixel& w = work[y * width + x];
            w = {w[effect.component], nx, ny, 1};
        });
    }
    // The stored direction is green and blue scaled by k0 and offset by k1.
    static constexpr float decode[5][2] = {{1, 0}, {2, -1}, {-2, 1}, {1, 0}, {-1, 0}};
    const bool known = kind < std::size(decode);
    const float k0 = known ? decode[kind][0] : 0, k1 = known ? decode[kind][1] : 0;

    const float lo = effect.range.x, hi = effect.range.y;
    const float light_x = -std::sin(effect.angle), light_y = std::cos(effect.angle);
    float q = std::cos(effect.spread);
    if (q == -1 && effect.bias == 1) q -= 0.01f;
    const float spread_scale = 1 / std::max(1 - q, 0.001f);
    const float bias_term = 1 / effect.bias - 2;
    const half4 prepared = effect.color.prepare(context.color_space(), 0);
    const Pixel paint{float(prepared.r), float(prepared.g), float(prepared.b), float(prepared.a)};

    const auto distance = [&](size_t x, size_t y) { return effect.offset - (lo + (hi - lo) * work[y * width + x][0]); };
    each_block(width, height, [&](size_t x0, size_t x1, size_t y0, size_t y1) {
        const size_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
        bool any = false;
        for (size_t y : ys)
            for (size_t x : xs) any = any || work[y * width + x][3] != 0;
        if (!any) return;
        const float d[2][2] = {{distance(x0, y0), distance(x1, y0)}, {distance(x0, y1), distance(x1, y1)}};
        float shade[2][2];
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float v = d[j][i];
                const float w = block_slope(v, d[j][1 - i], d[1 - j][i]);
                const float t = unit(v / effect.height);
                const float fade = t < 1 ? 1 - effect.curvature * t : 0;
                const float inner = unit(0.5f + v / w) * fade;
                const float outer = unit(0.5f + (effect.height - v) / w);
                const Pixel& p = work[ys[j] * width + xs[i]];
                const float nx = k1 + k0 * p[1], ny = k1 + k0 * p[2];
                const float lit = unit((nx * light_x + ny * light_y - q) * spread_scale);
                float h = inner * outer * lit;
                if (v < -5) h = 0;
                // The bias curve; where the light is full the curve is 1 whatever the bias
                // (a zero bias would otherwise make 0 x infinity).
                const float bent = h < 1 ? (1 - h) * bias_term : 0;
                shade[j][i] = unit(h / std::max(1 + bent, 0.001f));
            }
        paint_block(bitmap, xs, ys, shade, paint);
    });
}

} // namespace QX
