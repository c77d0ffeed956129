#include <FacetryKit/DocumentCommands.h>

#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/LocalizationMenu.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>
#include <FacetryKit/PNGData.h>
#include <FacetryKit/PreviewSizeTitles.h>
#include <FacetryKit/ZoomableView.h>

#include <DKFoundation/UserDefaults.h>

#include <nlohmann/json.hpp>

namespace facetry {

namespace {

KeyShortcut key(std::string key, bool command, bool shift = false, bool option = false) {
    return {std::move(key), command, shift, option};
}

MenuItemElement withShortcut(MenuItemElement item, KeyShortcut shortcut) {
    item.shortcut = std::move(shortcut);
    return item;
}

MenuItemElement submenu(std::string title, std::string systemImage, std::vector<MenuItemElement> children,
                        bool isEnabled = true) {
    MenuItemElement item = MenuItemElement::item(std::move(title), std::move(systemImage), {}, isEnabled);
    item.kind = MenuItemElement::Kind::submenu;
    item.children = std::move(children);
    item.isEnabled = isEnabled;
    return item;
}

} // namespace

bool DocumentCommands::snapToGuides() { return applicationDefaultsBool(snapToGuidesKey, true); }

void DocumentCommands::setSnapToGuides(bool snap) {
    dk::UserDefaults::setValue(snapToGuidesKey, nlohmann::json(snap), applicationDefaultsDomain);
}

std::optional<PasteboardCommandHandler> DocumentCommands::mainMenuPasteboardHandler() const {
    if (!focused.iconMemberSelection || !focused.document || !focused.renderingConfiguration) return std::nullopt;
    const IconMemberSelection captured = focused.iconMemberSelection->value();
    const auto target = *focused.iconMemberSelection;
    return PasteboardCommandHandler{captured,
                                    dk::Binding<IconMemberSelection>([captured] { return captured; },
                                                                     [target](IconMemberSelection value) {
                                                                         target.setValue(std::move(value));
                                                                     }),
                                    false,
                                    presentedError,
                                    focused.renderingConfiguration->value(),
                                    focused.document,
                                    beep,
                                    generalPasteboard};
}

std::optional<ArrangeCommandHandler> DocumentCommands::mainMenuArrangeHandler() const {
    if (!focused.iconMemberSelection || !focused.document || !focused.renderingConfiguration) return std::nullopt;
    return ArrangeCommandHandler{focused.iconMemberSelection->value(), focused.renderingConfiguration->value(),
                                 focused.document};
}

void DocumentCommands::copyIconAsImage() const {
    generalPasteboard->clearContents();
    if (!focused.iconComposition || !focused.renderingConfiguration) return;
    RenderingConfiguration configuration = focused.renderingConfiguration->value();
    const Rendition rendition = configuration.validatedRendition();
    configuration.drawMitigatedVersion = rendition != Rendition::lightColor && rendition != Rendition::darkColor;
    const auto image = LumaformContext(focused.iconComposition, configuration).render();
    if (!image) return;
    const auto png = pngData(*image);
    if (!png) return;
    generalPasteboard->setData(*png, DKPasteboardTypePNG);
}

void DocumentCommands::duplicate() const {
    try {
        bool result = false;
        if (focused.iconMemberSelection) {
            IconMemberSelection selection = focused.iconMemberSelection->value();
            try {
                result = selection.duplicateSelection();
            } catch (...) {
                focused.iconMemberSelection->setValue(selection);
                throw;
            }
            focused.iconMemberSelection->setValue(selection);
        }
        presentedError.setValue(std::nullopt);
        if (!result && beep) beep();
    } catch (const DKError& error) {
        presentedError.setValue(error);
    }
}

DocumentCommands::Menus DocumentCommands::body() const {
    Menus menus;
    const auto pasteboard = mainMenuPasteboardHandler();
    const auto arrange = mainMenuArrangeHandler();
    const auto selection = focused.iconMemberSelection ? std::optional(focused.iconMemberSelection->value())
                                                       : std::nullopt;
    const auto configuration = focused.renderingConfiguration ? std::optional(focused.renderingConfiguration->value())
                                                              : std::nullopt;
    const auto self = *this;

    // 1. File.
    const bool exportable = focused.iconComposition && configuration && configuration->validPlatform();
    menus.file.push_back(withShortcut(MenuItemElement::item(
                                          "Export…", "",
                                          [self] {
                                              if (self.focused.showExportImageSheet) {
                                                  self.focused.showExportImageSheet->setValue(true);
                                              }
                                          },
                                          exportable),
                                      key("E", true, true)));

    // 2. Undo and redo.
    const auto undoManager = focused.document ? focused.document->undoManager() : nullptr;
    const auto document = focused.document;
    menus.edit.push_back(withShortcut(MenuItemElement::item(
                                          undoManager ? undoManager->undoMenuItemTitle() : "Undo", undoSymbol,
                                          [document] {
                                              document->closeCoalescingUndoGroups();
                                              if (const auto& manager = document->undoManager()) manager->undo();
                                          },
                                          undoManager && undoManager->canUndo()),
                                      key("Z", true)));
    menus.edit.push_back(withShortcut(MenuItemElement::item(
                                          undoManager ? undoManager->redoMenuItemTitle() : "Redo", redoSymbol,
                                          [document] {
                                              if (const auto& manager = document->undoManager()) manager->redo();
                                          },
                                          undoManager && undoManager->canRedo()),
                                      key("Z", true, true)));
    menus.edit.push_back(MenuItemElement::divider());

    // 3. Cut, Copy, Paste, Delete.
    const bool payload = selection && selection->canDuplicate();
    const auto run = [pasteboard](void (PasteboardCommandHandler::*command)() const) {
        return [pasteboard, command] {
            if (pasteboard) ((*pasteboard).*command)();
        };
    };
    menus.edit.push_back(
        withShortcut(MenuItemElement::item("Cut", "scissors", run(&PasteboardCommandHandler::cut), payload),
                     key("X", true)));
    menus.edit.push_back(withShortcut(MenuItemElement::item("Copy", "document.on.document",
                                                            run(&PasteboardCommandHandler::copy), payload),
                                      key("C", true)));
    menus.edit.push_back(
        withShortcut(MenuItemElement::item("Paste", "document.on.clipboard", run(&PasteboardCommandHandler::paste),
                                           selection && selection->canPaste(*generalPasteboard)),
                     key("V", true)));
    menus.edit.push_back(
        withShortcut(MenuItemElement::item("Delete", "trash", run(&PasteboardCommandHandler::deleteSelection),
                                           selection && selection->canSelectContainingGroups()),
                     key("Delete", false)));

    // 4. Duplicate.
    menus.edit.push_back(MenuItemElement::divider());
    menus.edit.push_back(withShortcut(MenuItemElement::item(
                                          "Duplicate", "plus.square.on.square", [self] { self.duplicate(); }, payload),
                                      key("D", true)));

    // 5. Copy Style, Paste Style.
    menus.edit.push_back(MenuItemElement::divider());
    menus.edit.push_back(withShortcut(MenuItemElement::item("Copy Style", "document.on.document",
                                                            run(&PasteboardCommandHandler::copyStyle),
                                                            pasteboard && pasteboard->subject.members().size() == 1),
                                      key("C", true, false, true)));
    menus.edit.push_back(withShortcut(MenuItemElement::item("Paste Style", "document.on.clipboard",
                                                            run(&PasteboardCommandHandler::pasteStyleCommand),
                                                            pasteboard && pasteboard->subject.canPasteProperties()),
                                      key("V", true, false, true)));

    // 6. Select All, Select Parent, Copy Icon as Image.
    menus.edit.push_back(MenuItemElement::divider());
    const auto focusedSelection = focused.iconMemberSelection;
    const auto composition = focused.iconComposition;
    menus.edit.push_back(withShortcut(MenuItemElement::item(
                                          "Select All", "character.textbox",
                                          [focusedSelection, composition] {
                                              if (!focusedSelection || !composition) return;
                                              IconMemberSelection value = focusedSelection->value();
                                              value.selectAll(*composition);
                                              focusedSelection->setValue(value);
                                          },
                                          true),
                                      key("A", true)));
    menus.edit.push_back(withShortcut(MenuItemElement::item(
                                          "Select Parent", "folder",
                                          [focusedSelection] {
                                              if (!focusedSelection) return;
                                              IconMemberSelection value = focusedSelection->value();
                                              value.selectContainingGroups();
                                              focusedSelection->setValue(value);
                                          },
                                          selection && selection->canSelectContainingGroups()),
                                      key("Up", true)));
    menus.edit.push_back(MenuItemElement::divider());
    menus.edit.push_back(withShortcut(MenuItemElement::item(
                                          "Copy Icon as Image", "photo", [self] { self.copyIconAsImage(); },
                                          static_cast<bool>(focused.iconComposition)),
                                      key("C", true, true)));

    // 7. Icon size, localisation, zoom, effects, light angle.
    const RenderingConfiguration shown = configuration.value_or(initialViewerState());
    const ConstrainedPlatform platform = shown.constrainedPlatform();
    std::vector<MenuItemElement> sizes;
    const auto sizeBinding = focused.iconPreviewSizeBinding;
    const auto chosenSize = sizeBinding ? std::optional(sizeBinding->value()) : std::nullopt;
    for (const auto& entry : previewSizeMenuItems(platform, RasterSizeTitleContext::commandMenu, false)) {
        if (entry.isDivider()) {
            sizes.push_back(MenuItemElement::divider());
            continue;
        }
        const RasterSize size = *entry.size;
        MenuItemElement item = MenuItemElement::item(
            entry.title.plainText(), "",
            [sizeBinding, size] {
                if (sizeBinding) sizeBinding->setValue(size);
            },
            true);
        item.checked = chosenSize == size;
        sizes.push_back(std::move(item));
    }
    menus.view.push_back(submenu("Icon Size", "", std::move(sizes)));
    if (internalFeatures) {
        const auto focusedConfiguration = focused.renderingConfiguration;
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
        menus.view.push_back(
            submenu(LocalizationMenu::title, "", localizations.menuItems(true), static_cast<bool>(composition)));
    }
    menus.view.push_back(MenuItemElement::divider());
    const auto zoom = focused.zoomLevel;
    const auto focusedConfiguration = focused.renderingConfiguration;
    menus.view.push_back(withShortcut(MenuItemElement::item(
                                          "Zoom In", "plus.magnifyingglass",
                                          [zoom] {
                                              if (zoom) zoom->setValue(ZoomSteps::zoomingIn(zoom->value()));
                                          },
                                          static_cast<bool>(zoom)),
                                      key("+", true)));
    menus.view.push_back(withShortcut(MenuItemElement::item(
                                          "Zoom Out", "minus.magnifyingglass",
                                          [zoom, focusedConfiguration] {
                                              if (!zoom || !focusedConfiguration) return;
                                              const double width = focusedConfiguration->value().size().width;
                                              zoom->setValue(ZoomSteps::zoomingOut(zoom->value(), 10.0 / width));
                                          },
                                          static_cast<bool>(zoom)),
                                      key("-", true)));
    menus.view.push_back(MenuItemElement::divider());
    const auto changeConfiguration = [focusedConfiguration](std::function<void(RenderingConfiguration&)> change) {
        return [focusedConfiguration, change] {
            if (!focusedConfiguration) return;
            RenderingConfiguration value = focusedConfiguration->value();
            change(value);
            focusedConfiguration->setValue(std::move(value));
        };
    };
    menus.view.push_back(
        withShortcut(MenuItemElement::item(!configuration || configuration->globalEffectsEnabled ? "Disable Effects"
                                                                                                 : "Enable Effects",
                                           "fx", changeConfiguration([](RenderingConfiguration& c) {
                                               c.globalEffectsEnabled = !c.globalEffectsEnabled;
                                           }),
                                           true),
                     key("E", true, false, true)));
    menus.view.push_back(withShortcut(MenuItemElement::item("Reset Light Angle", "sun.max",
                                                            changeConfiguration([](RenderingConfiguration& c) {
                                                                c.lightAngle = defaultLightAngle();
                                                            }),
                                                            true),
                                      key("L", true, false, true)));
    menus.view.push_back(MenuItemElement::divider());

    // 8. Sidebar and inspectors.
    if (const auto visibility = focused.navigationSplitViewVisibility) {
        const bool all = visibility->value() == NavigationSplitViewVisibility::all;
        menus.view.push_back(withShortcut(MenuItemElement::item(
                                              all ? "Hide Sidebar" : "Show Sidebar", "sidebar.left",
                                              [visibility, all] {
                                                  visibility->setValue(all ? NavigationSplitViewVisibility::detailOnly
                                                                           : NavigationSplitViewVisibility::all);
                                              },
                                              true),
                                          key("0", true)));
        menus.view.push_back(MenuItemElement::divider());
    }
    if (const auto showInspector = focused.showInspector) {
        const auto pane = focused.inspectorPane;
        const auto show = [showInspector, pane](InspectorPane which) {
            return [showInspector, pane, which] {
                showInspector->setValue(true);
                if (pane) pane->setValue(which);
            };
        };
        const bool shown = showInspector->value();
        menus.view.push_back(
            submenu("Inspectors", "sidebar.right",
                    {withShortcut(MenuItemElement::item("Style", "paintbrush", show(InspectorPane::content), true),
                                  key("1", true, false, true)),
                     withShortcut(MenuItemElement::item("Document", "doc", show(InspectorPane::document), true),
                                  key("2", true, false, true)),
                     MenuItemElement::divider(),
                     withShortcut(MenuItemElement::item(
                                      shown ? "Hide Inspector" : "Show Inspector", "sidebar.right",
                                      [showInspector] { showInspector->setValue(!showInspector->value()); }, true),
                                  key("0", true, false, true))}));
        menus.view.push_back(MenuItemElement::divider());
    }

    // 9. Help.
    const auto openURL = this->openURL;
    menus.help.push_back(MenuItemElement::item(
        "Facetry Help", "",
        [openURL] {
            if (openURL) openURL(helpURL);
        },
        true));

    // 10. Arrange.
    const auto grid = focused.showGrid;
    menus.arrange.push_back(withShortcut(MenuItemElement::item(
                                             grid && grid->value() ? "Hide Grid" : "Show Grid", "icon.grid",
                                             [grid] {
                                                 if (grid) grid->setValue(!grid->value());
                                             },
                                             true),
                                         key("G", true, false, true)));
    MenuItemElement snap = MenuItemElement::item(
        "Snap to Guides", "grid", [] { setSnapToGuides(!snapToGuides()); }, true);
    snap.checked = snapToGuides();
    menus.arrange.push_back(std::move(snap));
    menus.arrange.push_back(MenuItemElement::divider());
    const MenuContent::ArrangeSection section{MenuContentContext::mainMenu, arrange, 7};
    for (auto& item : section.body()) menus.arrange.push_back(std::move(item));
    return menus;
}

} // namespace facetry
