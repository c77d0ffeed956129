/*
 * Checks the atom table, attributes, attribute maps and object handles, mostly through the C++
 * classes themselves. Atoms are numbers that stand for names; an attribute pairs an atom with a
 * value, which may be text that is resolved to a number, point list, transform or paint when asked
 * for, and a map holds attributes by atom. The atom table is shared by the whole process, so a
 * name added by one test is still there for the next. Objects made with new go to SVGRef::adopt or
 * to a map with adoptAttribute, which take over the first reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Scalvex/SCXAttribute.h"
#include "Scalvex/SCXNode.h"
#include "attributes/SVGAttributeMap.h"
#include "capi/Handles.h"
#include "nodes/SVGNode.h"
#include "parsers/SVGPaint.h"

using namespace scalvex;

TEST(Atoms, BuiltInNumbersAreFixed) {
    struct Case {
        const char* name;
        SVGAtom::Name number;
    };
    const Case cases[] = {
        {"unknown", 0},
        {"circle", 3},
        {"svg", 61},
        {"path", 42},
        {"g", 29},
        {"color", 158},
        {"use", 20001},
        {"href", 20000},
        {"xlink:href", 20000},
        {"text", 10001},
        {"letter-spacing", 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "unknown" is left out here because ToName hands out a fresh number for that text on each
        // call, so it would not give 0.
        if (c.number != 0) {
            EXPECT_EQ(SVGAtom::ToName(c.name), c.number);
        }
        // href and xlink:href share the number 20000, so the number cannot tell which spelling was
        // read; it turns back into href.
        EXPECT_STREQ(SVGAtom::ToString(c.number), std::string(c.name) == "xlink:href" ? "href" : c.name);
        EXPECT_TRUE(SVGAtom::IsKnown(c.number));
    }
}

TEST(Atoms, UnknownNamesGetStableNumbersOfTheirOwn) {
    SVGAtom::Name upper = SVGAtom::ToName("SVG");
    EXPECT_NE(upper, 61u) << "lookup is case-sensitive";
    EXPECT_GT(upper, 164u);
    EXPECT_EQ(SVGAtom::ToName("SVG"), upper);
    EXPECT_FALSE(SVGAtom::IsKnown(upper));
    EXPECT_TRUE(SVGAtom::HasAtom("SVG"));
    EXPECT_EQ(SVGAtom::ToName(""), 0u);
    EXPECT_EQ(SVGAtom::ToName(nullptr), 0u);
    // A number that stands for no name gives null, not an empty string.
    EXPECT_EQ(SVGAtom::ToString(4000000000u), nullptr);
    SVGAtom::Name first = SVGAtom::ToName("unknown");
    SVGAtom::Name second = SVGAtom::ToName("unknown");
    EXPECT_NE(first, second) << "\"unknown\" keeps 0 and hands out a fresh number each time";
    // Fresh numbers still turn back into their text, so two different atoms can have one spelling.
    // Comparing atoms is therefore not the same as comparing names in this case.
    EXPECT_STREQ(SVGAtom::ToString(first), "unknown");
}

// A name read from inside a longer text (a style sheet's declaration) is
// the same atom as the name on its own, built in or not, and only its own
// characters count.
TEST(Atoms, NamesInsideLongerTextAreTheAtomsOfTheNames) {
    // Offsets count from 0: fill takes 0 to 3, the colon is 4, red is 5 to 7 and the semicolon 8,
    // so stroke-width starts at 9 and its 12 characters end before the colon at 21. The last two
    // cases both start at 41 and differ only in length, 4 against 5: a lookup that read past the
    // end of its view would find fillx in place of fill.
    const std::string text = "fill:red;stroke-width:2;x-made-up-name:1;fillx";
    const struct {
        size_t start, length;
        const char* name;
    } cases[] = {
        {0, 4, "fill"}, {9, 12, "stroke-width"}, {24, 14, "x-made-up-name"}, {41, 4, "fill"}, {41, 5, "fillx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view view = std::string_view(text).substr(c.start, c.length);
        // Checks the offsets themselves first, so that a wrong one stops the test here and does
        // not look like a wrong atom.
        ASSERT_EQ(view, c.name);
        EXPECT_EQ(SVGAtom::ToName(view), SVGAtom::ToName(c.name));
        EXPECT_EQ(SVGAtom::BuiltInName(view), SVGAtom::BuiltInName(c.name));
    }
    // A default view has a null data pointer and length 0, and must count as the empty name.
    EXPECT_EQ(SVGAtom::ToName(std::string_view()), 0u);
    EXPECT_EQ(SVGAtom::ToName(std::string_view(text).substr(0, 4)), atom::fill);
}

// Every built-in name is found again from its text, whatever others share
// its place in the table; "unknown" is one, numbered 0.
TEST(Atoms, EveryBuiltInNameIsFoundFromItsText) {
    for (SVGAtom::Name name = 1; name <= SVGAtom::kLastConsecutiveBuiltIn; ++name) {
        const char* text = SVGAtom::ToString(name);
        ASSERT_NE(text, nullptr) << name;
        SCOPED_TRACE(text);
        const SVGAtom::Name found = SVGAtom::BuiltInName(text);
        // BuiltInName gives 0 for a name it does not have, so 0 cannot mean found. That is why the
        // loop starts at 1 and "unknown" is checked apart, with HasAtom telling it from a missing
        // name.
        ASSERT_NE(found, 0u);
        // Texts are compared, not numbers, so the check also holds where two numbers share a
        // spelling.
        EXPECT_STREQ(SVGAtom::ToString(found), text);
        EXPECT_TRUE(SVGAtom::HasAtom(text));
    }
    EXPECT_TRUE(SVGAtom::HasAtom("unknown"));
    EXPECT_EQ(SVGAtom::BuiltInName("unknown"), 0u);
}

// Drawing keeps the atom of a name it found missing as missing until the
// generation changes: it must change with every name added, and only then.
TEST(Atoms, TheGenerationChangesWhenANameIsAddedAndOnlyThen) {
    // A name no earlier run of the test in this process has added: the atom
    // table lasts as long as the process.
    std::string probe = "generation-probe";
    // When the test is repeated in one process, the names tried go generation-probe,
    // generation-probe-0, generation-probe-1 and so on until one is free. HasAtom only looks, so
    // the search itself adds none of them.
    for (int run = 0; SVGAtom::HasAtom(probe.c_str()); ++run) probe = "generation-probe-" + std::to_string(run);
    const uint64_t before = SVGAtom::Generation();
    // ToName can add names, but svg is already there. The two lookups after it miss the probe and
    // must leave it missing, or the generation compared below would have moved.
    EXPECT_EQ(SVGAtom::ToName("svg"), 61u);
    EXPECT_EQ(SVGAtom::BuiltInName(probe.c_str()), 0u);
    EXPECT_FALSE(SVGAtom::HasAtom(probe.c_str()));
    EXPECT_EQ(SVGAtom::Generation(), before) << "looking up adds nothing";
    // This is the one call in the test that adds a name, so the generation has to differ from
    // before just after it.
    const SVGAtom::Name added = SVGAtom::ToName(probe.c_str());
    const uint64_t after = SVGAtom::Generation();
    EXPECT_NE(after, before);
    EXPECT_TRUE(SVGAtom::HasAtom(probe.c_str()));
    EXPECT_EQ(SVGAtom::ToName(probe.c_str()), added);
    EXPECT_EQ(SVGAtom::Generation(), after) << "a name already there is not added again";
}

TEST(Attributes, TextResolvesToNumbersWithUnits) {
    struct Case {
        const char* text;
        double value;
        uint32_t lengthType;
    };
    // 10mm is 10 * 72 / 25.4, about 28.346. Units are read in either case and may follow a space,
    // so 0.5IN is 36 and 3 PX is 3. A percentage keeps its bare number, 50, as no reference size
    // is known here. An unrecognised unit is dropped and leaves a plain 5.
    const Case cases[] = {
        // A user unit is a point: 72 to the inch, 72 / 2.54 to the centimetre.
        {"10mm", 28.346456692913385, SVGAttribute::mm},
        {"2cm", 56.69291338582677, SVGAttribute::cm},
        {"1in", 72, SVGAttribute::in},
        {"0.5IN", 36, SVGAttribute::in},
        {"3pt", 3, SVGAttribute::pt},
        {"1pc", 12, SVGAttribute::pc},
        {"3 PX", 3, SVGAttribute::px},
        {"50%", 50, SVGAttribute::percent},
        {"5furlongs", 5, SVGAttribute::plain},
        {"translate(5,6)", 1, SVGAttribute::plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SVGRef<SVGAttribute> a = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::width, c.text));
        double value = 0;
        ASSERT_TRUE(a->floatValue(&value));
        EXPECT_NEAR(value, c.value, 1e-12);
        EXPECT_EQ(a->lengthType(), c.lengthType);
        EXPECT_EQ(a->stringValue(), c.text) << "the text stays as written";
    }
    SVGRef<SVGAttribute> words = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::width, "auto"));
    // A failed request must not write to its out-parameter, so a caller can put a default there
    // beforehand; the 7 has to survive.
    double untouched = 7;
    EXPECT_FALSE(words->floatValue(&untouched));
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(words->type(), SVGAttribute::text) << "a failed resolution leaves the attribute as text";
}

TEST(Attributes, ShapedValueRequests) {
    // Five numbers make two whole points; the leftover 5 is dropped and the request still
    // succeeds.
    SVGRef<SVGAttribute> five = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::points, "1 2 3 4 5"));
    const std::vector<GXPoint>* points = nullptr;
    ASSERT_TRUE(five->pointsValue(&points));
    EXPECT_EQ(*points, (std::vector<GXPoint>{{1, 2}, {3, 4}}));
    GXAffineTransform t;
    // A transform is stricter than a point list: five bare numbers are refused outright, with
    // nothing filled in for the sixth.
    SVGRef<SVGAttribute> notSix = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::transform, "1 0 0 1 5"));
    EXPECT_FALSE(notSix->transformValue(&t));
    SVGRef<SVGAttribute> list = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::transform, "translate(5, 6)"));
    ASSERT_TRUE(list->transformValue(&t));
    EXPECT_EQ(t, GXAffineTransform(1, 0, 0, 1, 5, 6));
    GXRect rect;
    EXPECT_FALSE(SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::viewBox, "0 0 10"))->rectValue(&rect));

    std::string identifier;
    // The # marks a reference by identifier. It is stripped from the result, so url(#grad) gives
    // grad, while url(grad) is refused.
    EXPECT_TRUE(SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::fill, "url(#grad)"))->urlValue(&identifier));
    EXPECT_EQ(identifier, "grad");
    EXPECT_FALSE(SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::fill, "url(grad)"))->urlValue(&identifier));
}

TEST(Attributes, TypedValuesProduceText) {
    EXPECT_EQ(SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::opacity, 0.5))->stringValue(), "0.5");
    EXPECT_EQ(SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::x, std::vector<double>{1, 2, 3}))->stringValue(),
              "1 2 3");
    // The unit travels in the length's type, not in its number, so the text has to put the % back
    // after the 50.
    SVGRef<SVGAttribute> percent =
        SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::width, SCXLength{50, kSCXLengthTypePercentage}));
    EXPECT_EQ(percent->lengthType(), SVGAttribute::percent);
    EXPECT_EQ(percent->stringValue(), "50%");
    EXPECT_EQ(SVGRef<SVGAttribute>::adopt(SVGAttribute::CreateKeyword(atom::fillRule, SVGAtom::ToName("evenodd")))
                  ->stringValue(),
              "evenodd");
    // A matrix set in code is written out as its six numbers in matrix form, even where, as here,
    // it is a plain shift by 5 and 6.
    EXPECT_EQ(SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::transform, GXAffineTransform(1, 0, 0, 1, 5, 6)))
                  ->stringValue(),
              "matrix(1 0 0 1 5 6)");
}

TEST(Attributes, KeywordsAreLookedUpNotRegistered) {
    struct Case {
        const char* text;
        bool resolves;
        SVGAtom::Name keyword;
    };
    // Success does not mean the keyword is known: a word with no atom resolves to 0, and only
    // empty text fails. Spaces around the word are ignored, so " round " gives 50.
    const Case cases[] = {{"evenodd", true, 17},
                          {" round ", true, 50},
                          {"no-such-keyword-xyz", true, 0},
                          {"", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SVGRef<SVGAttribute> a = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::fillRule, c.text));
        // 999 is none of the expected numbers, so a request that reports success without writing a
        // keyword is caught.
        SVGAtom::Name keyword = 999;
        EXPECT_EQ(a->nameValue(&keyword), c.resolves);
        if (c.resolves) {
            EXPECT_EQ(keyword, c.keyword);
        }
    }
    // Resolving must not have added the word. The table lasts as long as the process and would
    // otherwise grow with every stray keyword that is read.
    EXPECT_FALSE(SVGAtom::HasAtom("no-such-keyword-xyz"));
}

TEST(AttributeMaps, DefaultsSortingAndUniqueMerges) {
    SVGRef<SVGAttributeMap> defaults = SVGRef<SVGAttributeMap>::adopt(SVGAttributeMap::CreateWithDefaults());
    EXPECT_EQ(defaults->count(), 18u);
    EXPECT_EQ(defaults->attribute(atom::fill)->stringValue(), "#000000");

    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    map->setAttribute(atom::y, "2");
    map->setAttribute(atom::x, "1");
    map->setAttribute(atom::href, "#a");
    auto names = [](const std::vector<SVGAttributeMap::AttributeInfo>& list) {
        std::vector<std::string> out;
        for (const auto& info : list) out.push_back(info.first);
        return out;
    };
    // The attributes went in as y, x, href, and come out ordered by name whatever the order of
    // setting. Passing true leaves href out.
    EXPECT_EQ(names(map->sorted(false)), (std::vector<std::string>{"href", "x", "y"}));
    EXPECT_EQ(names(map->sorted(true)), (std::vector<std::string>{"x", "y"}));

    SVGRef<SVGAttributeMap> copy = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap(*map));
    // The result is a new map with those attributes of the argument that the receiver does not
    // already hold with an equal value. The copy shares its attribute objects with map, yet all
    // three are kept.
    SVGRef<SVGAttributeMap> added = SVGRef<SVGAttributeMap>::adopt(map->addUniqueAttributes(*copy));
    EXPECT_EQ(added->count(), 3u) << "text attributes never compare equal";
    SVGRef<SVGAttributeMap> numbers = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    numbers->setAttribute(new SVGAttribute(atom::opacity, 1.0), SVGAttributeMap::adoptAttribute);
    // The defaults already hold an opacity of 1 as a number, so nothing is left to add. A result
    // that merged both maps would have 18 entries here.
    SVGRef<SVGAttributeMap> none = SVGRef<SVGAttributeMap>::adopt(defaults->addUniqueAttributes(*numbers));
    EXPECT_EQ(none->count(), 0u) << "equal numbers are not copied";
}

TEST(AttributeMaps, SettingTheHeldAttributeKeepsItAlive) {
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    map->setAttribute(atom::x, "5");
    SVGAttribute* held = map->attribute(atom::x);
    // The map replaces an attribute by itself. If it released the old one before retaining the
    // new, the count would fall from 1 to 0 and the object would be destroyed while still being
    // stored.
    map->setAttribute(held, SVGAttributeMap::retainAttribute);
    ASSERT_EQ(map->attribute(atom::x), held);
    // The single reference is the map's own: the retain for the new entry is balanced by the
    // release of the old, so neither a leak nor a loss passes.
    EXPECT_EQ(held->getRetainCount(), 1);
    EXPECT_EQ(held->stringValue(), "5");
}

// A copied map shares the attributes it holds made; a caller who may change
// a paint in place is handed one of the map's own, so the change reaches no
// other map, whether the paint was made before the copy or is still text.
TEST(AttributeMaps, ACopysSharedPaintIsHandedOutAsItsOwn) {
    for (bool madeAsPaint : {true, false}) {
        SCOPED_TRACE(madeAsPaint ? "made as a paint" : "held as text");
        SVGRef<SVGAttributeMap> original = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
        if (madeAsPaint)
            original->setAttribute(new SVGAttribute(atom::fill, SVGColor(0xFF0000u)), SVGAttributeMap::adoptAttribute);
        else original->setAttribute(atom::fill, "red");
        SVGAttribute* shared = original->attribute(atom::fill);
        SVGRef<SVGAttributeMap> copy = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap(*original));
        ASSERT_EQ(copy->attribute(atom::fill), shared);
        SVGPaint* refused = nullptr;
        EXPECT_FALSE(shared->paintValueForChanging(&refused)) << "a shared attribute is never changed in place";

        // The copy puts an attribute of its own in place of the shared one and hands that out, so
        // the caller and the map see the same object and a change made through it stays visible in
        // the copy.
        SVGAttribute* mine = copy->attributeForCaller(atom::fill);
        ASSERT_NE(mine, nullptr);
        EXPECT_NE(mine, shared);
        EXPECT_EQ(copy->attribute(atom::fill), mine);
        SVGPaint* changing = nullptr;
        ASSERT_TRUE(mine->paintValueForChanging(&changing));
        changing->setOpacity(0.25);

        // Reading goes through paintValue, which needs no attribute of one's own. The original
        // must still show full opacity, not the 0.25 set through the copy.
        SVGPaint* kept = nullptr;
        ASSERT_TRUE(original->attribute(atom::fill)->paintValue(&kept));
        EXPECT_EQ(kept->opacity(), 1.0);
        // The copy's entry no longer points at shared by now, yet the original still does not hand
        // it out for changing.
        EXPECT_NE(original->attributeForCaller(atom::fill), shared) << "the original's caller gets one of its own too";
    }
}

TEST(Handles, ObjectsAndHandlesConvertByKind) {
    SVGRef<SVGNode> group = SVGRef<SVGNode>::adopt(new SVGNode(atom::g));
    DKTypeRef handle = group->handle();
    // One handle is asked for as two kinds: only the kind it really wraps gives an object, so a
    // wrong guess yields null and not a miscast pointer.
    EXPECT_EQ(DKRetained::getObject<SVGNode>(handle), group.get());
    EXPECT_EQ(DKRetained::getObject<SVGAttribute>(handle), nullptr);
    EXPECT_EQ(DKRetained::getObject<SVGNode>(nullptr), nullptr);
    DKRef<DKStringRef> foreign = DKRef<DKStringRef>::adopt(DKStringCreateWithCString("not ours"));
    EXPECT_EQ(DKRetained::getObject<SVGNode>(foreign.get()), nullptr) << "other runtime objects are refused";
    EXPECT_EQ(SCXNodeGetTypeID(), DKGetTypeID(handle));
    EXPECT_EQ(SCXNodeGetTypeID(), SCXNodeGetTypeID());
    EXPECT_NE(SCXAttributeGetTypeID(), SCXNodeGetTypeID());
    // The cast only satisfies the compiler. The C function has to find out at run time that a
    // string is no node, and then answers 0 as for a node without children.
    EXPECT_EQ(SCXNodeGetChildCount(reinterpret_cast<SCXNodeRef>(foreign.get())), 0u);
}
