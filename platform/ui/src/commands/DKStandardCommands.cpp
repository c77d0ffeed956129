#include <DKInterface/DKStandardCommands.h>

#include <DKInterface/TextFieldCommands.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

#include <map>
#include <unordered_map>

namespace {

// Handlers by widget; a widget's entry goes with it. Main thread only, like the widgets.
std::unordered_map<const QWidget*, std::map<std::string, DKStandardCommands::Handler>>& handlerTable() {
    static std::unordered_map<const QWidget*, std::map<std::string, DKStandardCommands::Handler>> table;
    return table;
}

// "copy:" is answered by a slot "copy()".
bool hasSlotFor(const QWidget& widget, const std::string& selector) {
    if (selector.empty() || selector.back() != ':') return false;
    const std::string signature = selector.substr(0, selector.size() - 1) + "()";
    return widget.metaObject()->indexOfSlot(signature.c_str()) >= 0;
}

// ---- Text fields -----------------------------------------------------------------

// Whether the user is at work in each text field, kept while the field lives.
std::unordered_map<const QLineEdit*, dk::TextFieldEditing>& editingTable() {
    static std::unordered_map<const QLineEdit*, dk::TextFieldEditing> table;
    return table;
}

dk::TextFieldEditing& editingOf(QLineEdit& field) {
    auto& table = editingTable();
    auto found = table.find(&field);
    if (found == table.end()) {
        found = table.emplace(&field, dk::TextFieldEditing()).first;
        const QLineEdit* key = &field;
        QObject::connect(&field, &QObject::destroyed, [key] { editingTable().erase(key); });
    }
    return found->second;
}

// The line the widget edits text in: its own, or a spin box's.
QLineEdit* textLine(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line;
    if (auto* spinBox = qobject_cast<QAbstractSpinBox*>(widget))
        return spinBox->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

bool fieldTakes(QLineEdit& line, const std::string& selector) {
    return dk::textFieldTakesCommand(selector, editingOf(line), line.isReadOnly());
}

// The command whose standard keys the event carries, if any.
const char* standardSelector(QKeyEvent& key) {
    if (key.matches(QKeySequence::Cut)) return "cut:";
    if (key.matches(QKeySequence::Copy)) return "copy:";
    if (key.matches(QKeySequence::Paste)) return "paste:";
    if (key.matches(QKeySequence::SelectAll)) return "selectAll:";
    return nullptr;
}

// Keys that type, move the caret or select; not those that commit, step a
// value or only hold a modifier.
bool usesCaret(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return true;
    default: break;
    }
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Follows every text field of the application: whether the user is at work in
// it decides whether it keeps the Edit commands and their keys.
class TextFieldWatcher : public QObject {
public:
    static void install() {
        if (!qApp) return;
        static TextFieldWatcher* watcher = [] {
            auto* made = new TextFieldWatcher(qApp);
            qApp->installEventFilter(made);
            return made;
        }();
        (void)watcher;
    }

protected:
    explicit TextFieldWatcher(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A spin box gets the focus and the keys of the line inside it.
        auto* widget = qobject_cast<QWidget*>(watched);
        QLineEdit* line = widget ? textLine(widget) : nullptr;
        if (!line) return false;
        dk::TextFieldEditing& field = editingOf(*line);
        const bool before = field.isEditing() || field.hasTabSelection();
        bool handled = false;
        switch (event->type()) {
        case QEvent::FocusIn: {
            using Reason = dk::TextFieldEditing::FocusReason;
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            field.focusGained(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ? Reason::tab
                              : reason == Qt::MouseFocusReason                                 ? Reason::pointer
                              : reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
                                  ? Reason::returned
                                  : Reason::other);
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            field.focusLost(reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // In the text, not on a spin box's arrows.
            if (watched == line) field.caretUsed();
            break;
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Not taking the keys lets the window's Edit action answer them.
            if (const char* selector = standardSelector(*key); selector && !fieldTakes(*line, selector)) {
                key->ignore();
                handled = true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (const char* selector = standardSelector(*key)) {
                // The window's action had the keys and was disabled: the field does not act on them either.
                if (!fieldTakes(*line, selector)) {
                    key->accept();
                    handled = true;
                }
            } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
                field.finished();
            } else if (usesCaret(*key)) {
                field.caretUsed();
            }
            break;
        }
        default: break;
        }
        // The Edit actions follow what the focused field takes now.
        if (before != (field.isEditing() || field.hasTabSelection()))
            dk::NotificationCenter::defaultCenter().post(DKStandardCommands::handlersDidChangeNotification, line);
        return handled;
    }
};

} // namespace

void DKStandardCommands::setHandler(QWidget& widget, const std::string& selector, Handler handler) {
    auto& table = handlerTable();
    auto entry = table.find(&widget);
    if (!handler) {
        if (entry == table.end() || entry->second.erase(selector) == 0) return;
    } else {
        if (entry == table.end()) {
            entry = table.emplace(&widget, std::map<std::string, Handler>()).first;
            const QWidget* key = &widget;
            QObject::connect(&widget, &QObject::destroyed, [key] { handlerTable().erase(key); });
        }
        const bool replaced = entry->second.count(selector) != 0;
        entry->second[selector] = std::move(handler);
        // Observers only ask whether a widget takes a command; swapping one handler for
        // another changes no answer, and windows reinstall handlers on every update.
        if (replaced) return;
    }
    dk::NotificationCenter::defaultCenter().post(handlersDidChangeNotification, &widget);
}

bool DKStandardCommands::hasHandler(const QWidget& widget, const std::string& selector) {
    const auto& table = handlerTable();
    const auto entry = table.find(&widget);
    return entry != table.end() && entry->second.count(selector) != 0;
}

QWidget* DKStandardCommands::target(const std::string& selector, QWidget* from) {
    // The fields' state is followed from the first question on.
    TextFieldWatcher::install();
    if (from && from->isWindow() && from->focusWidget()) from = from->focusWidget();
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        if (hasHandler(*widget, selector)) return widget;
        // A text field takes the commands only while the user is at work in it.
        if (QLineEdit* line = textLine(widget)) {
            if (fieldTakes(*line, selector)) return widget;
        } else if (hasSlotFor(*widget, selector)) {
            return widget;
        }
        if (widget->isWindow()) break;
    }
    return nullptr;
}

bool DKStandardCommands::send(const std::string& selector, QWidget* from) {
    QWidget* widget = target(selector, from);
    if (!widget) return false;
    const auto& table = handlerTable();
    if (const auto entry = table.find(widget); entry != table.end()) {
        if (const auto found = entry->second.find(selector); found != entry->second.end()) {
            // A copy: the handler may replace itself while it runs.
            const Handler handler = found->second;
            handler();
            return true;
        }
    }
    if (QLineEdit* line = textLine(widget)) {
        // Delete removes the selected text, or the character after the caret.
        if (selector == "delete:") {
            line->del();
            return true;
        }
        widget = line;
    }
    const std::string slot = selector.substr(0, selector.size() - 1);
    return QMetaObject::invokeMethod(widget, slot.c_str());
}

void DKStandardCommands::caretPutToUse(QWidget& field) {
    QLineEdit* line = textLine(&field);
    if (!line) return;
    dk::TextFieldEditing& editing = editingOf(*line);
    if (editing.isEditing()) return;
    editing.caretUsed();
    dk::NotificationCenter::defaultCenter().post(handlersDidChangeNotification, line);
}

DKStandardCommandActions::DKStandardCommandActions(QWidget* window) : window_(window) {
    TextFieldWatcher::install();
    struct Item {
        const char* selector;
        const char* title;
        QKeySequence keys;
    };
    const Item items[] = {
        {"cut:", "Cut", QKeySequence::Cut},
        {"copy:", "Copy", QKeySequence::Copy},
        {"paste:", "Paste", QKeySequence::Paste},
        {"delete:", "Delete", QKeySequence()},
        {"selectAll:", "Select All", QKeySequence::SelectAll},
    };
    for (const auto& item : items) {
        auto* action = new QAction(QString::fromUtf8(item.title), window);
        action->setShortcut(item.keys);
        // On the window as well as in its menu, so the keys work wherever the menu is shown.
        window->addAction(action);
        const std::string selector = item.selector;
        QObject::connect(action, &QAction::triggered, action, [this, selector] {
            DKStandardCommands::send(selector, window_);
            refresh();
        });
        actions_.emplace_back(selector, action);
    }
    focusConnection_ =
        QObject::connect(qApp, &QApplication::focusChanged, window, [this](QWidget*, QWidget*) { refresh(); });
    token_ = dk::NotificationCenter::defaultCenter().observe(DKStandardCommands::handlersDidChangeNotification, nullptr,
                                                             [this](const dk::Notification&) { refresh(); });
    refresh();
}

DKStandardCommandActions::~DKStandardCommandActions() {
    QObject::disconnect(focusConnection_);
    token_->cancel();
}

std::vector<QAction*> DKStandardCommandActions::actions() const {
    std::vector<QAction*> result;
    for (const auto& [selector, action] : actions_) result.push_back(action);
    return result;
}

QAction* DKStandardCommandActions::action(const std::string& selector) const {
    for (const auto& [name, action] : actions_) {
        if (name == selector) return action;
    }
    return nullptr;
}

void DKStandardCommandActions::refresh() {
    for (const auto& [selector, action] : actions_)
        action->setEnabled(window_ && DKStandardCommands::target(selector, window_) != nullptr);
}
