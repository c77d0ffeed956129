/*
 * Exercises the C interface one family at a time: what it returns for null, mismatched or
 * incomplete arguments, which calls copy a value and which share the object, and how values
 * convert between text, structs and handles. Results of create and copy functions carry a
 * reference that adopt takes over and that is released with the local variable; get functions lend
 * a pointer that the object asked still owns. Each test builds its own objects and reads them back
 * through the same interface.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Scalvex/SCXDocumentEditing.h"
#include "Scalvex/SCXDraw.h"
#include "Scalvex/SCXNodeEditing.h"
#include "Scalvex/SCXValueEditing.h"
#include "TestSupport.h"
#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>

using namespace scalvex;

namespace {

using scalvex::test::adopt;

// The result owns the string. Used inline as string("b").get(), it lives until the end of the
// whole expression, which is long enough for the call it is passed to.
DKRef<DKStringRef> string(const char* text) { return adopt(DKStringCreateWithCString(text)); }

// Uses up its argument: the characters are copied first, because the pointer belongs to the
// string, which is then released. Pass only strings the caller owns, such as the result of a copy
// function, never a lent one.
std::string text(DKStringRef string) {
    std::string result = string ? DKStringGetCStringPtr(string) : "<null>";
    DKRelease(string);
    return result;
}

} // namespace

TEST(CInterfaceFamilies, NullHandlesGiveDefaults) {
    EXPECT_EQ(SCXNodeCreate(nullptr), nullptr);
    EXPECT_EQ(SCXNodeCopy(nullptr), nullptr);
    EXPECT_EQ(SCXNodeGetParent(nullptr), nullptr);
    EXPECT_EQ(SCXNodeCopyName(nullptr), nullptr);
    EXPECT_FALSE(SCXNodeIsRoot(nullptr));
    EXPECT_EQ(SCXShapeNodeGetFloatCount(nullptr), 0u);
    // 7 is not a gradient type, and the result is null, not a gradient of some fallback type.
    EXPECT_EQ(SCXGradientCreate(7), nullptr);
    // Without a gradient the type has all 32 bits set, which is -1 as a signed number. The cast
    // makes the comparison unsigned.
    EXPECT_EQ(static_cast<uint32_t>(SCXGradientGetType(nullptr)), 4294967295u);
    EXPECT_EQ(SCXPaintCreateWithGradient(nullptr), nullptr);
    EXPECT_FALSE(SCXPaintIsVisible(nullptr));
    EXPECT_EQ(SCXAttributeCreateWithCString(1, nullptr), nullptr);
    // The count claims three numbers, but the null pointer decides.
    EXPECT_EQ(SCXAttributeCreateWithFloats(1, nullptr, 3), nullptr);
    EXPECT_EQ(SCXAttributeCreateWithPath(1, nullptr), nullptr);
    EXPECT_EQ(SCXPathCreateWithPathDescription(nullptr), nullptr);
    EXPECT_EQ(SCXPathCreateWithPathDescription(string("").get()), nullptr);
    EXPECT_EQ(SCXPathCreateWithGXPath(nullptr), nullptr);
    EXPECT_EQ(SCXCanvasAddRect(nullptr, GXRect(0, 0, 1, 1)), nullptr);
    // With no document and no paint the colour is fully transparent, unlike unreadable colour
    // text, which gives opaque black.
    EXPECT_EQ(SCXDocumentGetColorOfPaint(nullptr, nullptr).alpha, 0);
    EXPECT_EQ(SCXAtomFromCString(""), 0u);
    EXPECT_EQ(SCXRootNodeGetViewbox(nullptr), GXRect::zero());
    EXPECT_EQ(SCXImageCreateWithSVGDocument(nullptr), nullptr);
    // A handle of another kind is no node.
    DKRef<SCXPaintRef> paint = adopt(SCXPaintCreateNone());
    EXPECT_EQ(SCXNodeGetChildCount(reinterpret_cast<SCXNodeRef>(paint.get())), 0u);
}

TEST(CInterfaceFamilies, NodesAndShapes) {
    DKRef<SCXNodeRef> plain = adopt(SCXNodeCreate(string("path").get()));
    // A node made from a name alone is of type other, even when the name is that of a shape such
    // as path.
    EXPECT_EQ(SCXNodeGetType(plain.get()), kSCXNodeTypeOther);
    EXPECT_EQ(text(SCXNodeCopyName(plain.get())), "path");

    // The cases hold bare pointers; the DKRef variables below keep the nodes alive while the loop
    // runs.
    struct ViewBoxCase {
        SCXNodeRef node;
        bool viewBox;
    };
    DKRef<SCXNodeRef> image = adopt(SCXImageCreateWithNoImage(true));
    DKRef<SCXNodeRef> pattern = adopt(SCXPatternCreate());
    DKRef<SCXNodeRef> group = adopt(SCXNodeCreateGroupNode());
    DKRef<SCXNodeRef> root = adopt(SCXRootNodeCreate());
    for (const ViewBoxCase& c : {ViewBoxCase{image.get(), true}, ViewBoxCase{pattern.get(), true},
                                 ViewBoxCase{group.get(), false}, ViewBoxCase{root.get(), true}}) {
        EXPECT_EQ(SCXNodeTypeIsViewBoxNode(c.node), c.viewBox);
    }

    SCXNodeSetCStringIdentifier(group.get(), "g1");
    EXPECT_EQ(text(SCXNodeCopyStringIdentifier(group.get())), "g1");
    // An empty identifier is accepted and reads back as an empty string, not as null.
    SCXNodeSetCStringIdentifier(group.get(), "");
    EXPECT_EQ(text(SCXNodeCopyStringIdentifier(group.get())), "");
    EXPECT_EQ(SCXNodeGetChildAtIndex(group.get(), 0), nullptr);
    SCXNodeAddChild(group.get(), plain.get());
    // Index 1 equals the child count and is already past the end, as 0 was while the group was
    // empty. Reading there gives null, and removing at 5 leaves the one child in place.
    EXPECT_EQ(SCXNodeGetChildAtIndex(group.get(), 1), nullptr);
    SCXNodeRemoveChildAtIndex(group.get(), 5);
    EXPECT_EQ(SCXNodeGetChildCount(group.get()), 1u);

    // Geometry applies only to the matching primitive; out-parameters stay put otherwise.
    DKRef<SCXNodeRef> circle = adopt(SCXShapeNodeCreate(SCXAtomFromCString("circle")));
    SCXShapeNodeSetCircleGeometry(circle.get(), 1, 2, 3);
    // A circle has no rectangle geometry, so the nines are dropped and 1, 2, 3 must come back
    // unchanged.
    SCXShapeNodeSetRectGeometry(circle.get(), 9, 9, 9, 9, 9, 9);
    double cx = 0, cy = 0, r = 0, untouched = -1;
    SCXShapeNodeGetCircleGeometry(circle.get(), &cx, &cy, &r);
    SCXShapeNodeGetRectGeometry(circle.get(), &untouched, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ((std::array{cx, cy, r, untouched}), (std::array{1.0, 2.0, 3.0, -1.0}));

    // Point lists are copied only into buffers that hold them.
    DKRef<SCXNodeRef> polygon = adopt(SCXShapeNodeCreate(SCXAtomFromCString("polygon")));
    const double points[] = {1, 2, 3, 4, 5, 6};
    // Five numbers do not make whole points, and the list is refused as a whole: the count stays 0
    // and does not become 4. Points read from attribute text behave differently and drop the odd
    // number.
    SCXShapeNodeSetFloats(polygon.get(), points, 5);
    EXPECT_EQ(SCXShapeNodeGetFloatCount(polygon.get()), 0u);
    SCXShapeNodeSetFloats(polygon.get(), points, 6);
    double buffer[6] = {};
    // There is room for 4 of the 6 numbers, so nothing is copied and 0 is returned. A partial copy
    // would have put 1 in buffer[0].
    EXPECT_EQ(SCXShapeNodeGetFloats(polygon.get(), buffer, 4), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(SCXShapeNodeGetFloats(polygon.get(), buffer, 6), 6u);
    EXPECT_EQ(buffer[5], 6);

    // An attribute set in code moves the geometry the shape is written from.
    DKRef<SCXNodeRef> rect = adopt(SCXShapeNodeCreate(SCXAtomFromCString("rect")));
    DKRef<SCXAttributeRef> x = adopt(SCXAttributeCreateWithCString(SCXAtomFromCString("x"), "7"));
    SCXNodeSetAttribute(rect.get(), x.get());
    double rectX = 0;
    // Null is accepted for the values the caller does not want.
    SCXShapeNodeGetRectGeometry(rect.get(), &rectX, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rectX, 7);

    DKRef<SCXNodeRef> label = adopt(SCXShapeNodeCreate(SCXAtomFromCString("text")));
    EXPECT_EQ(SCXShapeNodeCopyText(label.get()), nullptr);
    SCXNodeSetCStringText(label.get(), "Hi");
    EXPECT_EQ(text(SCXShapeNodeCopyText(label.get())), "Hi");
    // Null here means the shape is of the wrong kind; for the text shape above it meant that no
    // text had been set.
    EXPECT_EQ(SCXShapeNodeCopyText(circle.get()), nullptr);

    // The root takes the setters shared by view box nodes, and its own getters must read back the
    // same two values.
    SCXViewBoxNodeSetAspectRatio(root.get(), 9);
    SCXViewBoxNodeSetAspectRatioMeetOrSlice(root.get(), 1);
    EXPECT_EQ(SCXRootNodeGetAspectRatio(root.get()), 9u);
    EXPECT_EQ(SCXRootNodeGetAspectRatioMeetOrSlice(root.get()), 1u);
}

TEST(CInterfaceFamilies, PaintsGradientsAndColours) {
    DKRef<SCXGradientRef> gradient = adopt(SCXGradientCreate(1));
    EXPECT_EQ(SCXGradientGetType(gradient.get()), 1);
    // A new gradient of type 1 is centred at 50% on both axes before anything has been set.
    EXPECT_TRUE(
        SCXPointEqualToPoint(SCXGradientGetCenter(gradient.get()),
                             SCXPointMakeWithTypes(50, kSCXLengthTypePercentage, 50, kSCXLengthTypePercentage)));
    SCXGradientSetRadius(gradient.get(), SCXLengthMake(7));
    SCXGradientSetSpread(gradient.get(), 2);
    EXPECT_EQ(SCXGradientGetRadius(gradient.get()).value, 7);
    EXPECT_EQ(SCXGradientGetSpreadMethod(gradient.get()), 2u);
    DKRef<SCXGradientStopRef> stop =
        adopt(SCXGradientStopCreateWithColor(SCXColorCreateWithRGBA(kSCXColorSpaceUntagged, 0, 1, 0, 1), 0.5));
    SCXGradientAddStop(gradient.get(), stop.get());
    // The gradient has one stop, so index 1 is past the end.
    EXPECT_EQ(SCXGradientGetStop(gradient.get(), 1), nullptr);
    // The stop remembers that its colour was untagged, but the ordinary getter reports sRGB. Code
    // that must tell the two apart has to use the getter that allows untagged.
    EXPECT_EQ(SCXGradientStopGetColor(stop.get()).colorSpace, kSCXColorSpaceSRGB);
    EXPECT_EQ(SCXGradientStopGetColorAllowUntagged(stop.get()).colorSpace, kSCXColorSpaceUntagged);
    EXPECT_EQ(SCXGradientStopGetOpacity(stop.get()), 1.0);

    DKRef<SCXPaintRef> faded = adopt(SCXPaintCreateWithColor(SCXColorCreateRGBA(1, 0, 0, 1)));
    EXPECT_TRUE(SCXPaintIsVisible(faded.get()));
    // Opacity alone decides here: the paint was made with an alpha of 1, and setting 0 is enough
    // to hide it.
    SCXPaintSetOpacity(faded.get(), 0);
    EXPECT_FALSE(SCXPaintIsVisible(faded.get()));
    DKRef<SCXPaintRef> gradientPaint = adopt(SCXPaintCreateWithGradient(gradient.get()));
    // The paint hands back the very gradient it was made with, not a copy, so both refer to one
    // object.
    EXPECT_EQ(SCXPaintGetGradient(gradientPaint.get()), gradient.get());

    struct ColorCase {
        const char* text;
        SCXColor expected;
    };
    // Null and unreadable text both give opaque black and no error, so a caller cannot tell them
    // from a colour that really is black.
    const ColorCase colors[] = {
        {nullptr, {0, 0, 0, 1, kSCXColorSpaceSRGB}},
        {"not a colour", {0, 0, 0, 1, kSCXColorSpaceSRGB}},
        {"#ff0000", {1, 0, 0, 1, kSCXColorSpaceSRGB}},
        {"color(display-p3 0 1 0)", {0, 1, 0, 1, kSCXColorSpaceDisplayP3}},
    };
    for (const ColorCase& c : colors) {
        SCOPED_TRACE(c.text ? c.text : "null");
        DKRef<DKStringRef> asString = c.text ? string(c.text) : DKRef<DKStringRef>();
        // Both ways in, C string and runtime string, have to agree on every case, including null,
        // for which asString is an empty reference.
        for (SCXColor color : {SCXColorCreateFromCString(c.text), SCXColorCreateFromString(asString.get())}) {
            EXPECT_EQ((std::array{color.red, color.green, color.blue, color.alpha}),
                      (std::array{c.expected.red, c.expected.green, c.expected.blue, c.expected.alpha}));
            EXPECT_EQ(color.colorSpace, c.expected.colorSpace);
        }
    }

    // The text is 7 characters and 130 spaces, 137 in all. The runtime string version turns down
    // text this long and falls back to black, so red is 0; had the spaces been skipped, it would
    // be 1.
    std::string longText = "#ff0000" + std::string(130, ' ');
    EXPECT_EQ(SCXColorCreateFromString(string(longText.c_str()).get()).red, 0);
    // The caller owns the created colour, and the deleter gives it back through SCXGXColorRelease
    // when the test ends.
    std::unique_ptr<GXColor, void (*)(GXColor*)> p3(SCXColorCreateGXColor(SCXColorCreateDisplayP3(1, 0, 0, 1)),
                                                    SCXGXColorRelease);
    EXPECT_EQ(p3->colorSpace(), GXColorSpace::displayP3());
    // An untagged colour still needs a definite colour space as a GXColor, and gets sRGB.
    std::unique_ptr<GXColor, void (*)(GXColor*)> untagged(
        SCXColorCreateGXColor(SCXColorCreateWithRGBA(kSCXColorSpaceUntagged, 1, 0, 0, 1)), SCXGXColorRelease);
    EXPECT_EQ(untagged->colorSpace(), GXColorSpace::sRGB());
    EXPECT_EQ(SCXColorSpaceCreateGXColorSpace(static_cast<SCXColorSpace>(7)), nullptr);

    // A percentage is taken of the reference, so 50% of 200 is 100; a plain length ignores the
    // reference and stays 50.
    EXPECT_EQ(SCXLengthScaledLength(SCXLengthMakeWithType(50, kSCXLengthTypePercentage), 200), 100);
    EXPECT_EQ(SCXLengthScaledLength(SCXLengthMake(50), 200), 50);
    // Each axis has its own type and reference: x has type 1, a percentage, and 50% of 200 gives
    // 100, while y has type 0, a plain length, and stays 10.
    EXPECT_EQ(SCXPointScaledPoint(SCXPointMakeWithTypes(50, 1, 10, 0), 200, 100), GXPoint(100, 10));
}

TEST(CInterfaceFamilies, AttributesMapsAndPaths) {
    SCXAtom transform = SCXAtomFromCString("transform");
    DKRef<SCXAttributeRef> matrix =
        adopt(SCXAttributeCreateWithTransform(transform, GXAffineTransform(1, 0, 0, 1, 5, 6)));
    EXPECT_EQ(SCXAttributeGetFloatCount(matrix.get()), 6u);
    GXAffineTransform read;
    EXPECT_TRUE(SCXAttributeGetTransform(matrix.get(), &read));
    EXPECT_EQ(read.tx, 5);

    // The arguments are name, type and value: type 1 is the percentage, so the 25 is written as
    // 25%.
    DKRef<SCXAttributeRef> length = adopt(SCXAttributeCreateWithLength(SCXAtomFromCString("x"), 1, 25));
    SCXLength value{};
    EXPECT_TRUE(SCXAttributeGetLength(length.get(), &value));
    EXPECT_EQ(value.type, kSCXLengthTypePercentage);
    EXPECT_EQ(text(SCXAttributeCopyString(length.get())), "25%");

    DKRef<SCXAttributeMapRef> map = adopt(SCXAttributeMapCreate());
    SCXAttributeMapSetAttribute(map.get(), length.get());
    SCXAttributeMapSetAttribute(map.get(), matrix.get());
    DKRef<SCXAttributeMapRef> copy = adopt(SCXAttributeMapCopy(map.get()));
    SCXAttributeMapRemoveAttribute(map.get(), transform);
    EXPECT_EQ(SCXAttributeMapGetCount(map.get()), 1u);
    // The copy has its own entries but shares the attributes: removing transform from map leaves
    // it in the copy, where it is the same object and not a duplicate.
    EXPECT_EQ(SCXAttributeMapGetAttribute(copy.get(), transform), matrix.get());
    std::vector<SCXAtom> seen;
    // A lambda without captures converts to a plain function pointer, so the vector has to travel
    // through the context argument. Setting stop ends the walk after one entry; transform comes
    // first although x was set before it.
    SCXAttributeMapEnumerate(
        copy.get(),
        [](SCXAtom name, SCXAttributeRef, bool* stop, void* context) {
            static_cast<std::vector<SCXAtom>*>(context)->push_back(name);
            *stop = true;
        },
        &seen);
    EXPECT_EQ(seen, std::vector<SCXAtom>{transform});

    // Path data: a command whose numbers do not read gives no path.
    EXPECT_EQ(SCXPathCreateWithPathDescription(string("M x").get()), nullptr);
    DKRef<SCXPathRef> path = adopt(SCXPathCreate());
    // Appending returns the new command, which then receives its numbers. M gets its point as two
    // values and L gets the same kind of pair from an array.
    SCXPathCommandAppendPoint(SCXPathAppendCommand(path.get(), 'M'), 1, 2);
    const double line[] = {3, 4};
    SCXPathCommandAppendFloats(SCXPathAppendCommand(path.get(), 'L'), line, 2);
    EXPECT_EQ(text(SCXPathCreatePathDescription(path.get())), "M1 2L3 4");
    // The attribute takes over the caller's reference to the path.
    SCXPathRef handed = SCXPathRetain(path.get());
    DKRef<SCXAttributeRef> d = adopt(SCXAttributeCreateWithPath(SCXAtomFromCString("d"), handed));
    SCXPathRef held = nullptr;
    EXPECT_TRUE(SCXAttributeGetPath(d.get(), &held));
    EXPECT_EQ(held, path.get());
    // One reference belongs to path and one to the attribute. Reading the path added none, so held
    // is only lent and must not be released.
    EXPECT_EQ(DKGetRetainCount(path.get()), 2);
}

TEST(CInterfaceFamilies, DocumentsStylesDefinitionsAndColourSpaces) {
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(10, 20));
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document.get(), &width, &height);
    EXPECT_EQ(GXSize(width, height), GXSize(10, 20));

    DKRef<SCXAttributeMapRef> style = adopt(SCXAttributeMapCreate());
    SCXDocumentAddNamedStyle(document.get(), string(".a").get(), style.get());
    // Style names are matched without regard to case: .A finds the map stored as .a, and it is the
    // same object that was added.
    EXPECT_EQ(SCXDocumentGetNamedStyle(document.get(), string(".A").get()), style.get());
    EXPECT_EQ(SCXDocumentGetNamedStyle(document.get(), string(".b").get()), nullptr);

    DKRef<SCXGradientRef> second = adopt(SCXGradientCreate(0));
    DKRef<SCXGradientRef> first = adopt(SCXGradientCreate(0));
    SCXNodeSetCStringIdentifier(second.get(), "b");
    SCXNodeSetCStringIdentifier(first.get(), "a");
    // Adding takes no name of its own, so the identifiers are set first. The nodes go in as b,
    // then a, and the walk below must still visit a before b.
    SCXDocumentDefsAddNode(document.get(), second.get());
    SCXDocumentDefsAddNode(document.get(), first.get());
    EXPECT_EQ(SCXDocumentDefsGetNode(document.get(), string("b").get()), second.get());
    std::vector<std::string> order;
    SCXDocumentDefsEnumerate(
        document.get(),
        [](DKStringRef identifier, SCXNodeRef, bool*, void* context) {
            // The characters are copied into a std::string, so the list does not depend on how
            // long the identifier handle lives.
            static_cast<std::vector<std::string>*>(context)->push_back(DKStringGetCStringPtr(identifier));
        },
        &order);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));

    // Extended sRGB is reported as such only through the document.
    SCXColor extended = SCXColorCreateFromCString("color(extended-srgb 1 0 0)");
    DKRef<SCXPaintRef> paint =
        adopt(SCXPaintCreateWithColor(SCXColorCreateWithRGBA(kSCXColorSpaceExtendedSRGB, 1, 0, 0, 1)));
    EXPECT_EQ(extended.colorSpace, kSCXColorSpaceSRGB);
    EXPECT_EQ(SCXDocumentGetColorOfPaint(document.get(), paint.get()).colorSpace, kSCXColorSpaceExtendedSRGB);
    DKRef<SCXPaintRef> untagged =
        adopt(SCXPaintCreateWithColor(SCXColorCreateWithRGBA(kSCXColorSpaceUntagged, 1, 0, 0, 1)));
    // The document keeps extended sRGB apart but still reports an untagged colour as sRGB.
    EXPECT_EQ(SCXDocumentGetColorOfPaint(document.get(), untagged.get()).colorSpace, kSCXColorSpaceSRGB);
}
