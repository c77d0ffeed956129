/*
 * Checks how an error becomes a message box: its texts, its buttons, and what happens when one is
 * pressed. Pressing a button runs the matching recovery option, and the completion then learns
 * which option it was and whether it recovered. The last two tests use the self-managing way of
 * presenting and watch the box through a QPointer, once when it is answered and once when its
 * parent is deleted first.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKErrorAlert.h>

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Matches the whole title and returns null when no button has it.
QAbstractButton* buttonTitled(QMessageBox& box, const QString& title) {
    for (auto* button : box.buttons()) {
        if (button->text() == title) return button;
    }
    return nullptr;
}

TEST(ErrorAlert, ShowsTheErrorAndHandsTheChosenOptionToTheAttempter) {
    std::vector<std::string> attempted;
    const DKError error = DKError::make("The document \u201CBlue.icon\u201D could not be saved.", "The disk is full.",
                                        "Free some space and try again.",
                                        {{"Try Again",
                                          [&] {
                                              // Recorded so the test can tell which handler ran;
                                              // the value returned next is what the completion
                                              // receives as recovered.
                                              attempted.push_back("again");
                                              return true;
                                          }},
                                         {"Cancel", [&] {
                                              attempted.push_back("cancel");
                                              return false;
                                          }}});
    struct Case {
        const char* button;
        // Position in the error's list of options, so "Try Again" is 0 and "Cancel" is 1.
        std::optional<size_t> option;
        bool recovered;
        std::vector<std::string> attempted;
    };
    const Case cases[] = {{"Try Again", 0, true, {"again"}}, {"Cancel", 1, false, {"cancel"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        attempted.clear();
        QWidget parent;
        DKErrorAlert alert(error, &parent);
        QMessageBox& box = alert.messageBox();
        EXPECT_EQ(box.text(), QString::fromUtf8("The document \u201CBlue.icon\u201D could not be saved."));
        // The failure reason and the suggestion are joined by a blank line.
        EXPECT_EQ(box.informativeText(), QStringLiteral("The disk is full.\n\nFree some space and try again."));
        ASSERT_EQ(box.buttons().size(), 2);
        // The first option is the default button.
        EXPECT_EQ(box.defaultButton(), buttonTitled(box, "Try Again"));

        // Two layers, because an empty option is a valid outcome: the outer one tells whether the
        // completion ran, the inner one what it was given.
        std::optional<std::optional<size_t>> chosen;
        bool recovered = false;
        alert.beginSheet([&](std::optional<size_t> option, bool done) {
            chosen = option;
            recovered = done;
        });
        EXPECT_TRUE(box.isVisible());
        QTest::mouseClick(buttonTitled(box, c.button), Qt::LeftButton);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, c.option);
        EXPECT_EQ(recovered, c.recovered);
        EXPECT_EQ(attempted, c.attempted);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(ErrorAlert, AnErrorWithoutOptionsHasOneOkButtonAndNoAttempt) {
    DKErrorAlert alert(DKError::make("Missing required \u201Cicon.json\u201D file."));
    QMessageBox& box = alert.messageBox();
    EXPECT_TRUE(box.informativeText().isEmpty());
    ASSERT_EQ(box.buttons().size(), 1);
    EXPECT_EQ(box.standardButton(box.buttons().front()), QMessageBox::Ok);
    // Starts at a value the completion cannot pass here, so the empty result at the end must have
    // come from the call.
    std::optional<size_t> chosen = 7;
    bool called = false;
    alert.beginSheet([&](std::optional<size_t> option, bool recovered) {
        called = true;
        chosen = option;
        EXPECT_FALSE(recovered);
    });
    // Return presses the box's only button, and that counts as no option chosen.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_TRUE(called);
    EXPECT_EQ(chosen, std::nullopt);
}

TEST(ErrorAlert, APresentedAlertGoesAwayByItselfOnceAnswered) {
    bool attempted = false;
    const DKError error =
        DKError::make("Could not open.", std::nullopt, std::nullopt, {{"Retry", [&] { return attempted = true; }}});
    QWidget parent;
    DKPresentError(error, &parent);
    auto* box = parent.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QPointer<QMessageBox> watched(box);
    QTest::mouseClick(buttonTitled(*box, "Retry"), Qt::LeftButton);
    EXPECT_TRUE(attempted);
    // The box may be deleted after the click has been handled, so events are run until the pointer
    // clears.
    EXPECT_TRUE(processEventsUntil([&] { return watched.isNull(); }));
}

TEST(ErrorAlert, APresentedAlertWhoseParentGoesFirstGoesWithIt) {
    auto* parent = new QWidget;
    DKPresentError(DKError::make("Could not save."), parent);
    QPointer<QMessageBox> box = parent->findChild<QMessageBox*>();
    ASSERT_FALSE(box.isNull());
    delete parent; // takes the box along; the alert must not delete it again
    EXPECT_TRUE(box.isNull());
    // The condition is never true, so this just keeps events running up to the limit and gives a
    // deletion still pending the chance to happen within the test.
    processEventsUntil([] { return false; }, 3);
}

} // namespace
