// Local event monitors: which events reach which monitor, in what order, and
// what cancelling does.

#include <DKFoundation/DKEventMonitor.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A monitor's mask is a union of event bits, and an event reaches the callback only if its bit is
// in it.
TEST(EventMonitor, MonitorsSeeOnlyTheEventsTheirMaskWatches) {
    std::vector<DKEventType> mouse;
    std::vector<DKEventType> keys;
    auto mouseToken = DKEventMonitor::addLocalMonitor(DKEventMaskOf(DKEventType::leftMouseDown) |
                                                          DKEventMaskOf(DKEventType::otherMouseDragged),
                                                      [&](DKEventType type) { mouse.push_back(type); });
    auto keyToken = DKEventMonitor::addLocalMonitor(DKEventMaskOf(DKEventType::keyDown),
                                                    [&](DKEventType type) { keys.push_back(type); });

    // Of these six events two match the mouse mask and one the key mask; the other three must
    // reach neither callback.
    for (auto type : {DKEventType::leftMouseDown, DKEventType::mouseMoved, DKEventType::keyDown,
                      DKEventType::otherMouseDragged, DKEventType::scrollWheel, DKEventType::directTouch}) {
        DKEventMonitor::dispatchLocalEvent(type);
    }
    EXPECT_EQ(mouse, (std::vector{DKEventType::leftMouseDown, DKEventType::otherMouseDragged}));
    EXPECT_EQ(keys, (std::vector{DKEventType::keyDown}));

    mouseToken->cancel();
    // This event matches the cancelled monitor's mask, so the count staying at 2 shows that
    // cancelling took effect.
    DKEventMonitor::dispatchLocalEvent(DKEventType::leftMouseDown);
    EXPECT_EQ(mouse.size(), 2u);
    keyToken->cancel();
}

TEST(EventMonitor, MonitorsRunInInstallOrderAndChangesTakeEffectAtTheNextEvent) {
    std::vector<int> calls;
    std::shared_ptr<DKEventMonitor::Token> late;
    auto first = DKEventMonitor::addLocalMonitor(DKEventMaskOf(DKEventType::keyUp), [&](DKEventType) {
        calls.push_back(1);
        // Without this check each further event would install one more monitor and overwrite the
        // token needed to cancel the previous one.
        if (!late)
            late = DKEventMonitor::addLocalMonitor(DKEventMaskOf(DKEventType::keyUp),
                                                   [&](DKEventType) { calls.push_back(3); });
    });
    auto second =
        DKEventMonitor::addLocalMonitor(DKEventMaskOf(DKEventType::keyUp), [&](DKEventType) { calls.push_back(2); });
    DKEventMonitor::dispatchLocalEvent(DKEventType::keyUp);
    // The monitor added during this event is not called for it. It first runs at the next one,
    // after 1 and 2, because it was installed last.
    EXPECT_EQ(calls, (std::vector{1, 2}));
    DKEventMonitor::dispatchLocalEvent(DKEventType::keyUp);
    EXPECT_EQ(calls, (std::vector{1, 2, 1, 2, 3}));
    // The callbacks hold references to locals of this test, so the monitors are cancelled before
    // those go out of scope.
    for (const auto& token : {first, second, late}) token->cancel();
}

} // namespace
