#include <DKInterface/DKStandardCommands.h>

#include <QApplication>
#include <QKeySequence>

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

bool takes(const QWidget& widget, const std::string& selector) {
    return DKStandardCommands::hasHandler(widget, selector) || hasSlotFor(widget, selector);
}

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
    if (from && from->isWindow() && from->focusWidget()) from = from->focusWidget();
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        if (takes(*widget, selector)) return widget;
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
    const std::string slot = selector.substr(0, selector.size() - 1);
    return QMetaObject::invokeMethod(widget, slot.c_str());
}

DKStandardCommandActions::DKStandardCommandActions(QWidget* window) : window_(window) {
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
