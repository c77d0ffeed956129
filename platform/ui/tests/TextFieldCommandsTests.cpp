// Whether a focused text field keeps the Edit commands: only while the user is
// at work in it.

#include <DKInterface/TextFieldCommands.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Reason = dk::TextFieldEditing::FocusReason;
using Step = std::function<void(dk::TextFieldEditing&)>;

// Builds a step that reports focus arriving for the given reason. The reason is captured by value
// because the step runs later, in the test's loop, after this call has returned.
const Step focus(Reason reason) {
    return [reason](dk::TextFieldEditing& f) { f.focusGained(reason); };
}
const Step caret = [](dk::TextFieldEditing& f) { f.caretUsed(); };
const Step commit = [](dk::TextFieldEditing& f) { f.finished(); };
const Step leave = [](dk::TextFieldEditing& f) { f.focusLost(false); };
// Differs from leave only in the flag: the cases pair true with a later Reason::returned, which
// brings back whatever state the field had before, editing or not.
const Step menuOpens = [](dk::TextFieldEditing& f) { f.focusLost(true); };

TEST(TextFieldCommands, AFieldKeepsTheCommandsOnlyWhileTheUserIsAtWorkInIt) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool readOnly;
        // Which of cut, copy, paste, delete, select all the field takes.
        std::string takes;
    };
    // Steps run left to right and only the final state is checked. For example, pointer, commit,
    // caret ends in "xcpds" because using the caret resumes the editing that commit ended.
    const Case cases[] = {
        {"focus put there by the window", {focus(Reason::other)}, false, "-----"},
        {"clicked into", {focus(Reason::pointer)}, false, "xcpds"},
        {"tabbed into: its text selected", {focus(Reason::tab)}, false, "xcpds"},
        {"typing after the window focused it", {focus(Reason::other), caret}, false, "xcpds"},
        {"committed with Return", {focus(Reason::pointer), caret, commit}, false, "-----"},
        {"tabbed into, then committed", {focus(Reason::tab), commit}, false, "-----"},
        {"typing again after committing", {focus(Reason::pointer), commit, caret}, false, "xcpds"},
        {"a menu opened over it and closed",
         {focus(Reason::pointer), menuOpens, focus(Reason::returned)},
         false,
         "xcpds"},
        {"back from another window, not editing",
         {focus(Reason::other), menuOpens, focus(Reason::returned)},
         false,
         "-----"},
        {"left and focused again by the window", {focus(Reason::pointer), leave, focus(Reason::other)}, false, "-----"},
        {"read-only, clicked into", {focus(Reason::pointer)}, true, "-c--s"},
        {"read-only, merely focused", {focus(Reason::other)}, true, "-----"},
    };
    // Same order as the characters of letters, since one index reads both.
    const char* const selectors[] = {"cut:", "copy:", "paste:", "delete:", "selectAll:"};
    const std::string letters = "xcpds";
    for (const auto& c : cases) {
        // A new field for each case, so no focus state carries over.
        dk::TextFieldEditing field;
        for (const auto& step : c.steps) step(field);
        std::string takes;
        // A refused command leaves a dash in its position: read-only and clicked into, only copy:
        // and selectAll: are taken, giving "-c--s".
        for (size_t i = 0; i < 5; ++i)
            takes += dk::textFieldTakesCommand(selectors[i], field, c.readOnly) ? letters[i] : '-';
        EXPECT_EQ(takes, c.takes) << c.name;
        // Undo is refused in every case, even while the field is being edited.
        EXPECT_FALSE(dk::textFieldTakesCommand("undo:", field, c.readOnly)) << c.name;
    }
}

} // namespace
