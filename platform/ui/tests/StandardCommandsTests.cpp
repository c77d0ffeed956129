// The standard Edit commands go to the first widget on the focus chain that
// takes them, and the Edit menu's actions follow what the focused view takes.

#include "QtTestApplication.h"

#include <DKInterface/DKStandardCommands.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class StandardCommands : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        container = new QWidget(&window);
        auto* inner = new QVBoxLayout(container);
        view = new QWidget(container);
        view->setFocusPolicy(Qt::StrongFocus);
        view->setMinimumSize(40, 40);
        inner->addWidget(view);
        layout->addWidget(container);
        field = new QLineEdit(QStringLiteral("some text"), &window);
        layout->addWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    DKStandardCommands::Handler record(const std::string& what) {
        return [this, what] { ran.push_back(what); };
    }

    QWidget window;
    QWidget* container = nullptr;
    QWidget* view = nullptr;
    QLineEdit* field = nullptr;
    std::vector<std::string> ran;
};

TEST_F(StandardCommands, TheFirstWidgetOnTheFocusChainThatTakesACommandRunsIt) {
    view->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(DKStandardCommands::target("copy:", view), nullptr);
    EXPECT_FALSE(DKStandardCommands::send("copy:", view));

    DKStandardCommands::setHandler(*container, "copy:", record("container copy"));
    DKStandardCommands::setHandler(*view, "copy:", record("view copy"));
    // Sent from the window, the command starts at its focused widget.
    EXPECT_EQ(DKStandardCommands::target("copy:", &window), view);
    EXPECT_TRUE(DKStandardCommands::send("copy:", &window));
    // A view without a handler lets the command pass to its parents.
    DKStandardCommands::setHandler(*view, "copy:", {});
    EXPECT_EQ(DKStandardCommands::target("copy:", &window), container);
    EXPECT_TRUE(DKStandardCommands::send("copy:", &window));
    EXPECT_EQ(ran, (std::vector<std::string>{"view copy", "container copy"}));
    // Another command is not taken by a handler of copy.
    EXPECT_FALSE(DKStandardCommands::send("paste:", &window));

    // A text field takes the commands it has slots for, with nothing given to it.
    field->setFocus(Qt::OtherFocusReason);
    field->deselect();
    EXPECT_EQ(DKStandardCommands::target("selectAll:", &window), field);
    EXPECT_TRUE(DKStandardCommands::send("selectAll:", &window));
    EXPECT_EQ(field->selectedText(), QStringLiteral("some text"));
    EXPECT_EQ(DKStandardCommands::target("delete:", &window), nullptr);
}

TEST_F(StandardCommands, TheEditActionsAreEnabledOnlyWhileTheFocusedChainTakesThem) {
    DKStandardCommandActions actions(&window);
    std::vector<QString> titles;
    for (QAction* action : actions.actions()) titles.push_back(action->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Cut", "Copy", "Paste", "Delete", "Select All"}));
    EXPECT_TRUE(actions.action("delete:")->shortcut().isEmpty());

    view->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(actions.action("copy:")->isEnabled());
    // Giving a handler is noticed at once, without a focus change.
    DKStandardCommands::setHandler(*view, "copy:", record("copy"));
    EXPECT_TRUE(actions.action("copy:")->isEnabled());
    EXPECT_FALSE(actions.action("paste:")->isEnabled());
    // The keys reach the action that the view's handler stands behind.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    actions.action("copy:")->trigger();
    EXPECT_EQ(ran, (std::vector<std::string>{"copy", "copy"}));

    // Focus elsewhere changes what is enabled.
    field->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(actions.action("delete:")->isEnabled());
    EXPECT_TRUE(actions.action("paste:")->isEnabled());

    // A widget's handlers, and what they hold, go with it.
    auto held = std::make_shared<int>(0);
    DKStandardCommands::setHandler(*view, "paste:", [held] {});
    EXPECT_EQ(held.use_count(), 2);
    delete view;
    view = nullptr;
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(StandardCommands, OnlyGainingOrLosingAHandlerIsAnnounced) {
    int announced = 0;
    auto token =
        dk::NotificationCenter::defaultCenter().observe(DKStandardCommands::handlersDidChangeNotification, nullptr,
                                                        [&announced](const dk::Notification&) { ++announced; });
    DKStandardCommands::setHandler(*view, "copy:", record("first"));
    EXPECT_EQ(announced, 1);
    // Windows reinstall their handlers on every update: a swap changes no answer.
    for (int update = 0; update < 5; ++update) DKStandardCommands::setHandler(*view, "copy:", record("again"));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(DKStandardCommands::send("copy:", view));
    EXPECT_EQ(ran, (std::vector<std::string>{"again"}));
    DKStandardCommands::setHandler(*view, "copy:", {});
    DKStandardCommands::setHandler(*view, "copy:", {});
    EXPECT_EQ(announced, 2);
    token->cancel();
}

} // namespace
