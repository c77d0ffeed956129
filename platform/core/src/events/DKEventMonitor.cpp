#include "DKFoundation/DKEventMonitor.h"

#include <utility>
#include <vector>

namespace {

struct Monitor {
    std::uint64_t identifier;
    DKEventMask mask;
    DKEventMonitor::Handler handler;
};

struct Monitors {
    std::vector<Monitor> installed;
    std::uint64_t nextIdentifier = 1;
};

Monitors& monitors() {
    static Monitors shared;
    return shared;
}

} // namespace

std::shared_ptr<DKEventMonitor::Token> DKEventMonitor::addLocalMonitor(DKEventMask mask, Handler handler) {
    auto& all = monitors();
    const std::uint64_t identifier = all.nextIdentifier++;
    all.installed.push_back({identifier, mask, std::move(handler)});
    return std::make_shared<Token>(identifier);
}

void DKEventMonitor::dispatchLocalEvent(DKEventType type) {
    // The watching handlers are copied out first, so a handler that installs or
    // removes a monitor cannot disturb the walk; events nobody watches (most
    // mouse movement) cost no copy at all.
    std::vector<Handler> watching;
    for (const auto& monitor : monitors().installed) {
        if (monitor.mask & DKEventMaskOf(type)) watching.push_back(monitor.handler);
    }
    for (const auto& handler : watching) handler(type);
}

void DKEventMonitor::Token::cancel() {
    auto& installed = monitors().installed;
    std::erase_if(installed, [this](const Monitor& monitor) { return monitor.identifier == identifier_; });
}
