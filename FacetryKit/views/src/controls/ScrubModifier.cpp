/*
 * Makes a widget's number change by dragging and by the arrow keys. A transparent Surface laid
 * over the target receives the mouse: it feeds moves past the dead zone to the drag session and
 * treats a press without such a move as a click. The modifier filters events of the target, to
 * keep the surface aligned, and of target and focus target, to turn Up and Down into steps.
 * Session and stepper work on the same binding, and changed_ runs after each dragged move or step.
 */
#include <FacetryKitViews/ScrubModifier.h>

#include <DKInterface/DKStandardCommands.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace facetry {

// Takes every press over the field: drags scrub, clicks focus.
class ScrubModifier::Surface : public QWidget {
public:
    Surface(ScrubModifier& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        press_ = event->position();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!press_) return;
        const QPointF translation = event->position() - *press_;
        // Only the start of a drag is measured: a move by (3, 4) counts as 5. Once dragging, the
        // pointer may come back within the zone and still scrub.
        if (!owner_.session_.isDragging() && std::hypot(translation.x(), translation.y()) < ScrubSession::deadZone)
            return;
        if (!owner_.session_.isDragging() && owner_.focusTarget_) owner_.focusTarget_->clearFocus();
        owner_.session_.dragChanged({translation.x(), translation.y()}, {event->position().x(), event->position().y()});
        if (owner_.changed_) owner_.changed_();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (!press_) return;
        press_.reset();
        const bool dragged = owner_.session_.isDragging();
        if (dragged) owner_.session_.dragEnded();
        // A drag's end and a click both hand the keyboard to the field; only a
        // click puts its caret to use, so the Edit commands become the field's.
        if (!owner_.focusTarget_) return;
        owner_.focusTarget_->setFocus(dragged ? Qt::OtherFocusReason : Qt::MouseFocusReason);
        if (!dragged) DKStandardCommands::caretPutToUse(*owner_.focusTarget_);
    }

private:
    ScrubModifier& owner_;
    std::optional<QPointF> press_;
};

ScrubModifier::ScrubModifier(QWidget* target, dk::Binding<double> value, MungeScale scale, QWidget* focusTarget,
                             std::function<void()> changed)
    : QObject(target), target_(target), focusTarget_(focusTarget), session_(value, scale), stepper_(value),
      changed_(std::move(changed)) {
    // A sibling of the target can reach beyond its edges; a target without a parent has to hold
    // the surface itself.
    surface_ = new Surface(*this, target->parentWidget() ? target->parentWidget() : target);
    target->installEventFilter(this);
    // If both are the same widget, the filter is already in place.
    if (focusTarget_ && focusTarget_ != target) focusTarget_->installEventFilter(this);
    placeSurface();
}

QWidget* ScrubModifier::surface() const { return surface_; }

void ScrubModifier::placeSurface() {
    if (!target_ || !surface_) return;
    if (surface_->parentWidget() == target_) {
        surface_->setGeometry(target_->rect());
    } else {
        // With an outset of 2, a target at (10, 10) sized 50 by 20 gets a surface at (8, 8) sized
        // 54 by 24.
        surface_->setGeometry(
            target_->geometry().adjusted(-surfaceOutset, -surfaceOutset, surfaceOutset, surfaceOutset));
    }
    surface_->setVisible(target_->isVisible() || !target_->isWindow());
    surface_->raise();
}

bool ScrubModifier::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        if (watched == target_) placeSurface();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) break;
        stepper_.press(key->key() == Qt::Key_Up ? ArrowKeyStepper::Key::up : ArrowKeyStepper::Key::down,
                       key->isAutoRepeat() ? ArrowKeyStepper::Phase::repeat : ArrowKeyStepper::Phase::down,
                       key->modifiers().testFlag(Qt::ShiftModifier));
        if (changed_) changed_();
        // Consumed, or the field would step a second time by its own key handling.
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace facetry
