#pragma once

// Every gui test runs inside one QApplication on the offscreen platform, with
// XDG folders of its own so that nothing reaches the user's settings.

#include <DKFoundation/DKFileManager.h>

#include <QApplication>
#include <QCoreApplication>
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
