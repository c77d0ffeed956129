#include <DKInterface/DKApplication.h>

#include <DKFoundation/Bundle.h>
#include <DKFoundation/UserDefaults.h>

#include <QMouseEvent>

#include <vector>

namespace {

// Events being delivered, innermost last; main thread only, like delivery itself.
std::vector<DKUserEvent>& deliveries() {
    static std::vector<DKUserEvent> events;
    return events;
}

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

} // namespace

DKApplication::DKApplication(int& argc, char** argv) : QApplication(argc, argv) {}
DKApplication::~DKApplication() = default;

std::optional<DKUserEvent> DKApplication::currentEvent() {
    if (deliveries().empty()) return std::nullopt;
    return deliveries().back();
}

std::string DKApplication::bundleIdentifier() {
    if (auto main = dk::Bundle::mainBundle()) {
        if (auto identifier = main->bundleIdentifier()) return *identifier;
    }
    if (qGuiApp && !QGuiApplication::desktopFileName().isEmpty())
        return QGuiApplication::desktopFileName().toStdString();
    return dk::UserDefaults::currentApplicationDomain();
}

bool DKApplication::notify(QObject* receiver, QEvent* event) {
    if (!isUserInput(event)) return QApplication::notify(receiver, event);
    DKUserEvent current{event->type(), {}};
    if (event->type() == QEvent::MouseMove) current.buttons = static_cast<QMouseEvent*>(event)->buttons();
    deliveries().push_back(current);
    // Popped also when a handler throws through Qt.
    struct Pop {
        ~Pop() { deliveries().pop_back(); }
    } pop;
    return QApplication::notify(receiver, event);
}
