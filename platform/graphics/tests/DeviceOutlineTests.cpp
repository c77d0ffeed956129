#include "OutlineChecks.h"
#include "context/CairoHandles.h"
#include "context/DeviceOutlines.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace gxraster;

namespace {

struct Context {
    CairoSurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64)};
    CairoContextPtr cr{cairo_create(surface.get())};
};

// The path built under `matrix` (as a drawing's transform places it), read back in device space.
void expectSameAsCairo(const std::function<void(cairo_t*)>& build, const cairo_matrix_t& matrix,
                       double tolerance = 0.1) {
    Context context;
    cairo_t* cr = context.cr.get();
    cairo_set_tolerance(cr, tolerance);
    cairo_set_matrix(cr, &matrix);
    build(cr);
    cairo_identity_matrix(cr);
    const DeviceOutline made = flatDeviceOutline(cr), expected = cairoFlattenedOutline(cr);
    expectSameOutline(made, expected);
}

cairo_matrix_t scaled(double scale, double dx = 0, double dy = 0) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, scale, 0, 0, scale, dx, dy);
    return m;
}

} // namespace

// Curves are flattened point for point as Cairo flattens them, whatever their size,
// shape, tolerance or company: tiny and large circles, cusps, loops, straight and
// degenerate curves, lines, open and closed subpaths, a line after a close.
TEST(DeviceOutlines, CurvesFlattenAsCairoFlattensThem) {
    expectSameAsCairo([](cairo_t* cr) { cairo_arc(cr, 10, 10, 1.3, 0, 6.283185307179586); }, scaled(1));
    expectSameAsCairo([](cairo_t* cr) { cairo_arc(cr, 100, 80, 70, 0, 6.283185307179586); }, scaled(3.7, -5, 2));
    expectSameAsCairo(
        [](cairo_t* cr) {
            cairo_move_to(cr, 1, 1);
            cairo_curve_to(cr, 1, 1, 5, 5, 5, 5);        // both tangents of no length
            cairo_curve_to(cr, 5, 5, 5, 5, 5, 5);        // no length at all
            cairo_curve_to(cr, 30, 1, 1, 1, 30, 30);     // a cusp-like turn
            cairo_curve_to(cr, 60, 60, -20, 60, 40, 30); // a loop
            cairo_line_to(cr, 40, 2);
            cairo_close_path(cr);
            cairo_line_to(cr, 20, 50); // a line after a close starts at the subpath's start
            cairo_curve_to(cr, 25, 55, 30, 45, 35, 50);
            cairo_move_to(cr, 7, 7); // a lone move
        },
        scaled(1));
    for (const double tolerance : {0.01, 0.1, 0.5, 3.0}) {
        SCOPED_TRACE(tolerance);
        expectSameAsCairo([](cairo_t* cr) { cairo_arc(cr, 20, 20, 15, 0.3, 4); }, scaled(1.25), tolerance);
    }

    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-300, 300), scale(0.01, 40);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        expectSameAsCairo(
            [&](cairo_t* cr) {
                cairo_move_to(cr, coordinate(random), coordinate(random));
                for (int i = 0; i < 6; ++i) {
                    switch (kind(random)) {
                    case 0: cairo_line_to(cr, coordinate(random), coordinate(random)); break;
                    case 1: cairo_close_path(cr); break;
                    default: {
                        const double x1 = coordinate(random), y1 = coordinate(random);
                        const double x2 = coordinate(random), y2 = coordinate(random);
                        cairo_curve_to(cr, x1, y1, x2, y2, coordinate(random), coordinate(random));
                    }
                    }
                }
            },
            scaled(scale(random), coordinate(random), coordinate(random)));
    }
}

// Points far outside the fixed-point range Cairo keeps them in are left to Cairo.
TEST(DeviceOutlines, HugeCoordinatesKeepCairosOutline) {
    expectSameAsCairo(
        [](cairo_t* cr) {
            cairo_move_to(cr, 0, 0);
            cairo_curve_to(cr, 3e6, 0, 3e6, 3e6, 0, 3e6);
            cairo_close_path(cr);
        },
        scaled(1));
}
