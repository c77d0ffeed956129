// Which changes of a menu model a shown menu takes in place and which rebuild it.

#include <gtest/gtest.h>

#include <FacetryKit/MenuStructure.h>

namespace facetry {
namespace {

using Menu = std::vector<MenuItemElement>;

// The action is an empty callable, not a null one, so the case that sets an action to nullptr
// makes a real change.
MenuItemElement item(std::string title, std::string symbol = "") {
    return MenuItemElement::item(
        std::move(title), std::move(symbol), [] {}, true);
}

// The state of `checked` has three values: unset on a plain item, true or false on a toggle. An
// unchecked toggle therefore still differs from a plain item.
MenuItemElement toggle(std::string title, bool checked) {
    auto element = item(std::move(title));
    element.checked = checked;
    return element;
}

// The alternate hangs on a shared pointer, so copying the element copies the pointer and both
// copies reach the same alternate.
MenuItemElement withAlternate(MenuItemElement element) {
    element.alternate = std::make_shared<MenuItemElement>(item("Alternate " + element.title));
    return element;
}

MenuItemElement submenu(std::string title, Menu children) {
    MenuItemElement element;
    element.kind = MenuItemElement::Kind::submenu;
    element.title = std::move(title);
    element.children = std::move(children);
    return element;
}

// The cases edit this menu by index: 0 and 1 are plain items, 2 the divider, 3 the toggle, 4 the
// item with an alternate, 5 the submenu. Moving a line here changes what the cases test.
const Menu shown{item("Undo Move", "arrow.uturn.backward"),
                 item("Redo", "arrow.uturn.forward"),
                 MenuItemElement::divider(),
                 toggle("Snap to Guides", true),
                 withAlternate(item("Bring Forward", "square.2.layers.3d.top.filled")),
                 submenu("Icon Size", {toggle("16pt", false), toggle("32pt", true)})};

// `apply` edits a copy of the shown menu in place, and `sameStructure` is the answer expected when
// that copy is compared with the original.
struct Case {
    const char* change;
    std::function<void(Menu&)> apply;
    bool sameStructure;
};

TEST(MenuStructure, StatesChangeInPlaceWhileLinesKindsAndSymbolsRebuild) {
    const std::vector<Case> cases{
        {"nothing", [](Menu&) {}, true},
        {"a title", [](Menu& m) { m[0].title = "Undo Rename"; }, true},
        {"enabled", [](Menu& m) { m[1].isEnabled = false; }, true},
        {"checked", [](Menu& m) { m[3].checked = false; }, true},
        {"a shortcut",
         [](Menu& m) {
             m[4].shortcut = KeyShortcut{"F", true, true};
         },
         true},
        {"an action", [](Menu& m) { m[4].action = nullptr; }, true},
        {"the alternate's title", [](Menu& m) { m[4].alternate->title = "Bring to Front"; }, true},
        {"a submenu's title and enabled",
         [](Menu& m) {
             m[5].title = "Size";
             m[5].isEnabled = false;
         },
         true},
        {"a checked child", [](Menu& m) { m[5].children[0].checked = true; }, true},
        {"an item appearing", [](Menu& m) { m.push_back(item("Facetry Help")); }, false},
        {"an item leaving", [](Menu& m) { m.erase(m.begin() + 1); }, false},
        {"two items swapped", [](Menu& m) { std::swap(m[0], m[1]); }, false},
        {"a divider appearing", [](Menu& m) { m.insert(m.begin() + 3, MenuItemElement::divider()); }, false},
        {"a divider becoming an item", [](Menu& m) { m[2] = item("Duplicate"); }, false},
        {"an item becoming a submenu", [](Menu& m) { m[1] = submenu("Redo", {}); }, false},
        {"another symbol", [](Menu& m) { m[0].systemImage = "scissors"; }, false},
        {"a plain item becoming a toggle", [](Menu& m) { m[0].checked = false; }, false},
        {"a toggle becoming plain", [](Menu& m) { m[3].checked.reset(); }, false},
        {"an alternate appearing", [](Menu& m) { m[0] = withAlternate(m[0]); }, false},
        {"an alternate leaving", [](Menu& m) { m[4].alternate.reset(); }, false},
        {"a child appearing", [](Menu& m) { m[5].children.push_back(toggle("64pt", false)); }, false},
        {"a child leaving", [](Menu& m) { m[5].children.pop_back(); }, false},
        {"all items gone", [](Menu& m) { m.clear(); }, false},
    };
    for (const auto& c : cases) {
        Menu next = shown;
        // The copy shares the alternate; a change to it must not reach the shown menu.
        for (auto& line : next) {
            // Looking at the top level is enough, because the submenu's children carry no
            // alternates.
            if (line.alternate) line.alternate = std::make_shared<MenuItemElement>(*line.alternate);
        }
        c.apply(next);
        EXPECT_EQ(sameMenuStructure(shown, next), c.sameStructure) << c.change;
        // The answer must not depend on the argument order. With all items gone, a comparison that
        // walked just the first menu's lines would notice six lines against none, but find nothing
        // to compare the other way round.
        EXPECT_EQ(sameMenuStructure(next, shown), c.sameStructure) << c.change << ", compared the other way";
    }
    // No lines on either side counts as the same structure, while an emptied menu against the
    // shown one does not.
    EXPECT_TRUE(sameMenuStructure({}, {}));
}

} // namespace
} // namespace facetry
