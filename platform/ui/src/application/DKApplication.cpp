/*
 * Watches events on their way through Qt's notify: tells the local event monitors their kind, and
 * keeps user input on a stack while it is handled, so that currentEvent can answer from inside a
 * handler. A stack is needed because deliveries nest, for example when a click's handler runs a
 * modal dialog with its own event loop; when the inner delivery ends, the outer event is current
 * again. The application's identifier is worked out here too.
 */
#include <DKInterface/DKApplication.h>

#include <DKFoundation/Bundle.h>
#include <DKFoundation/DKEventMonitor.h>
#include <DKFoundation/UserDefaults.h>

#include <QMouseEvent>
#include <QNativeGestureEvent>

#include <optional>
#include <vector>

namespace {

// Events being delivered, innermost last; main thread only, like delivery itself.
std::vector<DKUserEvent>& deliveries() {
    static std::vector<DKUserEvent> events;
    return events;
}

// Decides which events become the current event. The list differs from monitoredType: native
// gestures are reported to monitors but never become current, while a tablet press becomes current
// and has no monitor type.
bool isUserInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
    }
}

DKEventType buttonEvent(Qt::MouseButton button, DKEventType left, DKEventType right, DKEventType other) {
    if (button == Qt::LeftButton) return left;
    if (button == Qt::RightButton) return right;
    return other;
}

// The event as local event monitors know it; none for events they never watch.
std::optional<DKEventType> monitoredType(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it counts as a button going down.
    case QEvent::MouseButtonDblClick:
        return buttonEvent(static_cast<const QMouseEvent*>(event)->button(), DKEventType::leftMouseDown,
                           DKEventType::rightMouseDown, DKEventType::otherMouseDown);
    case QEvent::MouseButtonRelease:
        return buttonEvent(static_cast<const QMouseEvent*>(event)->button(), DKEventType::leftMouseUp,
                           DKEventType::rightMouseUp, DKEventType::otherMouseUp);
    case QEvent::MouseMove: {
        // A move is not caused by a button, so the held ones decide, left before right before the
        // rest: left and right together give leftMouseDragged.
        const Qt::MouseButtons held = static_cast<const QMouseEvent*>(event)->buttons();
        if (held == Qt::NoButton) return DKEventType::mouseMoved;
        if (held & Qt::LeftButton) return DKEventType::leftMouseDragged;
        if (held & Qt::RightButton) return DKEventType::rightMouseDragged;
        return DKEventType::otherMouseDragged;
    }
    case QEvent::KeyPress: return DKEventType::keyDown;
    case QEvent::KeyRelease: return DKEventType::keyUp;
    case QEvent::Wheel: return DKEventType::scrollWheel;
    case QEvent::TabletMove: return DKEventType::pressure;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return DKEventType::directTouch;
    case QEvent::NativeGesture:
        switch (static_cast<const QNativeGestureEvent*>(event)->gestureType()) {
        case Qt::BeginNativeGesture: return DKEventType::gestureBegin;
        case Qt::EndNativeGesture: return DKEventType::gestureEnd;
        case Qt::ZoomNativeGesture: return DKEventType::magnify;
        default: return std::nullopt;
        }
    default: return std::nullopt;
    }
}

} // namespace

DKApplication::DKApplication(int& argc, char** argv) : QApplication(argc, argv) {}
DKApplication::~DKApplication() = default;

std::optional<DKUserEvent> DKApplication::currentEvent() {
    if (deliveries().empty()) return std::nullopt;
    return deliveries().back();
}

// Takes the first that is there: the main bundle's identifier, a desktop file name that is not
// empty, then the user defaults' domain for the application.
std::string DKApplication::bundleIdentifier() {
    if (auto main = dk::Bundle::mainBundle()) {
        if (auto identifier = main->bundleIdentifier()) return *identifier;
    }
    if (qGuiApp && !QGuiApplication::desktopFileName().isEmpty())
        return QGuiApplication::desktopFileName().toStdString();
    return dk::UserDefaults::currentApplicationDomain();
}

bool DKApplication::notify(QObject* receiver, QEvent* event) {
    // Local monitors see an event before anything handles it.
    if (const auto type = monitoredType(event)) DKEventMonitor::dispatchLocalEvent(*type);
    // Other events leave the stack alone, so a timer that fires inside a click's handler still
    // finds the click current.
    if (!isUserInput(event)) return QApplication::notify(receiver, event);
    DKUserEvent current{event->type(), {}};
    if (event->type() == QEvent::MouseMove) current.buttons = static_cast<QMouseEvent*>(event)->buttons();
    deliveries().push_back(current);
    // Popped also when a handler throws through Qt.
    struct Pop {
        ~Pop() { deliveries().pop_back(); }
    } pop;
    // The result is computed before pop's destructor runs, so the event stays current for its
    // whole delivery.
    return QApplication::notify(receiver, event);
}
