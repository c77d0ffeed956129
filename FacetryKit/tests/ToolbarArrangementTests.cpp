// The customisable toolbar's arrangement: the default set, removing, re-adding
// and reordering items, and what is kept under the toolbar's identifier.

#include <gtest/gtest.h>

#include <FacetryKit/ToolbarArrangement.h>

namespace facetry {
namespace {

using ItemNames = std::vector<std::string>;

// A store in memory: what the arrangement last kept, and how often it wrote.
struct ToolbarMemory {
    // Empty stands for nothing kept at all, which is not the same as a kept empty list: the first
    // yields the default set, the second a toolbar with no items.
    std::optional<nlohmann::json> value;
    int writes = 0;
    // Both closures hold a pointer to this object, so the memory has to outlive the arrangements
    // built on it and must stay where it is. The tests declare it first for that reason.
    ToolbarArrangement::Store store() {
        return {[this] { return value; },
                [this](const std::optional<nlohmann::json>& v) {
                    value = v;
                    ++writes;
                }};
    }
};

// Each call builds a new arrangement over the same memory, so a second call shows what another
// window would read.
ToolbarArrangement documentToolbar(ToolbarMemory& memory, bool internalFeatures = false) {
    return {DocumentToolbar::identifier, DocumentToolbar::items(internalFeatures), memory.store()};
}

TEST(ToolbarArrangement, TheDocumentToolbarOffersItsItemsAndPlacesTheDefaultSet) {
    ToolbarMemory memory;
    const auto without = documentToolbar(memory);
    EXPECT_EQ(without.identifier(), "canvas-toolbar");
    // The five placed items below, plus "effects", which is offered but left out of the default
    // set.
    EXPECT_EQ(without.offeredItems().size(), 6u);
    EXPECT_EQ(without.placedItems(), (ItemNames{"background", "grid", "lightAngle", "size", "zoom"}));
    EXPECT_TRUE(without.isDefault());
    const auto with = documentToolbar(memory, true);
    EXPECT_EQ(with.offeredItems().back().identifier, "localization");
    // The optional items are offered, not placed.
    EXPECT_EQ(with.placedItems(), without.placedItems());
    // Two arrangements were built and queried by now, and neither may write: a kept value appears
    // only once something is edited or reset.
    EXPECT_EQ(memory.writes, 0);
}

TEST(ToolbarArrangement, EditsChangeThePlacedItemsAndKeepThem) {
    struct Case {
        const char* name;
        // Returns the result of the last step. Earlier steps in the same lambda only prepare the
        // order and their results are dropped.
        std::function<bool(ToolbarArrangement&)> edit;
        bool changed;
        // Left empty where nothing changes; the loop then compares with the order from before the
        // edit.
        ItemNames placed;
    };
    // A leftward move names the index the item ends up at: "size" to 1 gives background, size,
    // grid. An index beyond the end, such as 99, means the last place. Placing an item twice, or
    // moving it to where it already stands, is refused with false.
    const Case cases[] = {
        {"remove", [](auto& a) { return a.remove("grid"); }, true, {"background", "lightAngle", "size", "zoom"}},
        {"remove unplaced", [](auto& a) { return a.remove("effects"); }, false, {}},
        {"add at its place",
         [](auto& a) { return a.add("effects"); },
         true,
         {"background", "grid", "lightAngle", "size", "zoom", "effects"}},
        {"re-add after removing",
         [](auto& a) {
             // The re-added item returns between "grid" and "size", its place in the default
             // order, and not at the end.
             a.remove("lightAngle");
             return a.add("lightAngle");
         },
         true,
         {"background", "grid", "lightAngle", "size", "zoom"}},
        {"add among moved items",
         [](auto& a) {
             // After these two steps the order is zoom, background, lightAngle, size. Adding
             // "grid" puts it at index 2, behind "background", its neighbour in the default order,
             // and not at index 1 where it first stood.
             a.remove("grid");
             a.move("zoom", 0);
             return a.add("grid");
         },
         true,
         {"zoom", "background", "grid", "lightAngle", "size"}},
        {"insert at an index",
         [](auto& a) { return a.insert("effects", 1); },
         true,
         {"background", "effects", "grid", "lightAngle", "size", "zoom"}},
        {"insert past the end",
         [](auto& a) { return a.insert("effects", 99); },
         true,
         {"background", "grid", "lightAngle", "size", "zoom", "effects"}},
        {"insert a placed item", [](auto& a) { return a.insert("grid", 0); }, false, {}},
        {"insert an item not offered", [](auto& a) { return a.insert("localization", 0); }, false, {}},
        {"move left",
         [](auto& a) { return a.move("size", 1); },
         true,
         {"background", "size", "grid", "lightAngle", "zoom"}},
        {"move past the end",
         [](auto& a) { return a.move("background", 99); },
         true,
         {"grid", "lightAngle", "size", "zoom", "background"}},
        {"move to where it is", [](auto& a) { return a.move("grid", 1); }, false, {}},
        {"move unplaced", [](auto& a) { return a.move("effects", 0); }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolbarMemory memory;
        auto arrangement = documentToolbar(memory);
        const ItemNames before = arrangement.placedItems();
        EXPECT_EQ(c.edit(arrangement), c.changed);
        const ItemNames expected = c.changed ? c.placed : before;
        EXPECT_EQ(arrangement.placedItems(), expected);
        // A refused edit has no new arrangement to look for in the memory.
        if (!c.changed) continue;
        // Kept at once, and a new window reads the same arrangement.
        ASSERT_TRUE(memory.value);
        // The assertion above ends the test on an empty optional, which must not be read through.
        // The kept form is a plain list of identifiers in toolbar order.
        EXPECT_EQ(memory.value->get<ItemNames>(), expected);
        EXPECT_EQ(documentToolbar(memory).placedItems(), expected);
    }
}

TEST(ToolbarArrangement, AKeptArrangementIsReadBackAsFarAsItMakesSense) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> kept;
        bool internalFeatures;
        ItemNames placed;
    };
    const ItemNames defaults{"background", "grid", "lightAngle", "size", "zoom"};
    // Damage is handled at two levels. A value of the wrong shape, including a list with one entry
    // that is no string, is dropped whole and gives the defaults. In a proper list only the
    // unknown, unoffered or repeated entries go: grid, ruler, grid, zoom becomes grid, zoom.
    const Case cases[] = {
        {"nothing kept", std::nullopt, false, defaults},
        {"reordered", nlohmann::json(ItemNames{"zoom", "size"}), false, {"zoom", "size"}},
        {"everything removed", nlohmann::json::array(), false, {}},
        // Saved by a process with internal features: localization stays out without them.
        {"localization without internal features", nlohmann::json(ItemNames{"localization", "grid"}), false, {"grid"}},
        {"localization with them", nlohmann::json(ItemNames{"localization", "grid"}), true, {"localization", "grid"}},
        {"unknown and repeated items",
         nlohmann::json(ItemNames{"grid", "ruler", "grid", "zoom"}),
         false,
         {"grid", "zoom"}},
        {"not a list", nlohmann::json("grid"), false, defaults},
        {"not all strings", nlohmann::json::parse(R"(["grid", 3])"), false, defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolbarMemory memory;
        // Set directly and not through the store, so the write count stays at zero for the check
        // below.
        memory.value = c.kept;
        EXPECT_EQ(documentToolbar(memory, c.internalFeatures).placedItems(), c.placed);
        // Reading must not write the filtered list back, or a process without internal features
        // would erase the "localization" entry that another one saved.
        EXPECT_EQ(memory.writes, 0);
    }
}

TEST(ToolbarArrangement, ResetGoesBackToTheDefaultSetAndForgetsTheKeptOne) {
    ToolbarMemory memory;
    auto arrangement = documentToolbar(memory);
    arrangement.remove("background");
    arrangement.add("effects");
    EXPECT_FALSE(arrangement.isDefault());
    arrangement.resetToDefault();
    EXPECT_TRUE(arrangement.isDefault());
    // Reset empties the store. Keeping a list equal to the default set would pass the other checks
    // but not this one.
    EXPECT_FALSE(memory.value);
    EXPECT_EQ(documentToolbar(memory).placedItems(), arrangement.defaultItems());
}

// Returns a reference into the menu, so the vector must outlive the result.
const MenuItemElement& titled(const std::vector<MenuItemElement>& menu, const std::string& title) {
    for (const auto& item : menu)
        if (item.title == title) return item;
    // Records the failure without ending the test, so something must still be returned. The static
    // element keeps that reference valid.
    ADD_FAILURE() << "no item " << title;
    static const MenuItemElement none;
    return none;
}

TEST(ToolbarArrangement, TheCustomizationMenuMovesRemovesAndReAddsItems) {
    ToolbarMemory memory;
    auto arrangement = documentToolbar(memory);
    int changes = 0;
    // Builds the menu from the arrangement as it is now. The tests fetch it again after an edit,
    // because check marks and enabled states belong to the moment it was built.
    const auto menu = [&](std::optional<std::string> under) {
        return toolbarCustomizationMenu(arrangement, under, [&] { ++changes; });
    };
    // Over the empty room: a check mark per offered item, and the default set in use.
    auto items = menu(std::nullopt);
    EXPECT_TRUE(*titled(items, "Grid").checked);
    EXPECT_FALSE(*titled(items, "Effects").checked);
    EXPECT_FALSE(titled(items, "Use Default Set").isEnabled);
    titled(items, "Effects").perform();
    EXPECT_TRUE(arrangement.isPlaced("effects"));

    // Over the first item: it cannot move left.
    items = menu("background");
    EXPECT_FALSE(titled(items, "Move Left").isEnabled);
    titled(items, "Move Right").perform();
    EXPECT_EQ(arrangement.placedItems(), (ItemNames{"grid", "background", "lightAngle", "size", "zoom", "effects"}));
    // "effects" was added at the end, so it is the last item and has no room to the right.
    items = menu("effects");
    EXPECT_FALSE(titled(items, "Move Right").isEnabled);
    titled(items, "Remove “Effects”").perform();
    EXPECT_FALSE(arrangement.isPlaced("effects"));
    items = menu(std::nullopt);
    // Removing "effects" is not enough to be back at the default set, since "background" and
    // "grid" are still swapped.
    EXPECT_TRUE(titled(items, "Use Default Set").isEnabled);
    titled(items, "Use Default Set").perform();
    EXPECT_TRUE(arrangement.isDefault());
    // One call for each action performed: add, move right, remove and use the default set.
    EXPECT_EQ(changes, 4);
}

TEST(ToolbarArrangement, EachToolbarKeepsItsArrangementUnderItsOwnKey) {
    EXPECT_NE(ToolbarArrangement::defaultsKey("canvas-toolbar"), ToolbarArrangement::defaultsKey("document"));
    EXPECT_NE(ToolbarArrangement::defaultsKey("canvas-toolbar").find("canvas-toolbar"), std::string::npos);
}

} // namespace
} // namespace facetry
