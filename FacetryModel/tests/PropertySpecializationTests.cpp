/*
 * Checks how a property made of a default value plus entries per idiom and appearance is rewritten
 * and read. Each test walks a table: a helper builds the property from a row's entries, one
 * operation runs on it, and the outcome is compared with the row's expectation. Two operations
 * rewrite the entry list in place and run twice, to show that a repeat changes nothing. The third
 * asks whether a resolved value has to be adapted to the appearance being rendered.
 */
#include <gtest/gtest.h>

#include <vector>

#include <FacetryModel/SpecializableProperty.h>

#include "SpecializationTestSupport.h"

namespace facetry {
namespace {

using Entries = std::vector<SpecializableProperty<double>::Specialization>;
using I = Idiom;
using A = Appearance;

using testing::specialization::slot;

// Entries are added in the order given. The rewriting tests pass a default of 9, which none of
// their entries use, so a 9 in an expected list can only have come from the default.
SpecializableProperty<double> property(Entries entries, double defaultValue = 0) {
    SpecializableProperty<double> result(defaultValue);
    for (auto& entry : entries) result.add(entry);
    return result;
}

// Every slot of a concrete idiom resolves as it did before.
void expectConcreteSlotsResolveAlike(const SpecializableProperty<double>& before,
                                     const SpecializableProperty<double>& after) {
    // Abstract idioms are left out because the conversion removes the square entries, so a lookup
    // of square itself could no longer find them.
    for (Idiom idiom : Idiom::concreteCases()) {
        for (Appearance appearance : Appearance::allCases()) {
            EXPECT_EQ(after.effectiveValue(slot(idiom, appearance)), before.effectiveValue(slot(idiom, appearance)))
                << slot(idiom, appearance).description();
        }
    }
}

TEST(PropertySpecializationTest, AbstractSquareEntriesBecomeOnePerSquarePlatform) {
    struct Case {
        const char* name;
        Entries entries;
        Entries expected;
    };
    // Each new entry takes the value its platform resolved to beforehand, not a plain copy of the
    // square value. With square dark 1 and Pocketa base 2, matching the idiom outweighs matching
    // the appearance, so Pocketa dark becomes 2 and only Deskara dark becomes 1. The order of the
    // expected entries counts too.
    const Case cases[] = {
        {"no entries", {}, {}},
        {"square light alone",
         {{slot(I::square, A::light), 1}},
         {{slot(I::Pocketa, A::light), 1}, {slot(I::Deskara, A::light), 1}}},
        {"square base and dark",
         {{slot(I::square, A::base), 1}, {slot(I::square, A::dark), 3}},
         {{slot(I::Pocketa, A::base), 1},
          {slot(I::Pocketa, A::dark), 3},
          {slot(I::Deskara, A::base), 1},
          {slot(I::Deskara, A::dark), 3}}},
        {"an own Deskara entry keeps its value",
         {{slot(I::square, A::light), 1}, {slot(I::Deskara, A::light), 7}},
         {{slot(I::Pocketa, A::light), 1}, {slot(I::Deskara, A::light), 7}}},
        {"a Pocketa base entry is more specific than square dark",
         {{slot(I::square, A::dark), 1}, {slot(I::Pocketa, A::base), 2}},
         {{slot(I::Pocketa, A::base), 2}, {slot(I::Pocketa, A::dark), 2}, {slot(I::Deskara, A::dark), 1}}},
        {"base and Wristal entries stay",
         {{slot(I::base, A::dark), 5}, {slot(I::square, A::light), 1}, {slot(I::Wristal, A::light), 6}},
         {{slot(I::base, A::dark), 5},
          {slot(I::Pocketa, A::light), 1},
          {slot(I::Deskara, A::light), 1},
          {slot(I::Wristal, A::light), 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = property(c.entries, 9);
        // The conversion works on a copy, so the untouched original can serve as the reference for
        // the slot comparison.
        auto after = before;
        after.makeAbstractIdiomsConcrete();
        EXPECT_EQ(after.specializations(), c.expected);
        EXPECT_EQ(after.defaultValue(), 9);
        expectConcreteSlotsResolveAlike(before, after);

        auto again = after;
        again.makeAbstractIdiomsConcrete();
        EXPECT_EQ(again, after) << "a second run changes nothing";
    }
}

// The rewrite keeps what one platform needs: an entry per listed appearance with the value it
// resolved to, plus a base entry with the platform's light value.
TEST(PropertySpecializationTest, FullSpecializationKeepsThePlatformsSlotsAndALightBaseEntry) {
    const std::vector<Appearance> squareAppearances{A::light, A::dark, A::tinted};
    struct Case {
        const char* name;
        Entries entries;
        Idiom idiom;
        std::vector<Appearance> appearances;
        Entries expected;
    };
    // With base light 4, Pocketa light and the new base entry become 4, while dark and tinted,
    // which a light entry does not serve, get the default 9. Those two must be written out, or the
    // new base entry would supply 4 for them.
    const Case cases[] = {
        {"default only, Pocketa",
         {},
         I::Pocketa,
         squareAppearances,
         {{slot(I::base, A::base), 9},
          {slot(I::Pocketa, A::light), 9},
          {slot(I::Pocketa, A::dark), 9},
          {slot(I::Pocketa, A::tinted), 9}}},
        {"default only, Wristal",
         {},
         I::Wristal,
         {A::light},
         {{slot(I::base, A::base), 9}, {slot(I::Wristal, A::light), 9}}},
        {"square dark for Deskara",
         {{slot(I::square, A::dark), 1}},
         I::Deskara,
         squareAppearances,
         {{slot(I::base, A::base), 9},
          {slot(I::Deskara, A::light), 9},
          {slot(I::Deskara, A::dark), 1},
          {slot(I::Deskara, A::tinted), 9}}},
        {"Pocketa base beats square dark",
         {{slot(I::square, A::dark), 1}, {slot(I::Pocketa, A::base), 2}},
         I::Pocketa,
         squareAppearances,
         {{slot(I::base, A::base), 2},
          {slot(I::Pocketa, A::light), 2},
          {slot(I::Pocketa, A::dark), 2},
          {slot(I::Pocketa, A::tinted), 2}}},
        {"a base light entry becomes the base entry",
         {{slot(I::base, A::light), 4}},
         I::Pocketa,
         squareAppearances,
         {{slot(I::base, A::base), 4},
          {slot(I::Pocketa, A::light), 4},
          {slot(I::Pocketa, A::dark), 9},
          {slot(I::Pocketa, A::tinted), 9}}},
        {"another platform's entry goes",
         {{slot(I::Wristal, A::light), 6}},
         I::Pocketa,
         squareAppearances,
         {{slot(I::base, A::base), 9},
          {slot(I::Pocketa, A::light), 9},
          {slot(I::Pocketa, A::dark), 9},
          {slot(I::Pocketa, A::tinted), 9}}},
        {"the base entry takes light, never dark",
         {{slot(I::base, A::dark), 3}, {slot(I::base, A::light), 4}},
         I::Wristal,
         {A::light},
         {{slot(I::base, A::base), 4}, {slot(I::Wristal, A::light), 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto specialized = property(c.entries, 9);
        specialized.fullySpecialize(c.idiom, c.appearances);
        EXPECT_EQ(specialized.specializations(), c.expected);
        auto again = specialized;
        // This run resolves against the entries just written: light supplies the base value again
        // and each listed appearance finds its own entry.
        again.fullySpecialize(c.idiom, c.appearances);
        EXPECT_EQ(again, specialized);
    }
}

// The answer depends on which entry supplied the value. One authored for the rendered appearance
// is used as it stands, even if it belongs to the base idiom. The default counts as authored for
// light, so it adapts in dark and tinted slots but not in light ones.
TEST(PropertySpecializationTest, AValueAdaptsWhenAuthoredForAnotherAppearance) {
    // These two values override that rule: 100 adapts even from the slot's own dark entry, and
    // -100 stays as it is even when a base entry serves a dark slot. They must differ from the
    // ordinary entry value 2 and the default 0.
    const double always = 100, never = -100;
    struct Case {
        const char* name;
        Entries entries;
        SpecializationSlot rendered;
        bool expected;
    };
    const Case cases[] = {
        {"default, dark slot", {}, slot(I::Pocketa, A::dark), true},
        {"default, tinted slot", {}, slot(I::Pocketa, A::tinted), true},
        {"default, light slot", {}, slot(I::Pocketa, A::light), false},
        {"default, Wristal light", {}, slot(I::Wristal, A::light), false},
        {"own dark entry", {{slot(I::Pocketa, A::dark), 2}}, slot(I::Pocketa, A::dark), false},
        {"dark entry, tinted slot", {{slot(I::Pocketa, A::dark), 2}}, slot(I::Pocketa, A::tinted), true},
        {"base dark entry serves Deskara dark", {{slot(I::base, A::dark), 2}}, slot(I::Deskara, A::dark), false},
        {"base dark entry, Deskara tinted", {{slot(I::base, A::dark), 2}}, slot(I::Deskara, A::tinted), true},
        {"light entry, light slot", {{slot(I::base, A::light), 2}}, slot(I::Wristal, A::light), false},
        {"always-value in its own slot", {{slot(I::Pocketa, A::dark), always}}, slot(I::Pocketa, A::dark), true},
        {"never-value in another slot", {{slot(I::base, A::base), never}}, slot(I::Pocketa, A::dark), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(property(c.entries).shouldAutoAdaptAppearance(c.rendered, always, never), c.expected);
    }
}

} // namespace
} // namespace facetry
