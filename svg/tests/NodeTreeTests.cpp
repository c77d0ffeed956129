/*
 * Exercises the node tree directly, mostly without a parsed document: nodes are built by hand,
 * given attribute maps, linked to parents, and then asked for names, identifiers, geometry, boxes
 * and paths. Installing an attribute map is what fills a node's typed fields, so most tests build
 * the map first and read the fields afterwards. Several tests run a sequence in which later checks
 * depend on earlier edits. Expected boxes and radii are small enough to work out by hand from the
 * attributes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "nodes/SVGClipPath.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGShapeNode.h"
#include "nodes/SVGViewBoxNode.h"

using namespace scalvex;

namespace {

// Builds a shape the way most tests here need it: the attributes are collected in a map, and
// setAttributes then turns them into geometry in one step. An attribute name is looked up as an
// atom from its text.
SVGRef<SVGShapeNode> shape(SVGAtom::Name primitive, std::initializer_list<std::pair<const char*, const char*>> attrs) {
    SVGRef<SVGShapeNode> node = SVGRef<SVGShapeNode>::adopt(new SVGShapeNode(primitive));
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    for (auto [name, value] : attrs) map->setAttribute(SVGAtom::ToName(name), value);
    node->setAttributes(map.get());
    return node;
}

} // namespace

// Covers where a node's name comes from, then how a parent finds children by identifier while
// those identifiers change.
TEST(Nodes, NamesAndIdentifierIndex) {
    EXPECT_EQ(SVGRef<SVGNode>::adopt(new SVGNode(SVGAtom::ToName("blob")))->name(), "blob");
    // A number that belongs to no atom still yields a printable name.
    EXPECT_EQ(SVGRef<SVGNode>::adopt(new SVGNode(static_cast<SVGAtom::Name>(3999999999u)))->name(), "unknown");
    struct Case {
        const char* made;
        SVGNode* node;
        const char* expected;
    };
    // The nodes in the table are raw pointers that the loop adopts once each, so every row must
    // create its own. Null text is accepted and gives an empty name.
    const Case cases[] = {
        {"from a built-in atom", new SVGNode(atom::use), "use"},
        {"from the text of a built-in name", new SVGNode("rect"), "rect"},
        {"from the other spelling of a number", new SVGNode("xlink:href"), "xlink:href"},
        {"from text no atom has", new SVGNode(std::string("my-own-element")), "my-own-element"},
        {"from no text", new SVGNode(static_cast<const char*>(nullptr)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        SVGRef<SVGNode> node = SVGRef<SVGNode>::adopt(c.node);
        SVGRef<SVGNode> copy = SVGRef<SVGNode>::adopt(node->copy());
        // Dropping the original before the name is read shows that the copy does not lean on it.
        // This matters most for "my-own-element", whose text no atom can supply.
        node = SVGRef<SVGNode>();
        EXPECT_EQ(copy->name(), c.expected) << "a copy keeps the name after its original goes";
    }

    SVGRef<SVGNode> parent = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGRef<SVGNode> first = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGRef<SVGNode> second = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    // The two identifiers differ only in case, which child lookup ignores, so they count as equal
    // below.
    first->setIdentifier("a");
    second->setIdentifier("A");
    parent->addChild(first.get());
    parent->addChild(second.get());
    // Both of these additions would close a loop in the tree, and both are refused without
    // changing either list of children.
    parent->addChild(parent.get());
    first->addChild(parent.get());
    EXPECT_EQ(parent->children().size(), 2u) << "a node is never its own child";
    EXPECT_TRUE(first->children().empty()) << "nor its ancestor's parent";
    EXPECT_EQ(parent->findChildWithIdentifier("A"), first.get()) << "the first of equal identifiers wins";

    // Renaming a child that is already in the tree must update what the parent finds. It also
    // uncovers the second child, which the first had been hiding under the shared identifier.
    first->setIdentifier("moved");
    EXPECT_EQ(parent->findChildWithIdentifier("moved"), first.get());
    EXPECT_EQ(parent->findChildWithIdentifier("a"), second.get()) << "the other child of that identifier is found";
    second->setIdentifier("b");
    EXPECT_EQ(parent->findChildWithIdentifier("B"), second.get());
    // Null removes the identifier, so the old one must stop matching.
    second->setIdentifier(nullptr);
    EXPECT_EQ(parent->findChildWithIdentifier("b"), nullptr);

    // With two children the valid indexes are 0 and 1, so index 2 is ignored.
    parent->removeChildAtIndex(2);
    EXPECT_EQ(parent->children().size(), 2u);
    parent->removeChildAtIndex(0);
    EXPECT_EQ(parent->findChildWithIdentifier("moved"), nullptr);
}

TEST(Nodes, ChildrenAreFoundByTheIdentifiersTheyHaveNow) {
    // However an identifier is set, changed or dropped, a lookup answers by
    // the identifiers the children hold at the time.
    SVGRef<SVGNode> parent = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGRef<SVGNode> first = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGRef<SVGNode> second = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGRef<SVGNode> grandchild = SVGRef<SVGNode>::adopt(new SVGNode(atom::rect));
    parent->addChild(first.get());
    parent->addChild(second.get());
    second->addChild(grandchild.get());
    struct Case {
        const char* edit;
        std::function<void()> apply;
        const char* identifier;
        SVGNode* expected;
    };
    // The rows build on each other and cannot be reordered. After the first two, both children are
    // called "x" and the earlier child wins; taking its id out lets the second answer, and a new
    // map gives it the name back. The "deep" row shows that the search goes below direct children.
    // By the removal row the second child has lost its "x", so removing the first leaves no match.
    // The last row puts the grandchild in its former parent's place.
    const Case cases[] = {
        {"given after being added", [&] { second->setIdentifier("x"); }, "X", second.get()},
        {"written into the map", [&] { first->attributes()->setAttribute(atom::id, "x"); }, "x", first.get()},
        {"taken out of the map", [&] { first->attributes()->removeAttribute(atom::id); }, "x", second.get()},
        {"with a whole new map",
         [&] {
             SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
             map->setAttribute(atom::id, "x");
             first->setAttributes(map.get());
         },
         "x", first.get()},
        {"below a child", [&] { grandchild->setIdentifier("deep"); }, "DEEP", grandchild.get()},
        {"an empty identifier names nothing", [&] { second->setIdentifier(nullptr); }, "", nullptr},
        {"removed with its child", [&] { parent->removeChildAtIndex(0); }, "x", nullptr},
        {"a replaced child's", [&] { parent->replaceChildWithChild(second.get(), grandchild.get()); }, "deep",
         grandchild.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // The edit has to come before the lookup, and its effect stays for the rows that follow.
        c.apply();
        EXPECT_EQ(parent->findChildWithIdentifier(c.identifier), c.expected);
    }
}

// The map passed in is the one the node already holds. A setter that let go of the old map before
// taking the new one, or cleared its owner last, would lose the attribute or the owner link
// checked here.
TEST(Nodes, ReinstallingTheOwnMapKeepsIt) {
    SVGRef<SVGNode> node = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    node->attributes()->setAttribute(atom::opacity, "0.5");
    node->setAttributes(node->attributes());
    EXPECT_EQ(node->attributes()->ownerNode(), node.get());
    EXPECT_EQ(node->attributes()->attribute(atom::opacity)->stringValue(), "0.5");
}

// Definitions follow other rules than children: the last one registered under an identifier wins,
// not the first, and case matters.
TEST(Nodes, DefinitionsByIdentifier) {
    SVGRef<SVGRootNode> root = SVGRef<SVGRootNode>::adopt(new SVGRootNode());
    SVGRef<SVGGradient> one = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::linear, "g"));
    SVGRef<SVGGradient> two = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::radial, "g"));
    SVGRef<SVGGradient> other = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::radial, "G"));
    root->addDefinitionNode(root.get(), one.get());
    root->addDefinitionNode(root.get(), one.get());
    // The count includes the reference this test holds, so it is not the number of registrations.
    EXPECT_EQ(one->getRetainCount(), 3) << "registering twice changes nothing";
    root->addDefinitionNode(root.get(), two.get());
    root->addDefinitionNode(root.get(), other.get());
    EXPECT_EQ(root->findDefinitionNode("g"), two.get());
    EXPECT_EQ(root->findDefinitionNode("G"), other.get()) << "definition identifiers keep their case";
    // The lookup starts at the gradient itself, not at the root that keeps the definitions.
    EXPECT_EQ(two->findDefinitionNode("g"), two.get()) << "lookups walk up to the root";
}

TEST(Shapes, AttributesFillGeometry) {
    SVGRef<SVGShapeNode> circle = shape(atom::circle, {{"cx", "5"}, {"cy", "6"}, {"r", "2cm"}});
    EXPECT_EQ(circle->cx(), 5);
    EXPECT_EQ(circle->cy(), 6);
    // Lengths are converted at 72 units to the inch: 2 cm is 2 * 72 / 2.54, about 56.69.
    EXPECT_NEAR(circle->r(), 56.69291338582677, 1e-12);

    // For a line, x and x1 fill the same field, so the one applied later decides. A value that
    // cannot be parsed leaves x2 at 0.
    SVGRef<SVGShapeNode> line = shape(atom::line, {{"x", "1"}, {"x1", "10"}, {"y2", "4"}, {"x2", "junk"}});
    EXPECT_EQ(line->x(), 10) << "x1 comes after x in atom order";
    EXPECT_EQ(line->y2(), 4);
    EXPECT_EQ(line->x2(), 0);

    // A group is not a drawable primitive, so the shape node made for it reports 0.
    SVGRef<SVGShapeNode> group = SVGRef<SVGShapeNode>::adopt(new SVGShapeNode(atom::g));
    EXPECT_EQ(group->primitive(), 0u);
}

// The box and the outline are checked separately because they can disagree: a shape may have an
// empty path and still report a position and size.
TEST(Shapes, OutlinesAndBoxes) {
    struct Case {
        SVGAtom::Name primitive;
        std::initializer_list<std::pair<const char*, const char*>> attrs;
        GXRect box;
        bool emptyPath;
    };
    // The rectangle of zero width keeps its origin and height. The line runs backwards, yet its
    // box starts at the smaller corner. The polygon's box spans x from -10 to -5 and y from -20 to
    // -10, giving size 5 by 10. The circle with radius -1 gets origin 1 - (-1) = 2 and 0 - (-1) =
    // 1, and size -2: the negative radius is carried into the box but draws nothing.
    const Case cases[] = {
        {atom::rect, {{"width", "0"}, {"height", "4"}, {"x", "1"}, {"y", "2"}}, {1, 2, 0, 4}, true},
        {atom::line, {{"x1", "10"}, {"y1", "10"}, {"x2", "0"}, {"y2", "0"}}, {0, 0, 10, 10}, false},
        {atom::polyline, {{"points", "3 3"}}, {3, 3, 0, 0}, true},
        {atom::polygon, {{"points", "-10 -10 -5 -20"}}, {-10, -20, 5, 10}, false},
        {atom::circle, {{"cx", "1"}, {"r", "-1"}}, {2, 1, -2, -2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SVGAtom::ToString(c.primitive));
        SVGRef<SVGShapeNode> node = shape(c.primitive, c.attrs);
        GXRect box = node->boundingBox(kSCXNodeBoundingBoxPlain);
        // Origin and size are compared one by one, so a negative size is checked just as it is
        // stored.
        EXPECT_EQ(box.origin, c.box.origin);
        EXPECT_EQ(box.size, c.box.size);
        std::optional<GXPath> path = node->createGXPath();
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->isEmpty(), c.emptyPath);
    }
    // Text has no outline at all, which is an absent path and not an empty one.
    EXPECT_FALSE(shape(atom::text, {})->createGXPath().has_value());
}

// A radius that is not given takes the value of the other, and then each is limited to half of its
// side.
TEST(Shapes, RectangleRadiiTakeTheOtherAndClamp) {
    struct Case {
        const char* rx;
        const char* ry;
        double width, height, a, b;
    };
    // In the first row ry becomes 3 and is cut to 4 / 2 = 2. In the second rx becomes 8 and is cut
    // to 10 / 2 = 5, while 8 fits within 20 / 2.
    const Case cases[] = {
        {"3", nullptr, 10, 4, 3, 2},
        {nullptr, "8", 10, 20, 5, 8},
        {"-1", "-1", 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SVGRef<SVGShapeNode> rect = shape(atom::rect, {{"width", "10"}});
        rect->width() = c.width;
        rect->height() = c.height;
        // The fields are written directly, past attribute parsing, and 0 stands for a radius that
        // was not given.
        rect->rx() = c.rx ? std::atof(c.rx) : 0;
        rect->ry() = c.ry ? std::atof(c.ry) : 0;
        // standardizeShape changes the radii in place. The row with negative radii skips it, and
        // only has to produce a path that is not empty.
        if (c.a > 0) {
            rect->standardizeShape(nullptr);
            EXPECT_EQ(rect->rx(), c.a);
            EXPECT_EQ(rect->ry(), c.b);
        }
        EXPECT_FALSE(rect->createGXPath()->isEmpty());
    }
}

// The first request returns null and the next one an empty list, so a caller must be ready for
// null. The order of the two calls is the point of the test.
TEST(Shapes, PointListOfANewPolygonAppearsOnSecondRequest) {
    SVGRef<SVGShapeNode> polygon = SVGRef<SVGShapeNode>::adopt(new SVGShapeNode(atom::polygon));
    EXPECT_EQ(polygon->pointList(), nullptr);
    const std::vector<GXPoint>* second = polygon->pointList();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->empty());
}

// The rectangle sets no stroke of its own and takes stroke and width from its group. Its box also
// has to pass through two transforms, its own and the group's.
TEST(BoundingBoxes, StrokeAllowanceAndTransforms) {
    SVGRef<SVGNode> group = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    group->attributes()->setAttribute(atom::stroke, "none");
    group->attributes()->setAttribute(atom::strokeWidth, "4");
    group->attributes()->setAttribute(atom::transform, "translate(100 0)");
    SVGRef<SVGShapeNode> rect = shape(atom::rect, {{"width", "10"}, {"height", "10"}, {"transform", "translate(0 5)"}});
    group->addChild(rect.get());

    struct Case {
        SCXNodeBoundingBoxOption option;
        GXRect box;
    };
    // The plain box is 10 by 10, moved to (100, 5) by both transforms. A stroke of 4 adds 2 on
    // each side, giving (98, 3) and 14 by 14, but the visible option adds nothing because the
    // stroke is "none". The filter region keeps that allowance and the rectangle's own shift, but
    // leaves out the group's 100.
    const Case cases[] = {
        {kSCXNodeBoundingBoxPlain, {100, 5, 10, 10}},
        {kSCXNodeBoundingBoxWithStroke, {98, 3, 14, 14}},
        {kSCXNodeBoundingBoxWithVisibleStroke, {100, 5, 10, 10}},
        {kSCXNodeBoundingBoxFilterRegion, {-2, 3, 14, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(SVGNode::getBoundingBox(rect.get(), nullptr, c.option), c.box);
    }
}

// The first child has no height, so its box is empty. Uniting it with the second would stretch the
// result back to the origin, as (0, 0, 25, 25).
TEST(BoundingBoxes, EmptyFirstBoxIsReplacedNotUnited) {
    SVGRef<SVGNode> group = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    SVGRef<SVGShapeNode> flat = shape(atom::rect, {{"width", "10"}, {"height", "0"}});
    SVGRef<SVGShapeNode> box = shape(atom::rect, {{"x", "20"}, {"y", "20"}, {"width", "5"}, {"height", "5"}});
    group->addChild(flat.get());
    group->addChild(box.get());
    EXPECT_EQ(group->calculateBoundingBox(kSCXNodeBoundingBoxPlain), GXRect(20, 20, 5, 5));
}

// The words match in either case, and "none" may stand without a second word. Text that is
// rejected must leave the node at xMidYMid and meet; a new root for each row keeps an earlier
// result from showing through.
TEST(ViewBoxNodes, AspectRatioWords) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t alignment, meetOrSlice;
    };
    const Case cases[] = {
        {"xMinYMax slice", true, SVGViewBoxNode::xMinYMax, SVGViewBoxNode::slice},
        {"XMINYMAX SLICE", true, SVGViewBoxNode::xMinYMax, SVGViewBoxNode::slice},
        {"none", true, SVGViewBoxNode::none, SVGViewBoxNode::meet},
        {"a b c", false, SVGViewBoxNode::xMidYMid, SVGViewBoxNode::meet},
        {"", false, SVGViewBoxNode::xMidYMid, SVGViewBoxNode::meet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SVGRef<SVGRootNode> root = SVGRef<SVGRootNode>::adopt(new SVGRootNode());
        EXPECT_EQ(root->ParseAspectRatio(c.text), c.ok);
        EXPECT_EQ(root->alignment(), c.alignment);
        EXPECT_EQ(root->meetOrSlice(), c.meetOrSlice);
    }
}

// Follows a gradient from its attributes through its stops to a second gradient that inherits from
// it.
TEST(Gradients, DefaultsStopsAndInheritance) {
    SVGRef<SVGGradient> radial = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::radial, nullptr));
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    map->setAttribute(atom::cx, "30%");
    map->setAttribute(atom::spreadMethod, "reflect");
    radial->setAttributes(map.get());
    // No focal point is given, so it follows the centre: x takes the 30% set for cx, and y the
    // default 50%.
    EXPECT_EQ(radial->focal().x.value, 30);
    EXPECT_EQ(radial->focal().x.type, kSCXLengthTypePercentage);
    EXPECT_EQ(radial->focal().y.value, 50);
    EXPECT_EQ(radial->spreadMethod(), SVGGradient::reflect);
    EXPECT_EQ(radial->end().x.value, 100);

    // The offsets 0.2, 0.0, 0.8 are stored as 0.2, 0.2, 0.8, so the zero does not step back behind
    // the stop before it.
    for (double offset : {0.2, 0.0, 0.8}) {
        SVGRef<SVGGradientStop> stop = SVGRef<SVGGradientStop>::adopt(new SVGGradientStop(SVGColor(), offset));
        radial->addStop(stop.get());
    }
    EXPECT_EQ(radial->stops()[1]->offset().value, 0.2) << "a zero offset after other stops takes the previous";

    // The child sets only cy and has no stops, so the three stops and the cx of 30% can only come
    // from its parent.
    SVGRef<SVGGradient> child = SVGRef<SVGGradient>::adopt(new SVGGradient(SVGGradient::radial, nullptr));
    SVGRef<SVGAttributeMap> own = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    own->setAttribute(atom::cy, "10%");
    child->setAttributes(own.get());
    child->setParentGradient(radial.get());
    EXPECT_EQ(child->stops().size(), 3u);
    EXPECT_EQ(child->center().x.value, 30) << "attributes it lacks come from the parent";
    EXPECT_EQ(child->center().y.value, 10) << "attributes it sets stay";
    EXPECT_EQ(SVGRef<SVGNode>::adopt(radial->copy())->name(), "radialGradient");
}

// The clip shape is given in fractions of the clipped node's box, so one clip path yields a
// different outline for each box it is applied to.
TEST(ClipPaths, UnionOfShapeChildrenMappedIntoEachNodesBox) {
    SVGRef<SVGClipPath> clip = SVGRef<SVGClipPath>::adopt(new SVGClipPath("c"));
    SVGRef<SVGAttributeMap> units = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    units->setAttribute(atom::clipPathUnits, "objectBoundingBox");
    // The new map carries the id as well, because the identifier is read from the attributes a
    // node currently holds.
    units->setAttribute(atom::id, "c");
    clip->setAttributes(units.get());
    SVGRef<SVGShapeNode> half = shape(atom::rect, {{"width", "0.5"}, {"height", "1"}});
    SVGRef<SVGNode> group = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    clip->addChild(half.get());
    clip->addChild(group.get());
    // Without a node there is no box to map into, so there is no path.
    EXPECT_EQ(clip->getGXClippingPath(nullptr), nullptr);

    SVGRef<SVGShapeNode> target = shape(atom::rect, {{"x", "100"}, {"y", "100"}, {"width", "40"}, {"height", "20"}});
    const GXPath* path = clip->getGXClippingPath(target.get());
    ASSERT_NE(path, nullptr);
    // Half the width and the full height of a 40 by 20 box at (100, 100) is 20 by 20 at the same
    // corner. The empty group adds nothing.
    EXPECT_EQ(path->boundingBox(), GXRect(100, 100, 20, 20));
    SVGRef<SVGShapeNode> other = shape(atom::rect, {{"width", "10"}, {"height", "10"}});
    EXPECT_EQ(clip->getGXClippingPath(other.get())->boundingBox(), GXRect(0, 0, 5, 10));
    // The same pointer is expected, not just an equal path. It must therefore outlive the request
    // for another box made in between, and the caller does not own it.
    EXPECT_EQ(clip->getGXClippingPath(target.get()), path) << "a box asked for again gets the path kept for it";
    EXPECT_EQ(clip->createStringRepresentation(), "url(#c)");
}
