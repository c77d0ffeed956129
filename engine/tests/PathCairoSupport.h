#pragma once

// Rasterising paths with Cairo so the engine's geometry can be compared with Cairo's own
// fills and strokes of the same shapes: alpha masks and their summed difference.

#include "path/Consumer.h"
#include "path/Mapper.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace qxtest {

class CairoSink final : public QX::Path::Consumer {
public:
    explicit CairoSink(cairo_t* cr) : cr_(cr) {}
    void endpath() override {}
    void closepath() override { cairo_close_path(cr_); }
    void moveto(GX::Point p) override { cairo_move_to(cr_, p.x, p.y); }
    void lineto(GX::Point p) override { cairo_line_to(cr_, p.x, p.y); }
    void quadto(GX::Point c, GX::Point p) override {
        double x0, y0;
        cairo_get_current_point(cr_, &x0, &y0);
        cairo_curve_to(cr_, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                       p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
    }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
    }

private:
    cairo_t* cr_;
};

struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
    uint8_t at(int x, int y) const { return alpha[size_t(y) * width + x]; }
};

// Draws into an A8 surface; draw builds and fills or strokes on the context.
inline Mask render(int width, int height, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_surface_flush(surface);
    Mask mask{width, height, std::vector<uint8_t>(size_t(width) * height)};
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) mask.alpha[size_t(y) * width + x] = data[y * stride + x];
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return mask;
}

// Fills the path as the engine maps it.
inline Mask fill_path(QXPath path, int width, int height, bool even_odd = false) {
    return render(width, height, [&](cairo_t* cr) {
        CairoSink sink(cr);
        QX::Path::map(path, sink, nullptr);
        cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

// The area, in pixels, by which two masks differ.
inline double difference(const Mask& a, const Mask& b) {
    double total = 0;
    for (size_t i = 0; i < a.alpha.size(); ++i) total += std::abs(int(a.alpha[i]) - int(b.alpha[i])) / 255.0;
    return total;
}

inline double coverage(const Mask& m) {
    double total = 0;
    for (uint8_t v : m.alpha) total += v / 255.0;
    return total;
}

} // namespace qxtest
