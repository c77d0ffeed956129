// How framework objects are stored and who keeps them alive: nodes, attributes,
// maps and documents share one allocation with their handle; containers hold
// what they own and hand out borrowed raw pointers.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Scalvex/SCXAttribute.h"
#include "Scalvex/SCXNode.h"
#include "Scalvex/SCXNodeEditing.h"
#include "TestSupport.h"
#include "attributes/SVGAttributeMap.h"
#include "document/SVGDocument.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPaint.h"

namespace scalvex::test {
namespace {

std::string refuse() { throw std::runtime_error("refused"); }

TEST(ObjectStorage, ObjectsAndHandlesFindEachOther) {
    struct Case {
        const char* label;
        SVGRef<DKRetained> object;
        const char* className;
    };
    const Case cases[] = {
        {"node", SVGRef<DKRetained>::adopt(new SVGNode(atom::g)), SVGNode::kSVGNodeClassName},
        {"shape", SVGRef<DKRetained>::adopt(new SVGShapeNode(atom::rect)), SVGNode::kSVGNodeClassName},
        {"root", SVGRef<DKRetained>::adopt(new SVGRootNode()), SVGNode::kSVGNodeClassName},
        {"attribute", SVGRef<DKRetained>::adopt(new SVGAttribute(atom::x, "1")), SVGAttribute::kSVGAttributeClassName},
        {"map", SVGRef<DKRetained>::adopt(new SVGAttributeMap()), SVGAttributeMap::kSVGAttributeMapClassName},
        {"document", SVGRef<DKRetained>::adopt(new SVGDocument()), SVGDocument::kSVGDocumentClassName},
        {"paint", SVGRef<DKRetained>::adopt(new SVGPaint()), SVGPaint::kSVGPaintClassName},
        {"stop", SVGRef<DKRetained>::adopt(new SVGGradientStop()), SVGGradientStop::kSVGGradientStopClassName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DKTypeRef handle = c.object->handle();
        EXPECT_EQ(DKRetained::objectForHandle(handle), c.object.get());
        EXPECT_EQ(DKGetTypeID(handle), DKRetained::getTypeID(c.className));
        EXPECT_EQ(c.object->getRetainCount(), 1);
        // Stored inside: the object starts a few bytes after its handle.
        const std::ptrdiff_t offset = reinterpret_cast<const char*>(c.object.get()) - static_cast<const char*>(handle);
        EXPECT_TRUE(offset > 0 && offset <= 64) << offset;
    }
}

TEST(ObjectStorage, CopiesGetHandlesOfTheirOwn) {
    SVGRef<SVGAttribute> original = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::x, "4mm"));
    SVGRef<SVGAttribute> copy = SVGRef<SVGAttribute>::adopt(new SVGAttribute(*original));
    EXPECT_NE(copy->handle(), original->handle());
    EXPECT_EQ(DKRetained::getObject<SVGAttribute>(copy->handle()), copy.get());
    EXPECT_EQ(copy->stringValue(), "4mm");

    SVGRef<SVGNode> node = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    node->addChild(SVGRef<SVGNode>::adopt(new SVGShapeNode(atom::circle)).get());
    SVGRef<SVGNode> tree = SVGRef<SVGNode>::adopt(node->copy());
    ASSERT_EQ(tree->children().size(), 1u);
    EXPECT_NE(tree->children()[0], node->children()[0]);
    EXPECT_EQ(DKRetained::getObject<SVGShapeNode>(tree->children()[0]->handle()), tree->children()[0]);
}

TEST(ObjectStorage, StorageOfAnUnbuiltObjectIsReturned) {
    // The storage is taken before the arguments are evaluated; when one of them
    // throws, the handle made for it goes too (the leak checker of the
    // sanitizer build would report it otherwise).
    for (int i = 0; i < 3; ++i) EXPECT_THROW(delete new SVGAttribute(atom::x, refuse()), std::runtime_error);
    SVGRef<SVGAttribute> after = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::y, "2"));
    EXPECT_EQ(after->getRetainCount(), 1);
    EXPECT_EQ(DKRetained::getObject<SVGAttribute>(after->handle()), after.get());
}

TEST(ObjectStorage, ThreadsAgreeOnTypes) {
    constexpr int kThreads = 6;
    std::vector<DKTypeID> nodeTypes(kThreads), attributeTypes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &nodeTypes, &attributeTypes] {
            for (int i = 0; i < 200; ++i) {
                SVGRef<SVGNode> node = SVGRef<SVGNode>::adopt(new SVGShapeNode(atom::path));
                node->attributes()->setAttribute(atom::d, "M0 0h1");
                nodeTypes[t] = DKGetTypeID(node->handle());
                attributeTypes[t] = DKGetTypeID(node->attributes()->attribute(atom::d)->handle());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nodeTypes[t], SCXNodeGetTypeID());
        EXPECT_EQ(attributeTypes[t], SCXAttributeGetTypeID());
    }
}

TEST(Ownership, ContainersKeepWhatTheyHold) {
    SVGRef<SVGRootNode> root = SVGRef<SVGRootNode>::adopt(new SVGRootNode());
    SVGRef<SVGNode> child = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGRef<SVGGradient> gradient = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::linear, "shade"));
    SVGRef<SVGAttribute> opacity = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::opacity, "0.5"));
    root->addChild(child.get());
    root->addDefinitionNode(root.get(), gradient.get());
    child->setAttribute(opacity.get());
    EXPECT_EQ(child->getRetainCount(), 2);
    EXPECT_EQ(gradient->getRetainCount(), 3) << "held as a definition and as a definition child";
    EXPECT_EQ(opacity->getRetainCount(), 2);

    // Views read as raw pointers, borrowed from the container.
    for (SVGNode* node : root->children()) EXPECT_EQ(node, child.get());
    for (const auto& [identifier, node] : root->definitions()) {
        EXPECT_EQ(identifier, "shade");
        EXPECT_EQ(node, gradient.get());
    }
    for (const auto& [name, attribute] : child->attributes()->entries()) {
        EXPECT_EQ(name, atom::opacity);
        EXPECT_EQ(attribute, opacity.get());
    }
    std::vector<SVGNode*> before = root->children();
    root->removeChildAtIndex(0);
    EXPECT_EQ(before.size(), 1u) << "a snapshot outlives changes to the container";
    EXPECT_TRUE(root->children().empty());
    EXPECT_EQ(child->getRetainCount(), 1);

    root->addChild(child.get());
    root = SVGRef<SVGRootNode>();
    EXPECT_EQ(child->parent(), nullptr) << "a released parent is forgotten";
    EXPECT_EQ(child->getRetainCount(), 1);
    EXPECT_EQ(gradient->getRetainCount(), 1);
    child = SVGRef<SVGNode>();
    EXPECT_EQ(opacity->getRetainCount(), 1);
}

TEST(Ownership, ReplacingAChildWithItsOwnChild) {
    // The old child may hold the only other reference to the new one.
    SVGRef<SVGNode> parent = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGNode* use = new SVGNode(atom::use);
    parent->addChild(use);
    use->release();
    SVGNode* copy = new SVGNode(atom::g);
    copy->setIdentifier("copy");
    use->addChild(copy);
    copy->release();
    parent->replaceChildWithChild(use, copy);
    ASSERT_EQ(parent->children().size(), 1u);
    EXPECT_EQ(parent->children()[0], copy);
    EXPECT_EQ(copy->parent(), parent.get());
    EXPECT_EQ(copy->getRetainCount(), 1);
    EXPECT_EQ(parent->findChildWithIdentifier("copy"), copy);
}

TEST(Ownership, DocumentRoots) {
    // A document made empty has a root to build on; reading brings the
    // reader's root and a failed read none.
    SVGRef<SVGDocument> empty = SVGRef<SVGDocument>::adopt(new SVGDocument());
    ASSERT_NE(empty->rootNode(), nullptr);
    EXPECT_EQ(empty->rootNode(), empty->rootNode());
    EXPECT_TRUE(empty->rootNode()->children().empty());

    const std::string text = svg("<rect width='4' height='4'/>", "width='8' height='8'");
    DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(
        DKDataCreate(reinterpret_cast<const uint8_t*>(text.data()), static_cast<DKIndex>(text.size())));
    SVGRef<SVGDocument> read = SVGRef<SVGDocument>::adopt(new SVGDocument());
    ASSERT_TRUE(read->read(data.get(), nullptr));
    ASSERT_NE(read->rootNode(), nullptr);
    EXPECT_EQ(read->rootNode()->children().size(), 1u);
    EXPECT_EQ(read->rootNode()->getRetainCount(), 1) << "the document alone holds its root";
    EXPECT_EQ(read->canvasSize().width, 8);

    const std::string broken = "<svg";
    DKRef<DKDataRef> junk = DKRef<DKDataRef>::adopt(
        DKDataCreate(reinterpret_cast<const uint8_t*>(broken.data()), static_cast<DKIndex>(broken.size())));
    SVGRef<SVGDocument> failed = SVGRef<SVGDocument>::adopt(new SVGDocument());
    EXPECT_FALSE(failed->read(junk.get(), nullptr));
    EXPECT_EQ(failed->rootNode(), nullptr);
    EXPECT_EQ(failed->canvasSize().width, 0);
}

// A read document's nodes lie in memory the document's reading set aside for
// them; a node retained through the C interface past its document keeps what
// it lies in, answers as it did, and may go last on another thread.
TEST(Ownership, NodesRetainedPastTheirDocumentAnswer) {
    const std::string text = svg("<g id='group' opacity='0.5'><rect id='r' width='4' height='3'/><circle r='2'/></g>"
                                 "<use href='#r' x='1'/>",
                                 "width='8' height='8'");
    SCXNodeRef group = nullptr, rect = nullptr, copy = nullptr;
    {
        DKRef<SCXDocumentRef> document = readDocument(text);
        ASSERT_TRUE(document.get());
        SCXNodeRef root = SCXDocumentGetRootNode(document.get());
        ASSERT_EQ(SCXNodeGetChildCount(root), 2u);
        group = SCXNodeRetain(SCXNodeGetChildAtIndex(root, 0));
        rect = SCXNodeRetain(SCXNodeGetChildAtIndex(group, 0));
        copy = SCXNodeRetain(SCXNodeGetChildAtIndex(root, 1));
        ASSERT_TRUE(group && rect && copy);
    }
    EXPECT_STREQ(SCXNodeGetName(group), "g");
    ASSERT_EQ(SCXNodeGetChildCount(group), 2u);
    EXPECT_EQ(SCXNodeGetChildAtIndex(group, 0), rect);
    EXPECT_STREQ(SCXNodeGetName(SCXNodeGetChildAtIndex(group, 1)), "circle");
    EXPECT_EQ(SCXNodeGetParent(rect), group);
    double value = 0;
    ASSERT_TRUE(SCXAttributeGetFloat(SCXNodeFindAttribute(rect, atom::height), &value));
    EXPECT_DOUBLE_EQ(value, 3);
    ASSERT_TRUE(SCXAttributeGetFloat(SCXNodeFindAttribute(rect, atom::opacity), &value));
    EXPECT_DOUBLE_EQ(value, 0.5) << "found through the retained parent";
    EXPECT_STREQ(SCXNodeGetName(copy), "rect");
    ASSERT_TRUE(SCXAttributeGetFloat(SCXNodeFindAttribute(copy, atom::width), &value));
    EXPECT_DOUBLE_EQ(value, 4);

    // The group goes on another thread; the rect it held stays whole.
    std::thread([group] { SCXNodeRelease(group); }).join();
    EXPECT_EQ(SCXNodeGetParent(rect), nullptr);
    ASSERT_TRUE(SCXAttributeGetFloat(SCXNodeFindAttribute(rect, atom::width), &value));
    EXPECT_DOUBLE_EQ(value, 4);
    SCXNodeRef later = SCXNodeCopy(rect);
    ASSERT_TRUE(later);
    SCXNodeRelease(rect);
    SCXNodeRelease(copy);
    EXPECT_STREQ(SCXNodeGetName(later), "rect") << "a copy made after reading owns its own memory";
    SCXNodeRelease(later);
}

// A map read with more attributes than fit inside it keeps their room in the
// document's memory: that room lasts as long as the map, and the map grows on
// the heap once reading is over.
TEST(Ownership, LongAttributeListsOutliveTheirDocument) {
    SVGNode* rect = nullptr;
    {
        DKRef<SCXDocumentRef> document = readDocument(
            svg("<rect x='1' y='2' width='3' height='4' rx='5' ry='6' fill='#123456' stroke='red' opacity='0.5'/>"));
        SVGRootNode* root = rootOf(document);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->children().size(), 1u);
        rect = DKRetained::retain(root->children()[0]);
    }
    SVGAttributeMap* map = rect->attributes();
    const std::pair<SVGAtom::Name, const char*> read[] = {
        {atom::x, "1"}, {atom::y, "2"}, {atom::rx, "5"}, {atom::ry, "6"}, {atom::opacity, "0.5"}};
    for (const auto& [name, text] : read) {
        ASSERT_NE(map->attribute(name), nullptr) << SVGAtom::ToString(name);
        EXPECT_EQ(map->attribute(name)->stringValue(), text) << SVGAtom::ToString(name);
    }
    for (int i = 0; i < 40; ++i)
        map->setAttribute(SVGAtom::ToName(("data-grown" + std::to_string(i)).c_str()), std::to_string(i).c_str());
    EXPECT_EQ(map->count(), 49u);
    EXPECT_EQ(map->attribute(atom::height)->stringValue(), "4");
    EXPECT_EQ(map->attribute(SVGAtom::ToName("data-grown39"))->stringValue(), "39");
    rect->release();
}

// A group read from a document keeps its list of children, and a node its
// text, in the document's memory: they last as long as the node, which grows
// and changes them on the heap, and copies them, once reading is over.
TEST(Ownership, ChildListsOutliveTheirDocument) {
    SVGNode* group = nullptr;
    {
        DKRef<SCXDocumentRef> document =
            readDocument(svg("<g><rect width='1'/><circle r='2'/><desc> words </desc></g>"));
        SVGRootNode* root = rootOf(document);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->children().size(), 1u);
        group = DKRetained::retain(root->children()[0]);
    }
    for (int i = 0; i < 40; ++i) {
        SVGRef<SVGNode> added = SVGRef<SVGNode>::adopt(new SVGNode(atom::path));
        added->setIdentifier(("grown" + std::to_string(i)).c_str());
        group->addChild(added.get());
    }
    SVGRef<SVGNode> copy = SVGRef<SVGNode>::adopt(group->copy());
    SVGRef<SVGNode> description = SVGRef<SVGNode>::retain(group->children()[2]);
    group->removeChildAtIndex(0);
    group->release();
    ASSERT_EQ(copy->children().size(), 43u);
    const std::pair<size_t, const char*> names[] = {{0, "rect"}, {1, "circle"}, {2, "desc"}, {42, "path"}};
    for (const auto& [index, name] : names) EXPECT_EQ(copy->children()[index]->name(), name) << index;
    EXPECT_EQ(copy->findChildWithIdentifier("GROWN39"), copy->children()[42]);
    EXPECT_EQ(copy->children()[2]->text().value_or(""), "words");
    description->setText(std::string(100, 'w'));
    EXPECT_EQ(description->text().value_or(""), std::string(100, 'w'));
    EXPECT_EQ(copy->children()[2]->text().value_or(""), "words");
}

// The definitions of a root read from a document lie in its memory too: the
// root keeps finding them, and enters more on the heap, once reading is over.
TEST(Ownership, DefinitionTablesOutliveTheirDocument) {
    SVGRootNode* root = nullptr;
    {
        DKRef<SCXDocumentRef> document =
            readDocument(svg("<defs><linearGradient id='a'/><radialGradient id='b'/></defs><rect fill='url(#a)'/>"));
        root = DKRetained::retain(rootOf(document));
        ASSERT_NE(root, nullptr);
    }
    for (int i = 0; i < 40; ++i) {
        SVGRef<SVGGradient> added =
            SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::linear, ("grown" + std::to_string(i)).c_str()));
        root->addDefinitionNode(root, added.get());
    }
    EXPECT_EQ(root->definitions().size(), 42u);
    EXPECT_EQ(root->definitionChildren().size(), 42u);
    for (const char* identifier : {"a", "b", "grown0", "grown39"}) {
        SVGNode* found = root->findDefinitionNode(identifier);
        ASSERT_NE(found, nullptr) << identifier;
        EXPECT_STREQ(found->identifier(), identifier);
    }
    root->release();
}

} // namespace
} // namespace scalvex::test
