#pragma once

// The buffer of a text field that does not write every keystroke: typing goes
// into the buffer, which is written through the field's text binding when the
// user submits (Return) or leaves the field after the buffer changed. A change
// of the bound text (an undo, another control) replaces the buffer at once.
// Leaving the field never writes back the text the binding already holds: that
// write would change nothing and still count as an edit of its own (an undo
// step the user never made). Knows no widgets: the field calls these as its
// events arrive.

#include <DKInterface/Binding.h>

#include <functional>
#include <string>
#include <utility>

namespace dk {

class BufferedText {
public:
    explicit BufferedText(Binding<std::string> text, std::function<void()> onSubmit = {})
        : text_(std::move(text)), onSubmit_(std::move(onSubmit)) {}

    // What the field shows and edits.
    const std::string& bufferedInput() const { return bufferedInput_; }
    // Whether the buffer holds text not yet written through the binding.
    bool hasBufferedChanges() const { return hasBufferedChanges_; }
    // Whether the field shows something else than the bound text: typing the
    // user has not committed (the undo keys then belong to the field).
    bool hasDraft() const { return bufferedInput_ != observedText_; }

    void appear() {
        observedText_ = text_.value();
        bufferedInput_ = observedText_;
    }

    // The user edited the field's text into `typed`. Typing the very text the
    // buffer holds (a selection replaced by itself) changes nothing.
    void type(std::string typed) {
        hasBufferedChanges_ = hasBufferedChanges_ || typed != bufferedInput_;
        bufferedInput_ = std::move(typed);
    }

    // Return: writes the buffer, then shows what the owner kept of it.
    void submit() {
        text_.setValue(bufferedInput_);
        bufferedInput_ = text_.value();
        hasBufferedChanges_ = false;
        if (onSubmit_) onSubmit_();
        refresh();
    }

    void focusGained() {
        hasBufferedChanges_ = false;
        observedText_ = text_.value();
        bufferedInput_ = observedText_;
    }

    // Leaving the field writes the buffer only when it changed and differs from
    // the bound text; no read-back.
    void focusLost() {
        if (hasBufferedChanges_ && bufferedInput_ != text_.value()) text_.setValue(bufferedInput_);
    }

    // Looks at the bound text again (the view is brought up to date): when it
    // changed since last seen, it replaces the buffer, which then counts as
    // changed, so leaving the field writes it back.
    void refresh() {
        std::string now = text_.value();
        if (now == observedText_) return;
        observedText_ = std::move(now);
        bufferedInput_ = observedText_;
        hasBufferedChanges_ = true;
    }

private:
    Binding<std::string> text_;
    std::function<void()> onSubmit_;
    std::string bufferedInput_;
    std::string observedText_;
    bool hasBufferedChanges_ = false;
};

} // namespace dk
