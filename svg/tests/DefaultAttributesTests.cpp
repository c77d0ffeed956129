// The default attributes every root starts from are kept for the life of the
// process and shared: the framework's references to them change no count
// (documents on many threads would contend for it), while handles given out
// through the C interface still count, and copies are ordinary objects. Paint
// attributes are each root's own, sharing their paint until it is handed out.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Scalvex/SCXAttribute.h"
#include "Scalvex/SCXNode.h"
#include "Scalvex/SCXPaint.h"
#include "TestSupport.h"
#include "attributes/SVGAttributeMap.h"
#include "parsers/SVGPaint.h"

namespace scalvex::test {
namespace {

const std::string kText = svg("<rect width='1' height='1'/>");

SVGAttribute* rootStrokeWidth(const DKRef<SCXDocumentRef>& document) {
    return rootOf(document)->attributes()->attribute(atom::strokeWidth);
}

TEST(DefaultAttributes, SharedWithoutCounting) {
    DKRef<SCXDocumentRef> first = readDocument(kText);
    ASSERT_TRUE(first);
    SVGAttribute* shared = rootStrokeWidth(first);
    ASSERT_NE(shared, nullptr);
    const DKIndex count = shared->getRetainCount();

    std::vector<DKRef<SCXDocumentRef>> more;
    for (int i = 0; i < 10; ++i) more.push_back(readDocument(kText));
    for (const auto& document : more) EXPECT_EQ(rootStrokeWidth(document), shared);
    EXPECT_EQ(shared->getRetainCount(), count) << "held by eleven roots, counted by none";

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) readDocument(kText);
        });
    for (std::thread& thread : threads) thread.join();
    more.clear();
    first = DKRef<SCXDocumentRef>();
    EXPECT_EQ(shared->getRetainCount(), count);
    double width = 0;
    EXPECT_TRUE(shared->floatValue(&width));
    EXPECT_EQ(width, 1);
}

TEST(DefaultAttributes, HandlesCountAndCopiesAreOrdinary) {
    DKRef<SCXDocumentRef> document = readDocument(kText);
    SVGAttribute* shared = rootStrokeWidth(document);
    const DKIndex count = shared->getRetainCount();
    SCXAttributeRef handle = SCXAttributeRetain(reinterpret_cast<SCXAttributeRef>(shared->handle()));
    EXPECT_EQ(shared->getRetainCount(), count + 1);
    SCXAttributeRelease(handle);
    EXPECT_EQ(shared->getRetainCount(), count);

    SVGRef<SVGAttribute> copy = SVGRef<SVGAttribute>::adopt(new SVGAttribute(*shared));
    EXPECT_EQ(copy->getRetainCount(), 1);
    {
        SVGRef<SVGAttribute> another = copy;
        EXPECT_EQ(copy->getRetainCount(), 2);
    }
    EXPECT_EQ(copy->getRetainCount(), 1);
}

SVGPaint* heldPaint(SVGAttribute* attribute) {
    SVGPaint* paint = nullptr;
    return attribute && attribute->paintValue(&paint) ? paint : nullptr;
}

TEST(DefaultAttributes, PaintsAreSharedUntilHandedOutForChanging) {
    // Every root shares the default paint attributes themselves. The C
    // interface, whose caller may change a paint in place, hands out an
    // attribute of the map's own instead, whose paint is shared in turn until
    // it is handed out for changing.
    DKRef<SCXDocumentRef> first = readDocument(kText), second = readDocument(kText);
    SCXAttributeMapRef firstMap = SCXNodeGetAttributeMap(SCXDocumentGetRootNode(first.get()));
    for (SVGAtom::Name name : {atom::fill, atom::stroke, atom::color}) {
        SCOPED_TRACE(SVGAtom::ToString(name));
        SVGAttribute* shared = rootOf(first)->attributes()->attribute(name);
        SVGAttribute* theirs = rootOf(second)->attributes()->attribute(name);
        ASSERT_TRUE(shared && theirs);
        EXPECT_EQ(shared, theirs);
        SVGPaint* sharedPaint = heldPaint(shared);
        ASSERT_NE(sharedPaint, nullptr);

        SCXAttributeRef out = SCXAttributeMapGetAttribute(firstMap, name);
        SVGAttribute* mine = ObjectFromRef<SVGAttribute>(out);
        ASSERT_NE(mine, nullptr);
        EXPECT_NE(mine, shared);
        EXPECT_EQ(rootOf(first)->attributes()->attribute(name), mine);
        EXPECT_EQ(SCXAttributeMapGetAttribute(firstMap, name), out);
        EXPECT_EQ(heldPaint(mine), sharedPaint);

        SCXPaintRef handedOut = nullptr;
        ASSERT_TRUE(SCXAttributeGetPaint(out, &handedOut));
        SVGPaint* own = heldPaint(mine);
        EXPECT_NE(own, sharedPaint);
        EXPECT_EQ(reinterpret_cast<DKTypeRef>(handedOut), own->handle());
        EXPECT_EQ(own->kind(), sharedPaint->kind());
        SCXPaintSetOpacity(handedOut, 0.5);
        EXPECT_EQ(sharedPaint->opacity(), 1.0);
        EXPECT_EQ(heldPaint(theirs), sharedPaint);
        // The shared attribute itself never gives its paint for changing.
        SCXPaintRef refused = nullptr;
        EXPECT_FALSE(SCXAttributeGetPaint(reinterpret_cast<SCXAttributeRef>(theirs->handle()), &refused));
        EXPECT_EQ(heldPaint(theirs), sharedPaint);

        // Copies share a shared paint and copy an own one.
        SVGRef<SVGAttribute> copyOfTheirs = SVGRef<SVGAttribute>::adopt(new SVGAttribute(*theirs));
        EXPECT_EQ(heldPaint(copyOfTheirs.get()), sharedPaint);
        SVGRef<SVGAttribute> copyOfMine = SVGRef<SVGAttribute>::adopt(new SVGAttribute(*mine));
        EXPECT_NE(heldPaint(copyOfMine.get()), own);
        EXPECT_EQ(heldPaint(copyOfMine.get())->opacity(), 0.5);
        SCXPaintSetOpacity(handedOut, 0.25);
        EXPECT_EQ(heldPaint(copyOfMine.get())->opacity(), 0.5);
    }
}

} // namespace
} // namespace scalvex::test
