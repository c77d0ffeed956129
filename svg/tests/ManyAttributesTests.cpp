// An element with very many attributes (a size at which the attribute lists
// are built by the reader's own linear path) reads exactly like a small one:
// every attribute, its value with character references decoded, prefixed
// names by their local name.

#include <gtest/gtest.h>

#include <string>

#include "DrawingSupport.h"
#include "TestSupport.h"
#include "nodes/SVGNode.h"

using namespace scalvex;
using namespace scalvex::test;

TEST(ManyAttributes, ReadInFullAndInOrder) {
    for (int count : {3, 500}) {
        SCOPED_TRACE(count);
        std::string attributes;
        for (int i = 0; i < count; ++i) attributes += " data-n" + std::to_string(i) + "='" + std::to_string(i) + "'";
        DKRef<SCXDocumentRef> document = readDocument(svg("<defs><rect id='r' width='100' height='100'/></defs>"
                                                          "<use xlink:href='#r' fill='red' class='a&amp;b&#x21;'" +
                                                          attributes + "/>"));
        SVGRootNode* root = rootOf(document);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->children().size(), 1u);
        SVGNode* copy = root->children()[0];
        EXPECT_EQ(copy->name(), "rect") << "the prefixed href was found";
        SVGAttribute* last =
            copy->attributes()->attribute(SVGAtom::ToName(("data-n" + std::to_string(count - 1)).c_str()));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->stringValue(), std::to_string(count - 1));
        SVGAttribute* classes = copy->attributes()->attribute(atom::class_);
        ASSERT_NE(classes, nullptr);
        EXPECT_EQ(classes->stringValue(), "a&b!");
        expectNear(draw(document, 10, 10).at(5, 5), kRed);
    }
}
