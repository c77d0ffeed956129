// The user-event source of desktop processes, over the event DKApplication is
// delivering. Installed as the process's source when DKInterface loads, so
// headless code that asks about gestures gets real answers in the application.

#include <DKFoundation/DKUserEventSource.h>
#include <DKInterface/DKApplication.h>

#include <QGuiApplication>

#include <memory>

namespace {

DKUserEventKind dragKind(Qt::MouseButtons buttons) {
    if (buttons & Qt::LeftButton) return DKUserEventKind::leftMouseDragged;
    if (buttons & Qt::RightButton) return DKUserEventKind::rightMouseDragged;
    return DKUserEventKind::otherMouseDragged;
}

class DKApplicationEventSource final : public DKUserEventSource {
public:
    std::optional<DKUserEventKind> currentEventKind() const override {
        if (const auto event = DKApplication::currentEvent()) {
            if (event->isMouseDrag()) return dragKind(event->buttons);
            // A pen in contact reports its pressure through tablet moves.
            if (event->type == QEvent::TabletMove) return DKUserEventKind::pressureChanged;
            return DKUserEventKind::other;
        }
        // Run-loop passes run between deliveries; a button still held means the
        // drag the last events belonged to has not ended.
        if (QCoreApplication::instance() == nullptr) return std::nullopt;
        const Qt::MouseButtons held = QGuiApplication::mouseButtons();
        if (held != Qt::NoButton) return dragKind(held);
        return std::nullopt;
    }
};

[[maybe_unused]] const bool installed = [] {
    DKUserEventSource::setShared(std::make_shared<DKApplicationEventSource>());
    return true;
}();

} // namespace
