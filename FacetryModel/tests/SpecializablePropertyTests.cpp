/*
 * Checks how a property picks a value for an idiom and appearance, and how edits change its list
 * of entries. Lookup climbs the idiom tree and tries the asked appearance, then base, at each
 * idiom; if no entry applies, the default is used. Edits come in two kinds: an effective one
 * changes the entry that serves the slot, an explicit one writes an entry for the slot itself.
 * Several tests share the same four entries, and the last ones cover axis queries, mapping over
 * values and asset names.
 */
#include <FacetryModel/SpecializableProperty.h>

#include <map>
#include <set>

#include "SpecializationTestSupport.h"
#include "TestSupport.h"

using namespace facetry;

namespace {

using Property = SpecializableProperty<std::string>;

using facetry::testing::specialization::slot;

// A = (base, base), B = (base, dark), C = (square, base), D = (Pocketa, dark).
Property workedExample() {
    return Property({{slot(Idiom::base, Appearance::base), "A"},
                     {slot(Idiom::base, Appearance::dark), "B"},
                     {slot(Idiom::square, Appearance::base), "C"},
                     {slot(Idiom::Pocketa, Appearance::dark), "D"}},
                    "default");
}

std::vector<SpecializationSlot> slotsOf(const Property& property) {
    std::vector<SpecializationSlot> slots;
    for (const auto& entry : property.specializations()) slots.push_back(entry.slot);
    return slots;
}

} // namespace

TEST(SpecializablePropertyTest, ASlotResolvesToTheMostSpecificIdiomFirst) {
    struct Case {
        SpecializationSlot asked;
        std::string value;
        std::optional<SpecializationSlot> providing;
        std::optional<std::string> explicitValue;
    };
    // For Deskara dark there is no Deskara entry, so square is tried: dark is absent there and
    // base gives C. That beats B, which matches the appearance but sits at the base idiom. Wristal
    // has no square above it, so Wristal dark reaches B and Wristal tinted falls to A. An explicit
    // value is expected where an entry matches the slot exactly, as with D.
    const Case cases[] = {
        {slot(Idiom::Pocketa, Appearance::dark), "D", slot(Idiom::Pocketa, Appearance::dark), "D"},
        {slot(Idiom::Deskara, Appearance::dark), "C", slot(Idiom::square, Appearance::base), std::nullopt},
        {slot(Idiom::Pocketa, Appearance::light), "C", slot(Idiom::square, Appearance::base), std::nullopt},
        {slot(Idiom::Wristal, Appearance::dark), "B", slot(Idiom::base, Appearance::dark), std::nullopt},
        {slot(Idiom::Wristal, Appearance::tinted), "A", SpecializationSlot::base(), std::nullopt},
        {SpecializationSlot::base(), "A", SpecializationSlot::base(), "A"},
        {slot(Idiom::Deskara, Appearance::tinted), "C", slot(Idiom::square, Appearance::base), std::nullopt},
    };
    const Property property = workedExample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.description());
        EXPECT_EQ(property.effectiveValue(c.asked), c.value);
        EXPECT_EQ(property.slotProvidingValue(c.asked), c.providing);
        // The dereference needs a providing slot in each row, so a case that falls back to the
        // default cannot go in this table.
        EXPECT_EQ(property.effectiveSpecialization(c.asked).slot, *c.providing);
        EXPECT_EQ(property.explicitValue(c.asked), c.explicitValue);
        EXPECT_EQ(property.hasSpecializationExactly(c.asked), c.explicitValue.has_value());
    }
}

TEST(SpecializablePropertyTest, EmptyListAndBaseEntryResolveAlike) {
    Property property("default");
    EXPECT_EQ(property.effectiveValue(slot(Idiom::Wristal, Appearance::dark)), "default");
    // With no entries there is no providing slot, yet the effective specialization still reports
    // one: the base slot carrying the default. slotProvidingValue is what tells a stored base
    // value from the default.
    EXPECT_EQ(property.slotProvidingValue(slot(Idiom::Wristal, Appearance::dark)), std::nullopt);
    EXPECT_EQ(property.effectiveSpecialization(slot(Idiom::Pocketa, Appearance::dark)),
              (Property::Specialization{SpecializationSlot::base(), "default"}));
    EXPECT_TRUE(property.onlyUsesBaseOrDefaultValue());
    EXPECT_TRUE(property.allValues().empty());

    // A stored base entry takes over from the default without changing it, and still counts as
    // base-only use. The dark entry added later ends that.
    property.setExplicitValue("base", SpecializationSlot::base());
    EXPECT_EQ(property.effectiveSpecialization(slot(Idiom::Pocketa, Appearance::dark)).slot,
              SpecializationSlot::base());
    EXPECT_EQ(property.slotProvidingValue(slot(Idiom::Pocketa, Appearance::dark)), SpecializationSlot::base());
    EXPECT_EQ(property.defaultValue(), "default");
    EXPECT_TRUE(property.onlyUsesBaseOrDefaultValue());

    property.setExplicitValue("dark", SpecializationSlot::dark());
    EXPECT_FALSE(property.onlyUsesBaseOrDefaultValue());
    EXPECT_EQ(property.allValues(), (std::vector<std::string>{"base", "dark"}));
}

TEST(SpecializablePropertyTest, ExplicitValuesKeepTheListSortedWithOneEntryPerSlot) {
    Property property("default");
    // These slots are not in display order, so the list matches the sorted copy only if the
    // property orders its entries itself.
    const SpecializationSlot order[] = {
        slot(Idiom::Wristal, Appearance::base),  slot(Idiom::Pocketa, Appearance::dark),
        slot(Idiom::base, Appearance::tinted),   slot(Idiom::square, Appearance::base),
        slot(Idiom::Pocketa, Appearance::light), SpecializationSlot::base(),
    };
    for (const auto& s : order) property.setExplicitValue(s.description(), s);
    std::vector<SpecializationSlot> expected(std::begin(order), std::end(order));
    std::sort(expected.begin(), expected.end(), SpecializationSlot::compareDisplayOrder);
    EXPECT_EQ(slotsOf(property), expected);

    // Setting a slot that has an entry replaces its value in place.
    property.setExplicitValue("again", slot(Idiom::Pocketa, Appearance::dark));
    EXPECT_EQ(slotsOf(property), expected);
    EXPECT_EQ(property.explicitValue(slot(Idiom::Pocketa, Appearance::dark)), "again");
}

TEST(SpecializablePropertyTest, EffectiveAndExplicitEditsReachDifferentSlots) {
    Property effective = workedExample();
    // Deskara dark is served by the square base entry, so the edit lands there, and Pocketa light,
    // served by the same entry, sees C2 too. The count stays at four.
    effective.setEffectiveValue("C2", slot(Idiom::Deskara, Appearance::dark));
    EXPECT_EQ(effective.effectiveValue(slot(Idiom::Pocketa, Appearance::light)), "C2");
    EXPECT_EQ(effective.specializations().size(), 4u);

    Property explicitEdit = workedExample();
    // The explicit edit adds a fifth entry and leaves C alone, so Pocketa light is unaffected.
    explicitEdit.setExplicitValue("E", slot(Idiom::Deskara, Appearance::dark));
    EXPECT_EQ(slotsOf(explicitEdit),
              (std::vector<SpecializationSlot>{SpecializationSlot::base(), slot(Idiom::base, Appearance::dark),
                                               slot(Idiom::square, Appearance::base),
                                               slot(Idiom::Pocketa, Appearance::dark),
                                               slot(Idiom::Deskara, Appearance::dark)}));
    EXPECT_EQ(explicitEdit.effectiveValue(slot(Idiom::Pocketa, Appearance::light)), "C");

    // With no applying entry, an effective edit creates a base entry at the front.
    Property noBase({{slot(Idiom::Wristal, Appearance::base), "W"}}, "default");
    // Wristal is not an ancestor of Pocketa, so its entry cannot serve this slot.
    noBase.setEffectiveValue("new", slot(Idiom::Pocketa, Appearance::dark));
    EXPECT_EQ(slotsOf(noBase),
              (std::vector<SpecializationSlot>{SpecializationSlot::base(), slot(Idiom::Wristal, Appearance::base)}));
    EXPECT_EQ(noBase.defaultValue(), "default");
}

TEST(SpecializablePropertyTest, PromotingAndRemovingEntries) {
    Property property = workedExample();
    const SpecializationSlot deskaraDark = slot(Idiom::Deskara, Appearance::dark);

    // An ancestor entry is never removed for a slot it only serves.
    EXPECT_FALSE(property.removeSpecialization(deskaraDark));
    EXPECT_EQ(property.specializations().size(), 4u);

    // Promotion copies the value in force, C, into a new entry. The change of the square entry to
    // C2 then does not reach Deskara dark until that entry is removed and lookup climbs to square
    // again.
    property.makeValueExplicit(deskaraDark);
    EXPECT_EQ(property.explicitValue(deskaraDark), "C");
    property.setEffectiveValue("C2", slot(Idiom::square, Appearance::base));
    EXPECT_EQ(property.effectiveValue(deskaraDark), "C"); // no longer follows its ancestor

    EXPECT_TRUE(property.removeSpecialization(deskaraDark));
    EXPECT_EQ(property.effectiveValue(deskaraDark), "C2");

    // The added entry starts with the value the slot already showed: Wristal light resolves to A
    // through base.
    property.addSpecialization(slot(Idiom::Wristal, Appearance::light));
    EXPECT_EQ(property.explicitValue(slot(Idiom::Wristal, Appearance::light)), "A");

    property.removeAllSpecializations();
    EXPECT_TRUE(property.specializations().empty());
    EXPECT_EQ(property.defaultValue(), "default");
}

TEST(SpecializablePropertyTest, AxisQueries) {
    const Property property = workedExample();
    // These queries look at the axes named in entries, without climbing. Deskara gives false even
    // though it would resolve to C through square.
    EXPECT_TRUE(property.hasValueWith(Idiom(Idiom::square)));
    EXPECT_FALSE(property.hasValueWith(Idiom(Idiom::Deskara)));
    EXPECT_TRUE(property.hasValueWith(Appearance(Appearance::dark)));
    EXPECT_FALSE(property.hasValueWith(Appearance(Appearance::tinted)));
}

TEST(SpecializablePropertyTest, MapVisitsEntriesThenTheDefaultAndStopsAtAFailure) {
    const Property property = workedExample();
    std::vector<std::optional<SpecializationSlot>> visited;
    // The callback gets nullopt as the slot when it is handed the default, after the four entries.
    // The mapped property keeps the slots, and its default is 7, the length of the text "default".
    const auto lengths = property.map([&](std::optional<SpecializationSlot> s, const std::string& value) {
        visited.push_back(s);
        return value.size();
    });
    ASSERT_EQ(visited.size(), 5u);
    EXPECT_EQ(visited.back(), std::nullopt);
    EXPECT_EQ(lengths.defaultValue(), 7u);
    EXPECT_EQ(lengths.specializations()[3].slot, slot(Idiom::Pocketa, Appearance::dark));

    int calls = 0;
    EXPECT_THROW(property.map([&](std::optional<SpecializationSlot>, const std::string& value) {
        ++calls;
        // Entries run in list order, so A is the first call and B the second; the exception ends
        // the walk before C, D and the default.
        if (value == "B") throw DKError::make("no");
        return value;
    }),
                 DKError);
    EXPECT_EQ(calls, 2);
}

namespace {
// A value naming assets, as a layer's image does.
struct ImageName {
    std::string name;
    void collectAssetReferences(std::set<std::string>& names) const { names.insert(name); }
    // A name without an entry in the map stays as it is.
    void updateAssetReferences(const std::map<std::string, std::string>& renames) {
        if (auto found = renames.find(name); found != renames.end()) name = found->second;
    }
    bool operator==(const ImageName&) const = default;
};
} // namespace

TEST(SpecializablePropertyTest, AssetReferencesSkipTheDefault) {
    SpecializableProperty<ImageName> property({{SpecializationSlot::base(), {"a.png"}},
                                               {SpecializationSlot::dark(), {"b.png"}}},
                                              ImageName{"default.png"});
    std::set<std::string> names;
    property.collectAssetReferences(names);
    EXPECT_EQ(names, (std::set<std::string>{"a.png", "b.png"}));

    // default.png is listed for renaming but keeps its name, since the default is left out of
    // updates just as it is left out of collecting.
    property.updateAssetReferences(std::map<std::string, std::string>{{"b.png", "b 2.png"}, {"default.png", "x"}});
    EXPECT_EQ(property.explicitValue(SpecializationSlot::dark())->name, "b 2.png");
    EXPECT_EQ(property.defaultValue().name, "default.png");
}
