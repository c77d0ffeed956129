// A path a solid fill takes from its own fixed-point copy must be Cairo's path
// point for point, and its fill the same pixels, whatever the path holds and
// whatever happens to it between being built and being filled.

#include "ContextProbe.h"
#include "OutlineChecks.h"
#include "context/ContextImpl.h"
#include "context/DeviceOutlines.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace gxraster;

namespace {

using Build = std::function<void(GXMutablePath&)>;

// The path is kept as a function and not as a finished path, so built() makes a fresh one for
// every use.
struct AwkwardPath {
    const char* name;
    Build build;
};

// Paths whose outline the path store's rules change, and the shapes drawings make most.
const std::vector<AwkwardPath>& awkwardPaths() {
    // Tests pick entries by position (1, 5, 9 and 10), so a new path belongs at the end. Inserting
    // one earlier would quietly change what those tests cover.
    static const std::vector<AwkwardPath> paths = {
        {"repeated points",
         [](GXMutablePath& p) {
             p.moveTo({1, 1});
             p.lineTo({5, 1});
             // The second line to the same point has no length, and so gives no direction to
             // compare with the line before it.
             p.lineTo({5, 1});
             p.lineTo({5, 5});
             p.lineTo({5, 5});
             p.closeSubpath();
         }},
        {"lines going on in one direction, and turning back",
         [](GXMutablePath& p) {
             p.moveTo({0, 0});
             p.lineTo({2, 0});
             // This goes on from (2, 0) in the same direction, so the two lines can be held as
             // one. The next line, back to (3, 0), lies on the same axis but points the other way,
             // and merging it too would lose the tip at (4, 0).
             p.lineTo({4, 0});
             p.lineTo({3, 0});
             p.lineTo({3, 3});
             p.lineTo({3, 6});
             p.lineTo({4, 8});
             p.lineTo({5, 10});
             p.closeSubpath();
         }},
        {"a close right after a move",
         [](GXMutablePath& p) {
             p.moveTo({2, 2});
             // This subpath is a single point with no lines, and the figure after it has to come
             // out unaffected.
             p.closeSubpath();
             p.moveTo({3, 3});
             p.lineTo({6, 3});
             p.lineTo({6, 6});
             p.closeSubpath();
         }},
        {"a line back to the start before the close",
         [](GXMutablePath& p) {
             p.moveTo({1, 1});
             p.lineTo({8, 1});
             p.lineTo({8, 8});
             p.lineTo({1, 8});
             // This line already ends at the subpath's start, which leaves the close nothing to
             // draw.
             p.lineTo({1, 1});
             p.closeSubpath();
         }},
        {"a last line the close goes on from",
         [](GXMutablePath& p) {
             p.moveTo({1, 1});
             p.lineTo({8, 1});
             p.lineTo({8, 8});
             p.lineTo({1, 8});
             p.lineTo({1, 4});
             p.closeSubpath();
         }},
        {"curves that go nowhere or straight",
         [](GXMutablePath& p) {
             p.moveTo({1, 1});
             p.curveTo({1, 1}, {1, 1}, {1, 1});
             // With the control points on its ends the curve is the straight diagonal from (1, 1)
             // to (6, 6). The curves before and after it stay on one point.
             p.curveTo({1, 1}, {6, 6}, {6, 6});
             p.curveTo({6, 6}, {6, 6}, {6, 6});
             p.lineTo({9, 2});
             p.curveTo({9, 2}, {9, 2}, {12, 2});
             // Start and end are both (12, 2), yet this curve has a length: x runs as 12 + 6t(1 -
             // t), out to 13.5 at t = 0.5 and back. Comparing only the end points would wrongly
             // drop it.
             p.curveTo({14, 2}, {14, 2}, {12, 2});
             p.closeSubpath();
         }},
        {"a line of no length before a curve",
         [](GXMutablePath& p) {
             p.moveTo({2, 2});
             p.lineTo({2, 2});
             p.curveTo({5, 2}, {5, 5}, {2, 5});
             p.closeSubpath();
         }},
        {"moves in a row, and one at the end",
         [](GXMutablePath& p) {
             p.moveTo({0, 0});
             p.moveTo({1, 1});
             p.lineTo({4, 1});
             p.lineTo({4, 4});
             // Nothing follows this move, so it adds no outline, but it is still an element of
             // Cairo's path.
             p.moveTo({7, 7});
         }},
        {"closes in a row, and lines after a close",
         [](GXMutablePath& p) {
             p.moveTo({1, 1});
             p.lineTo({5, 1});
             p.lineTo({5, 5});
             p.closeSubpath();
             p.closeSubpath();
             // After a close the current point is the subpath's start, (1, 1), so this line has no
             // length and the next one leaves from the same place.
             p.lineTo({1, 1});
             p.lineTo({9, 9});
             p.lineTo({1, 9});
             p.closeSubpath();
         }},
        {"quadratic curves, one after a close",
         [](GXMutablePath& p) {
             p.moveTo({1, 1});
             p.quadTo({5, 0}, {9, 1});
             p.quadTo({10, 5}, {9, 9});
             p.closeSubpath();
             // The curve starts at (1, 1), where the close went back to, and its subpath stays
             // open at the end of the path.
             p.quadTo({0, 12}, {4, 11});
         }},
        {"an ellipse, a rounded rectangle and arcs",
         [](GXMutablePath& p) {
             p.addEllipseInRect({2.3, 1.7, 5.1, 3.3});
             p.addRoundedRect({1, 1, 10, 6}, 2, 1.5);
             p.moveTo({12, 3});
             p.addArc({8, 8}, 3.5, 0.2, 5.1, false);
             p.addArcToPoint({14, 14}, {2, 14}, 2.5);
             p.closeSubpath();
         }},
        {"a circle smaller than a pixel",
         [](GXMutablePath& p) {
             // Fixed-point steps are 1/256, so unscaled this circle is 12.8 steps wide. Under the
             // 0.01 matrix it is 0.128 of a step, and its points all round to one position.
             p.addEllipseInRect({3.01, 3.02, 0.05, 0.05});
         }},
        {"points halfway between fixed-point steps",
         [](GXMutablePath& p) {
             // 1/512 is half a step and 3/512 is one and a half. Both the copy and Cairo must
             // break such ties the same way, for the negative coordinates below as well.
             p.moveTo({1.0 / 512, 3.0 / 512});
             p.lineTo({2 + 5.0 / 512, 7.0 / 512});
             p.lineTo({2 - 1.0 / 512, 2 + 9.0 / 512});
             p.lineTo({-3.0 / 512, 2 - 5.0 / 512});
             p.closeSubpath();
         }},
    };
    return paths;
}

// Arguments are in Cairo's order: x becomes xx * x + xy * y + x0, and y becomes yx * x + yy * y +
// y0. With (1, 0.25, 0.5, 1, -3.3, 0), the point (2, 4) lands on (0.7, 4.5).
cairo_matrix_t matrix(double xx, double yx, double xy, double yy, double x0, double y0) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, xx, yx, xy, yy, x0, y0);
    return m;
}

// Where drawings put their paths: flipped, scaled by odd amounts, moved by parts of
// a pixel, turned and skewed.
const std::vector<cairo_matrix_t>& matrices() {
    // The first matrix only turns y into 64 - y, keeping sizes as they are, and the test of
    // refused points relies on that. The fourth is close to a turn by 0.3 radians.
    static const std::vector<cairo_matrix_t> list = {
        matrix(1, 0, 0, -1, 0, 64),
        matrix(3.7, 0, 0, 3.7, 0.3, -2.45),
        matrix(0.01, 0, 0, 0.01, 20.5, 20.5),
        matrix(0.955, 0.296, -0.296, 0.955, 17.123, 3.9),
        matrix(1, 0.25, 0.5, 1, -3.3, 1.0 / 512),
        matrix(40, 0, 0, -40, -100.2, 500.7),
    };
    return list;
}

// The surface has to be declared before the context, since members are initialised in order of
// declaration and the context is created from the surface.
struct CairoContext {
    CairoSurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64)};
    CairoContextPtr cr{cairo_create(surface.get())};
};

// A path with the matrix it is added under, so that one test can mix several transforms in a
// single device path.
struct Part {
    GXPath path;
    cairo_matrix_t toDevice;
};

// The parts added to Cairo's path and to a fixed-point copy: the same elements,
// and the same outline flattened.
void expectFixedPathIsCairos(const std::vector<Part>& parts) {
    CairoContext context;
    cairo_t* cr = context.cr.get();
    FixedPath fixed;
    for (const Part& part : parts) {
        // Cairo transforms points as they are added, so a new matrix here leaves the earlier parts
        // where they were. The fixed-point copy gets the same matrix with its part.
        cairo_set_matrix(cr, &part.toDevice);
        appendToCairo(cr, part.path);
        // A refusal ends only this call, because ASSERT returns from the function it stands in.
        // The caller's loops carry on with their next case.
        ASSERT_TRUE(appendToFixedPath(fixed, part.toDevice, part.path));
    }
    // cairo_copy_path gives points in user space. Without the identity matrix they would come back
    // through the inverse of the last part's matrix and could not be compared with device points.
    cairo_identity_matrix(cr);

    std::vector<FixedElement> elements = fixed.elements();
    // The copy holds a final move apart from its elements, while Cairo lists it, also after a
    // final close. It is added here for the comparison only; the flattening below takes the
    // elements without it.
    if (const auto move = fixed.trailingMove()) elements.push_back({FixedElementType::move, {*move}});
    CairoPathPtr copy(cairo_copy_path(cr));
    // A failed copy has no data, so the loop below would pass over it without comparing anything.
    ASSERT_EQ(copy->status, CAIRO_STATUS_SUCCESS);
    std::size_t index = 0;
    // The header's length counts the header itself: 2 for a move or line, 4 for a curve, 1 for a
    // close. Adding it goes from header to header, while index counts whole elements.
    for (int i = 0; i < copy->num_data; i += copy->data[i].header.length, ++index) {
        SCOPED_TRACE("element " + std::to_string(index));
        const cairo_path_data_t* d = &copy->data[i];
        // This guards the access below when the copy has too few elements. Too many are caught by
        // the count after the loop.
        ASSERT_LT(index, elements.size());
        const FixedElement& e = elements[index];
        const FixedElementType type = d->header.type == CAIRO_PATH_MOVE_TO    ? FixedElementType::move
                                      : d->header.type == CAIRO_PATH_LINE_TO  ? FixedElementType::line
                                      : d->header.type == CAIRO_PATH_CURVE_TO ? FixedElementType::curve
                                                                              : FixedElementType::close;
        ASSERT_EQ(int(e.type), int(type));
        // Item 0 is the header, so point k is compared with points[k - 1]. A close has no points
        // and skips the loop.
        for (int k = 1; k < d->header.length; ++k) {
            // Dividing by 256 is exact in a double, so the comparison needs no tolerance: 640
            // steps are exactly 2.5 pixels.
            EXPECT_EQ(double(e.points[k - 1].x) / 256, d[k].point.x) << "point " << k;
            EXPECT_EQ(double(e.points[k - 1].y) / 256, d[k].point.y) << "point " << k;
        }
    }
    EXPECT_EQ(index, elements.size());

    // 0.1 is Cairo's default tolerance, which this context still has. With another value the two
    // outlines could split their curves at different points.
    const DeviceOutline expected = flatDeviceOutline(cr), made = flatDeviceOutline(fixed.elements(), 0.1);
    // Flattened into an outline that held another shape, it comes out the same.
    DeviceOutline reused{{{1, 2}, {3, 4}, {5, 6}}, {}, {{7, 8}}};
    flattenInto(fixed.elements(), 0.1, reused);
    EXPECT_EQ(reused, made);
    expectSameOutline(made, expected);
}

GXPath built(const Build& build) {
    GXMutablePath path;
    build(path);
    return path.copy();
}

// A path of `count` elements of every kind on a coarse grid, so that points repeat,
// lines go on in one direction or turn back, and curves collapse.
GXPath randomPath(std::mt19937& random, int count) {
    // Coordinates are half steps from -2 to 6, only 17 values an axis, which makes repeated and
    // collinear points common. Kinds 1 and 2 are both lines, so lines come up twice as often as
    // any other kind.
    std::uniform_int_distribution<int> grid(-4, 12), kind(0, 7);
    const auto point = [&] { return GXPoint(grid(random) * 0.5, grid(random) * 0.5); };
    GXMutablePath path;
    // Starting with a move gives every later element a current point to start from.
    path.moveTo(point());
    for (int i = 0; i < count; ++i) {
        switch (kind(random)) {
        case 0: path.moveTo(point()); break;
        case 1:
        case 2: path.lineTo(point()); break;
        case 3: path.quadTo(point(), point()); break;
        case 4: {
            const GXPoint c1 = point(), c2 = point();
            path.curveTo(c1, c2, point());
            break;
        }
        case 5: {
            const GXPoint here = path.currentPoint().value_or(GXPoint());
            // All three points are the current point, making a curve of no length, which random
            // points would seldom give.
            path.curveTo(here, here, here);
            break;
        }
        case 6: path.closeSubpath(); break;
        default: path.addEllipseInRect({grid(random) * 0.5, grid(random) * 0.5, 1.5, 0.75}); break;
        }
    }
    return path.copy();
}

} // namespace

TEST(FixedPath, TakesPathsInAsCairosPathDoes) {
    for (const AwkwardPath& awkward : awkwardPaths()) {
        for (std::size_t m = 0; m < matrices().size(); ++m) {
            SCOPED_TRACE(std::string(awkward.name) + ", matrix " + std::to_string(m));
            expectFixedPathIsCairos({{built(awkward.build), matrices()[m]}});
        }
    }
    // Transforms changed between the paths added.
    for (std::size_t m = 0; m + 1 < matrices().size(); ++m) {
        // The third part goes back to the first part's matrix, so a matrix kept over from the part
        // before would show. The first part ends with an open subpath, which the next part's move
        // has to leave as it is.
        SCOPED_TRACE("paths under matrices " + std::to_string(m) + " and " + std::to_string(m + 1));
        expectFixedPathIsCairos({{built(awkwardPaths()[9].build), matrices()[m]},
                                 {built(awkwardPaths()[1].build), matrices()[m + 1]},
                                 {built(awkwardPaths()[5].build), matrices()[m]}});
    }
    // The fixed seed gives the same rounds on every run, so the round number in a failure's trace
    // is enough to find the case again.
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, matrices().size() - 1);
    std::uniform_int_distribution<int> parts(1, 3);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Part> list;
        for (int n = parts(random); n > 0; --n) list.push_back({randomPath(random, 12), matrices()[pick(random)]});
        expectFixedPathIsCairos(list);
    }
}

// Points beyond what the fixed point holds leave the path to Cairo.
TEST(FixedPath, RefusesPointsBeyondTheFixedPoint) {
    // This copy is kept through the loop, so from the second point on the append meets one that
    // has already refused a path.
    FixedPath fixed;
    // NaN compares false with every bound, so a check that only looks for values outside the range
    // would let it through.
    for (const GXPoint far : {GXPoint(3e6, 1), GXPoint(1, -3e6), GXPoint(INFINITY, 1), GXPoint(NAN, 1)}) {
        GXMutablePath path;
        path.moveTo({0, 0});
        path.lineTo(far);
        // The path comes back into range here, which must not undo the refusal.
        path.lineTo({0, 5});
        EXPECT_FALSE(appendToFixedPath(fixed, matrices()[0], path.copy())) << far.x << ", " << far.y;
        // A path that starts out of reach and goes on with a curve is refused whole,
        // into a copy that holds nothing yet.
        GXMutablePath farStart;
        farStart.moveTo(far);
        farStart.curveTo({1, 2}, {3, 4}, {5, 6});
        farStart.lineTo({7, 1});
        FixedPath fresh;
        EXPECT_FALSE(appendToFixedPath(fresh, matrices()[0], farStart.copy())) << far.x << ", " << far.y;
    }
}

namespace {

// What may happen to the current path between its building and its filling.
struct Between {
    const char* name;
    std::function<void(GXContext&)> act;
};

// The same drawing through Cairo's path: each path handed to Cairo as it is added.
void drawPaths(GXContext& c, const std::vector<GXPath>& paths, const Between& between, bool throughCairo) {
    c.setFillColor(GXColor::sRGB(0.2, 0.4, 0.9, 0.8));
    // Together with the translation this maps y to 64 - y: the translation applies to the points
    // first, giving y - 64, and the scale then changes the sign.
    c.scaleCTM(1, -1);
    c.translateCTM(0, -64);
    c.beginPath();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Each path under a transform of its own.
        c.translateCTM(0.37, 0.21);
        // Transforms pile up from one path to the next. The first path is scaled by 1 and 1.1, the
        // second by 1.13 and 1.21.
        c.scaleCTM(1.0 + 0.13 * double(i), 1.1);
        c.addPath(paths[i]);
        // The box itself is not used; the call is made because it puts the path so far into
        // Cairo's. If it stopped doing so, both drawings would take the same route and the
        // comparison would show nothing.
        if (throughCairo) c.pathBoundingBox();
    }
    between.act(c);
    // The second fill follows straight on, so whatever the first one leaves of the path must also
    // be the same by both routes.
    c.fillPath(GXPathFillRule::evenOdd);
    c.fillPath();
}

} // namespace

TEST(FixedPath, FillsAsCairosPathFills) {
    auto cell = makeSRGBContext(2, 2);
    cell->setFillColor(GXColor::sRGB(1, 0, 0, 1));
    cell->fillRect({0, 0, 2, 2});
    // The lambdas below hold this image by reference, so it has to outlive the list of betweens.
    const GXImage image = cell->makeImage();
    const std::vector<Between> betweens = {
        {"nothing", [](GXContext&) {}},
        {"the path asked about",
         [](GXContext& c) {
             EXPECT_FALSE(c.isPathEmpty());
             c.currentPath();
         }},
        {"an image drawn",
         [&](GXContext& c) {
             c.drawImage({40, 40, 9, 7}, image);
         }},
        {"the transform changed and the state saved",
         [](GXContext& c) {
             // The points were placed when their paths were added, so the turn must not move them,
             // while the new alpha does apply to the fills.
             c.saveGState();
             c.rotateCTM(0.4);
             c.setAlpha(0.7);
         }},
        {"a rectangle added",
         [](GXContext& c) {
             c.addRect({50, 2, 6, 9});
         }},
        {"a clip to a rectangle in between",
         [](GXContext& c) {
             // The clip is placed by the transforms of both paths, so its left edge is at 0.37 +
             // 0.37 = 0.74 and cuts through a pixel column.
             c.clipToRect({0, 0, 64, 64});
         }},
    };
    for (const AwkwardPath& awkward : awkwardPaths()) {
        for (const Between& between : betweens) {
            SCOPED_TRACE(std::string(awkward.name) + ", " + between.name);
            // The second path adds curves under another transform, so the awkward one is filled as
            // part of a longer path.
            const std::vector<GXPath> paths = {built(awkward.build), built(awkwardPaths()[10].build)};
            auto recorded = makeSRGBContext(64, 64), cairo = makeSRGBContext(64, 64);
            drawPaths(*recorded, paths, between, false);
            drawPaths(*cairo, paths, between, true);
            // A limit of 0 counts any difference at all, so the two bitmaps must match byte for
            // byte.
            EXPECT_EQ(bytesDifferingBeyond(*recorded, *cairo, 0), 0u);
        }
    }
}

// Points beyond what the fixed point holds, or no number at all, are Cairo's to fill.
TEST(FixedPath, PathsBeyondTheFixedPointFillAsCairosPathFills) {
    for (const GXPoint far : {GXPoint(3e6, 20), GXPoint(20, -3e7), GXPoint(NAN, 20), GXPoint(INFINITY, 20)}) {
        SCOPED_TRACE(std::to_string(far.x) + ", " + std::to_string(far.y));
        GXMutablePath path;
        path.moveTo({2, 2});
        path.lineTo(far);
        // Here the far point is a control point, although the curve ends within reach.
        path.curveTo({40, 60}, far, {5, 50});
        path.closeSubpath();
        // An ordinary figure in the same path must still be filled as Cairo fills it, despite the
        // far points before it.
        path.addEllipseInRect({10, 10, 20, 12});
        const std::vector<GXPath> paths = {path.copy()};
        const Between nothing{"nothing", [](GXContext&) {}};
        auto recorded = makeSRGBContext(64, 64), cairo = makeSRGBContext(64, 64);
        drawPaths(*recorded, paths, nothing, false);
        drawPaths(*cairo, paths, nothing, true);
        EXPECT_EQ(bytesDifferingBeyond(*recorded, *cairo, 0), 0u);
    }
}

// A path built before a transparency layer begins goes into the layer as it was built.
TEST(FixedPath, PathsBuiltBeforeALayerFillInsideIt) {
    const GXPath circle = built(awkwardPaths()[10].build);
    const auto draw = [&](GXContext& c, bool throughCairo) {
        c.setFillColor(GXColor::sRGB(0, 0.5, 0, 1));
        c.translateCTM(3.3, 2.7);
        c.addPath(circle);
        if (throughCairo) c.pathBoundingBox();
        c.setAlpha(0.5);
        c.beginTransparencyLayer();
        c.fillPath();
        c.endTransparencyLayer();
    };
    auto recorded = makeSRGBContext(32, 32), cairo = makeSRGBContext(32, 32);
    draw(*recorded, false);
    draw(*cairo, true);
    EXPECT_EQ(bytesDifferingBeyond(*recorded, *cairo, 0), 0u);
    // Two blank bitmaps would be equal too, so one pixel must be painted. The centre of pixel (8,
    // 6), less the move by (3.3, 2.7), is (5.2, 3.8), inside the path's ellipse.
    EXPECT_GT(probe(*recorded, 8, 6).a, 0);
}
