/*
 * Carries out the main menu's commands on the focused window. State is reached through the
 * optional bindings and objects in `focused`, and the commands test these before dereferencing
 * them, since a window may not supply them. Edits to the selection or the rendering configuration
 * read the value through its binding, change that copy and set it back, because changing the copy
 * alone would not reach the window. Pasteboard commands are handed to a PasteboardCommandHandler
 * built afresh for each call. Errors from duplicating go to `presentedError`, while the snap
 * setting lives in the application defaults.
 */
#include <FacetryKit/DocumentCommands.h>

#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>
#include <FacetryKit/PNGData.h>
#include <FacetryKit/ZoomableView.h>

#include <DKFoundation/UserDefaults.h>

#include <nlohmann/json.hpp>

namespace facetry {

// Reads the application defaults and nothing in `focused`, so the setting belongs to the
// application and is the same whichever window is focused.
bool DocumentCommands::snapToGuides() { return applicationDefaultsBool(snapToGuidesKey, true); }

void DocumentCommands::setSnapToGuides(bool snap) {
    dk::UserDefaults::setValue(snapToGuidesKey, nlohmann::json(snap), applicationDefaultsDomain);
}

// Gives nullopt unless a selection, a document and a configuration are all focused, which also
// makes the dereferences below valid. Menu building uses the result to decide the style items'
// states, and runPasteboardCommand uses it to act.
std::optional<PasteboardCommandHandler> DocumentCommands::mainMenuPasteboardHandler() const {
    if (!focused.iconMemberSelection || !focused.document || !focused.renderingConfiguration) return std::nullopt;
    const IconMemberSelection captured = focused.iconMemberSelection->value();
    const auto target = *focused.iconMemberSelection;
    // The handler works on the selection as it was when this was called: the getter keeps
    // returning `captured`, even after the setter has run. The setter writes to the window's own
    // binding, so a changed selection still reaches the window.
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

// The arrange handler is given plain values and the document, with no selection binding, unlike
// the pasteboard handler above.
std::optional<ArrangeCommandHandler> DocumentCommands::mainMenuArrangeHandler() const {
    if (!focused.iconMemberSelection || !focused.document || !focused.renderingConfiguration) return std::nullopt;
    return ArrangeCommandHandler{focused.iconMemberSelection->value(), focused.renderingConfiguration->value(),
                                 focused.document};
}

// ---- File --------------------------------------------------------------------

void DocumentCommands::showExportSheet() const {
    if (focused.showExportImageSheet) focused.showExportImageSheet->setValue(true);
}

// ---- Edit --------------------------------------------------------------------

void DocumentCommands::undo() const {
    if (!focused.document) return;
    // Must come before undo(): edits still being merged into an open group are closed off first,
    // so that undo finds a finished group to take back.
    focused.document->closeCoalescingUndoGroups();
    if (const auto& manager = focused.document->undoManager()) manager->undo();
}

void DocumentCommands::redo() const {
    if (!focused.document) return;
    if (const auto& manager = focused.document->undoManager()) manager->redo();
}

// Takes a pointer to a handler method so that the six commands below share one check. The handler
// is built at the moment of the call, so it sees the selection current then, and without a handler
// the command does nothing.
void DocumentCommands::runPasteboardCommand(void (PasteboardCommandHandler::*command)() const) const {
    if (const auto handler = mainMenuPasteboardHandler()) ((*handler).*command)();
}

void DocumentCommands::cut() const { runPasteboardCommand(&PasteboardCommandHandler::cut); }

void DocumentCommands::copy() const { runPasteboardCommand(&PasteboardCommandHandler::copy); }

void DocumentCommands::paste() const { runPasteboardCommand(&PasteboardCommandHandler::paste); }

void DocumentCommands::deleteSelection() const { runPasteboardCommand(&PasteboardCommandHandler::deleteSelection); }

void DocumentCommands::copyStyle() const { runPasteboardCommand(&PasteboardCommandHandler::copyStyle); }

void DocumentCommands::pasteStyle() const { runPasteboardCommand(&PasteboardCommandHandler::pasteStyleCommand); }

// Without a focused selection `result` stays false, so the command ends in a beep. A DKError is
// stored for presentation; exceptions of other types pass on to the caller.
void DocumentCommands::duplicate() const {
    try {
        bool result = false;
        if (focused.iconMemberSelection) {
            IconMemberSelection selection = focused.iconMemberSelection->value();
            try {
                result = selection.duplicateSelection();
            } catch (...) {
                // duplicateSelection() works on the local copy and may have altered it before
                // throwing, so the copy is written back on failure too. The rethrow then lets the
                // outer handler present the error.
                focused.iconMemberSelection->setValue(selection);
                throw;
            }
            focused.iconMemberSelection->setValue(selection);
        }
        // Reached when nothing was thrown, even if nothing was duplicated, so an error from an
        // earlier attempt does not linger.
        presentedError.setValue(std::nullopt);
        if (!result && beep) beep();
    } catch (const DKError& error) {
        presentedError.setValue(error);
    }
}

void DocumentCommands::selectAll() const {
    if (!focused.iconMemberSelection || !focused.iconComposition) return;
    IconMemberSelection value = focused.iconMemberSelection->value();
    value.selectAll(*focused.iconComposition);
    focused.iconMemberSelection->setValue(value);
}

void DocumentCommands::selectParent() const {
    if (!focused.iconMemberSelection) return;
    IconMemberSelection value = focused.iconMemberSelection->value();
    value.selectContainingGroups();
    focused.iconMemberSelection->setValue(value);
}

void DocumentCommands::copyIconAsImage() const {
    generalPasteboard->clearContents();
    if (!focused.iconComposition || !focused.renderingConfiguration) return;
    // A local copy: the flag set below affects this one rendering and is not written back to the
    // window.
    RenderingConfiguration configuration = focused.renderingConfiguration->value();
    const Rendition rendition = configuration.validatedRendition();
    // True for renditions other than light and dark colour. The test uses the validated rendition,
    // not the one stored in the configuration.
    configuration.drawMitigatedVersion = rendition != Rendition::lightColor && rendition != Rendition::darkColor;
    const auto image = LumaformContext(focused.iconComposition, configuration).render();
    if (!image) return;
    const auto png = pngData(*image);
    if (!png) return;
    generalPasteboard->setData(*png, DKPasteboardTypePNG);
}

// ---- View --------------------------------------------------------------------

void DocumentCommands::chooseIconSize(RasterSize size) const {
    if (focused.iconPreviewSizeBinding) focused.iconPreviewSizeBinding->setValue(size);
}

void DocumentCommands::zoomIn() const {
    if (focused.zoomLevel) focused.zoomLevel->setValue(ZoomSteps::zoomingIn(focused.zoomLevel->value()));
}

void DocumentCommands::zoomOut() const {
    if (!focused.zoomLevel || !focused.renderingConfiguration) return;
    // Zooming out also needs the configuration, for its width. 10.0 / width is the zoom at which
    // that width comes to 10 units: a width of 1000 gives 0.01, and 1000 * 0.01 = 10.
    const double width = focused.renderingConfiguration->value().size().width;
    focused.zoomLevel->setValue(ZoomSteps::zoomingOut(focused.zoomLevel->value(), 10.0 / width));
}

// Applies `change` to a copy and sets it back once, so a change touching several fields arrives at
// the binding as a single write. If `change` throws, the binding keeps its old value.
void DocumentCommands::changeConfiguration(const std::function<void(RenderingConfiguration&)>& change) const {
    if (!focused.renderingConfiguration) return;
    RenderingConfiguration value = focused.renderingConfiguration->value();
    change(value);
    focused.renderingConfiguration->setValue(std::move(value));
}

void DocumentCommands::toggleEffects() const {
    changeConfiguration([](RenderingConfiguration& c) { c.globalEffectsEnabled = !c.globalEffectsEnabled; });
}

void DocumentCommands::resetLightAngle() const {
    changeConfiguration([](RenderingConfiguration& c) { c.lightAngle = defaultLightAngle(); });
}

void DocumentCommands::toggleSidebar() const {
    const auto& visibility = focused.navigationSplitViewVisibility;
    if (!visibility) return;
    // Two-way switch over a type that may have further values: anything but `all` counts as
    // hidden, so the next toggle shows the sidebar.
    const bool all = visibility->value() == NavigationSplitViewVisibility::all;
    visibility->setValue(all ? NavigationSplitViewVisibility::detailOnly : NavigationSplitViewVisibility::all);
}

void DocumentCommands::showInspectorPane(InspectorPane pane) const {
    // The visibility binding is required and the pane binding is not: without the latter the
    // inspector opens on whatever pane it already had.
    if (!focused.showInspector) return;
    focused.showInspector->setValue(true);
    if (focused.inspectorPane) focused.inspectorPane->setValue(pane);
}

void DocumentCommands::toggleInspector() const {
    if (focused.showInspector) focused.showInspector->setValue(!focused.showInspector->value());
}

// ---- Help and Arrange ------------------------------------------------------------

void DocumentCommands::openHelp() const {
    if (openURL) openURL(helpURL);
}

void DocumentCommands::toggleGrid() const {
    if (focused.showGrid) focused.showGrid->setValue(!focused.showGrid->value());
}

void DocumentCommands::toggleSnapToGuides() { setSnapToGuides(!snapToGuides()); }

} // namespace facetry
