/*
 * Pins down the fixed geometry and names of each platform, the order and equality of raster sizes,
 * and the shape of the icon plates. The platform and idiom tests compare tables of expected
 * values. The plate tests work on the path itself: outlineOf splits it into lines and cubic
 * curves, and the small vector helpers then measure curvature, symmetry and corner depth on those
 * pieces.
 */
#include <FacetryModel/Platform.h>
#include <FacetryModel/RasterSize.h>
#include <FacetryModel/SupportedPlatforms.h>

#include <cmath>

#include <GXGraphics/GXPath.h>

#include "TestSupport.h"

using namespace facetry;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;

TEST(PlatformTest, GeometryAndAppearancesOfEachPlatform) {
    struct Case {
        Platform platform;
        const char* name;
        GXRect extendedBounds;
        GXRect logicalFrame;
        // Wristal's canvas grows by this on each side: 1024 + 2 * 32 = 1088. The other two have no
        // outset and keep 1024.
        GXSize outset;
        double cornerRadius;
        std::set<Idiom> idioms;
        std::vector<Appearance> appearances;
        size_t renditions;
    };
    const std::vector<Appearance> all = {Appearance::light, Appearance::dark, Appearance::tinted};
    const Case cases[] = {
        {Platform::Pocketa,
         "Pocketa",
         {0, 0, 1024, 1024},
         {0, 0, 1024, 1024},
         {0, 0},
         0.26,
         {Idiom::base, Idiom::square, Idiom::Pocketa},
         all,
         6},
        {Platform::Deskara,
         "Deskara",
         {0, 0, 1024, 1024},
         {0, 0, 1024, 1024},
         {0, 0},
         0.26,
         {Idiom::base, Idiom::square, Idiom::Deskara},
         all,
         6},
        {Platform::Wristal,
         "Wristal",
         {0, 0, 1088, 1088},
         {32, 32, 1088, 1088},
         {32, 32},
         0.5,
         {Idiom::base, Idiom::Wristal},
         {Appearance::light},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.platform.rawValue(), c.name);
        EXPECT_EQ(c.platform.fileNameComponent(), c.name);
        EXPECT_EQ(encodedText(c.platform), "\"" + std::string(c.name) + "\"");
        EXPECT_EQ(decodedFrom<Platform>(encodedText(c.platform)), c.platform);
        EXPECT_EQ(c.platform.extendedCanvasBounds(), c.extendedBounds);
        EXPECT_EQ(c.platform.logicalCanvasFrame(), c.logicalFrame);
        EXPECT_EQ(c.platform.chicletOutset(), c.outset);
        EXPECT_EQ(c.platform.cornerRadiusPercentage(), c.cornerRadius);
        EXPECT_EQ(c.platform.compatibleIdioms(), c.idioms);
        EXPECT_EQ(c.platform.concreteValidAppearances(), c.appearances);
        EXPECT_EQ(c.platform.validRenditions().size(), c.renditions);
        EXPECT_TRUE(c.platform.isValidAppearance(Appearance::base));
        EXPECT_EQ(c.platform.supportsMultipleAppearances(), c.platform != Platform::Wristal);
    }
    EXPECT_EQ(Platform::platformsWithCustomCanvasas(), std::vector<Platform>{Platform::Wristal});
    EXPECT_EQ(Platform::exportablePlatforms().size(), 3u);
}

TEST(PlatformTest, IdiomUnderWhichValuesResolve) {
    const SupportedPlatforms sharedSquares = SupportedPlatforms::defaultValue();
    const SupportedPlatforms pocketaOnly = SupportedPlatforms::only(Platform::Pocketa);
    struct Case {
        Platform platform;
        SupportedPlatforms supported;
        Idiom expected;
    };
    // The shared square idiom is used only when the supported platforms share their squares.
    // Otherwise a platform resolves under its own idiom, and Wristal does so in both cases.
    const Case cases[] = {
        {Platform::Deskara, sharedSquares, Idiom::square},
        {Platform::Deskara, pocketaOnly, Idiom::Deskara}, // even when Deskara is not enabled
        {Platform::Pocketa, pocketaOnly, Idiom::Pocketa},
        {Platform::Wristal, sharedSquares, Idiom::Wristal},
        {Platform::Wristal, pocketaOnly, Idiom::Wristal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform.rawValue());
        EXPECT_EQ(c.platform.idiom(c.supported), c.expected);
    }
}

TEST(RasterSizeTest, ListsOrderingAndEquality) {
    EXPECT_EQ(RasterSize::rasterSizes({64, 60}, {2, 3}),
              (std::vector<RasterSize>{RasterSize::square(64, 2), RasterSize::square(64, 3), RasterSize::square(60, 2),
                                       RasterSize::square(60, 3)}));
    EXPECT_TRUE(RasterSize::rasterSizes({}, {1, 2}).empty());
    EXPECT_TRUE(RasterSize::rasterSizes({16}, {}).empty());

    const RasterSize wide({32, 16}, 2);
    const RasterSize square = RasterSize::square(32, 2);
    EXPECT_EQ(wide.displayOrder(), square.displayOrder());
    EXPECT_NE(wide, square);
    // Point size decides before scale: 64 at 1x comes ahead of 32 at 3x, although 96 pixels are
    // more than 64. For equal points the higher scale comes first.
    EXPECT_LT(RasterSize::square(64, 1).displayOrder(), RasterSize::square(32, 3).displayOrder());
    EXPECT_LT(RasterSize::square(32, 3).displayOrder(), RasterSize::square(32, 2).displayOrder());
    EXPECT_EQ(wide.pixelSize(), GXSize(64, 32));

    // Negative zero equals zero but has different bits, so a hash taken from the raw bits would
    // give equal sizes different hashes and break lookups in hashed containers.
    const RasterSize negativeZero({-0.0, 0}, 1);
    const RasterSize zero({0, 0}, 1);
    EXPECT_EQ(negativeZero, zero);
    EXPECT_EQ(std::hash<RasterSize>()(negativeZero), std::hash<RasterSize>()(zero));
}

namespace {

struct Cubic {
    GXPoint p0, p1, p2, p3;
};

double cross(GXPoint a, GXPoint b) { return a.x * b.y - a.y * b.x; }
double length(GXPoint a) { return std::hypot(a.x, a.y); }

// Signed curvature at the start and at the end of a cubic.
double startCurvature(const Cubic& c) {
    // The first derivative at the start is 3 * d1 and the second is 6 * ((p2 - p1) - d1). Their
    // cross product is 18 * cross(d1, p2 - p1), divided by 27 * |d1|^3, which leaves the factor
    // 2/3. The first two points must differ, or this divides by zero.
    const GXPoint d1 = c.p1 - c.p0;
    return 2.0 / 3.0 * cross(d1, c.p2 - c.p1) / std::pow(length(d1), 3);
}
double endCurvature(const Cubic& c) {
    // The same formula at the other end. The last leg is the second argument here, so a curve that
    // keeps turning one way has the same sign at both ends.
    const GXPoint d1 = c.p3 - c.p2;
    return 2.0 / 3.0 * cross(c.p2 - c.p1, d1) / std::pow(length(d1), 3);
}

GXPoint evaluate(const Cubic& c, double t) {
    const double u = 1 - t;
    return c.p0 * (u * u * u) + c.p1 * (3 * u * u * t) + c.p2 * (3 * u * t * t) + c.p3 * (t * t * t);
}

struct Outline {
    std::vector<Cubic> curves;
    std::vector<std::pair<GXPoint, GXPoint>> lines;
};

Outline outlineOf(const GXPath& path) {
    Outline outline;
    // Elements carry only their new points, so the pen position supplies each segment's start and
    // must be updated after the segment is stored. Other element types add nothing.
    GXPoint current;
    for (const auto& element : path.elements()) {
        switch (element.type) {
        case GXPathElementType::moveToPoint: current = element.points[0]; break;
        case GXPathElementType::addLineToPoint:
            outline.lines.emplace_back(current, element.points[0]);
            current = element.points[0];
            break;
        case GXPathElementType::addCurveToPoint:
            outline.curves.push_back({current, element.points[0], element.points[1], element.points[2]});
            current = element.points[2];
            break;
        default: break;
        }
    }
    return outline;
}

} // namespace

TEST(IconShapeTest, SquarePlatesHaveContinuousCurvatureCorners) {
    const GXPath path = Platform(Platform::Pocketa).chicletBoundingPath();
    EXPECT_EQ(path, Platform(Platform::Deskara).chicletBoundingPath());
    EXPECT_EQ(path.pathBoundingBox(), GXRect(0, 0, 1024, 1024));

    const Outline outline = outlineOf(path);
    ASSERT_EQ(outline.lines.size(), 4u);
    // Three curves for each of four corners. The index arithmetic below depends on this count and
    // on a corner starting at each multiple of three.
    ASSERT_EQ(outline.curves.size(), 12u);

    // Each edge is straight in its middle and meets the corners well past the
    // tangent point of a circular corner of the same radius (266.24).
    for (const auto& [from, to] : outline.lines) {
        EXPECT_TRUE(from.x == to.x || from.y == to.y);
        const double straight = length(to - from);
        EXPECT_GT(straight, 0);
        // 266.24 is 0.26 * 1024, so the limit is 491.52.
        EXPECT_LT(straight, 1024 - 2 * 266.24);
    }

    // Curvature is zero where a corner leaves a straight edge and has no jump
    // where its segments meet.
    for (size_t i = 0; i < outline.curves.size(); ++i) {
        SCOPED_TRACE(i);
        const Cubic& curve = outline.curves[i];
        if (i % 3 == 0) {
            EXPECT_NEAR(startCurvature(curve), 0, 1e-12);
        }
        if (i % 3 == 2) {
            EXPECT_NEAR(endCurvature(curve), 0, 1e-12);
        }
        // The third segment of a corner ends at a straight edge and has no neighbour to match.
        // Leaving it out also keeps i + 1 in range.
        if (i % 3 != 2) {
            const double here = endCurvature(curve);
            const double next = startCurvature(outline.curves[i + 1]);
            EXPECT_NEAR(here, next, 1e-3 * std::fabs(here));
            EXPECT_NEAR(std::fabs(here), 1 / 266.24, 1e-3 / 266.24);
        }
    }

    // The shape is symmetric under the mirrors of the square: every point of the
    // outline mirrors onto the outline.
    std::vector<GXPoint> samples;
    for (const Cubic& curve : outline.curves) {
        // Steps of 0.125 are exact in binary, so t reaches 1 and each curve gives nine samples.
        for (double t = 0; t <= 1; t += 0.125) samples.push_back(evaluate(curve, t));
    }
    // Points are matched against the samples, not the continuous curve. This works because the
    // steps are the same when a mirrored curve is traversed backwards, with t becoming 1 - t.
    auto onOutline = [&](GXPoint p) {
        return std::any_of(samples.begin(), samples.end(), [&](GXPoint q) { return length(p - q) < 1e-6; });
    };
    for (GXPoint p : samples) {
        EXPECT_TRUE(onOutline(GXPoint(1024 - p.x, p.y)));
        EXPECT_TRUE(onOutline(GXPoint(p.x, 1024 - p.y)));
        EXPECT_TRUE(onOutline(GXPoint(p.y, p.x)));
    }

    // On the diagonal the corner is as deep as a circular corner of that radius.
    const GXPoint diagonal = evaluate(outline.curves[1], 0.5);
    // The gap between a square's corner and a circle of radius r is r * sqrt(2) - r, here about
    // 110.28.
    const double circularDepth = 266.24 * (std::sqrt(2.0) - 1);
    // Rounding to 0 or 1024 finds the nearest corner of the square, so the check holds whichever
    // corner the path starts with.
    const GXPoint corner(std::round(diagonal.x / 1024) * 1024, std::round(diagonal.y / 1024) * 1024);
    EXPECT_NEAR(length(diagonal - corner), circularDepth, 1e-6);

    EXPECT_TRUE(path.containsPoint({512, 512}));
    EXPECT_TRUE(path.containsPoint({512, 1}));
    EXPECT_FALSE(path.containsPoint({20, 20}));
}

TEST(IconShapeTest, WristalPlateIsTheInscribedCircle) {
    const GXPath path = Platform(Platform::Wristal).chicletBoundingPath();
    EXPECT_EQ(path.pathBoundingBox(), GXRect(0, 0, 1088, 1088));
    EXPECT_TRUE(path.containsPoint({544, 2}));
    // About 713 from the centre at (544, 544), beyond the radius of 544, while (544, 2) is 542
    // away.
    EXPECT_FALSE(path.containsPoint({40, 40}));
}
