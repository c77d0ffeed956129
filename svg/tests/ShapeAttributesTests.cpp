// A shape read from a document holds what the document writes for it, styles
// included, and nothing else; a shape made by hand starts from its defaults.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPath.h"

namespace scalvex::test {
namespace {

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
    ASSERT_EQ(root->children().size(), 3u);
    auto* bare = static_cast<SVGShapeNode*>(root->children()[0]);
    auto* drawn = static_cast<SVGShapeNode*>(root->children()[1]);
    auto* rect = static_cast<SVGShapeNode*>(root->children()[2]);

    EXPECT_EQ(attributeNames(bare), "id ");
    EXPECT_EQ(bare->path(), nullptr) << "no outline that the document does not write";
    EXPECT_EQ(root->findChildWithIdentifier("p"), bare);

    EXPECT_EQ(attributeNames(drawn), "class d stroke ");
    ASSERT_NE(drawn->path(), nullptr);
    EXPECT_EQ(drawn->path()->commands().size(), 2u);

    EXPECT_EQ(attributeNames(rect), "fill height style width x ");
    EXPECT_EQ(rect->x, 2);
    EXPECT_EQ(rect->width, 5);
    EXPECT_EQ(rect->height, 3);
    for (SVGNode* shape : root->children()) EXPECT_EQ(shape->attributes()->ownerNode(), shape);
}

TEST(ShapeAttributes, PathsMadeByHandStartWithAnEmptyOutline) {
    SVGRef<SVGShapeNode> path = SVGRef<SVGShapeNode>::adopt(new SVGShapeNode(atom::path));
    ASSERT_NE(path->path(), nullptr);
    EXPECT_TRUE(path->path()->commands().empty());
    SVGRef<SVGShapeNode> rect = SVGRef<SVGShapeNode>::adopt(new SVGShapeNode(atom::rect));
    EXPECT_EQ(rect->path(), nullptr);
}

} // namespace
} // namespace scalvex::test
