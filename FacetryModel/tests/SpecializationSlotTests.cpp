/*
 * Pins down how a slot, a pair of idiom and appearance, is named, ordered, edited along one axis
 * and hashed, and which platform and rendition pairs can be exported. The passes and the display
 * lists depend on the ordering rule checked here, in which idiom outweighs appearance.
 */
#include <FacetryModel/Platform.h>
#include <FacetryModel/SpecializationSlot.h>

#include <algorithm>

#include "TestSupport.h"

using namespace facetry;

TEST(SpecializationSlotTest, NamedSlotsAndTheBaseSlot) {
    EXPECT_EQ(SpecializationSlot::base(), SpecializationSlot::baseSlot());
    EXPECT_EQ(SpecializationSlot::dark(), SpecializationSlot(Idiom::base, Appearance::dark));
    EXPECT_EQ(SpecializationSlot::tinted(), SpecializationSlot::slot(Idiom::base, Appearance::tinted));
    // Counts over the full grid of pairs, so a second slot that claimed to be the base would be
    // caught too. A base idiom alone is not enough, as the light slot below shows.
    int baseSlots = 0;
    for (Idiom idiom : Idiom::allCases()) {
        for (Appearance appearance : Appearance::allCases())
            baseSlots += SpecializationSlot(idiom, appearance).isBaseSlot();
    }
    EXPECT_EQ(baseSlots, 1);
    EXPECT_FALSE(SpecializationSlot(Idiom::base, Appearance::light).isBaseSlot());
}

TEST(SpecializationSlotTest, PrecedenceOrdersIdiomBeforeAppearance) {
    struct Case {
        SpecializationSlot earlier;
        SpecializationSlot later;
    };
    // Square tinted comes before Pocketa base because the idioms are compared first, even though
    // base is the earliest appearance. Only within one idiom does the appearance decide, as with
    // light before dark on Pocketa.
    const Case cases[] = {
        {{Idiom::square, Appearance::tinted}, {Idiom::Pocketa, Appearance::base}},
        {{Idiom::Deskara, Appearance::base}, {Idiom::Wristal, Appearance::base}},
        {{Idiom::base, Appearance::tinted}, {Idiom::square, Appearance::base}},
        {{Idiom::Pocketa, Appearance::light}, {Idiom::Pocketa, Appearance::dark}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier.description() + " < " + c.later.description());
        EXPECT_LT(c.earlier.precedent(), c.later.precedent());
        EXPECT_TRUE(SpecializationSlot::compareDisplayOrder(c.earlier, c.later));
        EXPECT_FALSE(SpecializationSlot::compareDisplayOrder(c.later, c.earlier));
        // A slot must not sort before itself; standard sorting algorithms require that of a
        // comparison.
        EXPECT_FALSE(SpecializationSlot::compareDisplayOrder(c.earlier, c.earlier));
    }
}

TEST(SpecializationSlotTest, DisplayNamesAndDescriptions) {
    struct Case {
        SpecializationSlot slot;
        const char* displayName;
        const char* description;
    };
    // A base part is left out of the display name when the other part says enough, so Wristal with
    // base is just "Wristal". The description keeps both parts and uses the raw names.
    const Case cases[] = {
        {{Idiom::base, Appearance::base}, "Base", "(.base, .base)"},
        {{Idiom::base, Appearance::light}, "Default", "(.base, .light)"},
        {{Idiom::square, Appearance::dark}, "Pocketa / Deskara Dark", "(.square, .dark)"},
        {{Idiom::Wristal, Appearance::base}, "Wristal", "(.Wristal, .base)"},
        {{Idiom::base, Appearance::tinted}, "Mono", "(.base, .tinted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.slot.displayName(), c.displayName);
        EXPECT_EQ(c.slot.description(), c.description);
    }
    const SpecializationSlot slot(Idiom::base, Appearance::dark);
    EXPECT_EQ(slot.displayName(SpecializationSlot::Component::idiom), "Base");
    EXPECT_EQ(slot.displayName(SpecializationSlot::Component::appearance), "Dark");
    EXPECT_EQ(SpecializationSlot::Component(SpecializationSlot::Component::idiom).singularDisplayName(), "Platform");
    EXPECT_EQ(SpecializationSlot::Component(SpecializationSlot::Component::appearance).pluralDisplayName(),
              "Appearances");
}

TEST(SpecializationSlotTest, ChangingOneAxis) {
    const SpecializationSlot slot(Idiom::Pocketa, Appearance::dark);
    const SpecializationSlot other(Idiom::Wristal, Appearance::light);
    // The named axis comes from the other slot and the remaining one stays: Pocketa dark takes the
    // idiom of Wristal light and becomes Wristal dark.
    EXPECT_EQ(slot.taking(SpecializationSlot::Component::idiom, other),
              SpecializationSlot(Idiom::Wristal, Appearance::dark));
    EXPECT_EQ(slot.taking(SpecializationSlot::Component::appearance, other),
              SpecializationSlot(Idiom::Pocketa, Appearance::light));
    EXPECT_EQ(slot.setting(Appearance(Appearance::tinted)), SpecializationSlot(Idiom::Pocketa, Appearance::tinted));

    EXPECT_EQ(slot.with(&SpecializationSlot::idiom, Idiom(Idiom::base)), SpecializationSlot::dark());

    // Unlike the calls above, set changes the slot it is given, so it works on a copy.
    SpecializationSlot edited = slot;
    Idiom(Idiom::square).set(edited);
    EXPECT_EQ(edited, SpecializationSlot(Idiom::square, Appearance::dark));
    EXPECT_TRUE(Idiom(Idiom::square).isSet(edited));
    EXPECT_EQ(edited.*Appearance::slotKeyPath(), Appearance::dark);
    EXPECT_EQ(Idiom::value(edited), Idiom::square);
}

TEST(SpecializationSlotTest, ExportableVariantsSkipAppearancesWristalCannotShow) {
    const auto& variants = SpecializationSlot::exportableVariants();
    // Six renditions each for Pocketa and Deskara plus one for Wristal make 13. The check is an
    // assertion because the indexing below relies on that size.
    ASSERT_EQ(variants.size(), 13u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(variants[i], std::make_pair(Platform(Platform::Pocketa), Rendition::allCases()[i]));
        EXPECT_EQ(variants[i + 6], std::make_pair(Platform(Platform::Deskara), Rendition::allCases()[i]));
    }
    EXPECT_EQ(variants[12], std::make_pair(Platform(Platform::Wristal), Rendition(Rendition::lightColor)));
}

TEST(SpecializationSlotTest, HashFollowsEquality) {
    std::hash<SpecializationSlot> hash;
    EXPECT_EQ(hash(SpecializationSlot::base()), hash(SpecializationSlot::baseSlot()));
    // Unequal slots may share a hash in general, so this covers just one pair that differs in
    // idiom alone.
    EXPECT_NE(hash({Idiom::Pocketa, Appearance::dark}), hash({Idiom::Deskara, Appearance::dark}));
    EXPECT_EQ(std::hash<Idiom>()(Idiom::square), std::hash<std::string_view>()("square"));
}
