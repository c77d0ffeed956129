// The menu bar's document commands over what the focused window publishes.

#include <gtest/gtest.h>

#include <FacetryKit/DocumentCommands.h>
#include <FacetryKit/IconDocumentView.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/PasteboardPropertySet.h>

#include <GXGraphics/GXImageCodecs.h>

#include "PasteboardTestSupport.h"
#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using testing::compositionWith;
using testing::selectionOf;

// Depth first: an item's own title is tried before its children's, and the first exact match wins.
// The pointer refers into the list passed in, so it is good only while that list lives; a call on
// temporary menus has to be used up within the same expression. Null when no item carries the
// title.
const MenuItemElement* find(const std::vector<MenuItemElement>& items, const std::string& title) {
    for (const auto& item : items) {
        if (item.title == title) return &item;
        if (const auto* child = find(item.children, title)) return child;
    }
    return nullptr;
}

class MenuBarCommands : public testing::SelectionDocumentTest {
protected:
    void SetUp() override {
        SelectionDocumentTest::SetUp();
        general = DKPasteboard::withUniqueName();
        // Paste Style reads the process's style pasteboard, which earlier tests may have filled.
        PasteboardPropertySet::propertiesPasteboard()->clearContents();
    }
    void TearDown() override {
        general->releaseGlobally();
        view.reset();
        SelectionDocumentTest::TearDown();
    }
    // Makes a fresh value on each call from the focused values given, while errors, beeps and
    // opened links land in the fixture's fields, where a test can read them afterwards. The
    // callbacks capture the fixture, so the result must not outlive the test.
    DocumentCommands commands(FocusedValues focused) {
        return DocumentCommands{std::move(focused),
                                dk::Binding<std::optional<DKError>>([this] { return error; },
                                                                    [this](std::optional<DKError> e) { error = e; }),
                                [this] { ++beeps; },
                                [this](const std::string& url) { opened = url; },
                                general,
                                false};
    }
    void openWindow(std::shared_ptr<IconComposition> composition) {
        open(std::move(composition));
        view = std::make_unique<IconDocumentView>(document);
        view->appear(undoManager);
    }
    // Enabled state of each titled item, in a table-friendly form.
    std::vector<std::string> enabled(const DocumentCommands::Menus& menus, const std::vector<std::string>& titles) {
        std::vector<std::string> result;
        for (const auto& title : titles) {
            const MenuItemElement* item = nullptr;
            // The first menu holding the title wins, in this order. An item that is not there at
            // all reads "absent", which keeps a title that has changed apart from an item that is
            // merely disabled.
            for (const auto* menu : {&menus.file, &menus.edit, &menus.view, &menus.help, &menus.arrange}) {
                if (!item) item = find(*menu, title);
            }
            result.push_back(!item ? "absent" : item->isEnabled ? "on" : "off");
        }
        return result;
    }

    std::shared_ptr<DKPasteboard> general;
    std::unique_ptr<IconDocumentView> view;
    std::optional<DKError> error;
    int beeps = 0;
    std::string opened;
};

// The position here is the column in each expected list below: 19 titles, 19 states a row. A title
// added or moved here needs the same change in every row.
const std::vector<std::string> commandTitles{"Export…",
                                             "Undo",
                                             "Cut",
                                             "Paste",
                                             "Delete",
                                             "Duplicate",
                                             "Copy Style",
                                             "Paste Style",
                                             "Select All",
                                             "Select Parent",
                                             "Copy Icon as Image",
                                             "Zoom In",
                                             "Zoom Out",
                                             "Hide Sidebar",
                                             "Inspectors",
                                             "Show Grid",
                                             "Snap to Guides",
                                             "Align Left",
                                             "Disable Effects"};

TEST_F(MenuBarCommands, EnablementFollowsTheFocusedWindow) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> selection; // none: no window
        std::vector<std::string> expected;
    };
    using V = std::vector<std::string>;
    // With nothing selected, Cut and Duplicate are on while Delete is off; a group together with
    // its layer reverses all three. Align Left is on for the two layers alone, Copy Style for the
    // icon alone. Without a window, Select All, Show Grid, Snap to Guides and Disable Effects stay
    // on, and the sidebar and inspector titles are absent.
    const Case cases[] = {
        {"no window",
         std::nullopt,
         {"off", "off", "off", "off", "off", "off", "off", "off", "on", "off", "off", "off", "off", "absent", "absent",
          "on", "on", "off", "on"}},
        {"empty selection",
         V{},
         {"on", "off", "on", "off", "off", "on", "off", "off", "on", "off", "on", "on", "on", "on", "on", "on", "on",
          "off", "on"}},
        {"groups only",
         V{"A", "B"},
         {"on", "off", "on", "off", "on", "on", "off", "off", "on", "on", "on", "on", "on", "on", "on", "on", "on",
          "off", "on"}},
        {"layers only",
         V{"a1", "a2"},
         {"on", "off", "on", "off", "on", "on", "off", "off", "on", "on", "on", "on", "on", "on", "on", "on", "on",
          "on", "on"}},
        {"mixed",
         V{"A", "a1"},
         {"on", "off", "off", "off", "on", "off", "off", "off", "on", "on", "on", "on", "on", "on", "on", "on", "on",
          "off", "on"}},
        {"the icon",
         V{"icon"},
         {"on", "off", "off", "off", "off", "off", "on", "off", "on", "off", "on", "on", "on", "on", "on", "on", "on",
          "off", "on"}},
    };
    openWindow(compositionWith({{"A", {"a1", "a2"}}, {"B", {}}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusedValues focused;
        // No selection leaves the focused values as default constructed; an empty one still
        // publishes the window. One window serves all rows, and each row that uses it replaces the
        // selection, so no row leans on the one before.
        if (c.selection) {
            IconMemberSelection::MemberSet members;
            for (const auto& name : *c.selection) members.insert(testing::memberNamed(composition(), name));
            view->setIconMemberSelection(IconMemberSelection(composition(), members));
            focused = view->focusedValues();
        }
        EXPECT_EQ(enabled(commands(focused).body(), commandTitles), c.expected);
    }
    // Nothing focused: the toggles read their defaults.
    const auto menus = commands({}).body();
    EXPECT_TRUE(find(menus.arrange, "Show Grid"));
    EXPECT_TRUE(find(menus.view, "Disable Effects"));
    // find() compares whole titles, so this holds only while the item reads plain Redo, with no
    // action name after it.
    EXPECT_TRUE(find(menus.edit, "Redo"));
}

TEST_F(MenuBarCommands, ViewItemsChangeTheFocusedWindow) {
    openWindow(compositionWith({{"A", {"a1"}}}));
    // Menus are rebuilt from the window's current values for each press, because titles change
    // with state: after Hide Sidebar the item is found as Show Sidebar. The helper does not look
    // at isEnabled, and an unknown title is recorded as a failure while the test goes on.
    const auto perform = [&](const std::string& title) {
        const auto menus = commands(view->focusedValues()).body();
        for (const auto* menu : {&menus.edit, &menus.view, &menus.arrange, &menus.help, &menus.file}) {
            if (const auto* item = find(*menu, title)) return item->perform();
        }
        ADD_FAILURE() << "no item " << title;
    };
    perform("Hide Sidebar");
    EXPECT_EQ(view->navigationSplitViewVisibility(), NavigationSplitViewVisibility::detailOnly);
    perform("Show Sidebar");
    EXPECT_EQ(view->navigationSplitViewVisibility(), NavigationSplitViewVisibility::all);
    perform("Hide Inspector");
    EXPECT_FALSE(view->showInspector());
    perform("Document");
    EXPECT_TRUE(view->showInspector());
    EXPECT_EQ(view->inspectorPane(), InspectorPane::document);
    perform("Show Grid");
    EXPECT_TRUE(view->showGrid());
    perform("Zoom In");
    EXPECT_EQ(view->zoomLevel(), 2.0);
    // Twenty presses run into the lower limit, which is the zoom at which the icon is 10 wide: for
    // a width of 1024 that is 10 / 1024, about 0.0098. Pressing on at the limit must leave it
    // there.
    for (int i = 0; i < 20; ++i) perform("Zoom Out");
    EXPECT_NEAR(view->zoomLevel(), 10.0 / view->renderingConfiguration().size().width, 1e-12);
    perform("Disable Effects");
    EXPECT_FALSE(view->renderingConfiguration().globalEffectsEnabled);
    perform("Export…");
    EXPECT_TRUE(view->showingExportSheet());
    perform("Select All");
    EXPECT_EQ(view->iconMemberSelection(), selectionOf(composition(), {"A", "a1"}));
    view->setIconMemberSelection(selectionOf(composition(), {"a1"}));
    perform("Select Parent");
    EXPECT_EQ(view->iconMemberSelection(), selectionOf(composition(), {"A"}));
    perform("Facetry Help");
    EXPECT_EQ(opened, DocumentCommands::helpURL);

    // The Icon Size picker marks the window's size and sets it.
    const auto menus = commands(view->focusedValues()).body();
    const MenuItemElement* sizes = find(menus.view, "Icon Size");
    ASSERT_TRUE(sizes);
    const auto& last = sizes->children.back();
    last.perform();
    // stod reads the leading number and stops at the unit, so a title like "1024pt @2x" gives
    // 1024. The comparison is exact, which works for widths that the title prints in full.
    EXPECT_EQ(view->previousExplicitPreviewSize().size.width, std::stod(last.title));
    EXPECT_TRUE(*find(commands(view->focusedValues()).body().view, last.title)->checked);
}

TEST_F(MenuBarCommands, UndoClosesTheOpenBurstFirstAndDuplicateNamesNoStep) {
    openWindow(compositionWith({{"A", {"a1"}}}));
    composition()->groups()[0]->setName("first");
    // Runs the loop without moving the clock, so the coalescing delay has not passed and the
    // second name joins the first in one burst.
    pass();
    composition()->groups()[0]->setName("second");
    // Still one open burst: undo takes both back.
    find(commands(view->focusedValues()).body().edit, undoManager->undoMenuItemTitle())->perform();
    EXPECT_EQ(composition()->groups()[0]->name(), "A");
    settle();

    view->setIconMemberSelection(selectionOf(composition(), {"a1"}));
    commands(view->focusedValues()).duplicate();
    EXPECT_EQ(testing::outlineOf(*composition()), "A[a1 a1]");
    // The two layers share a name, so the selection is compared by layer: the second one in the
    // group is selected afterwards.
    EXPECT_EQ(view->iconMemberSelection().orderedMembers().front().layer(), composition()->groups()[0]->layers()[1]);
    EXPECT_EQ(beeps, 0);
    EXPECT_FALSE(error);
}

TEST_F(MenuBarCommands, CopyIconAsImagePutsAPNGOnThePasteboardAndEmptiesItWithoutAWindow) {
    openWindow(testing::sunDocument());
    // Something has to be on the pasteboard first, or its emptiness after a copy without a window
    // would show nothing.
    general->setString("old", "text/plain");
    commands({}).copyIconAsImage();
    EXPECT_FALSE(general->pasteboardItems());
    commands(view->focusedValues()).copyIconAsImage();
    const auto png = general->dataForType(DKPasteboardTypePNG);
    ASSERT_TRUE(png);
    const GXImage image = GXImageDecodePNG(*png);
    // The image is as wide as the configuration's size in pixels, not in points; decoding the data
    // first also shows that it really is a PNG.
    EXPECT_EQ(image.width(), std::size_t(view->renderingConfiguration().pixelSize().width));
}

} // namespace
} // namespace facetry
