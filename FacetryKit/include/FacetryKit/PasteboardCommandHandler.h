#pragma once

// The edit commands of a window over a subject selection: Delete, Cut, Copy,
// Paste, Duplicate and the two style commands. A value made afresh wherever the
// commands are offered (a context menu, the Delete key); the subject is the
// window's selection, or the member a context menu was opened on. Each command
// names its undo step before it changes the model, reports a thrown error to
// `presentedError` (or none when it threw none) and beeps when it did nothing.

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
    IconMemberSelection subject;
    dk::Binding<IconMemberSelection> selection;
    // The layer list selects the neighbouring entry after a deletion; the canvas does not.
    bool isInList = false;
    dk::Binding<std::optional<DKError>> presentedError;
    RenderingConfiguration renderingConfiguration;
    std::shared_ptr<IconDocument> iconDocument;
    // The general pasteboard, and the desktop's alert sound.
    std::shared_ptr<DKPasteboard> pasteboard = DKPasteboard::general();
    std::function<void()> beep;

    // A subject with no member, or with the icon alone, offers nothing to delete.
    bool isSubjectRejected() const;
    // Whether the window's selection is the subject itself.
    bool bindingHoldsSubject() const;

    // "Delete": the subject's senior members.
    void deleteMembers() const;
    // "Cut", "Paste", "Duplicate": through the window's selection, which ends on the result.
    void cut() const;
    void copy() const;
    void paste() const;
    void duplicate() const;
    void copyStyle() const;
    // "Paste Style" names its step, pastes onto the subject and beeps when nothing fit.
    void pasteStyleItem() const;

private:
    // Runs the command; beeps when it did nothing and reports what it threw.
    void report(const std::function<bool()>& command) const;
    // Edits the window's selection and writes it back, also when the edit throws.
    bool onWindowSelection(const std::function<bool(IconMemberSelection&)>& edit) const;
};

} // namespace facetry
