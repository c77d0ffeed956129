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
#include "Scalvex/SCXValueEditing.h"
#include "TestSupport.h"
#include "attributes/SVGAttributeMap.h"
#include "parsers/SVGPaint.h"

namespace scalvex::test {
namespace {

const std::string kSharedText = svg("<rect width='10' height='10'/>", "width='20' height='30'");

double rootFillOpacity(const DKRef<SCXDocumentRef>& document) {
    SCXAttributeMapRef map = SCXNodeGetAttributeMap(SCXDocumentGetRootNode(document.get()));
    SCXPaintRef paint = nullptr;
    if (!SCXAttributeGetPaint(SCXAttributeMapGetAttribute(map, atom::fill), &paint) || !paint) return -1;
    return SCXPaintGetOpacity(paint);
}

TEST(SharedDefaults, ChangesStayWithTheirDocument) {
    DKRef<SCXDocumentRef> first = readDocument(kSharedText);
    DKRef<SCXDocumentRef> second = readDocument(kSharedText);
    ASSERT_TRUE(first.get() && second.get());

    // A paint changed in place through the C interface.
    SCXAttributeMapRef map = SCXNodeGetAttributeMap(SCXDocumentGetRootNode(first.get()));
    SCXPaintRef paint = nullptr;
    ASSERT_TRUE(SCXAttributeGetPaint(SCXAttributeMapGetAttribute(map, atom::fill), &paint));
    SCXPaintSetOpacity(paint, 0.25);
    EXPECT_DOUBLE_EQ(rootFillOpacity(first), 0.25);
    EXPECT_DOUBLE_EQ(rootFillOpacity(second), 1.0);
    EXPECT_DOUBLE_EQ(rootFillOpacity(readDocument(kSharedText)), 1.0);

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

// Every way the C interface hands out an attribute gives one whose paint may be
// changed without reaching another document: the map's lookup, the node's
// lookup through its ancestors, and the map's enumeration.
TEST(SharedDefaults, EveryWayOutGivesAPaintOfTheDocumentsOwn) {
    const auto stroke = [](const DKRef<SCXDocumentRef>& document) {
        SCXPaintRef paint = nullptr;
        SCXAttributeMapRef map = SCXNodeGetAttributeMap(SCXDocumentGetRootNode(document.get()));
        return SCXAttributeGetPaint(SCXAttributeMapGetAttribute(map, atom::stroke), &paint) && paint
                   ? SCXPaintGetOpacity(paint)
                   : -1;
    };
    DKRef<SCXDocumentRef> first = readDocument(kSharedText);
    ASSERT_TRUE(first.get());
    SCXNodeRef rect = SCXNodeGetChildAtIndex(SCXDocumentGetRootNode(first.get()), 0);
    SCXPaintRef paint = nullptr;
    ASSERT_TRUE(SCXAttributeGetPaint(SCXNodeFindAttribute(rect, atom::fill), &paint));
    SCXPaintSetOpacity(paint, 0.5);
    EXPECT_DOUBLE_EQ(rootFillOpacity(first), 0.5);

    SCXAttributeMapEnumerate(
        SCXNodeGetAttributeMap(SCXDocumentGetRootNode(first.get())),
        [](SCXAtom name, SCXAttributeRef attribute, bool*, void*) {
            SCXPaintRef changed = nullptr;
            if (name == atom::stroke && SCXAttributeGetPaint(attribute, &changed)) SCXPaintSetOpacity(changed, 0.75);
        },
        nullptr);
    EXPECT_DOUBLE_EQ(stroke(first), 0.75);

    DKRef<SCXDocumentRef> second = readDocument(kSharedText);
    EXPECT_DOUBLE_EQ(rootFillOpacity(second), 1.0);
    EXPECT_DOUBLE_EQ(stroke(second), 1.0);
    SVGRef<SVGAttributeMap> fresh = SVGRef<SVGAttributeMap>::adopt(SVGAttributeMap::CreateWithDefaults());
    SVGPaint* defaultFill = nullptr;
    ASSERT_TRUE(fresh->attribute(atom::fill)->paintValue(&defaultFill));
    EXPECT_DOUBLE_EQ(defaultFill->opacity(), 1.0);
}

// A handle retained through the C interface outlives its document and still
// answers as it did: a default, a paint made the document's own, and an
// attribute read from the document's text.
TEST(SharedDefaults, HandlesRetainedPastTheirDocumentAnswer) {
    SCXAttributeRef fill = nullptr, width = nullptr, opacity = nullptr;
    SCXPaintRef paint = nullptr;
    {
        DKRef<SCXDocumentRef> document = readDocument(kSharedText);
        ASSERT_TRUE(document.get());
        SCXNodeRef root = SCXDocumentGetRootNode(document.get());
        SCXNodeRef rect = SCXNodeGetChildAtIndex(root, 0);
        fill = SCXAttributeRetain(SCXNodeFindAttribute(rect, atom::fill));
        width = SCXAttributeRetain(SCXNodeFindAttribute(rect, atom::width));
        opacity = SCXAttributeRetain(SCXNodeFindAttribute(rect, atom::strokeOpacity));
        ASSERT_TRUE(fill && width && opacity);
        ASSERT_TRUE(SCXAttributeGetPaint(fill, &paint));
        SCXPaintSetOpacity(paint, 0.25);
        paint = SCXPaintRetain(paint);
    }
    double value = 0;
    ASSERT_TRUE(SCXAttributeGetFloat(width, &value));
    EXPECT_DOUBLE_EQ(value, 10);
    ASSERT_TRUE(SCXAttributeGetFloat(opacity, &value));
    EXPECT_DOUBLE_EQ(value, 1);
    SCXPaintRef again = nullptr;
    ASSERT_TRUE(SCXAttributeGetPaint(fill, &again));
    EXPECT_EQ(again, paint);
    EXPECT_DOUBLE_EQ(SCXPaintGetOpacity(again), 0.25);
    const SCXColor black = SCXPaintGetColor(again);
    EXPECT_DOUBLE_EQ(black.red + black.green + black.blue, 0);
    EXPECT_DOUBLE_EQ(black.alpha, 1);
    SCXPaintRelease(paint);
    SCXAttributeRelease(fill);
    SCXAttributeRelease(width);
    SCXAttributeRelease(opacity);
}

TEST(SharedDefaults, DocumentsReadOnManyThreads) {
    std::atomic<int> whole{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&whole] {
            for (int i = 0; i < 40; ++i) {
                DKRef<SCXDocumentRef> document = readDocument(kSharedText);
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

// One document's shared default asked for on several threads at once: each
// thread gets the one attribute its map made its own, never a copy that another
// thread's lookup dropped (which a render reading the document would then use
// after it was freed).
TEST(SharedDefaults, OneDocumentsDefaultAskedForOnManyThreadsIsOneAttribute) {
    constexpr int kThreads = 4, kDocuments = 200;
    std::vector<DKRef<SCXDocumentRef>> documents;
    for (int i = 0; i < kDocuments; ++i) documents.push_back(readDocument(kSharedText));
    std::vector<std::vector<SCXAttributeRef>> seen(kThreads, std::vector<SCXAttributeRef>(kDocuments));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kDocuments; ++i) {
                SCXNodeRef rect = SCXNodeGetChildAtIndex(SCXDocumentGetRootNode(documents[i].get()), 0);
                seen[t][i] = SCXNodeFindAttribute(rect, atom::fill);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kDocuments; ++i) {
        SCXAttributeMapRef map = SCXNodeGetAttributeMap(SCXDocumentGetRootNode(documents[i].get()));
        const SCXAttributeRef held = SCXAttributeMapGetAttribute(map, atom::fill);
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t][i], held) << "document " << i << ", thread " << t;
    }
}

} // namespace
} // namespace scalvex::test
