/*
 * Follows path data from its text to drawn geometry and on to the C functions. The parser's
 * commands are checked first, then the elements that gxPath builds from them, then the cached
 * conversion as seen through a C handle. The conversion tests compare end points, control points
 * or bounding boxes, whichever shows the rule at stake.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Scalvex/SCXPath.h"
#include "capi/Handles.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"

using namespace scalvex;

namespace {

// Rejected text gives an empty reference. Callers that use the result at once rely on their text
// being one that parses.
SVGRef<SVGPath> parse(const char* text) { return SVGRef<SVGPath>::adopt(SVGParser::ParseCommandList(text)); }

// End points of the drawing elements, and the element types, of a converted path.
struct Outline {
    // Counts a closeSubpath, which ends leaves out, so the two lists stop matching index for index
    // once a path closes.
    std::vector<GXPathElementType> types;
    std::vector<GXPoint> ends;
};

Outline outline(const char* text) {
    Outline result;
    SVGRef<SVGPath> path = parse(text);
    // Rejected text and a path without elements both come out as an empty outline.
    if (!path) return result;
    for (const GXPathElement& e : path->gxPath().elements()) {
        result.types.push_back(e.type);
        if (e.type != GXPathElementType::closeSubpath) result.ends.push_back(e.endPoint());
    }
    return result;
}

void expectPoints(const std::vector<GXPoint>& actual, const std::vector<GXPoint>& expected) {
    // Guards the indexing of expected below. A failed assertion leaves only this helper, so the
    // calling loop goes on to its next case.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << i;
    }
}

} // namespace

TEST(PathData, ParsingKeepsNumbersWithTheirLetter) {
    struct Case {
        const char* text;
        const char* written; // null: the text is rejected
        size_t commands;
    };
    // A minus sign separates numbers by itself, so "l-3-4" needs no space. Arc flags are single
    // digits: "11" is read as 1 and 1, and written back apart. "L 1 2 3 4" stays one command with
    // four numbers.
    const Case cases[] = {
        {"M 1.5,2 l -3 -4 z", "M1.5 2l-3-4z", 3},
        {"M10 20L-5-6Z", "M10 20L-5-6Z", 3},
        {"L 1 2 3 4", "L1 2 3 4", 1},
        {"M0 0Z 5", "M0 0Z5", 3},
        {"M 0 0 L", nullptr, 0},
        {"", "", 0},
        {"A 5 5 0 11 10 10", "A5 5 0 1 1 10 10", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SVGRef<SVGPath> path = parse(c.text);
        // Stops the whole test on a mismatch, since the lines below use both path and written.
        ASSERT_EQ(static_cast<bool>(path), c.written != nullptr);
        if (!path) continue;
        EXPECT_EQ(path->commands().size(), c.commands);
        EXPECT_EQ(path->createStringRepresentation(), c.written);
    }
}

TEST(PathData, ConversionOfEveryCommand) {
    struct Case {
        const char* text;
        std::vector<GXPoint> ends;
    };
    // Relative pairs build on the point before: from 10,20 two steps of 5,5 reach 15,25 and 20,30.
    // A cubic with four of its six numbers draws nothing, and an arc with a zero radius still
    // reaches its end point.
    const Case cases[] = {
        {"M 10 20 30 40", {{10, 20}, {30, 40}}},
        {"m 10 20 l 5 5 5 5", {{10, 20}, {15, 25}, {20, 30}}},
        {"M 1 1 H 5 v 3 h -2 V 0", {{1, 1}, {5, 1}, {5, 4}, {3, 4}, {3, 0}}},
        {"M 0 0 C 1 1 2 2", {{0, 0}}},
        {"M 0 0 c 1 1 2 2 3 3 1 1 2 2 3 3", {{0, 0}, {3, 3}, {6, 6}}},
        {"M0 0Z 5", {{0, 0}}},
        {"M 0 0 A 0 10 0 0 1 20 0", {{0, 0}, {20, 0}}},
        // After Z the current point is the subpath's start, where the next one begins.
        {"M 5 5 L 10 10 Z l 1 0", {{5, 5}, {10, 10}, {5, 5}, {6, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectPoints(outline(c.text).ends, c.ends);
    }
}

TEST(PathData, SmoothCurvesReflectTheirControlPoints) {
    SVGRef<SVGPath> smooth = parse("M 0 0 S 10 0 20 0");
    auto elements = smooth->gxPath().elements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].points[0], GXPoint(0, 0)) << "no cubic before: reflect about the current point";

    SVGRef<SVGPath> quads = parse("M0 0 Q 10 10 20 0 T 40 0");
    auto q = quads->gxPath().elements();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[2].type, GXPathElementType::addQuadCurveToPoint);
    // The control point 10,10 mirrored about 20,0 gives 2*20-10 = 30 and 2*0-10 = -10.
    EXPECT_EQ(q[2].points[0], GXPoint(30, -10));
    EXPECT_EQ(q[2].points[1], GXPoint(40, 0));

    SVGRef<SVGPath> cubics = parse("M0 0 C 0 10 10 10 10 0 S 20 -10 20 0");
    auto c = cubics->gxPath().elements();
    ASSERT_EQ(c.size(), 3u);
    // The second control point of the cubic before, 10,10, mirrored about its end 10,0.
    EXPECT_EQ(c[2].points[0], GXPoint(10, -10));
}

TEST(PathData, ArcsFitTheirRadii) {
    struct Case {
        const char* text;
        GXRect box; // bounding box of the drawn geometry
    };
    // Radii of 5 cannot span a chord of 20, so they grow to 10 and give the same box as the first
    // case. The last arc ends almost where it starts and takes the long way round, so it is nearly
    // a full circle, 20 by 20.
    const Case cases[] = {
        {"M 0 0 A 10 10 0 0 1 20 0", {0, -10, 20, 10}},
        {"M 0 0 A 10 10 0 0 0 20 0", {0, 0, 20, 10}},
        {"M 0 0 A 5 5 0 0 1 20 0", {0, -10, 20, 10}},
        {"M 0 0 a 10 10 0 1 1 0 0.0001", {NAN, -10, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GXRect box = parse(c.text)->gxPath().pathBoundingBox().standardized();
        // The sweep direction depends on the y axis; the extent does not.
        EXPECT_NEAR(box.size.width, c.box.size.width, 1e-3);
        EXPECT_NEAR(box.size.height, c.box.size.height, 1e-3);
        // NAN marks a left edge that is not compared: that circle lies to one side of its start or
        // the other, depending on the sweep.
        if (!std::isnan(c.box.origin.x)) {
            EXPECT_NEAR(box.origin.x, c.box.origin.x, 1e-3);
        }
    }
    // Start and end coincide, so the chord has no length; dividing by it would show up as a
    // coordinate that is not finite.
    SVGRef<SVGPath> degenerate = parse("M 5 5 A 10 10 0 0 1 5 5");
    for (const GXPathElement& e : degenerate->gxPath().elements()) {
        for (int i = 0; i < e.pointCount(); ++i) EXPECT_TRUE(std::isfinite(e.points[static_cast<size_t>(i)].x));
    }
}

TEST(PathData, ConvertedPathIsCachedAndReachableFromC) {
    SVGRef<SVGPath> path = parse("M 0 0 L 10 0");
    SCXPathRef handle = RefFromObject<SCXPathRef>(path.get());
    GXPath* first = SCXPathCreateGXPath(handle);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->elements().size(), 2u);
    ASSERT_TRUE(path->copyCachedGXPath().has_value());
    // Commands added after the first conversion do not clear the cache.
    auto* extra = new SVGPathCommand('L');
    extra->appendPoint({10, 10});
    path->addCommand(extra);
    // Gives up the reference that came with new; the path keeps the command.
    extra->release();
    GXPath* second = SCXPathCreateGXPath(handle);
    // Still two elements, although the path now holds three commands.
    EXPECT_EQ(second->elements().size(), 2u);
    // Each call hands its result to the caller to delete, so the second must be a separate object
    // even though the cache answers it.
    delete first;
    delete second;

    EXPECT_EQ(SCXPathCommandGetFloatCount(SCXPathGetCommandAtIndex(handle, 1)), 2u);
    EXPECT_EQ(SCXPathCommandGetFloatAtIndex(SCXPathGetCommandAtIndex(handle, 1), 0), 10.0);
    // An index past the command's two numbers gives zero, whereas a command index past the end,
    // below, gives null.
    EXPECT_EQ(SCXPathCommandGetFloatAtIndex(SCXPathGetCommandAtIndex(handle, 1), 7), 0.0);
    EXPECT_EQ(SCXPathGetCommandAtIndex(handle, 3), nullptr);
    EXPECT_EQ(SCXPathCreateGXPath(nullptr), nullptr);
}
