#pragma once

// The menu content that the menu bar, the canvas's context menu and the layer
// list's context menu share, described once: items with a title, a symbol, an
// action, an enabled state, and (in the menu bar only) a keyboard shortcut and
// an alternate shown while Alt is held. The widgets render these descriptions.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/ArrangeCommandHandler.h>
#include <FacetryKit/PasteboardCommandHandler.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

// Where a section is shown: the menu bar carries shortcuts, context menus do not.
enum class MenuContentContext { mainMenu, contextMenu };

// A key with its modifiers; the desktop maps Command to Ctrl and Option to Alt.
struct FACETRY_KIT_EXPORT KeyShortcut {
    // "F", "Delete", "Up", "+", "-", "0" and the like.
    std::string key;
    bool command = false, shift = false, option = false;
    bool operator==(const KeyShortcut&) const = default;
};

// One line of a menu: an item, a divider, or a submenu of items.
struct FACETRY_KIT_EXPORT MenuItemElement {
    enum class Kind { item, divider, submenu };
    Kind kind = Kind::item;
    std::string title;
    std::string systemImage;
    std::function<void()> action;
    bool isEnabled = true;
    std::optional<KeyShortcut> shortcut;
    // Shown in this item's place while the option key is held.
    std::shared_ptr<MenuItemElement> alternate;
    // A toggle's state, shown as a check mark; none for plain items.
    std::optional<bool> checked;
    std::vector<MenuItemElement> children;

    static MenuItemElement divider() {
        MenuItemElement element;
        element.kind = Kind::divider;
        return element;
    }
    static MenuItemElement item(std::string title, std::string systemImage, std::function<void()> action,
                                bool isEnabled) {
        MenuItemElement element;
        element.title = std::move(title);
        element.systemImage = std::move(systemImage);
        element.action = std::move(action);
        element.isEnabled = isEnabled;
        return element;
    }
    bool isDivider() const { return kind == Kind::divider; }
    // Runs the action when the item is enabled.
    void perform() const {
        if (kind == Kind::item && isEnabled && action) action();
    }
};

namespace MenuContent {

// "Group", "Groups", "Layer", "Layers"; none for an empty set, the icon or a mix.
FACETRY_KIT_EXPORT std::optional<std::string> memberKindWord(const IconMemberSelection::MemberSet& members);

// Reorder, align and distribute.
struct FACETRY_KIT_EXPORT ArrangeSection {
    enum Subsections : std::int64_t { order = 1, align = 2, distribute = 4 };

    MenuContentContext contentContext = MenuContentContext::mainMenu;
    // None when the window has nothing to act on: every item is then disabled.
    std::optional<ArrangeCommandHandler> commandHandler;
    std::int64_t subsections = order | align | distribute;

    // Nothing at all for a selection holding members that left the document.
    std::vector<MenuItemElement> body() const;
};

// Cut, Copy, Paste, Duplicate; Delete; Copy Style, Paste Style.
struct FACETRY_KIT_EXPORT PasteboardSection {
    enum Subsections : std::int64_t { pasteboardAndStyle = 1, deleteItem = 2 };
    static std::vector<MenuItemElement> elements(std::int64_t subsections, const PasteboardCommandHandler& handler);
};

} // namespace MenuContent

} // namespace facetry
