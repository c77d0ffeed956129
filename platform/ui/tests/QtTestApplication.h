#pragma once

// Every gui test runs inside one QApplication on the offscreen platform, with
// XDG folders of its own so that nothing reaches the user's settings.

#include <DKFoundation/DKFileManager.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Turns the Qt loop until `done` holds or the bound of turns runs out; true when
// it holds. Spins, never sleeps: only queued events and zero timers run.
inline bool processEventsUntil(const std::function<bool()>& done, int turns = 200) {
    for (int i = 0; i < turns; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        // Outside exec() Qt leaves deferred deletions to whoever turns the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Answers the coming modal questions in turn, each with the button of the
// title given, and records the text of each question in `asked` when given.
inline void answerQuestions(std::vector<QString> titles, std::vector<std::string>* asked = nullptr,
                            int attempts = 200) {
    if (titles.empty()) return;
    QTimer::singleShot(0, [titles, asked, attempts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The question may not be up yet (a panel still closing): look again on a later turn.
        if (!box) {
            if (attempts > 0) return answerQuestions(titles, asked, attempts - 1);
            ADD_FAILURE() << "no question asked";
            return;
        }
        if (asked) asked->push_back(box->text().toStdString());
        std::vector<QString> rest(titles.begin() + 1, titles.end());
        for (auto* button : box->buttons()) {
            if (button->text() == titles.front()) {
                button->click();
                answerQuestions(rest, asked);
                return;
            }
        }
        ADD_FAILURE() << "no button " << titles.front().toStdString();
        box->reject();
    });
}

// What a person does in a file panel: types a name (or a path) into its name
// field and presses Return.
inline void typeNameAndReturn(QFileDialog& dialog, const QString& name) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(name);
    QTest::keyClick(field, Qt::Key_Return);
}

// A fresh folder under the temporary directory; the caller removes it.
inline std::string makeTemporaryFolder(const std::string& prefix) {
    std::string pattern = DKFileManager::temporaryDirectory() + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
}

// A widget that records what `read` answers while it handles a mouse move or a key press,
// so a test can ask what the application knows about the event being delivered.
template <typename Reading>
class EventRecordingWidget : public QWidget {
public:
    explicit EventRecordingWidget(std::function<Reading()> read) : read_(std::move(read)) {}
    std::vector<Reading> seen;

protected:
    void mouseMoveEvent(QMouseEvent*) override { seen.push_back(read_()); }
    void keyPressEvent(QKeyEvent*) override { seen.push_back(read_()); }

private:
    std::function<Reading()> read_;
};
