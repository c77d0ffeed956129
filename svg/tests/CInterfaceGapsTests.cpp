// Clip paths, image nodes with content and documents read from data providers,
// through the C interface; clip paths in bounding-box units probed by pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include "DrawingSupport.h"
#include "Scalvex/SCXDocumentEditing.h"
#include "Scalvex/SCXDraw.h"
#include "Scalvex/SCXNodeEditing.h"
#include "Scalvex/SCXValueEditing.h"
#include "TestSupport.h"
#include "parsers/SVGPath.h"

using namespace scalvex;
using namespace scalvex::test;

namespace {

using RGBA = std::array<int, 4>; // premultiplied 0...255

// Draws the document and gives the premultiplied pixel at (x, y), y down.
struct Pixels {
    size_t width;
    std::vector<uint8_t> rgba;
    RGBA at(size_t x, size_t y) const {
        // Rows are packed without padding, four bytes to a pixel, so in an image 100 wide the
        // pixel (10, 20) starts at byte (20 * 100 + 10) * 4 = 8040. The position isn't checked: x
        // must stay below the width and y below the drawn height.
        const uint8_t* p = rgba.data() + (y * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Each call draws into a new bitmap, so a test can change the document and draw again without the
// earlier result showing through. Places the document doesn't paint stay clear.
Pixels draw(SCXDocumentRef document, size_t width, size_t height) {
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    GXContextDrawSVGDocument(context.get(), document);
    return Pixels{width, context->makeImage().premultipliedRGBA8()};
}

// A difference of up to 3 in 255 passes, which leaves room for rounding in colour conversion and
// blending. A failure in one channel doesn't stop the test, and the trace tells which probe it
// belongs to.
void expectPixel(const Pixels& pixels, size_t x, size_t y, const RGBA& expected) {
    SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
    RGBA actual = pixels.at(x, y);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 3) << "channel " << c;
}

// The colour bytes are stored as given and only labelled with the space, so {255, 0, 0} means the
// full red of that space, not an sRGB red converted to it. Alpha is written as the fourth byte to
// agree with the alpha-last layout passed below.
GXImage solidImage(size_t width, size_t height, GXColorSpace space, std::array<uint8_t, 3> color) {
    std::vector<uint8_t> bytes(width * height * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        std::copy(color.begin(), color.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
        bytes[i + 3] = 255;
    }
    return GXImage::makeWithBitmap(width, height, 8, width * 4, std::move(space),
                                   GXBitmapInfo{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, bytes);
}

// Returns a reference the caller owns; the tests wrap it in adopt() so that it is released.
SCXNodeRef rect(double x, double y, double width, double height) {
    SCXNodeRef shape = SCXShapeNodeCreate(SCXAtomFromCString("rect"));
    SCXShapeNodeSetRectGeometry(shape, x, y, width, height, 0, 0);
    return shape;
}

// The path is dereferenced without a check, so the reference must not be null.
GXRect boundsOf(SCXPathRef path) { return ObjectFromRef<SVGPath>(path)->boundingBox(); }

} // namespace

TEST(ClipPathUnits, BoundingBoxClipFollowsEachNodesOwnBox) {
    // One clip keeping the left half of whatever uses it, shared by two
    // differently sized shapes.
    DKRef<SCXDocumentRef> document = readDocument(
        svg("<defs><clipPath id='half' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath>"
            "</defs>"
            "<rect width='40' height='40' fill='red' clip-path='url(#half)'/>"
            "<rect x='50' y='50' width='20' height='40' fill='blue' clip-path='url(#half)'/>",
            "width='100' height='100'"));
    // Drawing needs a document, so a failed read ends the test here.
    ASSERT_TRUE(document.get());
    Pixels pixels = draw(document.get(), 100, 100);
    struct Case {
        size_t x, y;
        RGBA expected;
    };
    // The clip's width of 0.5 becomes 20 units for the first shape, which cuts it at x = 20, and
    // 10 units for the second, which cuts it at x = 60. If the box of the first shape were reused
    // for the second, the clip would end at x = 20 and the blue probe at x = 55 would come out
    // clear.
    const Case cases[] = {
        {10, 20, kRed},
        {30, 20, kClear}, // first shape: left half of (0, 0, 40, 40)
        {55, 80, kBlue},
        {65, 60, kClear}, // second shape: left half of (50, 50, 20, 40)
    };
    for (const Case& c : cases) expectPixel(pixels, c.x, c.y, c.expected);
}

TEST(ClipPathFamily, PathsAreKeptByTheClipPath) {
    DKRef<SCXNodeRef> clip = adopt(SCXClipPathCreate());
    DKRef<SCXNodeRef> square = adopt(rect(0, 0, 10, 10));
    DKRef<SCXNodeRef> wide = adopt(rect(20, 0, 30, 5));
    DKRef<SCXNodeRef> group = adopt(SCXNodeCreateGroupNode());
    SCXClipPathAddPath(clip.get(), square.get());
    // The group goes between the two rectangles to show that an index counts children, not
    // outlines: it takes index 1 and gives null there, and the wide rectangle stays at index 2.
    SCXClipPathAddPath(clip.get(), group.get());
    SCXClipPathAddPath(clip.get(), wide.get());

    // The path is borrowed from the clip path, so it isn't adopted or released here. Asking again
    // for the same index must give the same pointer, not an equal new path.
    SCXPathRef first = SCXClipPathGetPath(clip.get(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(boundsOf(first), GXRect(0, 0, 10, 10));
    EXPECT_EQ(SCXClipPathGetPath(clip.get(), 0), first) << "the same child gives the path kept for it";
    EXPECT_EQ(boundsOf(SCXClipPathGetPath(clip.get(), 2)), GXRect(20, 0, 30, 5));
    EXPECT_EQ(SCXClipPathGetPath(clip.get(), 1), nullptr) << "a group has no outline of its own";
    EXPECT_EQ(SCXClipPathGetPath(clip.get(), 3), nullptr);

    // The union spans x from 0 to 50, where the wide rectangle ends (20 + 30), and y from 0 to 10,
    // the height of the square. The group adds nothing to it. A second request returns the same
    // kept object.
    const GXPath* composite = SCXClipPathGetCompositePath(clip.get());
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->boundingBox(), GXRect(0, 0, 50, 10));
    EXPECT_EQ(SCXClipPathGetCompositePath(clip.get()), composite);
    EXPECT_EQ(SCXClipPathGetCompositePathRelativeToNode(clip.get(), square.get())->boundingBox(), GXRect(0, 0, 50, 10))
        << "user-space units ignore the node";

    // Object-bounding-box units need a node and map the union into its box.
    DKRef<SCXNodeRef> unitClip = adopt(SCXClipPathCreate());
    // The units are an ordinary attribute on the clip path node. Without it, as with the first
    // clip path above, coordinates are taken in user space.
    DKRef<SCXAttributeMapRef> units = adopt(SCXAttributeMapCreate());
    DKRef<SCXAttributeRef> objectBox =
        adopt(SCXAttributeCreateWithCString(SCXAtomFromCString("clipPathUnits"), "objectBoundingBox"));
    SCXAttributeMapSetAttribute(units.get(), objectBox.get());
    SCXNodeSetAttributeMap(unitClip.get(), units.get());
    // In bounding-box units these numbers are fractions of the box: its full height and the left
    // half of its width.
    DKRef<SCXNodeRef> half = adopt(rect(0, 0, 0.5, 1));
    SCXClipPathAddPath(unitClip.get(), half.get());
    // The clip path does have a child, but without a node there is no box to scale it by, so no
    // composite can be given.
    EXPECT_EQ(SCXClipPathGetCompositePath(unitClip.get()), nullptr);
    DKRef<SCXNodeRef> target = adopt(rect(100, 100, 40, 20));
    // Half of the width 40 is 20 and the full height is 20, placed at the target's origin (100,
    // 100).
    EXPECT_EQ(SCXClipPathGetCompositePathRelativeToNode(unitClip.get(), target.get())->boundingBox(),
              GXRect(100, 100, 20, 20));
    // The same clip path is asked about a second node straight after the first, so a result kept
    // from the target would show up here. Half of the width 30 gives 15.
    EXPECT_EQ(SCXClipPathGetCompositePathRelativeToNode(unitClip.get(), wide.get())->boundingBox(),
              GXRect(20, 0, 15, 5));

    // Unresolved handles.
    EXPECT_EQ(SCXClipPathGetCompositePathRelativeToNode(unitClip.get(), nullptr), nullptr);
    // A missing clip path gives null whichever function is asked, even when the node passed with
    // it is valid.
    EXPECT_EQ(SCXClipPathGetCompositePath(nullptr), nullptr);
    EXPECT_EQ(SCXClipPathGetCompositePathRelativeToNode(nullptr, target.get()), nullptr);
    EXPECT_EQ(SCXClipPathGetPath(nullptr, 0), nullptr);
    EXPECT_EQ(SCXClipPathGetPath(group.get(), 0), nullptr) << "a group is no clip path";
}

TEST(ImageFamily, RasterImageIsHeldAndDrawn) {
    GXImage green = solidImage(4, 4, GXColorSpace::sRGB(), {0, 255, 0});
    DKRef<SCXNodeRef> image = adopt(SCXImageCreateWithRasterImage(&green));
    ASSERT_TRUE(image.get());
    // The type is 1 for a raster image, 2 for a nested document and 0 for a node that holds
    // neither, as the tests below show. The getter for the other kind of content gives null.
    EXPECT_EQ(SCXImageGetType(image.get()), 1u);
    ASSERT_NE(SCXImageGetRasterImage(image.get()), nullptr);
    EXPECT_EQ(*SCXImageGetRasterImage(image.get()), green);
    EXPECT_EQ(SCXImageGetSVGDocument(image.get()), nullptr);
    // No size was set, so the view box comes from the image's 4 by 4 pixels.
    EXPECT_EQ(SCXViewBoxNodeGetViewbox(image.get()), GXRect(0, 0, 4, 4));
    // A copied node must carry the image along, not just the attributes of the original.
    DKRef<SCXNodeRef> copy = adopt(SCXNodeCopy(image.get()));
    EXPECT_EQ(SCXImageGetType(copy.get()), 1u);
    EXPECT_EQ(*SCXImageGetRasterImage(copy.get()), green);

    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(10, 10));
    SCXNodeAddChild(SCXDocumentGetRootNode(document.get()), image.get());
    // Drawn at its own size, the image covers 0 to 4 in both directions, so (2, 2) is inside and
    // (6, 6) is outside. After the size becomes 8 by 8, (6, 6) falls inside and (9, 9) remains
    // outside.
    Pixels pixels = draw(document.get(), 10, 10);
    expectPixel(pixels, 2, 2, kGreen);
    expectPixel(pixels, 6, 6, kClear);
    // A size set in code stretches the image over it.
    SCXViewBoxNodeSetSize(image.get(), GXSize(8, 8));
    pixels = draw(document.get(), 10, 10);
    expectPixel(pixels, 6, 6, kGreen);
    expectPixel(pixels, 9, 9, kClear);

    // The held image's colour space decides the document's colour tests.
    GXImage wide = solidImage(2, 2, GXColorSpace::displayP3(), {255, 0, 0});
    // So far the document holds only the sRGB image. Checking for false first ties the later
    // change to the Display P3 image.
    EXPECT_FALSE(SCXDocumentContainsWideGamutContent(document.get()));
    DKRef<SCXNodeRef> wideImage = adopt(SCXImageCreateWithRasterImage(&wide));
    SCXNodeAddChild(SCXDocumentGetRootNode(document.get()), wideImage.get());
    EXPECT_TRUE(SCXDocumentContainsWideGamutContent(document.get()));
}

TEST(ImageFamily, DocumentIsRetainedAndDrawn) {
    DKRef<SCXDocumentRef> nested =
        readDocument(svg("<rect width='10' height='10' fill='blue'/>", "width='10' height='10'"));
    ASSERT_TRUE(nested.get());
    DKRef<SCXNodeRef> image = adopt(SCXImageCreateWithSVGDocument(nested.get()));
    ASSERT_TRUE(image.get());
    EXPECT_EQ(SCXImageGetType(image.get()), 2u);
    EXPECT_EQ(SCXImageGetSVGDocument(image.get()), nested.get());
    EXPECT_EQ(SCXImageGetRasterImage(image.get()), nullptr);

    // A plain pointer kept for comparison only; it doesn't own the document, which from the next
    // line on lives through the image node.
    SCXDocumentRef held = nested.get();
    nested = DKRef<SCXDocumentRef>(); // the image's reference keeps the document alive
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreate(20, 20));
    SCXNodeAddChild(SCXDocumentGetRootNode(document.get()), image.get());
    EXPECT_EQ(SCXImageGetSVGDocument(image.get()), held);
    // The nested document is 10 by 10 in a canvas of 20 by 20, so only the upper left quarter is
    // blue.
    Pixels pixels = draw(document.get(), 20, 20);
    expectPixel(pixels, 5, 5, kBlue);
    expectPixel(pixels, 15, 15, kClear);
}

TEST(ImageFamily, DocumentHoldingItselfDrawsOnce) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<rect width='10' height='10' fill='blue'/>", "width='20' height='20'"));
    ASSERT_TRUE(document.get());
    // The image retains the document, and once added below it is also owned by that document's
    // root. This makes a cycle that reference counting alone can't free. The image becomes child
    // 1, after the rectangle, which is the index removed at the end.
    DKRef<SCXNodeRef> image = adopt(SCXImageCreateWithSVGDocument(document.get()));
    SCXNodeAddChild(SCXDocumentGetRootNode(document.get()), image.get());
    // The nested copy of the document is skipped instead of recursing without end.
    Pixels pixels = draw(document.get(), 20, 20);
    expectPixel(pixels, 5, 5, kBlue);
    expectPixel(pixels, 15, 15, kClear);
    // Break the cycle so both are freed.
    SCXNodeRemoveChildAtIndex(SCXDocumentGetRootNode(document.get()), 1);
}

TEST(ImageFamily, UnresolvedHandlesGiveDefaults) {
    DKRef<SCXNodeRef> empty = adopt(SCXImageCreateWithNoImage(false));
    DKRef<SCXNodeRef> group = adopt(SCXNodeCreateGroupNode());
    EXPECT_EQ(SCXImageCreateWithRasterImage(nullptr), nullptr);
    // Null, a node of another kind and an image node without content must all give the same
    // defaults. The cast gives the list elements one common type, which a bare nullptr would
    // prevent.
    for (SCXNodeRef node : {static_cast<SCXNodeRef>(nullptr), group.get(), empty.get()}) {
        EXPECT_EQ(SCXImageGetType(node), 0u);
        EXPECT_EQ(SCXImageGetRasterImage(node), nullptr);
        EXPECT_EQ(SCXImageGetSVGDocument(node), nullptr);
    }
}

namespace {

// Hands out its text a few bytes at a time, from wherever it stands.
struct TextSource {
    std::string text;
    size_t offset = 0;

    static size_t getBytes(void* info, void* buffer, size_t count) {
        auto* source = static_cast<TextSource*>(info);
        // At most seven bytes are given per call, so a reader has to keep asking until it gets 0.
        // The eleven characters of "plain words" arrive as 7, then 4, then 0. The offset must not
        // pass the end of the text, or the unsigned subtraction would wrap round.
        size_t n = std::min({count, size_t(7), source->text.size() - source->offset});
        std::memcpy(buffer, source->text.data() + source->offset, n);
        source->offset += n;
        return n;
    }
    static void rewind(void* info) { static_cast<TextSource*>(info)->offset = 0; }
};

} // namespace

TEST(DocumentFromDataProvider, ReadsAllBytesFromTheStart) {
    TextSource source{svg("<rect width='5' height='5'/>", "width='30' height='20'")};
    source.offset = 12; // a provider read before is rewound first
    SCXDataProvider provider{&source, &TextSource::getBytes, &TextSource::rewind};
    DKRef<SCXDocumentRef> document = adopt(SCXDocumentCreateFromDataProvider(&provider, nullptr));
    ASSERT_TRUE(document.get());
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document.get(), &width, &height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
    // The size comes from the start of the text and the rectangle from further on, so together
    // they show that the short reads were joined in order.
    EXPECT_EQ(SCXNodeGetChildCount(SCXDocumentGetRootNode(document.get())), 1u);

    // Without rewind the bytes are read from where the provider stands.
    source.offset = 12;
    // The first read moved the offset to the end, which is why it was set again. With no rewind
    // function the first twelve bytes stay skipped, and what remains doesn't give a document.
    SCXDataProvider once{&source, &TextSource::getBytes, nullptr};
    EXPECT_EQ(SCXDocumentCreateFromDataProvider(&once, nullptr), nullptr);

    TextSource notSVG{"plain words"};
    SCXDataProvider words{&notSVG, &TextSource::getBytes, &TextSource::rewind};
    EXPECT_EQ(SCXDocumentCreateFromDataProvider(&words, nullptr), nullptr);
    // Rewinding is optional but reading isn't: without a byte function, no document is made.
    SCXDataProvider noBytes{&source, nullptr, &TextSource::rewind};
    EXPECT_EQ(SCXDocumentCreateFromDataProvider(&noBytes, nullptr), nullptr);
    EXPECT_EQ(SCXDocumentCreateFromDataProvider(nullptr, nullptr), nullptr);
}

TEST(NodeFamilies, ShareTheNodeTypeIdentifier) {
    // A real image is needed for the table below, since creating an image node from null gives no
    // node.
    GXImage pixel = solidImage(1, 1, GXColorSpace::sRGB(), {0, 0, 0});
    struct Case {
        const char* family;
        DKTypeID (*typeID)(void);
        SCXNodeRef node;
    };
    // The create functions hand over ownership, so the table owns its nodes until the loop
    // releases each one after its checks.
    const Case cases[] = {
        {"shape", SCXShapeNodeGetTypeID, SCXShapeNodeCreate(SCXAtomFromCString("circle"))},
        {"root", SCXRootNodeGetTypeID, SCXRootNodeCreate()},
        {"clip path", SCXClipPathGetTypeID, SCXClipPathCreate()},
        {"filter", SCXFilterGetTypeID, SCXFilterCreate()},
        {"filter primitive", SCXFilterPrimitiveGetTypeID, SCXFilterPrimitiveCreate(SCXAtomFromCString("feFlood"))},
        {"pattern", SCXPatternGetTypeID, SCXPatternCreate()},
        {"image", SCXImageGetTypeID, SCXImageCreateWithRasterImage(&pixel)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        ASSERT_NE(c.node, nullptr);
        // The families share one identifier, so it tells a node from other objects but can't tell
        // a shape from a filter or an image.
        EXPECT_EQ(c.typeID(), SCXNodeGetTypeID());
        EXPECT_EQ(DKGetTypeID(c.node), c.typeID());
        SCXNodeRelease(c.node);
    }
}
