#pragma once

// The standard commands of the Edit menu ("cut:", "copy:", "paste:",
// "delete:", "selectAll:") travel along the focus chain: the focused widget,
// then each parent up to its window. The first widget that takes a command
// runs it: one that was given a handler for it, or one with a slot of the
// command's name. A text field (a line edit, a spin box) takes them only while
// the user is at work in it (dk::textFieldTakesCommand); merely focused, it
// passes them and their keys on. A widget given no handler lets the command
// pass on to its parents.

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/NotificationCenter.h>

#include <QAction>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct DK_INTERFACE_EXPORT DKStandardCommands {
    using Handler = std::function<void()>;
    // Posted on the default centre whenever a widget's handlers change, so that
    // menus follow what the focused views take.
    static constexpr const char* handlersDidChangeNotification = "dk.standardCommands.handlersDidChange";

    // Gives `widget` the handler of `selector`, replacing one it had; an empty
    // handler takes it away. The handlers go when the widget goes.
    static void setHandler(QWidget& widget, const std::string& selector, Handler handler);
    static bool hasHandler(const QWidget& widget, const std::string& selector);
    // The widget that takes the command sent from `from`; none when nobody does.
    static QWidget* target(const std::string& selector, QWidget* from);
    // Runs the command at its target; false when nobody takes it.
    static bool send(const std::string& selector, QWidget* from);
    // Tells that the user put a text field's caret to use through a control
    // laid over the field that hands it its clicks.
    static void caretPutToUse(QWidget& field);
};

// The Edit menu's Cut, Copy, Paste, Delete and Select All of one window. Each
// sends its command from the window's focused widget and is enabled only while
// someone on that chain takes it, so the keys of a disabled one still reach the
// focused widget itself. Delete has no key: the Delete key belongs to the
// focused view.
class DK_INTERFACE_EXPORT DKStandardCommandActions {
public:
    explicit DKStandardCommandActions(QWidget* window);
    ~DKStandardCommandActions();
    DKStandardCommandActions(const DKStandardCommandActions&) = delete;
    DKStandardCommandActions& operator=(const DKStandardCommandActions&) = delete;

    // In menu order.
    std::vector<QAction*> actions() const;
    QAction* action(const std::string& selector) const;
    void refresh();

private:
    QPointer<QWidget> window_;
    std::vector<std::pair<std::string, QAction*>> actions_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> token_;
    QMetaObject::Connection focusConnection_;
};
