/*
 * Runs small SVG texts through the document routines and compares the rectangles and transform
 * strings that come back. Each test parses its text into a Scalvex document, which the routines
 * then read or, when mirroring, change in place. Shape positions are checked through the bounding
 * box of the compound path, so one rectangle stands for the whole drawing.
 */
#include <gtest/gtest.h>

#include <memory>

#include <DKFoundation/DKBase.h>
#include <FacetryModel/SVGDocumentRoutines.h>
#include <Scalvex/SCXAttribute.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXNode.h>
#include <Scalvex/SCXNodeEditing.h>

namespace facetry {
namespace {

// The text is passed by byte count, not by a terminator. Both Create results are adopted, which
// hands their reference to DKRef to release.
DKRef<SCXDocumentRef> parse(const std::string& text) {
    auto data = DKRef<DKDataRef>::adopt(
        DKDataCreate(reinterpret_cast<const uint8_t*>(text.data()), static_cast<DKIndex>(text.size())));
    return DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(data.get(), nullptr));
}

// Takes over the reference it is given, so it fits results of Copy functions and must not be
// passed a borrowed string. A null string becomes an empty one.
std::string stringOf(DKStringRef string) {
    auto owned = DKRef<DKStringRef>::adopt(string);
    return owned ? std::string(DKStringGetCStringPtr(owned.get()),
                               static_cast<size_t>(DKStringGetByteLength(owned.get())))
                 : std::string();
}

TEST(SVGDocumentRoutinesTest, CompoundPathsAreScaledOnlyFromASmallerSpaceSeparatedViewBox) {
    struct Case {
        const char* viewBox;
        std::optional<GXRect> parsed;
        GXRect pathBox;
    };
    // With width 1024 and a 512 view box the factor is 1024 / 512 = 2, so the rect 10, 20, 100, 50
    // becomes 20, 40, 200, 100. A 2048 view box would shrink the shape, yet the path is expected
    // unscaled. Commas, a missing number or a non-number give no view box, and the path keeps its
    // own units.
    const Case cases[] = {
        {"0 0 512 512", GXRect(0, 0, 512, 512), GXRect(20, 40, 200, 100)},
        {"  0   0 512 512 ", GXRect(0, 0, 512, 512), GXRect(20, 40, 200, 100)},
        {"0 0 2048 2048", GXRect(0, 0, 2048, 2048), GXRect(10, 20, 100, 50)},
        {"0,0,512,512", std::nullopt, GXRect(10, 20, 100, 50)},
        {"0 0 512", std::nullopt, GXRect(10, 20, 100, 50)},
        {"0 0 512 x", std::nullopt, GXRect(10, 20, 100, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewBox);
        const auto document =
            parse(std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox=")") +
                  c.viewBox + R"("><rect x="10" y="20" width="100" height="50"/></svg>)");
        ASSERT_TRUE(document);
        EXPECT_EQ(svgDocumentViewBox(document.get()), c.parsed);
        const auto path = svgDocumentCompoundPath(document.get());
        ASSERT_TRUE(path);
        EXPECT_EQ(path->pathBoundingBox(), c.pathBox);
    }
    const auto noViewBox = parse(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)");
    EXPECT_EQ(svgDocumentViewBox(noViewBox.get()), std::nullopt);
}

TEST(SVGDocumentRoutinesTest, MirroringMovesTheShapesIntoOneFlippingGroup) {
    const auto document =
        parse(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="10">)"
              R"(<rect id="a" x="0" y="0" width="10" height="10"/><circle id="b" cx="50" cy="5" r="2"/></svg>)");
    ASSERT_TRUE(document);
    // The transform sends x to 100 - x: the rect at 0..10 lands on 90..100 and the circle at
    // 48..52 stays there, so the united box starts at 48 and is 52 wide.
    mirrorSVGDocument(document.get());
    SCXNodeRef root = SCXDocumentGetRootNode(document.get());
    ASSERT_EQ(SCXNodeGetChildCount(root), 1u);
    SCXNodeRef group = SCXNodeGetChildAtIndex(root, 0);
    EXPECT_EQ(stringOf(SCXNodeCopyName(group)), "g");
    EXPECT_EQ(stringOf(SCXAttributeCopyString(SCXNodeFindAttribute(group, SCXAtomFromString("transform")))),
              "translate(100.0, 0) scale(-1, 1)");
    ASSERT_EQ(SCXNodeGetChildCount(group), 2u);
    EXPECT_EQ(stringOf(SCXNodeCopyStringIdentifier(SCXNodeGetChildAtIndex(group, 0))), "a");
    EXPECT_EQ(stringOf(SCXNodeCopyStringIdentifier(SCXNodeGetChildAtIndex(group, 1))), "b");
    // The shapes now lie flipped about x = 50.
    EXPECT_EQ(svgDocumentCompoundPath(document.get())->pathBoundingBox(), GXRect(48, 0, 52, 10));

    // The written document reads back with the same mirrored geometry.
    const auto data = svgDocumentData(document.get());
    ASSERT_FALSE(data.empty());
    const auto reread = parse(std::string(data.begin(), data.end()));
    ASSERT_TRUE(reread);
    EXPECT_EQ(svgDocumentCompoundPath(reread.get())->pathBoundingBox(), GXRect(48, 0, 52, 10));

    struct Case {
        double width;
        const char* text;
    };
    // Whole widths keep one decimal, as in 1024.0, while 0.1 must come out short and not as a long
    // binary expansion.
    const Case widths[] = {{1024, "translate(1024.0, 0) scale(-1, 1)"},
                           {512.5, "translate(512.5, 0) scale(-1, 1)"},
                           {0.1, "translate(0.1, 0) scale(-1, 1)"}};
    for (const auto& c : widths) EXPECT_EQ(svgMirroringTransform(c.width), c.text);
}

} // namespace
} // namespace facetry
