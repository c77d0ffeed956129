/*
 * Carries out delete, cut, copy, paste, duplicate and style commands on a subject, a set of icon
 * members that may differ from the selection the window holds in a binding. The editing commands
 * name the pending undo action, then change a working copy of a selection; where the window is to
 * follow, that copy is written back through the binding. Delete and cut first compare the subject
 * with the binding to choose whose selection to edit, while paste and duplicate make the subject
 * the window's selection. Commands run through report turn a DKError into presentedError and ring
 * when they did nothing.
 */
#include <FacetryKit/PasteboardCommandHandler.h>

#include <FacetryKit/PasteboardMembers.h>
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

namespace {

// Whether the member still stands in the composition.
bool standsIn(const SelectableIconMember& member, const IconComposition& composition) {
    // Addresses are compared, so another composition with the same contents does not count as this
    // one.
    if (member.kind() == SelectableIconMember::Kind::icon) return member.icon().get() == &composition;
    if (auto group = member.group()) return group->iconComposition().get() == &composition;
    if (auto layer = member.layer()) {
        // A layer taken out of its group has no owner to ask, so it counts as gone.
        const auto group = layer->group();
        return group && group->iconComposition().get() == &composition;
    }
    return false;
}

} // namespace

bool PasteboardCommandHandler::isRejected() const {
    const auto& members = subject.members();
    // The icon itself cannot be deleted, so it is refused when it stands alone. The icon together
    // with one group makes two members and passes.
    return members.empty() || (members.size() == 1 && *members.begin() == subject.icon());
}

bool PasteboardCommandHandler::bindingHoldsSubject() const {
    // Read from the binding at each call, since the window's selection can change after the
    // handler was made.
    const IconMemberSelection current = selection.value();
    return current.iconComposition() == subject.iconComposition() && current.members() == subject.members();
}

bool PasteboardCommandHandler::hasPasteboardPayload() const { return subject.canDuplicate(); }

// A normal return clears any earlier error and rings on false; a DKError is stored without a ring.
// Other exceptions pass through and leave presentedError as it was.
void PasteboardCommandHandler::report(const std::function<bool()>& command) const {
    try {
        const bool done = command();
        presentedError.setValue(std::nullopt);
        if (!done) ring();
    } catch (const DKError& error) {
        presentedError.setValue(error);
    }
}

void PasteboardCommandHandler::deleteSelection() const {
    if (isRejected()) return ring();
    // Set after the refusal above, so a rejected delete leaves no name waiting for the next edit.
    iconDocument->setPendingUndoActionName("Delete");
    if (bindingHoldsSubject()) {
        IconMemberSelection current = selection.value();
        const bool removed = current.removeSelectedGroupsAndLayers(isInList);
        // The removal worked on a copy, so the window learns of the new selection only through
        // this write.
        selection.setValue(current);
        if (!removed) ring();
        return;
    }
    // A context menu's member outside the selection: remove it, then keep of the
    // window's selection what still stands.
    const auto composition = subject.iconComposition();
    std::size_t count = 0;
    for (const auto& member : subject.seniorMembers()) {
        if (auto group = member.group()) {
            composition->removeGroup(group);
            ++count;
        } else if (auto layer = member.layer()) {
            if (auto owner = layer->group()) owner->removeLayer(layer);
            ++count;
        }
    }
    IconMemberSelection current = selection.value();
    IconMemberSelection::MemberSet kept;
    for (const auto& member : current.members()) {
        // Tested after the removals: a selected layer whose group was just deleted is dropped once
        // that group no longer reports this composition.
        if (standsIn(member, *current.iconComposition())) kept.insert(member);
    }
    current.setMembers(std::move(kept));
    selection.setValue(current);
    if (count == 0) ring();
}

void PasteboardCommandHandler::cut() const {
    iconDocument->setPendingUndoActionName("Cut");
    report([&] {
        if (bindingHoldsSubject()) {
            return onSelection(
                [&](IconMemberSelection& working) { return working.cutSelection(*generalPasteboard, isInList); });
        }
        // A context menu's member outside the selection: the window's selection is left alone.
        IconMemberSelection working = subject;
        // The edited copy is discarded here; only the pasteboard and the composition keep the
        // effect.
        return working.cutSelection(*generalPasteboard, false);
    });
}

void PasteboardCommandHandler::copy() const {
    report([&] { return subject.copySelection(*generalPasteboard); });
}

bool PasteboardCommandHandler::onSelection(const std::function<bool(IconMemberSelection&)>& edit) const {
    IconMemberSelection working = selection.value();
    bool result = false;
    try {
        result = edit(working);
    } catch (...) {
        // What the edit did before it failed stays selected.
        selection.setValue(working);
        // Passed on so that report can turn a DKError into presentedError.
        throw;
    }
    selection.setValue(working);
    return result;
}

void PasteboardCommandHandler::paste() const {
    iconDocument->setPendingUndoActionName("Paste");
    // onSelection starts from the binding, so without this write the paste would work from
    // whatever the window had selected.
    selection.setValue(subject);
    report(
        [&] { return onSelection([&](IconMemberSelection& working) { return working.paste(*generalPasteboard); }); });
}

void PasteboardCommandHandler::duplicate() const {
    iconDocument->setPendingUndoActionName("Duplicate");
    selection.setValue(subject);
    report([&] { return onSelection([](IconMemberSelection& working) { return working.duplicateSelection(); }); });
}

void PasteboardCommandHandler::copyStyle() const {
    report([&] {
        return PropertiesPasteboardCommandHandler{subject, iconDocument->iconComposition(), {}}.copyStyle();
    });
}

bool PasteboardCommandHandler::pasteStyle() const {
    // The kind check first: a set that does not fit leaves the selection alone.
    if (!subject.canPasteProperties()) return false;
    selection.setValue(subject);
    // The qualified name is needed: inside the class a plain pasteStyle finds this method and
    // hides the free function.
    return facetry::pasteStyle(selection.value());
}

void PasteboardCommandHandler::pasteStyleCommand() const {
    iconDocument->setPendingUndoActionName("Paste Style");
    if (!pasteStyle()) ring();
    // Cleared on failure too, so an older command's error does not stay up after the ring.
    presentedError.setValue(std::nullopt);
}

} // namespace facetry
