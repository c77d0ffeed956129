/*
 * Sends hand-made mouse and key events to a recording widget and checks what the application
 * reports while they are handled. One test looks at the current event from inside the receiver,
 * the other at what a local monitor is told and when. sendEvent returns only after delivery, so
 * each result is read straight afterwards.
 */
#include "QtTestApplication.h"

#include <DKFoundation/DKEventMonitor.h>
#include <DKInterface/DKApplication.h>

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ApplicationEvents, TheEventBeingHandledIsKnownAndADragIsAMoveWithAButtonHeld) {
    EventRecordingWidget<std::optional<DKUserEvent>> widget(&DKApplication::currentEvent);
    // Qt withholds moves with no button held from a widget that does not track the mouse, so the
    // hover case depends on this.
    widget.setMouseTracking(true);
    struct Case {
        const char* name;
        Qt::MouseButtons buttons;
        bool drag;
    };
    // A move has no button of its own; the buttons held down are what make it a drag.
    const Case cases[] = {{"hover", Qt::NoButton, false},
                          {"drag", Qt::LeftButton, true},
                          {"right drag", Qt::RightButton, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget.seen.clear();
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::NoButton, c.buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
        ASSERT_EQ(widget.seen.size(), 1u);
        ASSERT_TRUE(widget.seen[0]);
        EXPECT_EQ(widget.seen[0]->type, QEvent::MouseMove);
        EXPECT_EQ(widget.seen[0]->isMouseDrag(), c.drag);
    }
    widget.seen.clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&widget, &key);
    ASSERT_EQ(widget.seen.size(), 1u);
    EXPECT_EQ(widget.seen[0]->type, QEvent::KeyPress);
    EXPECT_FALSE(widget.seen[0]->isMouseDrag());
    // Between events there is none.
    EXPECT_EQ(DKApplication::currentEvent(), std::nullopt);
}

TEST(ApplicationEvents, LocalMonitorsSeeUserEventsBeforeTheirReceiver) {
    EventRecordingWidget<std::optional<DKUserEvent>> widget(&DKApplication::currentEvent);
    widget.setMouseTracking(true);
    std::vector<DKEventType> monitored;
    size_t receivedWhenMonitored = 0;
    // All bits of the mask are set, so no event type is left out.
    auto token = DKEventMonitor::addLocalMonitor(~DKEventMask(0), [&](DKEventType type) {
        monitored.push_back(type);
        // Notes how many events the widget had recorded by the time the monitor ran; 0 means the
        // monitor came first.
        receivedWhenMonitored = widget.seen.size();
    });
    struct Case {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        DKEventType expected;
    };
    // The release lists no held button, because its own is already up. Drags take their type from
    // the held buttons, and the middle one counts as "other".
    const Case cases[] = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, DKEventType::leftMouseDown},
        {"right release", QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, DKEventType::rightMouseUp},
        {"middle press", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, DKEventType::otherMouseDown},
        {"hover", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, DKEventType::mouseMoved},
        {"left drag", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, DKEventType::leftMouseDragged},
        {"middle drag", QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, DKEventType::otherMouseDragged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitored.clear();
        widget.seen.clear();
        QMouseEvent event(c.type, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), c.button, c.buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
        // Comparing the whole list also catches an event reported twice.
        EXPECT_EQ(monitored, std::vector{c.expected});
        EXPECT_EQ(receivedWhenMonitored, 0u);
    }
    monitored.clear();
    QKeyEvent key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&widget, &key);
    EXPECT_EQ(monitored, std::vector{DKEventType::keyUp});
    // The handler refers to this test's locals, so it is cancelled while they still exist.
    token->cancel();
}

} // namespace
