/*
 * Builds a compact number editor: a caption that turns into a reset button on hover, the field
 * itself, and an optional unit. Typing, dragging over the field and dragging over the unit work on
 * the same model; the two scrubbers call refresh() after a change so that the field and its prompt
 * are read again from it. Hover and focus affect only the appearance: enter and leave events swap
 * caption and button, and focus events, caught by an event filter, repaint the well and its ring.
 */
#include <FacetryKitViews/InspectorNumberField.h>

#include <FacetryKitViews/ScrubModifier.h>

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>
#include <DKInterface/DKSystemSettings.h>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace facetry {

namespace {
QFont captionFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}
} // namespace

InspectorNumberField::InspectorNumberField(QString inlineLabel, std::optional<QString> unit,
                                           MultiNumericTextField model, MungeScale mouseScale,
                                           std::function<void()> resetAction, std::function<void()> onSubmitAction,
                                           QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setFixedWidth(fixedWidth);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);

    // The label and the reset button share one place; hovering swaps them.
    auto* labelArea = new QWidget(this);
    auto* stack = new QGridLayout(labelArea);
    stack->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(inlineLabel, labelArea);
    label_->setFont(captionFont(this));
    label_->setForegroundRole(QPalette::PlaceholderText);
    reset_ = new QToolButton(labelArea);
    reset_->setAutoRaise(true);
    reset_->setToolTip(QStringLiteral("Reset"));
    DKSymbolConfiguration symbol;
    symbol.pointSize = 10;
    symbol.pixelRatio = devicePixelRatioF();
    symbol.primary = DKSystemSettings::secondaryLabelColor();
    if (auto image = DKSymbolImages::pixmap("arrow.counterclockwise", symbol)) reset_->setIcon(QIcon(*image));
    reset_->setIconSize(QSize(10, 10));
    reset_->setFixedSize(12, 12);
    reset_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    // The action is moved into the connection and may be empty, in which case a click does
    // nothing.
    QObject::connect(reset_, &QToolButton::clicked, this, [action = std::move(resetAction)] {
        if (action) action();
    });
    stack->addWidget(label_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    stack->addWidget(reset_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(labelArea);

    // One binding for the field and both scrubbers.
    const dk::Binding<double> scrubbed = model_.scrubbableValue();
    field_ = new DKNumberField(scrubbed, this);
    field_->setFrame(false);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QAbstractSpinBox { background: transparent; border: none; }"));
    field_->setRange(-1e12, 1e12);
    field_->setTextBinding(model_.text(), std::move(onSubmitAction));
    field_->setPrompt(QString::fromStdString(model_.prompt()));
    // The well is painted by this widget but depends on the field's focus, so the field's focus
    // events are watched here.
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    // The field is target and focus target alike, so a click puts the caret in it, while a drag
    // drops the focus at its start and gives it back at its end.
    fieldScrubber_ = new ScrubModifier(field_, scrubbed, mouseScale, field_, [this] { refresh(); });

    // The scrubber made here is parented to the label it serves, so no member has to hold it.
    if (unit) {
        unit_ = new QLabel(*unit, this);
        unit_->setFont(captionFont(this));
        unit_->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(unit_);
        // Dragging over the unit scrubs without taking the keyboard.
        new ScrubModifier(unit_, scrubbed, mouseScale, nullptr, [this] { refresh(); });
    }
    setTitleHovered(false);
}

void InspectorNumberField::refresh() {
    field_->setPrompt(QString::fromStdString(model_.prompt()));
    field_->refresh();
}

void InspectorNumberField::setTitleHovered(bool hovered) {
    titleHovered_ = hovered;
    // Both stay in the layout, so the label's place does not move.
    label_->setStyleSheet(hovered ? QStringLiteral("color: transparent;") : QString());
    reset_->setVisible(hovered);
}

void InspectorNumberField::enterEvent(QEnterEvent* event) {
    setTitleHovered(true);
    QWidget::enterEvent(event);
}

void InspectorNumberField::leaveEvent(QEvent* event) {
    setTitleHovered(false);
    QWidget::leaveEvent(event);
}

bool InspectorNumberField::eventFilter(QObject* watched, QEvent* event) {
    // Repaints without consuming the event, so the field still handles its own focus change.
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void InspectorNumberField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = field_->hasFocus();
    // With a ring outset of 3, a 100 by 24 widget gets a 94 by 18 well; the ring's path then runs
    // 1.5 outside the well and, with a pen 2 wide, leaves 0.5 free at the widget's edge.
    const double ring = focusRingOutset(devicePixelRatioF());
    // The well sits inside the ring's room, so the ring never changes the layout.
    const QRectF well = QRectF(rect()).adjusted(ring, ring, -ring, -ring);
    QPainterPath path;
    path.addRoundedRect(well, 4, 4);
    QColor fill = focused ? palette().color(QPalette::Base) : palette().color(QPalette::WindowText);
    // Unfocused, the text colour is thinned to 8 percent, which tints the well darker in a light
    // palette and lighter in a dark one.
    if (!focused) fill.setAlphaF(0.08);
    painter.fillPath(path, fill);
    if (focused) {
        // Falls back to blue if the accent colour has no QColor form.
        QColor accent = DKQColorFromGXColor(DKSystemSettings::accentColor()).value_or(QColor(Qt::blue));
        accent.setAlphaF(0.5);
        painter.setPen(QPen(accent, 2));
        painter.drawRoundedRect(well.adjusted(-ring / 2, -ring / 2, ring / 2, ring / 2), 5, 5);
    }
}

} // namespace facetry
