#include <DKInterface/DKNumberField.h>

#include <DKInterface/DKUndoActions.h>

#include <QKeyEvent>
#include <QSignalBlocker>

DKNumberField::DKNumberField(dk::Binding<double> binding, QWidget* parent)
    : QDoubleSpinBox(parent), binding_(std::move(binding)) {
    // Each keystroke would otherwise be a value of its own: "0.5" typed would
    // write 0, and the field, shown again, would lose what follows.
    setKeyboardTracking(false);
    auto* field = this;
    QObject::connect(this, &QDoubleSpinBox::valueChanged, this, [field](double value) {
        field->binding_.setValue(value);
        field->refresh();
    });
    // A commit that changed nothing (the same number, text that is no number)
    // still ends the draft: the field shows what is stored.
    QObject::connect(this, &QAbstractSpinBox::editingFinished, this, [field] { field->refresh(); });
    refresh();
}

bool DKNumberField::hasDraft() const { return text() != prefix() + textFromValue(value()) + suffix(); }

void DKNumberField::refresh() {
    if (hasDraft()) return;
    const QSignalBlocker quiet(this);
    setValue(binding_.value());
}

bool DKNumberField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && !hasDraft()) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        if (DKUndoActions::undoShortcuts().contains(pressed) || DKUndoActions::redoShortcuts().contains(pressed)) {
            // Not claimed here, so the window's Undo and Redo shortcuts take them.
            event->ignore();
            return true;
        }
    }
    return QDoubleSpinBox::event(event);
}
