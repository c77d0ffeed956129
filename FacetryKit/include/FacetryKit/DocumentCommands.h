#pragma once

// The menu-bar content of the application: what it adds to, or puts in place
// of, the standard File, Edit, View and Help menus, and its own Arrange menu.
// It holds no document: every item reads what the frontmost document window
// publishes (its focused values) and acts on that; an item whose value is not
// published is disabled, left out or does nothing. Rebuilt whenever the focused
// window or what it publishes changes.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/MenuContent.h>
#include <FacetryKit/WindowEnvironment.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT DocumentCommands {
    static constexpr const char* snapToGuidesKey = "SnapToGuides";
    static constexpr const char* helpURL = "https://facetry.example.org/help/creating-an-app-icon";

    // The menus' items in order; a picker or a submenu is one item with children.
    // Undo and Redo are known by their symbols wherever a menu is rebuilt around them.
    static constexpr const char* undoSymbol = "arrow.uturn.backward";
    static constexpr const char* redoSymbol = "arrow.uturn.forward";

    struct Menus {
        std::vector<MenuItemElement> file;
        std::vector<MenuItemElement> edit;
        std::vector<MenuItemElement> view;
        std::vector<MenuItemElement> help;
        std::vector<MenuItemElement> arrange;
    };

    FocusedValues focused;
    // Where the edit groups' errors go, to be shown as an alert.
    dk::Binding<std::optional<DKError>> presentedError;
    std::function<void()> beep;
    std::function<void(const std::string& url)> openURL;
    std::shared_ptr<DKPasteboard> generalPasteboard = DKPasteboard::general();
    bool internalFeatures = false;

    // The "SnapToGuides" preference, true when unset.
    static bool snapToGuides();
    static void setSnapToGuides(bool snap);

    // The handlers of the Edit and Arrange groups; none without a selection,
    // document and configuration.
    std::optional<PasteboardCommandHandler> mainMenuPasteboardHandler() const;
    std::optional<ArrangeCommandHandler> mainMenuArrangeHandler() const;

    Menus body() const;

    // Empties the general pasteboard, then puts a PNG of the icon as the window
    // shows it there (the mitigated version for tinted and clear renditions).
    void copyIconAsImage() const;
    // Copies into a private pasteboard and pastes from it; no undo name.
    void duplicate() const;
};

} // namespace facetry
