// Every document's root starts from one set of default attributes that is
// shared rather than copied. What one document does to its defaults must not
// reach another, and documents read on several threads at once stay whole.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Scalvex/SCXAttribute.h"
#include "Scalvex/SCXNode.h"
#include "Scalvex/SCXPaint.h"
#include "TestSupport.h"
#include "attributes/SVGAttributeMap.h"

namespace scalvex::test {
namespace {

const std::string kText = svg("<rect width='10' height='10'/>", "width='20' height='30'");

double rootFillOpacity(const DKRef<SCXDocumentRef>& document) {
    SCXAttributeMapRef map = SCXNodeGetAttributeMap(SCXDocumentGetRootNode(document.get()));
    SCXPaintRef paint = nullptr;
    if (!SCXAttributeGetPaint(SCXAttributeMapGetAttribute(map, atom::fill), &paint) || !paint) return -1;
    return SCXPaintGetOpacity(paint);
}

TEST(SharedDefaults, ChangesStayWithTheirDocument) {
    DKRef<SCXDocumentRef> first = readDocument(kText);
    DKRef<SCXDocumentRef> second = readDocument(kText);
    ASSERT_TRUE(first.get() && second.get());

    // A paint changed in place through the C interface.
    SCXAttributeMapRef map = SCXNodeGetAttributeMap(SCXDocumentGetRootNode(first.get()));
    SCXPaintRef paint = nullptr;
    ASSERT_TRUE(SCXAttributeGetPaint(SCXAttributeMapGetAttribute(map, atom::fill), &paint));
    SCXPaintSetOpacity(paint, 0.25);
    EXPECT_DOUBLE_EQ(rootFillOpacity(first), 0.25);
    EXPECT_DOUBLE_EQ(rootFillOpacity(second), 1.0);
    EXPECT_DOUBLE_EQ(rootFillOpacity(readDocument(kText)), 1.0);

    // An attribute replaced in one root's map.
    rootOf(first)->attributes()->setAttribute(atom::strokeWidth, "7");
    double width = 0;
    ASSERT_TRUE(rootOf(second)->attributes()->attribute(atom::strokeWidth)->floatValue(&width));
    EXPECT_DOUBLE_EQ(width, 1.0);
    SVGRef<SVGAttributeMap> fresh = SVGRef<SVGAttributeMap>::adopt(SVGAttributeMap::CreateWithDefaults());
    ASSERT_TRUE(fresh->attribute(atom::strokeWidth)->floatValue(&width));
    EXPECT_DOUBLE_EQ(width, 1.0);
    EXPECT_EQ(fresh->count(), 18u);
}

TEST(SharedDefaults, DocumentsReadOnManyThreads) {
    std::atomic<int> whole{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&whole] {
            for (int i = 0; i < 40; ++i) {
                DKRef<SCXDocumentRef> document = readDocument(kText);
                if (!document) continue;
                double width = 0, height = 0;
                SCXDocumentGetCanvasSize(document.get(), &width, &height);
                if (width == 20 && height == 30 && rootFillOpacity(document) == 1.0 &&
                    ObjectFromRef<SVGDocument>(document.get()))
                    whole.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(whole.load(), 160);
}

} // namespace
} // namespace scalvex::test
