// A shape read from a document holds what the document writes for it, styles
// included, and nothing else; a shape made by hand starts from its defaults.

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "nodes/SVGShapeNode.h"
#include "nodes/SVGViewBoxNode.h"
#include "parsers/SVGPath.h"

namespace scalvex::test {
namespace {

// Names come out in the map's own order, each followed by a space. The expected strings below rely
// on that order, in which the names appear alphabetically, and on the trailing space.
std::string attributeNames(SVGNode* node) {
    std::string out;
    for (const auto& [name, attribute] : node->attributes()->entries())
        out += std::string(SVGAtom::ToString(name)) + " ";
    return out;
}

TEST(ShapeAttributes, ReadShapesHoldWhatIsWritten) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<style>.c{stroke:blue}</style><path id='p'/><path d='M0 0L4 0' class='c'/>"
                         "<rect x='2' width='5' height='3' style='fill:red'/>"));
    ASSERT_TRUE(document);
    SVGRootNode* root = rootOf(document);
    // The markup has four elements, but the style element is not among the root's children. The
    // count is checked first because the casts below assume three shapes at these positions.
    ASSERT_EQ(root->children().size(), 3u);
    auto* bare = static_cast<SVGShapeNode*>(root->children()[0]);
    auto* drawn = static_cast<SVGShapeNode*>(root->children()[1]);
    auto* rect = static_cast<SVGShapeNode*>(root->children()[2]);

    EXPECT_EQ(attributeNames(bare), "id ");
    EXPECT_EQ(bare->path(), nullptr) << "no outline that the document does not write";
    EXPECT_EQ(root->findChildWithIdentifier("p"), bare);

    // The stroke comes from the class rule and is held beside the class attribute that selected
    // it.
    EXPECT_EQ(attributeNames(drawn), "class d stroke ");
    ASSERT_NE(drawn->path(), nullptr);
    // One command for the move and one for the line.
    EXPECT_EQ(drawn->path()->commands().size(), 2u);

    // The style attribute stays, and the fill it sets is held as an attribute of its own. There is
    // no y, since the document does not write one.
    EXPECT_EQ(attributeNames(rect), "fill height style width x ");
    EXPECT_EQ(rect->x(), 2);
    EXPECT_EQ(rect->width(), 5);
    EXPECT_EQ(rect->height(), 3);
    // Each map must point back to the very shape that holds it.
    for (SVGNode* shape : root->children()) EXPECT_EQ(shape->attributes()->ownerNode(), shape);
}

// A shape keeps only its own primitive's lengths: one written for another
// primitive is read and dropped, and changes neither its lengths nor its outline.
TEST(ShapeAttributes, LengthsOfAnotherPrimitiveAreIgnored) {
    // The lengths list mixes the primitive's own values with foreign ones, which are expected to
    // be zero although the markup sets them.
    struct Case {
        const char* element;
        GXRect box;
        std::vector<std::pair<SVGAtom::Name, double>> lengths;
    };
    // Boxes follow from the primitive's own lengths alone. The circle spans 10 - 5 = 5 and 20 - 5
    // = 15 with sides of 10, the ellipse starts at 20 - 3 = 17 and is 6 high, and the line covers
    // 11 - 1 = 10 by 22 - 2 = 20.
    const Case cases[] = {
        {"<circle cx='10' cy='20' r='5' x='1' y='2' width='3' height='4' x2='6' y2='7'/>",
         GXRect(5, 15, 10, 10),
         {{atom::cx, 10}, {atom::cy, 20}, {atom::r, 5}, {atom::x, 0}, {atom::width, 0}, {atom::x2, 0}}},
        {"<ellipse cx='10' cy='20' rx='5' ry='3' r='9' x='1' width='2' y2='4'/>",
         GXRect(5, 17, 10, 6),
         {{atom::cx, 10}, {atom::rx, 5}, {atom::ry, 3}, {atom::r, 0}, {atom::x, 0}, {atom::y2, 0}}},
        {"<line x1='1' y1='2' x2='11' y2='22' cx='5' r='6' width='7' rx='8'/>",
         GXRect(1, 2, 10, 20),
         {{atom::x, 1}, {atom::y, 2}, {atom::x2, 11}, {atom::y2, 22}, {atom::cx, 0}, {atom::r, 0}}},
        {"<rect x='1' y='2' width='10' height='20' cx='30' cy='40' r='50' x2='60' y2='70'/>",
         GXRect(1, 2, 10, 20),
         {{atom::x, 1}, {atom::height, 20}, {atom::cx, 0}, {atom::r, 0}, {atom::y2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        DKRef<SCXDocumentRef> document = readDocument(svg(c.element));
        SVGRootNode* root = rootOf(document);
        ASSERT_TRUE(root && root->children().size() == 1);
        auto* shape = static_cast<SVGShapeNode*>(root->children().front());
        for (const auto& [name, value] : c.lengths) EXPECT_EQ(shape->length(name), value) << SVGAtom::ToString(name);
        const GXRect box = shape->boundingBox(kSCXNodeBoundingBoxPlain);
        // Packing the four numbers into arrays compares the box in one step. The extra parentheses
        // are needed because the macro would otherwise split its arguments at the commas inside
        // the braces.
        EXPECT_EQ((std::array{box.origin.x, box.origin.y, box.size.width, box.size.height}),
                  (std::array{c.box.origin.x, c.box.origin.y, c.box.size.width, c.box.size.height}));
    }
}

// Differs from a path read without a d attribute, which has no outline object at all: one made in
// code has an empty outline from the start. A rectangle made the same way has none.
TEST(ShapeAttributes, PathsMadeByHandStartWithAnEmptyOutline) {
    SVGRef<SVGShapeNode> path = SVGRef<SVGShapeNode>::adopt(new SVGShapeNode(atom::path));
    ASSERT_NE(path->path(), nullptr);
    EXPECT_TRUE(path->path()->commands().empty());
    SVGRef<SVGShapeNode> rect = SVGRef<SVGShapeNode>::adopt(new SVGShapeNode(atom::rect));
    EXPECT_EQ(rect->path(), nullptr);
}

} // namespace
} // namespace scalvex::test
