#include <DKInterface/DKNumberField.h>

#include <DKInterface/DKUndoActions.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

DKNumberField::DKNumberField(dk::Binding<double> binding, QWidget* parent)
    : QDoubleSpinBox(parent), binding_(std::move(binding)) {
    // Each keystroke would otherwise be a value of its own: "0.5" typed would
    // write 0, and the field, shown again, would lose what follows.
    setKeyboardTracking(false);
    auto* field = this;
    QObject::connect(this, &QDoubleSpinBox::valueChanged, this, [field](double value) {
        if (field->editsText()) return;
        field->binding_.setValue(value);
        field->refresh();
    });
    // A commit that changed nothing (the same number, text that is no number)
    // still ends the draft: the field shows what is stored.
    QObject::connect(this, &QAbstractSpinBox::editingFinished, this, [field] { field->refresh(); });
    QObject::connect(lineEdit(), &QLineEdit::textEdited, this, [field](const QString& text) {
        if (field->buffer_) field->buffer_->type(text.toStdString());
    });
    refresh();
}

void DKNumberField::setTextBinding(dk::Binding<std::string> text, std::function<void()> onSubmit) {
    buffer_ = std::make_unique<dk::BufferedText>(std::move(text), std::move(onSubmit));
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    buffer_->appear();
    showBuffer();
}

void DKNumberField::setPrompt(const QString& prompt) { lineEdit()->setPlaceholderText(prompt); }
QString DKNumberField::prompt() const { return lineEdit()->placeholderText(); }

bool DKNumberField::hasDraft() const {
    if (buffer_) return buffer_->hasDraft();
    return text() != prefix() + textFromValue(value()) + suffix();
}

void DKNumberField::showBuffer() {
    const QString shown = QString::fromStdString(buffer_->bufferedInput());
    if (lineEdit()->text() != shown) lineEdit()->setText(shown);
}

void DKNumberField::refresh() {
    if (buffer_) {
        buffer_->refresh();
        showBuffer();
        return;
    }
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

void DKNumberField::keyPressEvent(QKeyEvent* event) {
    if (buffer_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        buffer_->type(lineEdit()->text().toStdString());
        buffer_->submit();
        showBuffer();
        lineEdit()->selectAll();
        event->accept();
        return;
    }
    QDoubleSpinBox::keyPressEvent(event);
}

void DKNumberField::focusInEvent(QFocusEvent* event) {
    if (buffer_) {
        buffer_->focusGained();
        showBuffer();
    }
    QDoubleSpinBox::focusInEvent(event);
}

void DKNumberField::focusOutEvent(QFocusEvent* event) {
    if (buffer_) {
        buffer_->focusLost();
        buffer_->refresh();
    }
    // The spin box reads its text back on leaving; in text mode that reading
    // keeps the value and shows the buffer again.
    QDoubleSpinBox::focusOutEvent(event);
}

void DKNumberField::wheelEvent(QWheelEvent* event) {
    // A field over text has no single value for the wheel to step.
    if (buffer_) return QWidget::wheelEvent(event);
    QDoubleSpinBox::wheelEvent(event);
}

QValidator::State DKNumberField::validate(QString& text, int& position) const {
    // Expressions and half-typed text are the buffer's business until committed.
    if (buffer_) return QValidator::Acceptable;
    return QDoubleSpinBox::validate(text, position);
}

QString DKNumberField::textFromValue(double value) const {
    if (buffer_) return QString::fromStdString(buffer_->bufferedInput());
    return QDoubleSpinBox::textFromValue(value);
}

double DKNumberField::valueFromText(const QString& text) const {
    if (buffer_) return value();
    return QDoubleSpinBox::valueFromText(text);
}

void DKNumberField::stepBy(int steps) {
    // Over text, the arrow keys belong to whoever steps the number binding.
    if (buffer_) return;
    QDoubleSpinBox::stepBy(steps);
}
