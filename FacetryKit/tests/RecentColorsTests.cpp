// The recent colours: ten kept, most recent first, a pending colour committed by
// the picker's triggers or 3 seconds after the last panel change, and stored as
// text in the defaults, damaged entries dropped one by one.

#include <gtest/gtest.h>

#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/RecentColors.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/UserDefaults.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "DocumentTestSupport.h"
#include "KitTestSupport.h"

namespace facetry {
namespace {

using nlohmann::json;

// A defaults value in memory that counts its writes.
struct MemoryStore {
    // nullopt stands for a key that was never written, which is different from an empty array.
    std::optional<json> value;
    int writes = 0;

    // Both closures capture `this`, so the store must outlive the manager that uses them and must
    // not be moved in the meantime.
    RecentColorsManager::Store store() {
        return {[this] { return value; },
                [this](const json& written) {
                    value = written;
                    ++writes;
                }};
    }
};

using testing::red;
const IconColor green = IconColor::sRGB(0, 1, 0, 1);
using testing::blue;

// White is the filler for unused places, so expected lists are written as their real colours
// followed by enough whites to make ten.
std::vector<IconColor> whites(std::size_t count) { return std::vector<IconColor>(count, IconColor::white()); }

// The fold appends the remaining lists in argument order. `front` is taken by value, so the
// caller's list is not changed.
template <typename... Rest>
std::vector<IconColor> list(std::vector<IconColor> front, Rest... rest) {
    (front.insert(front.end(), rest.begin(), rest.end()), ...);
    return front;
}

// Damage is handled at two levels. A value that is not an array of strings is rejected as a whole,
// while in an array of strings the entries that do not parse are dropped singly.
TEST(RecentColors, LoadingKeepsWhatParsesAndPadsOrCutsToTen) {
    std::vector<json> twelve;
    // The twelve greys run from 0 to 0.55 in steps of 0.05, all different, so the check can tell
    // that the first ten are kept and not the last.
    for (int i = 0; i < 12; ++i) twelve.push_back(IconColor::gray(i / 20.0, 1).stringRepresentation());
    std::vector<IconColor> firstTen;
    for (int i = 0; i < 10; ++i) firstTen.push_back(IconColor::gray(i / 20.0, 1));

    struct Case {
        const char* name;
        std::optional<json> stored;
        std::vector<IconColor> expected;
    };
    // A single number among the strings discards even the valid red beside it. In the malformed
    // case three of six strings parse, keep their order and move together, and seven whites fill
    // the list up to ten.
    const Case cases[] = {
        {"no key", std::nullopt, whites(10)},
        {"not an array", json("srgb:1,0,0,1"), whites(10)},
        {"not all strings", json::array({red.stringRepresentation(), 3}), whites(10)},
        {"third malformed",
         json::array({red.stringRepresentation(), green.stringRepresentation(), "srgb:0.5,oops",
                      blue.stringRepresentation(), "no delimiter", "cmyk:1,1,1,1"}),
         list(std::vector<IconColor>{red, green, blue}, whites(7))},
        {"twelve stored", json(twelve), firstTen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore memory{c.stored};
        const auto manager = RecentColorsManager::make(memory.store());
        EXPECT_EQ(manager->colors(), c.expected);
        EXPECT_EQ(memory.writes, 0) << "loading writes nothing back";
    }
}

// Committing puts the pending colour first, removes one earlier equal entry or else the last one,
// clears the pending colour and saves once. The length stays at ten throughout.
TEST(RecentColors, CommittingMovesThePendingColourToTheFrontAndSaves) {
    const IconColor p3Red = IconColor::displayP3(1, 0, 0, 1);
    struct Case {
        const char* name;
        std::vector<IconColor> before;
        std::optional<IconColor> proposed;
        std::vector<IconColor> after;
        int writes;
    };
    std::vector<IconColor> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(IconColor::gray(i / 10.0, 1));
    std::vector<IconColor> fourthToFront = ten;
    // The rotation covers the first five places: 0 1 2 3 4 becomes 4 0 1 2 3, and places 5 to 9
    // stay where they are.
    std::rotate(fourthToFront.begin(), fourthToFront.begin() + 4, fourthToFront.begin() + 5);
    std::vector<IconColor> newestFirst = {red};
    newestFirst.insert(newestFirst.end(), ten.begin(), ten.begin() + 9);
    // The white case shows that one equal entry is removed and not every one: red, green and eight
    // whites become white, red, green and seven whites. Equality includes the colour space, so the
    // Display P3 red joins the sRGB red instead of replacing it.
    const Case cases[] = {
        {"a colour already at index 4", ten, ten[4], fourthToFront, 1},
        {"a new colour drops the oldest", ten, red, newestFirst, 1},
        {"white with white filler", list(std::vector<IconColor>{red, green}, whites(8)), IconColor::white(),
         list(std::vector<IconColor>{IconColor::white(), red, green}, whites(7)), 1},
        {"nothing pending", ten, std::nullopt, ten, 0},
        {"the same numbers in another space are another colour", list(std::vector<IconColor>{red}, whites(9)), p3Red,
         list(std::vector<IconColor>{p3Red, red}, whites(8)), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json stored = json::array();
        for (const auto& color : c.before) stored.push_back(color.stringRepresentation());
        MemoryStore memory{stored};
        const auto manager = RecentColorsManager::make(memory.store());
        // With false no delayed commit is involved, so the explicit commit that follows is what
        // moves the colour.
        if (c.proposed) manager->proposeColor(*c.proposed, false);
        manager->commitAmbiguousColor();
        EXPECT_EQ(manager->colors(), c.after);
        EXPECT_FALSE(manager->ambiguouslyCommittedColor());
        // A commit with nothing pending must not write at all, and the stored list then keeps its
        // ten entries from the setup.
        EXPECT_EQ(memory.writes, c.writes);
        EXPECT_EQ(memory.value->size(), 10u);
    }
}

TEST(RecentColors, SavedAsTextThatAFreshListReadsBack) {
    MemoryStore memory;
    const auto manager = RecentColorsManager::make(memory.store());
    manager->proposeColor(IconColor::extendedSRGB(1.25, 0.5, 0, 0.75), false);
    manager->commitAmbiguousColor();
    manager->proposeColor(IconColor::displayP3(0.1, 0.2, 0.3, 1), false);
    manager->commitAmbiguousColor();
    ASSERT_TRUE(memory.value);
    // The later commit comes first. Components are written with five decimals and the space as
    // prefix, so 1.25 survives in the extended space. The filler white is saved as an ordinary
    // entry.
    EXPECT_EQ((*memory.value)[0], "display-p3:0.10000,0.20000,0.30000,1.00000");
    EXPECT_EQ((*memory.value)[1], "extended-srgb:1.25000,0.50000,0.00000,0.75000");
    EXPECT_EQ((*memory.value)[2], "extended-gray:1.00000,1.00000");
    EXPECT_EQ(RecentColorsManager::make(memory.store())->colors(), manager->colors());
}

TEST(RecentColors, TheApplicationDefaultsKeepTheListAcrossInstances) {
    // `mkdtemp` replaces the six X characters in place, so it needs a writable buffer, and
    // afterwards `home` holds the real path.
    std::string home = DKFileManager::temporaryDirectory() + "/recent-colors-XXXXXX";
    ASSERT_TRUE(::mkdtemp(home.data()));
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // The old value is copied into a string because the pointer from `getenv` may become invalid
    // once `setenv` changes the variable.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    const auto first = RecentColorsManager::make(RecentColorsManager::Store::applicationDefaults());
    EXPECT_EQ(first->colors(), whites(10));
    // Reading the defaults must not create the key; the ten whites exist in memory until the first
    // commit.
    EXPECT_FALSE(dk::UserDefaults::value(RecentColorsManager::defaultsKey, applicationDefaultsDomain));
    first->proposeColor(green, false);
    first->commitAmbiguousColor();
    // A second manager shares no state with the first, so green can reach it only through the
    // stored defaults.
    const auto second = RecentColorsManager::make(RecentColorsManager::Store::applicationDefaults());
    EXPECT_EQ(second->colors(), list(std::vector<IconColor>{green}, whites(9)));

    // A variable that was unset before has to be unset again, because an empty value is not the
    // same thing. Later tests in this process would otherwise see the temporary directory.
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    DKFileManager::removeItemIfPresent(home);
}

class RecentColorsTiming : public testing::DocumentRunLoopTest {};

// Counted from red, its commit would fall due at 3 s. Green arrives at 1 s and moves that to 4 s,
// so nothing is committed at 3.5 s and green alone at 4 s, with a single write.
TEST_F(RecentColorsTiming, APanelBurstCommitsItsLastColourThreeSecondsLater) {
    MemoryStore memory;
    const auto manager = RecentColorsManager::make(memory.store());
    manager->proposeColor(red, true);
    advance(1);
    pass();
    manager->proposeColor(green, true);
    advance(2.5);
    pass();
    EXPECT_EQ(manager->colors(), whites(10)) << "red's own delay has passed, but green came after it";
    EXPECT_EQ(manager->ambiguouslyCommittedColor(), green);
    advance(0.5);
    pass();
    EXPECT_EQ(manager->colors(), list(std::vector<IconColor>{green}, whites(9)));
    EXPECT_EQ(memory.writes, 1);
}

// The swatch colour replaces red and cancels its timer without starting one. At 6 s, well past
// red's 3 s, nothing is saved and blue is still pending.
TEST_F(RecentColorsTiming, ASwatchChoiceDisarmsThePendingPanelCommit) {
    MemoryStore memory;
    const auto manager = RecentColorsManager::make(memory.store());
    manager->proposeColor(red, true);
    advance(1);
    pass();
    manager->proposeColor(blue, false);
    advance(5);
    pass();
    EXPECT_EQ(manager->colors(), whites(10));
    EXPECT_EQ(manager->ambiguouslyCommittedColor(), blue) << "stays pending until the next commit trigger";
    EXPECT_EQ(memory.writes, 0);
}

} // namespace
} // namespace facetry
