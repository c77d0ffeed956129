#include "raster/GradientSpanPainter.h"

#include <GXGraphicsInternal/EightLanes.h>
#include <GXGraphicsInternal/PageMapping.h>
#include <GXGraphicsInternal/PixelLanes.h>
#include <GXGraphicsInternal/PixelMath.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace gxraster {

namespace {

constexpr int64_t kBeforeAll = std::numeric_limits<int64_t>::min();
constexpr int64_t kAfterAll = std::numeric_limits<int64_t>::max();

// A stop's location in 1/65536, rounded as Cairo hands stops on.
int64_t fixedLocation(double location) { return int64_t(std::floor(location * 65536.0 + 0.5)); }

// A channel as Cairo keeps a stop's colour (16 bits), from 0 to 255; one that
// is no number counts as 0.
float channel(double value) {
    value = value > 0 ? (value < 1 ? value : 1) : 0;
    return float(uint16_t(value * 65535.0 + 0.5)) * (1.0f / 257.0f);
}

// A parameter in 1/65536 as Cairo's gradients take it (cut towards zero), held
// within -1...65536: every parameter beyond the stops has the colour there.
[[gnu::always_inline]] inline int32_t fixedParameter(double t) {
    const double scaled = t * 65536.0;
    if (!(scaled > -1.0)) return -1;
    return scaled < 65536.0 ? int32_t(scaled) : 65536;
}

// What a radial gradient's parameter is solved from (see parametersOf).
struct RadialTerms {
    double cdx, cdy, dr, r1, a;
};

// The parameters of count pixels in a row, the first at t, each the next by step.
[[gnu::always_inline]] inline void linearParameters(double t, double step, int count, int32_t* out) {
    for (int i = 0; i < count; ++i) out[i] = fixedParameter(t + i * step);
}

// The parameters of count pixels in a row, the first at (pdx, pdy) from the start
// circle's centre, each the next by (stepX, stepY).
[[gnu::always_inline]] inline void radialParameters(const RadialTerms& g, double pdx, double pdy, double stepX,
                                                    double stepY, int count, int32_t* out) {
    // The largest parameter whose circle has a radius of at least 0.
    if (g.a == 0) {
        // Circles touching from inside: one root.
        for (int i = 0; i < count; ++i) {
            const double qx = pdx + i * stepX, qy = pdy + i * stepY;
            const double b = qx * g.cdx + qy * g.cdy + g.r1 * g.dr;
            const double c = qx * qx + qy * qy - g.r1 * g.r1;
            const double t = c / (2 * b);
            out[i] = b != 0 && g.r1 + t * g.dr >= 0 ? fixedParameter(t) : GradientColors::kNoParameter;
        }
        return;
    }
    const double inverseA = 1 / g.a;
    for (int i = 0; i < count; ++i) {
        const double qx = pdx + i * stepX, qy = pdy + i * stepY;
        const double b = qx * g.cdx + qy * g.cdy + g.r1 * g.dr;
        const double c = qx * qx + qy * qy - g.r1 * g.r1;
        const double discriminant = b * b - g.a * c;
        const double root = std::sqrt(std::max(discriminant, 0.0));
        const double t0 = (b + root) * inverseA, t1 = (b - root) * inverseA;
        const bool first = g.r1 + t0 * g.dr >= 0, second = g.r1 + t1 * g.dr >= 0;
        const int32_t parameter = fixedParameter(first ? t0 : t1);
        out[i] = discriminant >= 0 && (first || second) ? parameter : GradientColors::kNoParameter;
    }
}

#if defined(__x86_64__)
// The same loops built for processors with 256-bit vectors, which run four pixels'
// doubles at once (the same operations, so the same parameters), called only on them.
[[gnu::target("avx2")]] void linearParametersEight(double t, double step, int count, int32_t* out) {
    linearParameters(t, step, count, out);
}
[[gnu::target("avx2")]] void radialParametersEight(const RadialTerms& g, double pdx, double pdy, double stepX,
                                                   double stepY, int count, int32_t* out) {
    radialParameters(g, pdx, pdy, stepX, stepY, count, out);
}
#endif

// Pixels painted a chunk at a time, the colours first.
constexpr int kChunk = 64;

#if defined(__x86_64__)
// A chunk's colours wholly over what lies below, eight pixels at a time on processors
// with 256-bit vectors: each pixel's colour gathered from the table at its parameter
// (colorAt[-1] is the table's first entry). Returns how many it put, a multiple of eight.
[[gnu::target("avx2")]] int overFromTableEight(const uint32_t* colorAt, const int32_t* parameters, uint32_t* row,
                                               int count) {
    using gxpixel::lanes::Lanes8;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const Lanes8::Ints indices = Lanes8::load(reinterpret_cast<const uint32_t*>(parameters + i));
        const Lanes8::Ints source = Lanes8::gather32(colorAt, indices);
        if (gxpixel::lanes::allOpaque<Lanes8>(source)) Lanes8::store(row + i, source);
        else Lanes8::store(row + i, gxpixel::lanes::over<Lanes8>(source, Lanes8::load(row + i)));
    }
    return i;
}
#endif

} // namespace

GradientColors::GradientColors(const std::vector<GradientStop>& stops) {
    stops_.reserve(stops.size() + 2);
    const auto stop = [](int64_t x, const std::array<double, 4>& c) {
        return Stop{x, channel(c[3]), channel(c[0]), channel(c[1]), channel(c[2])};
    };
    stops_.push_back(stop(kBeforeAll, stops.front().color));
    for (const GradientStop& s : stops) stops_.push_back(stop(fixedLocation(s.location), s.color));
    stops_.push_back(stop(kAfterAll, stops.back().color));
    select(0);
}

void GradientColors::select(int64_t parameter) {
    // The first stop beyond the parameter; a parameter on a stop belongs to the
    // span after it (after the last of several stops at one place).
    const auto right = std::upper_bound(stops_.begin() + 1, stops_.end() - 1, parameter,
                                        [](int64_t p, const Stop& s) { return p < s.x; });
    const Stop& r = *right;
    const Stop& l = *(right - 1);
    left_ = l.x;
    right_ = r.x;
    const float lx = float(l.x) * (1.0f / 65536.0f), rx = float(r.x) * (1.0f / 65536.0f);
    const float width = rx - lx;
    if ((width > -FLT_MIN && width < FLT_MIN) || l.x == kBeforeAll || r.x == kAfterAll) {
        // Beyond the ends: one colour, the end stop's.
        alphaSlope_ = 0;
        alphaBase_ = (l.alpha + r.alpha) / 2.0f;
        slope_ = {0, 0, 0};
        base_ = {(l.red + r.red) / 510.0f, (l.green + r.green) / 510.0f, (l.blue + r.blue) / 510.0f};
        return;
    }
    const float reciprocal = 1.0f / width;
    alphaBase_ = (l.alpha * rx - r.alpha * lx) * reciprocal;
    alphaSlope_ = (r.alpha - l.alpha) * reciprocal;
    const float lc[3] = {l.red, l.green, l.blue}, rc[3] = {r.red, r.green, r.blue};
    for (int c = 0; c < 3; ++c) {
        base_[size_t(c)] = (lc[c] * rx - rc[c] * lx) * reciprocal * (1.0f / 255.0f);
        slope_[size_t(c)] = (rc[c] - lc[c]) * reciprocal * (1.0f / 255.0f);
    }
}

void GradientColors::colorsAt(const int32_t* parameters, int count, uint32_t* out) {
    for (int i = 0; i < count;) {
        if (parameters[i] == kNoParameter) {
            out[i++] = 0;
            continue;
        }
        if (parameters[i] < left_ || parameters[i] >= right_) select(parameters[i]);
        // The run of parameters between the same two stops, which the chunk mostly is.
        int end = i + 1;
        while (end < count && parameters[end] >= left_ && parameters[end] < right_ && parameters[end] != kNoParameter)
            ++end;
        interpolate(parameters + i, end - i, out + i);
        i = end;
    }
}

void GradientColors::interpolate(const int32_t* parameters, int count, uint32_t* out) const {
    // Held in locals so that the loop keeps them in registers and runs several
    // pixels at once.
    const float as = alphaSlope_, ab = alphaBase_;
    const float rs = slope_[0], rb = base_[0], gs = slope_[1], gb = base_[1], bs = slope_[2], bb = base_[2];
    for (int i = 0; i < count; ++i) {
        const float y = float(parameters[i]) * (1.0f / 65536.0f);
        const float a = as * y + ab;
        const uint32_t r = uint32_t(a * (rs * y + rb) + 0.5f), g = uint32_t(a * (gs * y + gb) + 0.5f),
                       b = uint32_t(a * (bs * y + bb) + 0.5f);
        out[i] = uint32_t(a + 0.5f) << 24 | r << 16 | g << 8 | b;
    }
}

const uint32_t* GradientColors::table() {
    if (!table_.empty()) return table_.data();
    table_.resize(size_t(kNoParameter) + 2);
    // Every parameter from -1 on, a stack's worth at a time.
    constexpr int kStep = 1024;
    int32_t parameters[kStep];
    for (int first = 0; first < int(table_.size()); first += kStep) {
        const int count = std::min(kStep, int(table_.size()) - first);
        for (int i = 0; i < count; ++i) parameters[i] = first + i - 1;
        colorsAt(parameters, count, table_.data() + first);
    }
    return table_.data();
}

GradientSpanPainter::GradientSpanPainter(uint8_t* pixels, size_t bytesPerRow, int offsetX, int offsetY,
                                         std::variant<LinearGradient, RadialGradient> shape,
                                         const std::vector<GradientStop>& stops,
                                         const GXAffineTransform& deviceToGradient, uint32_t alpha, double area)
    : pixels_(pixels), bytesPerRow_(bytesPerRow), offsetX_(offsetX), offsetY_(offsetY), shape_(shape), colors_(stops),
      deviceToGradient_(deviceToGradient), alpha_(alpha) {
    eightLanes_ = gxpixel::eightLanesInUse();
    if (const auto* linear = std::get_if<LinearGradient>(&shape_)) {
        // The step from one pixel to the next as parametersOf takes it.
        const double dx = linear->end.x - linear->start.x, dy = linear->end.y - linear->start.y;
        uniformRows_ = (deviceToGradient.a * dx + deviceToGradient.b * dy) / (dx * dx + dy * dy) == 0;
    }
    // A table costs what working out its 65,539 colours costs; a painting that works
    // out several times as many pays for it (one a chunk where rows have one colour).
    const double colorsWorkedOut = uniformRows_ ? area / kChunk : area;
    if (colorsWorkedOut >= 4.0 * 65536) table_ = colors_.table();
}

bool GradientSpanPainter::isDrawable(const std::variant<LinearGradient, RadialGradient>& shape) {
    if (const auto* linear = std::get_if<LinearGradient>(&shape))
        return linear->start.x != linear->end.x || linear->start.y != linear->end.y;
    const auto& radial = std::get<RadialGradient>(shape);
    return radial.startCenter.x != radial.endCenter.x || radial.startCenter.y != radial.endCenter.y ||
           radial.startRadius != radial.endRadius;
}

void GradientSpanPainter::parametersOf(int x, int y, int count, int32_t* out) const {
    const GXAffineTransform& m = deviceToGradient_;
    // The gradient-space point under the first pixel's centre; each pixel to
    // the right steps by (m.a, m.b).
    const double cx = x + 0.5, cy = y + 0.5;
    const double px = m.a * cx + m.c * cy + m.tx, py = m.b * cx + m.d * cy + m.ty;
    if (const auto* linear = std::get_if<LinearGradient>(&shape_)) {
        const double dx = linear->end.x - linear->start.x, dy = linear->end.y - linear->start.y;
        const double length2 = dx * dx + dy * dy;
        const double t = ((px - linear->start.x) * dx + (py - linear->start.y) * dy) / length2;
        const double step = (m.a * dx + m.b * dy) / length2;
#if defined(__x86_64__)
        if (eightLanes_) return linearParametersEight(t, step, count, out);
#endif
        return linearParameters(t, step, count, out);
    }
    // The circle through a point p at parameter t: |p - c(t)| = r(t), with
    // c(t) = c1 + t (c2 - c1) and r(t) = r1 + t (r2 - r1), that is
    // a t² - 2 b t + c = 0 with the terms below.
    const auto& g = std::get<RadialGradient>(shape_);
    const double cdx = g.endCenter.x - g.startCenter.x, cdy = g.endCenter.y - g.startCenter.y;
    const double dr = g.endRadius - g.startRadius;
    // Circles that touch but for rounding (a focal point a rounding error inside the circle)
    // are taken as touching: dividing by what rounding left of a would spray noise.
    double a = cdx * cdx + cdy * cdy - dr * dr;
    if (std::abs(a) <= 1e-12 * (cdx * cdx + cdy * cdy + dr * dr)) a = 0;
    const RadialTerms terms{cdx, cdy, dr, g.startRadius, a};
    const double pdx = px - g.startCenter.x, pdy = py - g.startCenter.y;
#if defined(__x86_64__)
    if (eightLanes_) return radialParametersEight(terms, pdx, pdy, m.a, m.b, count, out);
#endif
    radialParameters(terms, pdx, pdy, m.a, m.b, count, out);
}

void GradientSpanPainter::rows(int firstY, int endY, std::span<const CoverageSpan> spans) {
    int32_t parameters[kChunk];
    uint32_t colors[kChunk];
    for (int y = firstY; y < endY; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels_ + size_t(y + offsetY_) * bytesPerRow_) + offsetX_;
        for (const CoverageSpan& span : spans) {
            // Colours that are not opaque, and pixels partly covered, read what lies below.
            gxpixel::mapForWriting(row + span.x, row + span.x + span.length);
            const bool whollyOver = !span.coverages && gxpixel::multiplyBytes(span.coverage, alpha_) == 255;
            for (int done = 0; done < span.length; done += kChunk) {
                const int count = std::min(kChunk, span.length - done);
                const int x = span.x + done;
                uint32_t* p = row + x;
                const uint8_t* coverages = span.coverages ? span.coverages + done : nullptr;
                int i = 0;
                if (uniformRows_) {
                    // Every pixel of the chunk has the parameter of its first.
                    parametersOf(x, y, 1, parameters);
                    uint32_t color = 0;
                    if (table_) color = table_[parameters[0] + 1];
                    else colors_.colorsAt(parameters, 1, &color);
                    if (whollyOver && (color >> 24) == 255) {
                        std::fill_n(p, count, color);
                        continue;
                    }
                    std::fill_n(colors, count, color);
                } else {
                    parametersOf(x, y, count, parameters);
#if defined(__x86_64__)
                    if (eightLanes_ && table_ && whollyOver) i = overFromTableEight(table_ + 1, parameters, p, count);
#endif
                    if (table_) {
                        for (int k = i; k < count; ++k) colors[k] = table_[parameters[k] + 1];
                    } else {
                        colors_.colorsAt(parameters, count, colors);
                    }
                }
                if (whollyOver) {
#if defined(__SSE2__)
                    // Most of a painting: the colours wholly over what lies below.
                    using gxpixel::lanes::Lanes4;
                    for (; i + 4 <= count; i += 4) {
                        const Lanes4::Ints source = Lanes4::load(colors + i);
                        if (gxpixel::lanes::allOpaque<Lanes4>(source)) Lanes4::store(p + i, source);
                        else Lanes4::store(p + i, gxpixel::lanes::over<Lanes4>(source, Lanes4::load(p + i)));
                    }
#endif
                    for (; i < count; ++i) p[i] = gxpixel::sourceOver(colors[i], p[i]);
                    continue;
                }
                for (; i < count; ++i) {
                    const uint32_t k = gxpixel::multiplyBytes(coverages ? coverages[i] : span.coverage, alpha_);
                    if (k == 0) continue;
                    p[i] = gxpixel::sourceOver(k == 255 ? colors[i] : gxpixel::scalePixel(colors[i], k), p[i]);
                }
            }
        }
    }
}

} // namespace gxraster
