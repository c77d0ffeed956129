/*
 * Builds the five main menus as lists of MenuItemElement values. Each menu is a snapshot: titles,
 * checkmarks and enabled states are worked out from `focused` while it is built, so a later change
 * in the window shows up only when body() is called again. The items' actions run later, on a
 * shared const copy of the commands, and most go back to the bindings for current values. Arrange
 * rows come from MenuContent::ArrangeSection and act on the handler captured at build time
 * instead.
 */
#include <FacetryKit/DocumentCommands.h>

#include <FacetryKit/LocalizationMenu.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/PreviewSizeTitles.h>

namespace facetry {

namespace {

// The flags stand in the order command, shift, option. So key("C", true, false, true) is
// Command-Option-C, while key("C", true, true) is Command-Shift-C; the Edit menu uses both, and
// swapping two flags would make them collide.
KeyShortcut key(std::string key, bool command, bool shift = false, bool option = false) {
    return {std::move(key), command, shift, option};
}

MenuItemElement withShortcut(MenuItemElement item, KeyShortcut shortcut) {
    item.shortcut = std::move(shortcut);
    return item;
}

// Starts from a plain item with an empty action, then changes its kind and attaches the children.
// A disabled submenu still carries its children.
MenuItemElement submenu(std::string title, std::string systemImage, std::vector<MenuItemElement> children,
                        bool isEnabled = true) {
    MenuItemElement item = MenuItemElement::item(std::move(title), std::move(systemImage), {}, isEnabled);
    item.kind = MenuItemElement::Kind::submenu;
    item.children = std::move(children);
    item.isEnabled = isEnabled;
    return item;
}

// A copy of the commands that every item of one menu runs on: a copy per item
// would copy every focused value a dozen times on each change of the window.
using SharedCommands = std::shared_ptr<const DocumentCommands>;

// An item that runs one of the named commands on the menu's copy of the commands.
MenuItemElement command(std::string title, std::string systemImage, const SharedCommands& commands,
                        void (DocumentCommands::*run)() const, bool isEnabled) {
    // The action holds the shared pointer by value, so the copy of the commands lives as long as
    // some item refers to it, even after the object that built the menu is gone. Capturing `this`
    // would not give that.
    return MenuItemElement::item(
        std::move(title), std::move(systemImage), [commands, run] { ((*commands).*run)(); }, isEnabled);
}

} // namespace

// The order matters, since the values fill the fields of Menus by position.
DocumentCommands::Menus DocumentCommands::body() const {
    return {fileMenu(), editMenu(), viewMenu(), helpMenu(), arrangeMenu()};
}

std::vector<MenuItemElement> DocumentCommands::fileMenu() const {
    const auto shared = std::make_shared<const DocumentCommands>(*this);
    // The configuration pointer is tested before its value is read, so a window with a composition
    // but no configuration gives a disabled item. A configuration without a valid platform
    // disables it too.
    const bool exportable = focused.iconComposition && focused.renderingConfiguration &&
                            focused.renderingConfiguration->value().validPlatform();
    return {withShortcut(command("Export…", "", shared, &DocumentCommands::showExportSheet, exportable),
                         key("E", true, true))};
}

// The enabled states here are those at build time. Commands such as cut() and selectAll() read the
// selection again when they run, and do nothing if the focused objects they need are absent.
std::vector<MenuItemElement> DocumentCommands::editMenu() const {
    std::vector<MenuItemElement> menu;
    const auto shared = std::make_shared<const DocumentCommands>(*this);
    // Used for the states of the two style items only. Those items therefore need a document and a
    // configuration as well as a selection, whereas the other selection items are judged on
    // `selection` alone.
    const auto pasteboard = mainMenuPasteboardHandler();
    const auto selection = focused.iconMemberSelection ? std::optional(focused.iconMemberSelection->value())
                                                       : std::nullopt;

    // Undo and redo.
    const auto undoManager = focused.document ? focused.document->undoManager() : nullptr;
    // The undo manager supplies the title, which can thus name the action to be undone. Without a
    // document or a manager the plain word is shown and the item is disabled; Redo works the same
    // way.
    menu.push_back(withShortcut(command(undoManager ? undoManager->undoMenuItemTitle() : "Undo", undoSymbol, shared,
                                        &DocumentCommands::undo, undoManager && undoManager->canUndo()),
                                key("Z", true)));
    menu.push_back(withShortcut(command(undoManager ? undoManager->redoMenuItemTitle() : "Redo", redoSymbol, shared,
                                        &DocumentCommands::redo, undoManager && undoManager->canRedo()),
                                key("Z", true, true)));
    menu.push_back(MenuItemElement::divider());

    // Cut, Copy, Paste, Delete.
    const bool payload = selection && selection->canDuplicate();
    // `payload` governs Cut, Copy and, further down, Duplicate, so these three are enabled or
    // disabled together.
    menu.push_back(withShortcut(command("Cut", "scissors", shared, &DocumentCommands::cut, payload), key("X", true)));
    menu.push_back(withShortcut(command("Copy", "document.on.document", shared, &DocumentCommands::copy, payload),
                                key("C", true)));
    // The pasteboard is looked at only when there is a selection, because && stops at the first
    // false operand. The answer also depends on what the pasteboard holds now, so copying
    // something elsewhere can change it without any change in the window.
    menu.push_back(withShortcut(command("Paste", "document.on.clipboard", shared, &DocumentCommands::paste,
                                        selection && selection->canPaste(*generalPasteboard)),
                                key("V", true)));
    menu.push_back(withShortcut(command("Delete", "trash", shared, &DocumentCommands::deleteSelection,
                                        selection && selection->canSelectContainingGroups()),
                                key("Delete", false)));

    // Duplicate.
    menu.push_back(MenuItemElement::divider());
    menu.push_back(
        withShortcut(command("Duplicate", "plus.square.on.square", shared, &DocumentCommands::duplicate, payload),
                     key("D", true)));

    // Copy Style, Paste Style.
    menu.push_back(MenuItemElement::divider());
    // Exactly one member must be selected: with none, or with two, the item stays in the menu but
    // is disabled. PasteboardSection::elements applies the same count but leaves the item out
    // instead.
    menu.push_back(withShortcut(command("Copy Style", "document.on.document", shared, &DocumentCommands::copyStyle,
                                        pasteboard && pasteboard->subject.members().size() == 1),
                                key("C", true, false, true)));
    menu.push_back(withShortcut(command("Paste Style", "document.on.clipboard", shared, &DocumentCommands::pasteStyle,
                                        pasteboard && pasteboard->subject.canPasteProperties()),
                                key("V", true, false, true)));

    // Select All, Select Parent, Copy Icon as Image.
    menu.push_back(MenuItemElement::divider());
    // Enabled even with nothing focused; selectAll() itself returns early when the selection or
    // the composition is missing.
    menu.push_back(withShortcut(command("Select All", "character.textbox", shared, &DocumentCommands::selectAll, true),
                                key("A", true)));
    // Uses the same test as Delete above, so the two items are enabled together.
    menu.push_back(withShortcut(command("Select Parent", "folder", shared, &DocumentCommands::selectParent,
                                        selection && selection->canSelectContainingGroups()),
                                key("Up", true)));
    menu.push_back(MenuItemElement::divider());
    menu.push_back(withShortcut(command("Copy Icon as Image", "photo", shared, &DocumentCommands::copyIconAsImage,
                                        static_cast<bool>(focused.iconComposition)),
                                key("C", true, true)));
    return menu;
}

std::vector<MenuItemElement> DocumentCommands::viewMenu() const {
    std::vector<MenuItemElement> menu;
    const auto shared = std::make_shared<const DocumentCommands>(*this);
    const auto configuration = focused.renderingConfiguration ? std::optional(focused.renderingConfiguration->value())
                                                              : std::nullopt;

    // Icon size, localisation, zoom, effects, light angle.
    const RenderingConfiguration shown = configuration.value_or(initialViewerState());
    const ConstrainedPlatform platform = shown.constrainedPlatform();
    std::vector<MenuItemElement> sizes;
    const auto chosenSize = focused.iconPreviewSizeBinding ? std::optional(focused.iconPreviewSizeBinding->value())
                                                           : std::nullopt;
    for (const auto& entry : previewSizeMenuItems(platform, RasterSizeTitleContext::commandMenu, false)) {
        // Must be checked before `*entry.size` is read below, as a divider stands for no size.
        if (entry.isDivider()) {
            sizes.push_back(MenuItemElement::divider());
            continue;
        }
        const RasterSize size = *entry.size;
        // `size` is captured as a copy because `entry` refers into a list that is gone once the
        // loop ends, long before the item is chosen.
        MenuItemElement item = MenuItemElement::item(
            entry.title.plainText(), "", [shared, size] { shared->chooseIconSize(size); }, true);
        // Compares an optional with a plain value: when no size binding is focused, `chosenSize`
        // is empty and equals no size, so no item is checked.
        item.checked = chosenSize == size;
        sizes.push_back(std::move(item));
    }
    menu.push_back(submenu("Icon Size", "", std::move(sizes)));
    if (internalFeatures) {
        // Copies of the two pointers, so that the binding below refers neither to `this` nor to
        // `focused` and stays usable after this call returns.
        const auto composition = focused.iconComposition;
        const auto focusedConfiguration = focused.renderingConfiguration;
        // The binding works without a focused configuration as well: reads give the initial viewer
        // state and writes are dropped. Without a composition the language set is empty and the
        // submenu is disabled.
        const LocalizationMenu localizations{composition ? composition->specializableLanguageIDs()
                                                         : IconComposition::LanguageIDSet{},
                                             dk::Binding<RenderingConfiguration>(
                                                 [focusedConfiguration] {
                                                     return focusedConfiguration ? focusedConfiguration->value()
                                                                                 : initialViewerState();
                                                 },
                                                 [focusedConfiguration](RenderingConfiguration value) {
                                                     if (focusedConfiguration)
                                                         focusedConfiguration->setValue(std::move(value));
                                                 })};
        menu.push_back(
            submenu(LocalizationMenu::title, "", localizations.menuItems(true), static_cast<bool>(composition)));
    }
    menu.push_back(MenuItemElement::divider());
    // Zoom Out takes its state from the zoom binding as Zoom In does, though zoomOut() also
    // requires a configuration before it acts.
    const bool zooms = static_cast<bool>(focused.zoomLevel);
    menu.push_back(withShortcut(command("Zoom In", "plus.magnifyingglass", shared, &DocumentCommands::zoomIn, zooms),
                                key("+", true)));
    menu.push_back(withShortcut(command("Zoom Out", "minus.magnifyingglass", shared, &DocumentCommands::zoomOut, zooms),
                                key("-", true)));
    menu.push_back(MenuItemElement::divider());
    // The title names what choosing the item would do, so effects that are on give "Disable
    // Effects". A missing configuration is treated as effects being on.
    menu.push_back(withShortcut(command(!configuration || configuration->globalEffectsEnabled ? "Disable Effects"
                                                                                              : "Enable Effects",
                                        "fx", shared, &DocumentCommands::toggleEffects, true),
                                key("E", true, false, true)));
    menu.push_back(
        withShortcut(command("Reset Light Angle", "sun.max", shared, &DocumentCommands::resetLightAngle, true),
                     key("L", true, false, true)));
    menu.push_back(MenuItemElement::divider());

    // Sidebar and inspectors.
    if (const auto& visibility = focused.navigationSplitViewVisibility) {
        const bool all = visibility->value() == NavigationSplitViewVisibility::all;
        menu.push_back(withShortcut(command(all ? "Hide Sidebar" : "Show Sidebar", "sidebar.left", shared,
                                            &DocumentCommands::toggleSidebar, true),
                                    key("0", true)));
        menu.push_back(MenuItemElement::divider());
    }
    if (const auto& showInspector = focused.showInspector) {
        // A function that makes actions: each call returns a separate closure holding its own pane
        // and a share of the commands. The panes need this because command() takes only methods
        // without parameters.
        const auto show = [shared](InspectorPane pane) { return [shared, pane] { shared->showInspectorPane(pane); }; };
        menu.push_back(
            submenu("Inspectors", "sidebar.right",
                    {withShortcut(MenuItemElement::item("Style", "paintbrush", show(InspectorPane::content), true),
                                  key("1", true, false, true)),
                     withShortcut(MenuItemElement::item("Document", "doc", show(InspectorPane::document), true),
                                  key("2", true, false, true)),
                     MenuItemElement::divider(),
                     withShortcut(command(showInspector->value() ? "Hide Inspector" : "Show Inspector", "sidebar.right",
                                          shared, &DocumentCommands::toggleInspector, true),
                                  key("0", true, false, true))}));
        menu.push_back(MenuItemElement::divider());
    }
    return menu;
}

// The item is always enabled; openHelp() checks that there is an `openURL` function to call.
std::vector<MenuItemElement> DocumentCommands::helpMenu() const {
    return {command("Facetry Help", "", std::make_shared<const DocumentCommands>(*this), &DocumentCommands::openHelp,
                    true)};
}

std::vector<MenuItemElement> DocumentCommands::arrangeMenu() const {
    std::vector<MenuItemElement> menu;
    const auto shared = std::make_shared<const DocumentCommands>(*this);
    // A missing grid binding counts as a hidden grid, so the item then reads "Show Grid".
    const bool gridShown = focused.showGrid && focused.showGrid->value();
    menu.push_back(withShortcut(command(gridShown ? "Hide Grid" : "Show Grid", "icon.grid", shared,
                                        &DocumentCommands::toggleGrid, true),
                                key("G", true, false, true)));
    MenuItemElement snap = MenuItemElement::item(
        "Snap to Guides", "grid",
        // Through a lambda: a plain function pointer would make the library export the
        // standard library's type descriptors of function types.
        [] { DocumentCommands::toggleSnapToGuides(); }, true);
    // Read once while the menu is built, so the checkmark follows a toggle only after the menu has
    // been built again.
    snap.checked = snapToGuides();
    menu.push_back(std::move(snap));
    menu.push_back(MenuItemElement::divider());
    // 7 has its three lowest bits set; body() tests this mask against `order`, `align` and
    // `distribute`. An absent handler still yields the rows, disabled, whereas an invalid
    // selection yields an empty list and the menu ends at the divider above.
    const MenuContent::ArrangeSection section{MenuContentContext::mainMenu, mainMenuArrangeHandler(), 7};
    // The section's list is a temporary that lives until the loop ends, so its items can be moved
    // out instead of copied.
    for (auto& item : section.body()) menu.push_back(std::move(item));
    return menu;
}

} // namespace facetry
