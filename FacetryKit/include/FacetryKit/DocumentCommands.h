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

    // The five menus, each built by a function of its own.
    Menus body() const;
    std::vector<MenuItemElement> fileMenu() const;
    std::vector<MenuItemElement> editMenu() const;
    std::vector<MenuItemElement> viewMenu() const;
    std::vector<MenuItemElement> helpMenu() const;
    std::vector<MenuItemElement> arrangeMenu() const;

    // The commands the items run, by name. Each reads the focused values when it
    // runs and does nothing without the ones it needs.
    // File.
    void showExportSheet() const;
    // Edit. Undo closes an open burst of edits first, so the whole burst goes.
    void undo() const;
    void redo() const;
    void cut() const;
    void copy() const;
    void paste() const;
    void deleteSelection() const;
    // Copies into a private pasteboard and pastes from it; no undo name.
    void duplicate() const;
    void copyStyle() const;
    void pasteStyle() const;
    void selectAll() const;
    void selectParent() const;
    // Empties the general pasteboard, then puts a PNG of the icon as the window
    // shows it there (the mitigated version for tinted and clear renditions).
    void copyIconAsImage() const;
    // View.
    void chooseIconSize(RasterSize size) const;
    void zoomIn() const;
    void zoomOut() const;
    void toggleEffects() const;
    void resetLightAngle() const;
    void toggleSidebar() const;
    void showInspectorPane(InspectorPane pane) const;
    void toggleInspector() const;
    // Help.
    void openHelp() const;
    // Arrange.
    void toggleGrid() const;
    static void toggleSnapToGuides();

private:
    // Runs a command of the pasteboard handler made for the selection as it is now.
    void runPasteboardCommand(void (PasteboardCommandHandler::*command)() const) const;
    // Writes the focused configuration back after `change`.
    void changeConfiguration(const std::function<void(RenderingConfiguration&)>& change) const;
};

} // namespace facetry
