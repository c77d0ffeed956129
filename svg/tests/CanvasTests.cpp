/*
 * Builds documents through the canvas and checks the node tree, the stored geometry and the drawn
 * pixels that result. A canvas belongs to its document and keeps a stack of groups with the
 * document's root at the bottom. Pushing a group adds it to the current one and makes it current,
 * and shapes are then appended to whichever group is current. The nodes returned are owned by the
 * tree, so the tests adopt only what they create themselves, such as documents, paths and
 * attributes.
 */
#include <gtest/gtest.h>

#include <GXGraphics/GXContext.h>

#include "Scalvex/Scalvex.h"
#include "TestSupport.h"
#include "canvas/SVGCanvas.h"

namespace {

using scalvex::test::adopt;

// Null becomes a readable text, so a missing child fails the comparison instead of building a
// string from a null pointer.
std::string nameOf(SCXNodeRef node) { return node ? SCXNodeGetName(node) : "<null>"; }

} // namespace

TEST(Canvas, GroupStackNeverPopsTheRoot) {
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(100, 100));
    SCXCanvasRef canvas = SCXDocumentGetCanvas(document.get());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(SCXDocumentGetCanvas(document.get()), canvas);
    SCXNodeRef root = SCXDocumentGetRootNode(document.get());
    // Nothing has been pushed yet, so this pop has to leave the root current.
    SCXCanvasPopGroup(canvas);
    EXPECT_EQ(SCXCanvasGetCurrentGroup(canvas), root);
    SCXNodeRef outer = SCXCanvasPushGroup(canvas);
    SCXNodeRef inner = SCXCanvasPushGroup(canvas);
    EXPECT_EQ(SCXNodeGetParent(inner), outer);
    EXPECT_EQ(SCXNodeGetParent(outer), root);
    // Three pops answer two pushes; the extra one must have no effect.
    for (int i = 0; i < 3; ++i) SCXCanvasPopGroup(canvas);
    EXPECT_EQ(SCXCanvasGetCurrentGroup(canvas), root);
}

TEST(Canvas, ShapesJoinTheCurrentGroupInOrder) {
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(100, 100));
    SCXCanvasRef canvas = SCXDocumentGetCanvas(document.get());
    SCXNodeRef group = SCXCanvasPushGroup(canvas);
    // A rectangle with its origin at its right edge is stored from its minimum x.
    SCXNodeRef rect = SCXCanvasAddRect(canvas, GXRect(50, 10, -40, 20));
    SCXNodeRef ellipse = SCXCanvasAddEllipseInRect(canvas, GXRect(0, 0, 20, 10));
    SCXNodeRef line = SCXCanvasAddLine(canvas, GXPoint(1, 2), GXPoint(3, 4));
    // Three points as x, y pairs. The count passed below is of numbers, not points, so it is 6.
    const double zigzag[] = {0, 0, 10, 10, 20, 0};
    SCXNodeRef polyline = SCXCanvasAddPolyline(canvas, zigzag, 6);
    SCXNodeRef polygon = SCXCanvasAddPolygon(canvas, zigzag, 6);
    DKRef<DKStringRef> pathText = adopt(DKStringCreateWithCString("M0 0L5 5"));
    DKRef<SCXPathRef> path = adopt(SCXPathCreateWithPathDescription(pathText.get()));
    SCXNodeRef pathShape = SCXCanvasAddPath(canvas, path.get());
    // Without a path the empty path shape is still added.
    EXPECT_EQ(SCXCanvasAddPath(canvas, nullptr), nullptr);

    // The second "path" is the shape left by the call without a path. That call returned null, so
    // the shape can only be found through the group.
    const std::vector<std::string> expected = {"rect", "ellipse", "line", "polyline", "polygon", "path", "path"};
    ASSERT_EQ(SCXNodeGetChildCount(group), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(nameOf(SCXNodeGetChildAtIndex(group, i)), expected[i]);
    EXPECT_EQ(SCXNodeGetChildAtIndex(group, 0), rect);
    EXPECT_EQ(SCXNodeGetChildAtIndex(group, 5), pathShape);

    double x = 0, width = 0, cx = 0, rx = 0, x2 = 0;
    SCXShapeNodeGetRectGeometry(rect, &x, nullptr, &width, nullptr, nullptr, nullptr);
    SCXShapeNodeGetEllipseGeometry(ellipse, &cx, nullptr, &rx, nullptr);
    SCXShapeNodeGetLineGeometry(line, nullptr, nullptr, &x2, nullptr);
    // The rectangle runs from 50 back by 40, so it is stored with x = 10 and width 40. The ellipse
    // in a box 20 wide has its centre at 10 and a radius of 10.
    EXPECT_EQ((std::array{x, width, cx, rx, x2}), (std::array{10.0, 40.0, 10.0, 10.0, 3.0}));
    EXPECT_EQ(SCXShapeNodeGetFloatCount(polygon), 6u);
    EXPECT_EQ(SCXShapeNodeGetFloatCount(polyline), 6u);
    EXPECT_EQ(SCXPathGetCommandCount(SCXShapeNodeGetPath(pathShape)), 2u);
}

// What the canvas builds draws like the same document read from text.
TEST(Canvas, BuiltDocumentDraws) {
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(20, 20));
    SCXCanvasRef canvas = SCXDocumentGetCanvas(document.get());
    SCXNodeRef rect = SCXCanvasAddRect(canvas, GXRect(0, 0, 10, 20));
    DKRef<SCXAttributeRef> fill =
        adopt(SCXAttributeCreateWithColor(SCXAtomFromCString("fill"), SCXColorCreateRGBA(1, 0, 0, 1)));
    SCXNodeSetAttribute(rect, fill.get());

    std::unique_ptr<GXContext> context = GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
    GXContextDrawSVGDocument(context.get(), document.get());
    std::vector<uint8_t> pixels = context->makeImage().premultipliedRGBA8();
    auto pixel = [&](size_t x, size_t y) {
        // The 20 is the bitmap's width in pixels and must change along with it.
        const uint8_t* p = &pixels[(y * 20 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // The rectangle covers x from 0 to 10, so x = 5 is painted and x = 15 is not.
    EXPECT_EQ(pixel(5, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(15, 10), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(Canvas, TextAtAPoint) {
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(100, 100));
    // Works on the C++ canvas behind the handle, so that the position and text can be read
    // straight from the shape node.
    auto* canvas = scalvex::ObjectFromRef<scalvex::SVGCanvas>(SCXDocumentGetCanvas(document.get()));
    scalvex::SVGShapeNode* text = canvas->addText("Hello", GXPoint(3, 4));
    EXPECT_EQ(text->parent(), canvas->rootNode());
    EXPECT_EQ((std::array{text->x(), text->y()}), (std::array{3.0, 4.0}));
    EXPECT_EQ(text->text().value_or(""), "Hello");
}
