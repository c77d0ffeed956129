#include "QtTestApplication.h"

#include <DKInterface/DKApplication.h>

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ApplicationEvents, TheEventBeingHandledIsKnownAndADragIsAMoveWithAButtonHeld) {
    EventRecordingWidget<std::optional<DKUserEvent>> widget(&DKApplication::currentEvent);
    widget.setMouseTracking(true);
    struct Case {
        const char* name;
        Qt::MouseButtons buttons;
        bool drag;
    };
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

} // namespace
