// Attributes read from a document are held as their text until they are asked
// for; asked for, they are the attributes they would have been had they been
// made at once.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <Scalvex/Scalvex.h>

#include "attributes/SVGAttributeMap.h"

using namespace scalvex;

namespace {

SVGRef<SVGAttributeMap> writtenMap(const std::vector<std::pair<SVGAtom::Name, std::string>>& attributes) {
    // The map holds the arena; the texts given are gone once it is filled.
    SVGTextArena* arena = SVGTextArena::Create(0);
    std::vector<SVGAttributeMap::WrittenAttribute> written;
    for (const auto& [name, text] : attributes)
        written.push_back({name, arena->copy(text.c_str(), text.size()), text.size()});
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    map->setWrittenAttributes(written, arena);
    arena->release();
    return map;
}

} // namespace

TEST(WrittenAttributes, KeptInAtomOrderWithTheLastOfEachName) {
    SVGRef<SVGAttributeMap> map = writtenMap({{atom::y, "2"}, {atom::href, "#a"}, {atom::x, "1"}, {atom::href, "#b"}});
    ASSERT_EQ(map->count(), 3u);
    EXPECT_EQ(map->nameAt(0), atom::x);
    EXPECT_EQ(map->nameAt(1), atom::y);
    EXPECT_EQ(map->nameAt(2), atom::href);
    EXPECT_STREQ(map->text(atom::href), "#b");
    EXPECT_TRUE(map->hasAttribute(atom::y));
    EXPECT_STREQ(map->writtenTextAt(1), "2") << "asking whether it is there makes nothing";

    SVGAttribute* y = map->attribute(atom::y);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(map->attribute(atom::y), y) << "the attribute made for an entry stays its attribute";
    EXPECT_EQ(map->writtenTextAt(1), nullptr);
    EXPECT_EQ(y->type(), SVGAttribute::text);
    EXPECT_EQ(y->stringValue(), "2");
    EXPECT_EQ(y->getRetainCount(), 1);

    // A copy shares the texts still held as text, and holds their arena too;
    // both a copy and a shallow copy share the attributes made.
    SVGRef<SVGAttributeMap> copy = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap(*map));
    SVGRef<SVGAttributeMap> shallow = SVGRef<SVGAttributeMap>::adopt(map->createShallowCopy());
    EXPECT_STREQ(copy->text(atom::x), "1");
    EXPECT_EQ(copy->attribute(atom::y), y);
    EXPECT_EQ(shallow->attribute(atom::y), y);
    EXPECT_EQ(y->getRetainCount(), 3) << "held by the first map, its copy and its shallow copy";
    map = SVGRef<SVGAttributeMap>();
    EXPECT_STREQ(copy->text(atom::href), "#b") << "the copy's text outlives the map it was copied from";
}

// However many are written and in whatever order, the entries come in atom
// order with the text last written for each name.
TEST(WrittenAttributes, AnyNumberKeepTheLastOfEachNameInAtomOrder) {
    for (size_t names : {size_t(5), size_t(40)}) {
        SCOPED_TRACE(names);
        // Each name twice, the whole run written from the last atom down and
        // then again: the second run's text is the one kept.
        std::vector<std::pair<SVGAtom::Name, std::string>> attributes;
        for (int run = 0; run < 2; ++run)
            for (size_t i = names; i-- > 0;)
                attributes.push_back(
                    {static_cast<SVGAtom::Name>(atom::x + i), std::to_string(run) + "." + std::to_string(i)});
        SVGRef<SVGAttributeMap> map = writtenMap(attributes);
        ASSERT_EQ(map->count(), names);
        for (size_t i = 0; i < names; ++i) {
            EXPECT_EQ(map->nameAt(i), atom::x + i);
            EXPECT_STREQ(map->writtenTextAt(i), ("1." + std::to_string(i)).c_str());
        }
    }
}

// A map answers for the names it holds and only those, through every way an
// entry comes in, also for names whose atoms lie 64 apart, which a map tells
// apart by searching; a removed name is gone while another of its kind stays.
TEST(WrittenAttributes, NamesAreFoundHoweverTheyCameIn) {
    const SVGAtom::Name near = atom::x;
    const SVGAtom::Name far = static_cast<SVGAtom::Name>(atom::x + 64);
    ASSERT_NE(SVGAtom::ToString(far), nullptr) << "a built-in atom 64 beyond x";

    SVGRef<SVGAttributeMap> written = writtenMap({{near, "1"}});
    EXPECT_EQ(written->text(far), nullptr);
    EXPECT_FALSE(written->hasAttribute(far));
    written->setAttribute(far, "2");
    EXPECT_STREQ(written->text(far), "2");
    EXPECT_STREQ(written->text(near), "1");
    written->removeAttribute(near);
    EXPECT_FALSE(written->hasAttribute(near));
    EXPECT_STREQ(written->text(far), "2");

    SVGRef<SVGAttributeMap> copy = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap(*written));
    SVGRef<SVGAttributeMap> shallow = SVGRef<SVGAttributeMap>::adopt(written->createShallowCopy());
    SVGRef<SVGAttributeMap> defaults = SVGRef<SVGAttributeMap>::adopt(SVGAttributeMap::CreateWithDefaults());
    EXPECT_NE(defaults->attribute(atom::fontSize), nullptr);
    defaults->takeEntries(*copy);
    for (SVGAttributeMap* map : {shallow.get(), defaults.get()}) {
        EXPECT_STREQ(map->text(far), "2");
        EXPECT_EQ(map->attribute(near), nullptr);
        EXPECT_EQ(map->writtenText(near), nullptr);
    }
}

// A map of defaults takes a written map's entries as they stand: text stays
// text, in the written map's arena, which outlives that map; a made attribute
// moves with its entry; a written name replaces a default. A map whose text
// lies in another arena takes them as attributes.
TEST(WrittenAttributes, EntriesTakenAsTheyStand) {
    SVGRef<SVGAttributeMap> defaults = SVGRef<SVGAttributeMap>::adopt(SVGAttributeMap::CreateWithDefaults());
    const size_t defaultCount = defaults->count();
    SVGRef<SVGAttributeMap> written = writtenMap({{atom::width, "10"}, {atom::fill, "red"}, {atom::x, "3"}});
    SVGAttribute* x = written->attribute(atom::x);
    defaults->takeEntries(*written);
    EXPECT_EQ(written->count(), 0u);
    written = SVGRef<SVGAttributeMap>();
    EXPECT_EQ(defaults->count(), defaultCount + 2) << "fill replaced the default";
    EXPECT_STREQ(defaults->writtenText(atom::width), "10") << "still text, its arena held";
    EXPECT_STREQ(defaults->writtenText(atom::fill), "red");
    EXPECT_EQ(defaults->attribute(atom::x), x);
    EXPECT_EQ(x->getRetainCount(), 1);
    for (size_t index = 1; index < defaults->count(); ++index)
        EXPECT_LT(defaults->nameAt(index - 1), defaults->nameAt(index)) << "still in atom order";

    SVGRef<SVGAttributeMap> other = writtenMap({{atom::y, "4"}});
    defaults->takeEntries(*other);
    EXPECT_EQ(other->count(), 0u);
    EXPECT_EQ(defaults->writtenText(atom::y), nullptr) << "text of a second arena is made into an attribute";
    EXPECT_STREQ(defaults->text(atom::y), "4");
}

// The maps of a read document point into its text arena; a node, a map or an
// attribute retained through the C interface past the document still answers
// with the document's text, made into an attribute before or after.
TEST(WrittenAttributes, HandlesRetainedPastTheirDocumentAnswer) {
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='30'>"
                             "<rect id='r' x='1' y='2' width='10' height='4' data-note='kept'/></svg>";
    SCXNodeRef rect = nullptr;
    SCXAttributeMapRef map = nullptr;
    SCXAttributeRef early = nullptr;
    const SVGAtom::Name note = SVGAtom::ToName("data-note");
    {
        DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(
            DKDataCreate(reinterpret_cast<const uint8_t*>(text.data()), static_cast<DKIndex>(text.size())));
        DKRef<SCXDocumentRef> document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(data.get(), nullptr));
        ASSERT_TRUE(document.get());
        rect = SCXNodeRetain(SCXNodeGetChildAtIndex(SCXDocumentGetRootNode(document.get()), 0));
        ASSERT_TRUE(rect);
        map = SCXAttributeMapRetain(SCXNodeGetAttributeMap(rect));
        early = SCXAttributeRetain(SCXAttributeMapGetAttribute(map, atom::y));
        ASSERT_TRUE(map && early);
    }
    auto* held = DKRetained::getObject<SVGAttributeMap>(static_cast<DKTypeRef>(map));
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held->text(note), "kept");
    EXPECT_STREQ(held->text(atom::id), "r");
    double value = 0;
    ASSERT_TRUE(SCXAttributeGetFloat(early, &value));
    EXPECT_DOUBLE_EQ(value, 2);
    SCXAttributeRef late = SCXNodeFindAttribute(rect, atom::height);
    ASSERT_TRUE(late);
    ASSERT_TRUE(SCXAttributeGetFloat(late, &value));
    EXPECT_DOUBLE_EQ(value, 4);
    SCXNodeRelease(rect);
    // The map alone still holds the text, and an attribute made from it keeps its own.
    SCXAttributeRef last = SCXAttributeRetain(SCXAttributeMapGetAttribute(map, atom::x));
    SCXAttributeMapRelease(map);
    ASSERT_TRUE(SCXAttributeGetFloat(last, &value));
    EXPECT_DOUBLE_EQ(value, 1);
    SCXAttributeRelease(last);
    SCXAttributeRelease(early);
}

// Read as numbers before being made, an attribute is made as if it had been
// asked for numbers then: the same value, the same type and unit.
TEST(WrittenAttributes, NumbersReadFromTheTextMatchTheAttribute) {
    const char* texts[] = {"10mm", "50%", " 3 ", "1 2 3", "translate(5,6)", "2em", "abc", "", "1e400"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SVGRef<SVGAttribute> reference = SVGRef<SVGAttribute>::adopt(new SVGAttribute(atom::width, text));
        double expected = -1;
        const bool expectedRead = reference->floatValue(&expected);

        SVGRef<SVGAttributeMap> map = writtenMap({{atom::width, text}});
        double value = -1;
        EXPECT_EQ(map->floatValueAt(0, &value), expectedRead);
        if (expectedRead) EXPECT_EQ(value, expected);
        else EXPECT_EQ(value, -1) << "a failed read writes nothing";
        SVGAttribute* made = map->attribute(atom::width);
        EXPECT_EQ(made->type(), reference->type());
        EXPECT_EQ(made->lengthType(), reference->lengthType());
        EXPECT_EQ(made->stringValue(), text);
        // And a copy made before the attribute was asked for is resolved alike.
        SVGRef<SVGAttributeMap> early = writtenMap({{atom::width, text}});
        early->floatValueAt(0, nullptr);
        SVGRef<SVGAttributeMap> copy = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap(*early));
        EXPECT_EQ(copy->attribute(atom::width)->type(), reference->type());
    }
}

// A document may be drawn on several threads at once, each asking for the
// same attributes for the first time.
TEST(WrittenAttributes, MadeOnceWhenThreadsAskAtOnce) {
    std::vector<std::pair<SVGAtom::Name, std::string>> attributes;
    const SVGAtom::Name names[] = {atom::x,    atom::y,         atom::width,       atom::height,
                                   atom::fill, atom::stroke,    atom::opacity,     atom::rx,
                                   atom::ry,   atom::transform, atom::strokeWidth, atom::id};
    for (SVGAtom::Name name : names) attributes.emplace_back(name, "1");
    for (int round = 0; round < 20; ++round) {
        SVGRef<SVGAttributeMap> map = writtenMap(attributes);
        std::vector<std::vector<SVGAttribute*>> seen(6);
        std::vector<std::thread> threads;
        for (std::vector<SVGAttribute*>& mine : seen) {
            threads.emplace_back([&map, &mine] {
                for (size_t i = 0; i < map->count(); ++i) mine.push_back(map->attributeAt(i));
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const std::vector<SVGAttribute*>& mine : seen) EXPECT_EQ(mine, seen[0]);
        for (SVGAttribute* attribute : seen[0]) EXPECT_EQ(attribute->getRetainCount(), 1);
    }
}
