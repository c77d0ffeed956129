// The process's user-event source in a desktop process: what headless code
// learns about the event being delivered.

#include "QtTestApplication.h"

#include <DKFoundation/DKUserEventSource.h>
#include <DKInterface/DKApplication.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TEST(UserEventSource, DesktopProcessesReportTheEventBeingDelivered) {
    ASSERT_NE(DKUserEventSource::shared(), nullptr);
    EventRecordingWidget<std::optional<DKUserEventKind>> widget(&DKUserEventSource::currentKind);
    widget.setMouseTracking(true);
    struct Case {
        const char* name;
        Qt::MouseButtons buttons;
        DKUserEventKind kind;
    };
    const Case cases[] = {
        {"hover", Qt::NoButton, DKUserEventKind::other},
        {"left drag", Qt::LeftButton, DKUserEventKind::leftMouseDragged},
        {"right drag", Qt::RightButton, DKUserEventKind::rightMouseDragged},
        {"middle drag", Qt::MiddleButton, DKUserEventKind::otherMouseDragged},
        {"left and right", Qt::LeftButton | Qt::RightButton, DKUserEventKind::leftMouseDragged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget.seen.clear();
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::NoButton, c.buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
        ASSERT_EQ(widget.seen.size(), 1u);
        EXPECT_EQ(widget.seen[0], c.kind);
    }
    widget.seen.clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&widget, &key);
    ASSERT_EQ(widget.seen.size(), 1u);
    EXPECT_EQ(widget.seen[0], DKUserEventKind::other);
    // Between events nothing is under way, unless the process still holds a button down
    // (a press delivered earlier in this process without its release): then the drag it
    // began is.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) {
        EXPECT_EQ(DKUserEventSource::currentKind(), std::nullopt);
    } else {
        const auto kind = DKUserEventSource::currentKind();
        ASSERT_TRUE(kind.has_value());
        EXPECT_TRUE(DKUserEventContinuesGesture(*kind));
    }
}

} // namespace
