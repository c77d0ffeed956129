#pragma once

// A number field bound to a value that lives elsewhere (a property of the
// model). What the user types is a draft: it is written through the binding
// only when committed (Return, leaving the field, an arrow step), and the field
// then shows the value as it was stored. A change of the value while the user
// is typing never rewrites the draft under the cursor.
//
// The same field edits text instead (the inspectors' fields over several
// members, which take expressions such as "+5"): given a text binding it keeps
// a buffer (dk::BufferedText) written on Return, and on leaving the field once
// the buffer changed; any text may be typed, an empty field shows its prompt,
// and a change of the bound text replaces the buffer.
//
// The undo keys follow the draft: while the field holds one, Ctrl+Z undoes the
// typing as in any text field; once it is committed (or when nothing was
// typed), the keys belong to the window's Undo and Redo, which undo the document.

#include <DKInterface/DKInterfaceExport.h>

#include <DKInterface/Binding.h>
#include <DKInterface/BufferedText.h>

#include <QDoubleSpinBox>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DK_INTERFACE_EXPORT DKNumberField : public QDoubleSpinBox {
public:
    explicit DKNumberField(dk::Binding<double> binding, QWidget* parent = nullptr);

    // Makes the field edit `text` through a buffer; `onSubmit` runs after Return
    // has written it. The number binding stays what the arrow keys and drags step.
    void setTextBinding(dk::Binding<std::string> text, std::function<void()> onSubmit = {});
    bool editsText() const { return buffer_ != nullptr; }
    // Shown while the field is empty.
    void setPrompt(const QString& prompt);
    QString prompt() const;

    // Shows the bound value, unless the field holds a draft.
    void refresh();
    // Whether the field shows typed text that is not yet written.
    bool hasDraft() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    QValidator::State validate(QString& text, int& position) const override;
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    void stepBy(int steps) override;

private:
    void showBuffer();

    dk::Binding<double> binding_;
    std::unique_ptr<dk::BufferedText> buffer_;
};
