#pragma once

// The application object: Qt's, plus knowledge of the user event being handled,
// which model code asks for (a drag keeps one undo step open while it lasts).

#include <DKInterface/DKInterfaceExport.h>

#include <QApplication>
#include <QEvent>

#include <optional>
#include <string>

// What the user is doing in the event being delivered.
struct DK_INTERFACE_EXPORT DKUserEvent {
    QEvent::Type type = QEvent::None;
    Qt::MouseButtons buttons;

    // The mouse moving with a button held.
    bool isMouseDrag() const { return type == QEvent::MouseMove && buttons != Qt::NoButton; }
};

class DK_INTERFACE_EXPORT DKApplication : public QApplication {
public:
    DKApplication(int& argc, char** argv);
    ~DKApplication() override;

    // The innermost user input event being delivered (mouse, key, wheel, tablet,
    // touch); none between events or when the application is not a DKApplication.
    static std::optional<DKUserEvent> currentEvent();

    // The running application's identifier, under which its defaults and
    // window state are kept: its main bundle's identifier, else the desktop
    // file name it declared (a desktop application's identifier on Linux), else
    // its executable's name.
    static std::string bundleIdentifier();

    bool notify(QObject* receiver, QEvent* event) override;
};
