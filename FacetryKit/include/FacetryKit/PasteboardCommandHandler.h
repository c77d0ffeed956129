#pragma once

// The edit commands of a document window (delete, cut, copy, paste, duplicate,
// copy style, paste style) as every place offers them: the menu bar, the layer
// list's context menu and "-" button, the canvas. A value made afresh wherever
// the commands are offered: the members it acts on (its subject), how to write
// the window's selection back, where an error goes, and the document. Each
// command that changes the document names its undo step first; a command with
// nothing to do beeps and changes nothing.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/IconMemberSelection.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>
#include <DKInterface/Binding.h>

#include <FacetryModel/RenderingConfiguration.h>

#include <functional>
#include <memory>
#include <optional>

namespace facetry {

struct FACETRY_KIT_EXPORT PasteboardCommandHandler {
    // The members the commands act on: the window's selection, or the clicked
    // member alone in a context menu opened outside the selection.
    IconMemberSelection subject;
    dk::Binding<IconMemberSelection> selection;
    // The layer list's: a deletion selects the entry that followed.
    bool isInList = false;
    dk::Binding<std::optional<DKError>> presentedError;
    RenderingConfiguration renderingConfiguration;
    std::shared_ptr<IconDocument> iconDocument;
    // The desktop's alert sound.
    std::function<void()> beep;
    // The desktop's general pasteboard unless a test gives another.
    std::shared_ptr<DKPasteboard> generalPasteboard = DKPasteboard::general();

    // Nothing, or the whole icon alone: nothing to delete.
    bool isRejected() const;
    // The window's selection is the subject itself.
    bool bindingHoldsSubject() const;
    // Whether cut, copy and duplicate have a payload to work with.
    bool hasPasteboardPayload() const;

    void deleteSelection() const;
    void cut() const;
    void copy() const;
    void paste() const;
    void duplicate() const;
    void copyStyle() const;
    // Whether a style was applied; no beep, no error, no undo name.
    bool pasteStyle() const;
    // The Paste Style item: names the step "Paste Style", pastes, beeps when nothing fit.
    void pasteStyleCommand() const;

private:
    void report(const std::function<bool()>& command) const;
    // Runs the edit on the window's selection and writes it back, also when the edit throws.
    bool onSelection(const std::function<bool(IconMemberSelection&)>& edit) const;
    void ring() const {
        if (beep) beep();
    }
};

} // namespace facetry
