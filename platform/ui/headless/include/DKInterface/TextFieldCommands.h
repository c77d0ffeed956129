#pragma once

// Who takes the Edit menu's Cut, Copy, Paste, Delete and Select All while a
// text field has the keyboard focus. Focus alone is not enough: the field keeps
// the commands (and their keys) only while the user is at work in it, editing
// with its caret in use or holding the selection that tabbing into it made. A
// field that merely has the focus (its value committed with Return, or the
// focus put there by the window) passes them on to the window, which acts on
// the document's selection.
//
// The caret is in use from a press of the pointer in the field or a key that
// types, moves the caret or selects in it; tabbing into a field selects its
// text for typing over. Both end when Return or Enter commits the field, Escape
// cancels, or the focus leaves for another widget. The selection a field makes
// by itself on committing (a spin box selects its text on Return) is none of
// the user's. A menu opened over the field, or another window in front for a
// while, takes the focus only for the time being: the state stays.
// Knows no widgets: the views report their events and ask.

#include <string_view>

namespace dk {

class TextFieldEditing {
public:
    enum class FocusReason {
        tab,
        pointer,
        // Given back after a menu or another window had it for a while.
        returned,
        other
    };

    bool isEditing() const { return editing_; }
    bool hasTabSelection() const { return tabSelection_; }

    void focusGained(FocusReason reason) {
        if (reason == FocusReason::returned) return;
        editing_ = reason == FocusReason::pointer;
        tabSelection_ = reason == FocusReason::tab;
    }
    // A press of the pointer in the field, or a key that types, moves the caret or selects.
    void caretUsed() { editing_ = true; }
    // Return, Enter or Escape.
    void finished() { editing_ = tabSelection_ = false; }
    // `forTheTimeBeing`: a menu or another window took the focus.
    void focusLost(bool forTheTimeBeing) {
        if (!forTheTimeBeing) editing_ = tabSelection_ = false;
    }

private:
    bool editing_ = false;
    bool tabSelection_ = false;
};

// Whether the focused field takes the command sent as `selector` ("cut:",
// "copy:", "paste:", "delete:", "selectAll:"); otherwise it goes on to the
// field's parents and the window. A read-only field only copies and selects all.
inline bool textFieldTakesCommand(std::string_view selector, const TextFieldEditing& field, bool readOnly) {
    if (!field.isEditing() && !field.hasTabSelection()) return false;
    if (selector == "copy:" || selector == "selectAll:") return true;
    if (selector == "cut:" || selector == "paste:" || selector == "delete:") return !readOnly;
    return false;
}

} // namespace dk
