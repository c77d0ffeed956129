/*
 * Lets the canvas read and change a member selection held behind a binding. Each change takes the
 * current value, edits a local selection and writes the whole of it back through the binding, so
 * the port keeps no selection state of its own. The click and rubber-band rules are left to
 * IconMemberSelection; the port translates the arguments.
 */
#include <FacetryKit/MemberSelectionCanvasPort.h>

#include <vector>

namespace facetry {

MemberSelectionCanvasPort::MemberSelectionCanvasPort(dk::Binding<IconMemberSelection> selection)
    : selection_(std::move(selection)) {}

// Command and shift are carried over, and with neither held the result stays as
// default-constructed. A further modifier needs its own line here to reach the selection.
IconMemberSelection::ModifierFlags MemberSelectionCanvasPort::modifierFlags(CanvasModifierFlags flags) {
    IconMemberSelection::ModifierFlags result;
    if (flags.command) result.rawValue |= IconMemberSelection::ModifierFlags::command.rawValue;
    if (flags.shift) result.rawValue |= IconMemberSelection::ModifierFlags::shift.rawValue;
    return result;
}

CanvasMemberSet MemberSelectionCanvasPort::members() const { return selection_.value().members(); }

void MemberSelectionCanvasPort::setMembers(CanvasMemberSet members) {
    IconMemberSelection selection = selection_.value();
    selection.setMembers(std::move(members));
    selection_.setValue(std::move(selection));
}

void MemberSelectionCanvasPort::selectByClick(const SelectableIconMember& member, CanvasModifierFlags flags) {
    IconMemberSelection selection = selection_.value();
    selection.selectByClick(std::optional<SelectableIconMember>(member), modifierFlags(flags));
    selection_.setValue(std::move(selection));
}

void MemberSelectionCanvasPort::selectByRubberband(const CanvasMemberSet& hits, const CanvasMemberSet& initialSelection,
                                                   CanvasModifierFlags flags) {
    IconMemberSelection selection = selection_.value();
    // The hits are copied into a vector in the set's iteration order, while initialSelection goes
    // along separately from the binding's current value.
    selection.selectByRubberband(std::vector<SelectableIconMember>(hits.begin(), hits.end()), initialSelection,
                                 modifierFlags(flags));
    selection_.setValue(std::move(selection));
}

CanvasMemberSet MemberSelectionCanvasPort::seniorMembers() const { return selection_.value().seniorMembers(); }

} // namespace facetry
