// The triangle rasteriser behind mesh gradients on the processor: each triangle is
// scanned over the pixels of its bounding box, its barycentric weights stepped from pixel
// to pixel, and the interpolated premultiplied colour written over the pixels inside.

#include "cpu/Context.h"

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace QX {

namespace {

// A pixel centre on an edge (or a vertex) counts as inside despite rounding.
constexpr double inside_tolerance = -0.00001;

uint8_t unit_byte(float v) { return static_cast<uint8_t>(v * 255 + 0.5f); }

} // namespace

GXContext::Raster::Raster(GXContext& context) : format_(context.bitmap_format()), space_(context.color_space()) {
    ::GXContext& bitmap = context.platform();
    if (format_) {
        data_ = bitmap.data();
        width_ = bitmap.width();
        height_ = bitmap.height();
        row_bytes_ = bitmap.bytesPerRow();
    }
    // Device space has y up from the bottom row; the bitmap's rows run from the top.
    transform_ = context.transform();
    transform_.b = -transform_.b;
    transform_.d = -transform_.d;
    transform_.ty = double(height_) - transform_.ty;
}

void GXContext::Raster::fill_triangle(Point2f p0, Point2f p1, Point2f p2, const Fill::Color& c0, const Fill::Color& c1,
                                      const Fill::Color& c2) {
    if (!data_ || !format_ || width_ == 0 || height_ == 0) return;
    struct P {
        double x, y;
    };
    const auto map = [&](Point2f p) {
        return P{transform_.a * p.x + transform_.c * p.y + transform_.tx,
                 transform_.b * p.x + transform_.d * p.y + transform_.ty};
    };
    const P q0 = map(p0), q1 = map(p1), q2 = map(p2);
    const double area = (q1.x - q0.x) * (q2.y - q0.y) - (q2.x - q0.x) * (q1.y - q0.y);
    if (area == 0 || !std::isfinite(area)) return;
    const double min_x = std::floor(std::min({q0.x, q1.x, q2.x})), max_x = std::ceil(std::max({q0.x, q1.x, q2.x}));
    const double min_y = std::floor(std::min({q0.y, q1.y, q2.y})), max_y = std::ceil(std::max({q0.y, q1.y, q2.y}));
    if (max_x < 0 || max_y < 0 || min_x >= double(width_) || min_y >= double(height_)) return;
    const size_t x0 = size_t(std::max(min_x, 0.0)), x1 = size_t(std::min(max_x, double(width_ - 1)));
    const size_t y0 = size_t(std::max(min_y, 0.0)), y1 = size_t(std::min(max_y, double(height_ - 1)));

    std::array<std::array<float, 4>, 3> colors;
    const Fill::Color* given[3] = {&c0, &c1, &c2};
    for (int k = 0; k < 3; ++k) {
        const half4 c = given[k]->prepare(space_, 0);
        colors[k] = {std::clamp(float(c.r), 0.0f, 1.0f), std::clamp(float(c.g), 0.0f, 1.0f),
                     std::clamp(float(c.b), 0.0f, 1.0f), std::clamp(float(c.a), 0.0f, 1.0f)};
    }

    // The weights of the first two corners at a pixel centre, and their steps along a row
    // and down a column.
    const auto weight = [&](const P& a, const P& b, double cx, double cy) {
        return ((a.x - cx) * (b.y - cy) - (b.x - cx) * (a.y - cy)) / area;
    };
    const double w0_dx = (q1.y - q2.y) / area, w1_dx = (q2.y - q0.y) / area;
    const double w0_dy = (q2.x - q1.x) / area, w1_dy = (q0.x - q2.x) / area;
    const double start_x = double(x0) + 0.5, start_y = double(y0) + 0.5;
    double row_w0 = weight(q1, q2, start_x, start_y), row_w1 = weight(q2, q0, start_x, start_y);
    for (size_t y = y0; y <= y1; ++y, row_w0 += w0_dy, row_w1 += w1_dy) {
        uint8_t* row = data_ + y * row_bytes_;
        double w0 = row_w0, w1 = row_w1;
        for (size_t x = x0; x <= x1; ++x, w0 += w0_dx, w1 += w1_dx) {
            const double w2 = 1 - w0 - w1;
            if (w0 < inside_tolerance || w1 < inside_tolerance || w2 < inside_tolerance) continue;
            float v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = std::clamp(float(w0 * colors[0][k] + w1 * colors[1][k] + w2 * colors[2][k]), 0.0f, 1.0f);
            if (*format_ == BitmapFormat::alpha_only) {
                row[x] = unit_byte(v[3]);
                continue;
            }
            // Blue, green, red, alpha in memory.
            uint8_t* p = row + 4 * x;
            p[0] = unit_byte(v[2]);
            p[1] = unit_byte(v[1]);
            p[2] = unit_byte(v[0]);
            p[3] = unit_byte(v[3]);
        }
    }
}

} // namespace QX
