// The standard Edit commands go to the first widget on the focus chain that
// takes them, and the Edit menu's actions follow what the focused view takes.

#include "QtTestApplication.h"

#include <DKInterface/DKStandardCommands.h>

#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a window with two branches: the view sits inside a container, while the text field hangs
// directly from the window. A command the view does not take therefore climbs through the
// container to the window, and one the field lets pass goes straight to the window. The window is
// shown and made active first, because focus takes effect in an active window.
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
    // The handler adds its label to `ran`, so a test can check both which handlers ran and in what
    // order. It holds a pointer to the fixture.
    DKStandardCommands::Handler record(const std::string& what) {
        return [this, what] { ran.push_back(what); };
    }

    // Owns the widgets below through Qt's parent links; the pointers own nothing.
    QWidget window;
    QWidget* container = nullptr;
    QWidget* view = nullptr;
    QLineEdit* field = nullptr;
    std::vector<std::string> ran;
};

TEST_F(StandardCommands, TheFirstWidgetOnTheFocusChainThatTakesACommandRunsIt) {
    view->setFocus(Qt::OtherFocusReason);
    // With no handler on the chain there is no target, and send reports that by returning false.
    EXPECT_EQ(DKStandardCommands::target("copy:", view), nullptr);
    EXPECT_FALSE(DKStandardCommands::send("copy:", view));

    // The container's handler is set first and the view's second, yet the view must win by being
    // nearer to the focus.
    DKStandardCommands::setHandler(*container, "copy:", record("container copy"));
    DKStandardCommands::setHandler(*view, "copy:", record("view copy"));
    // Sent from the window, the command starts at its focused widget.
    EXPECT_EQ(DKStandardCommands::target("copy:", &window), view);
    EXPECT_TRUE(DKStandardCommands::send("copy:", &window));
    // A view without a handler lets the command pass to its parents.
    DKStandardCommands::setHandler(*view, "copy:", {});
    // The empty handler has removed the view's own, so the search goes on to the container.
    EXPECT_EQ(DKStandardCommands::target("copy:", &window), container);
    EXPECT_TRUE(DKStandardCommands::send("copy:", &window));
    EXPECT_EQ(ran, (std::vector<std::string>{"view copy", "container copy"}));
    // Another command is not taken by a handler of copy.
    EXPECT_FALSE(DKStandardCommands::send("paste:", &window));

    // A text field the user works in takes the commands with nothing given to
    // it; merely focused, it lets them pass.
    field->setFocus(Qt::OtherFocusReason);
    field->deselect();
    EXPECT_EQ(DKStandardCommands::target("selectAll:", &window), nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_EQ(DKStandardCommands::target("selectAll:", &window), field);
    EXPECT_TRUE(DKStandardCommands::send("selectAll:", &window));
    EXPECT_EQ(field->selectedText(), QStringLiteral("some text"));
    // Deletes what the command before it selected, which is the whole text, so the field ends up
    // empty.
    EXPECT_TRUE(DKStandardCommands::send("delete:", &window));
    EXPECT_EQ(field->text(), QString());
}

TEST_F(StandardCommands, TheEditActionsAreEnabledOnlyWhileTheFocusedChainTakesThem) {
    DKStandardCommandActions actions(&window);
    std::vector<QString> titles;
    for (QAction* action : actions.actions()) titles.push_back(action->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Cut", "Copy", "Paste", "Delete", "Select All"}));
    // Delete is offered in the menu without a key of its own.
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
    // One entry from the key press and one from the direct trigger, so both ways lead to the same
    // handler.
    EXPECT_EQ(ran, (std::vector<std::string>{"copy", "copy"}));

    // Focus elsewhere changes what is enabled.
    field->setFocus(Qt::OtherFocusReason);
    // Focus given by code does not count as the user working in the field; the click that follows
    // does, and it turns the actions on.
    EXPECT_FALSE(actions.action("paste:")->isEnabled());
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(actions.action("delete:")->isEnabled());
    EXPECT_TRUE(actions.action("paste:")->isEnabled());

    // A widget's handlers, and what they hold, go with it.
    auto held = std::make_shared<int>(0);
    DKStandardCommands::setHandler(*view, "paste:", [held] {});
    // One reference is the local and the other is the copy inside the stored handler. The count
    // falls back to 1 when deleting the view destroys that handler.
    EXPECT_EQ(held.use_count(), 2);
    delete view;
    // Deleting a child also takes it out of its parent, so the window does not delete it again;
    // the fixture's pointer must not be used any more.
    view = nullptr;
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(StandardCommands, AFocusedFieldPassesTheKeysToTheWindowUnlessTheUserWorksInIt) {
    DKStandardCommandActions actions(&window);
    // Set on the window, the end of the chain, so these run only when the focused widget lets the
    // command pass.
    DKStandardCommands::setHandler(window, "copy:", record("document copy"));
    DKStandardCommands::setHandler(window, "paste:", record("document paste"));
    auto* spinBox = new QDoubleSpinBox(&window);
    window.layout()->addWidget(spinBox);
    spinBox->show();
    QClipboard& clipboard = *QGuiApplication::clipboard();
    struct Case {
        const char* name;
        // Brings the focus into the state the case is about and returns the widget that is to
        // receive the keys.
        std::function<QWidget*()> arrange;
        QKeySequence::StandardKey keys;
        std::vector<std::string> ran;
        QString fieldText;
    };
    const Case cases[] = {
        {"focused by the window: the document copies",
         [&] {
             field->setFocus(Qt::OtherFocusReason);
             return field;
         },
         QKeySequence::Copy,
         {"document copy"},
         "some text"},
        {"clicked into: the field pastes",
         [&] {
             field->setFocus(Qt::OtherFocusReason);
             QTest::mouseClick(field, Qt::LeftButton);
             // Selects the text so that the paste replaces it and leaves exactly "pasted".
             field->selectAll();
             return field;
         },
         QKeySequence::Paste,
         {},
         "pasted"},
        {"tabbed into: the field pastes over its text",
         [&] {
             // Focus arriving by Tab makes a line edit select its whole text, so the paste
             // replaces it without a selectAll here.
             field->setFocus(Qt::TabFocusReason);
             return field;
         },
         QKeySequence::Paste,
         {},
         "pasted"},
        {"typed into and committed: the document pastes",
         [&] {
             QTest::mouseClick(field, Qt::LeftButton);
             // Moves the cursor to the end, so that the typed x makes "some textx" wherever the
             // click had put it.
             QTest::keyClick(field, Qt::Key_End);
             QTest::keyClick(field, Qt::Key_X);
             QTest::keyClick(field, Qt::Key_Return);
             // Even with its text selected the field must let the paste pass, because Return has
             // ended the user's work in it.
             field->selectAll();
             return field;
         },
         QKeySequence::Paste,
         {"document paste"},
         "some textx"},
        {"a spin box committed with Return, its text selected: the document copies",
         [&] {
             QTest::mouseClick(spinBox, Qt::LeftButton);
             // The keys go to whichever widget reports the focus, be it the spin box or the editor
             // inside it.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             return QApplication::focusWidget();
         },
         QKeySequence::Copy,
         {"document copy"},
         "some text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(QStringLiteral("some text"));
        // The cases share one window. Taking the focus away first makes the next setFocus a real
        // change, since it does nothing on a widget that already has the focus.
        view->setFocus(Qt::OtherFocusReason);
        clipboard.setText(QStringLiteral("pasted"));
        ran.clear();
        QWidget* focused = c.arrange();
        ASSERT_TRUE(focused);
        QTest::keySequence(focused, QKeySequence(c.keys));
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(field->text(), c.fieldText);
        // The recorded handlers never touch the clipboard, so any other text here would mean that
        // a field had copied by itself.
        EXPECT_EQ(clipboard.text(), QStringLiteral("pasted"));
    }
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
    // A single entry after five swaps: a new handler replaces the old one and is not added to it.
    EXPECT_EQ(ran, (std::vector<std::string>{"again"}));
    DKStandardCommands::setHandler(*view, "copy:", {});
    DKStandardCommands::setHandler(*view, "copy:", {});
    // The first removal is announced, which makes 1 + 1 = 2; the second finds no handler to remove
    // and stays silent.
    EXPECT_EQ(announced, 2);
    // The observer refers to a local counter while the notification centre lives on, so it has to
    // be withdrawn before the test ends.
    token->cancel();
}

} // namespace
