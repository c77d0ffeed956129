/*
 * Applies the pasteboard, delete and style commands to a subject that need not be what the window
 * has selected. When the two agree, delete and cut edit the window's selection; otherwise they
 * work on the subject alone. Paste, duplicate and paste style first write the subject into the
 * binding and go on from there. Results pass through two channels: beep, which may be unset, for a
 * command that did nothing, and presentedError for a DKError caught by report.
 */
#include <FacetryKit/PasteboardCommandHandler.h>

#include <FacetryKit/PropertiesPasteboardCommandHandler.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

bool PasteboardCommandHandler::isSubjectRejected() const {
    const auto& members = subject.members();
    return members.empty() || (members.size() == 1 && *members.begin() == subject.icon());
}

bool PasteboardCommandHandler::bindingHoldsSubject() const {
    // The binding is asked anew each time, so the answer reflects the window's selection at the
    // moment of the command.
    const IconMemberSelection current = selection.value();
    return current.iconComposition() == subject.iconComposition() && current.members() == subject.members();
}

// A thrown DKError leaves done false, so it beeps and is also presented. Success writes an empty
// value, which clears the error of an earlier command.
void PasteboardCommandHandler::report(const std::function<bool()>& command) const {
    bool done = false;
    std::optional<DKError> failure;
    try {
        done = command();
    } catch (const DKError& error) {
        failure = error;
    }
    if (!done && beep) beep();
    presentedError.setValue(failure);
}

void PasteboardCommandHandler::deleteMembers() const {
    // Nothing has been named or changed yet, so a refused delete leaves the undo name alone.
    if (isSubjectRejected()) {
        if (beep) beep();
        return;
    }
    iconDocument->setPendingUndoActionName("Delete");
    if (bindingHoldsSubject()) {
        IconMemberSelection current = selection.value();
        const bool removed = current.removeSelectedGroupsAndLayers(isInList);
        selection.setValue(current);
        if (!removed && beep) beep();
        return;
    }
    // A member the menu was opened on, outside the selection: removed alone, and
    // the selection keeps what still stands.
    const auto composition = subject.iconComposition();
    int removed = 0;
    for (const auto& member : subject.seniorMembers()) {
        if (auto group = member.group()) {
            composition->removeGroup(group);
            ++removed;
        } else if (auto layer = member.layer()) {
            if (auto owner = layer->group()) {
                owner->removeLayer(layer);
                // Counted only when an owner was there to remove the layer from; if no member was
                // removed, the command beeps at the end.
                ++removed;
            }
        }
    }
    IconMemberSelection current = selection.value();
    // Must follow the removals, since it is their result that makes selected members invalid.
    current.deselectInvalidMembers();
    selection.setValue(current);
    if (removed == 0 && beep) beep();
}

// Lets edit work on a copy of the window's selection and writes the copy back on success and on
// failure alike. Its result tells report whether anything was done.
bool PasteboardCommandHandler::onWindowSelection(const std::function<bool(IconMemberSelection&)>& edit) const {
    IconMemberSelection current = selection.value();
    bool done = false;
    try {
        done = edit(current);
    } catch (...) {
        // What the edit left selected stands, also when it failed half way.
        selection.setValue(current);
        // Any exception is passed on, but report catches only DKError.
        throw;
    }
    selection.setValue(current);
    return done;
}

void PasteboardCommandHandler::cut() const {
    iconDocument->setPendingUndoActionName("Cut");
    report([&] {
        if (!bindingHoldsSubject()) {
            // The subject is const here, and cutting changes the selection it runs on, so a copy
            // is cut and then dropped without touching the binding.
            IconMemberSelection copy = subject;
            return copy.cutSelection(*pasteboard, false);
        }
        return onWindowSelection(
            [&](IconMemberSelection& current) { return current.cutSelection(*pasteboard, isInList); });
    });
}

void PasteboardCommandHandler::copy() const {
    report([&] { return subject.copySelection(*pasteboard); });
}

void PasteboardCommandHandler::paste() const {
    iconDocument->setPendingUndoActionName("Paste");
    // onWindowSelection reads the binding, so the subject has to be in it before the paste starts.
    // It stays selected even if the paste fails.
    selection.setValue(subject);
    report([&] { return onWindowSelection([&](IconMemberSelection& current) { return current.paste(*pasteboard); }); });
}

void PasteboardCommandHandler::duplicate() const {
    iconDocument->setPendingUndoActionName("Duplicate");
    // Makes the duplicate start from the subject, also when the menu was opened outside the
    // selection.
    selection.setValue(subject);
    report(
        [&] { return onWindowSelection([](IconMemberSelection& current) { return current.duplicateSelection(); }); });
}

void PasteboardCommandHandler::copyStyle() const {
    report([&] { return PropertiesPasteboardCommandHandler{subject, subject.iconComposition(), beep}.copyStyle(); });
}

void PasteboardCommandHandler::pasteStyleItem() const {
    iconDocument->setPendingUndoActionName("Paste Style");
    // The style is pasted onto the binding's value, so the subject goes in first, and it remains
    // selected when nothing fits.
    selection.setValue(subject);
    if (!pasteStyle(selection.value()) && beep) beep();
    // Written whether or not the paste worked, so an earlier error does not outlast this command.
    presentedError.setValue(std::nullopt);
}

} // namespace facetry
