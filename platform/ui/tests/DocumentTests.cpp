/*
 * Drives a document controller through opening, editing, undoing, saving, reverting, closing,
 * quitting and session end, using real files in a temporary folder. The base fixture gives the
 * controller a factory for text documents and an error presenter that appends messages to a
 * vector, so a failure is checked as a string. Edits are queued on the main run loop and run at
 * once, after which the tests look at the document, its window and the bytes on disk. Where an
 * operation asks the user something, the test calls answerQuestions with button titles before it
 * starts that operation.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKDocumentController.h>
#include <DKInterface/DKDocumentWindow.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/FileWriteFailures.h>
#include <DKFoundation/RunLoop.h>

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A document of one line of text, enough to drive the machinery.
class TextDocument : public DKDocument {
public:
    void read(const std::string& path) override {
        const auto bytes = DKFileManager::contentsOfFile(path);
        std::string read(bytes.begin(), bytes.end());
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. "garbage" throws here, before text is assigned, and a failed read therefore leaves
        // the previous text in place.
        if (read.rfind("text:", 0) != 0)
            throw DKError::make("The file \u201C" + path + "\u201D is not a text document.");
        // Five is the length of "text:", so "text:alpha" gives "alpha" and a bare "text:" gives an
        // empty text.
        text = read.substr(5);
    }
    void write(const std::string& path) const override {
        // Throws before the disk is touched, so a refused save leaves the old file exactly as it
        // was.
        if (failWrites) throw DKError::make("The disk is full.");
        // The prefix is put back, since read refuses a file without it.
        DKFileManager::writeFile(path, "text:" + text, DKDataWritingOptions{.atomic = true});
    }
    QWidget* makeWindow(DKDocumentController& controller) override {
        // shared_from_this needs a document already owned by a shared_ptr. The controllers'
        // factories see to that by using make_shared.
        return new DKDocumentWindow(shared_from_this(), controller);
    }
    std::string fileExtension() const override { return "txt"; }

    // Undo and redo both come from this one method. Going from "alpha" to "gamma" registers
    // setText("alpha"); running that restores "alpha" and registers setText("gamma"), which
    // becomes the redo.
    void setText(const std::string& newText) {
        // Copied before the assignment and captured by value, because text no longer holds the old
        // value when the action runs.
        const std::string old = text;
        text = newText;
        registerUndoAction(this, [this, old] { setText(old); });
        // Set on each call, also one made by an undo, so the redo item carries the same name as
        // the undo item.
        undoManager().setActionName("Change Text");
    }

    std::string text;
    // Switched on by a test between the edit and the save. PackageDocument has its own write,
    // which does not look at it.
    bool failWrites = false;
};

// The text kept in a package beside an asset, written as packages are: built aside, then
// swapped in.
class PackageDocument : public TextDocument {
public:
    // The path names a directory here. The text sits in a file called "text" inside it, in the
    // same prefixed form, so the base class can read it.
    void read(const std::string& path) override { TextDocument::read(path + "/text"); }
    void write(const std::string& path) const override {
        // The bytes of the picture are not read back; it is there so that a package write covers
        // more than one file and can fail at either.
        DKFileWrapper::Children assets{{"picture.png", DKFileWrapper::regularFile(std::vector<std::uint8_t>(4096, 7))}};
        // Kept in a variable because both iterators below must come from the same string.
        const std::string stored = "text:" + text;
        DKFileWrapper::directory({{"text", DKFileWrapper::regularFile({stored.begin(), stored.end()})},
                                  {"Assets", DKFileWrapper::directory(assets)}})
            ->write(path);
    }
    std::string fileExtension() const override { return "icon"; }
};

// Gives each test a fresh folder with two readable files and one that the reader refuses, and a
// controller with no documents yet. GoogleTest builds a new fixture object per test, so open
// documents do not carry over from one to the next.
class Documents : public testing::Test {
protected:
    void SetUp() override {
        folder = makeTemporaryFolder("dkinterface-documents");
        DKFileManager::writeFile(folder + "/a.txt", std::string_view("text:alpha"));
        DKFileManager::writeFile(folder + "/b.txt", std::string_view("text:beta"));
        DKFileManager::writeFile(folder + "/broken.txt", std::string_view("garbage"));
        // Replaces the visible alert, so tests can count the errors and compare their text in the
        // order they came. The parent widget is ignored.
        controller.setErrorPresenter(
            [this](const DKError& error, QWidget*) { presented.push_back(error.localizedDescription()); });
    }
    void TearDown() override {
        // The defaults name is the same for each test, so the key is removed to keep one test's
        // recent paths out of the next.
        defaults.remove(DKDocumentController::recentDocumentsKey);
        DKFileManager::removeItemIfPresent(folder);
    }
    // The cast is unchecked. It holds because both factories used here make a TextDocument or a
    // class derived from it.
    static std::shared_ptr<TextDocument> text(const std::shared_ptr<DKDocument>& document) {
        return std::static_pointer_cast<TextDocument>(document);
    }
    static DKDocumentWindow& window(const std::shared_ptr<DKDocument>& document) {
        // Needs a document that has its window, and relies on makeWindow above creating a
        // DKDocumentWindow.
        return *static_cast<DKDocumentWindow*>(document->window());
    }
    // An edit as the user makes it: inside one pass of the run loop.
    static void edit(const std::shared_ptr<DKDocument>& document, const std::string& value) {
        // The block keeps its own copies of the document pointer and the value. It is run by
        // runPending before edit returns, so callers can check the new text straight away.
        dk::RunLoop::main().perform(0, {dk::RunLoop::defaultMode},
                                    [document, value] { text(document)->setText(value); });
        dk::RunLoop::main().runPending();
    }
    std::string folder;
    // Declared before the controller, which is constructed with it: members are built in order of
    // declaration and destroyed in reverse.
    DKUserDefaults defaults{"com.tessaly.DocumentsTest"};
    // The same factory serves new documents and opened ones; opening then reads the file into the
    // object it made.
    DKDocumentController controller{[] { return std::make_shared<TextDocument>(); }, defaults};
    std::vector<std::string> presented;
};

TEST_F(Documents, NewDocumentsAreNumberedUntitledWindows) {
    auto first = controller.newDocument();
    auto second = controller.newDocument();
    // The first untitled document has no number, and counting starts at 2 with the second.
    EXPECT_EQ(first->displayName(), "Untitled");
    EXPECT_EQ(second->displayName(), "Untitled 2");
    ASSERT_NE(second->window(), nullptr);
    EXPECT_TRUE(second->window()->isVisible());
    // Qt shows its modified mark where "[*]" stands. windowTitle returns the title with the
    // placeholder still in it, which is why the expected string has it.
    EXPECT_EQ(second->window()->windowTitle(), QStringLiteral("Untitled 2[*]"));
    EXPECT_EQ(controller.documents().size(), 2u);
}

TEST_F(Documents, AFileOpensOnceInOneWindowAndAFailedOpenLeavesNoTrace) {
    auto document = controller.openDocument(folder + "/a.txt");
    EXPECT_EQ(text(document)->text, "alpha");
    // The display name drops the extension, whereas the open error further down names the file
    // with it.
    EXPECT_EQ(document->displayName(), "a");
    // Another spelling of the same path. Comparing the raw strings would miss the match and open a
    // second document on one file.
    auto again = controller.openDocument(folder + "/./a.txt");
    EXPECT_EQ(again, document);
    EXPECT_EQ(controller.documents().size(), 1u);

    // One file exists but cannot be parsed, the other does not exist. Both throw, and neither may
    // stay among the open documents or in the recent list.
    EXPECT_THROW(controller.openDocument(folder + "/broken.txt"), DKError);
    EXPECT_THROW(controller.openDocument(folder + "/missing.txt"), DKError);
    EXPECT_EQ(controller.documents().size(), 1u);
    EXPECT_EQ(controller.recentDocumentPaths(), std::vector<std::string>{folder + "/a.txt"});

    // Unlike openDocument, this does not throw: it presents the failure and goes on. The broken
    // file comes first to show that b.txt still opens after it.
    const auto opened = controller.openDocuments({folder + "/broken.txt", folder + "/b.txt"});
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0], "The document \u201Cbroken.txt\u201D could not be opened.");
}

TEST_F(Documents, AFailedOpenNamesTheDocumentAndKeepsTheReadersError) {
    struct Case {
        const char* file;
        // Empty for the missing file, where the test only requires that some reason is given and
        // leaves its wording open.
        std::string reason;
        bool noSuchFile;
    };
    const Case cases[] = {
        {"broken.txt", "The file \u201C" + folder + "/broken.txt\u201D is not a text document.", false},
        {"missing.txt", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Caught by hand because the fields of the error are examined, which EXPECT_THROW does not
        // allow.
        try {
            controller.openDocument(folder + "/" + c.file);
            ADD_FAILURE() << "opened";
        } catch (const DKError& error) {
            EXPECT_EQ(error.localizedDescription(),
                      std::string("The document \u201C") + c.file + "\u201D could not be opened.");
            // The reason is optional, so it has to be present before it is dereferenced below.
            ASSERT_TRUE(error.localizedFailureReason());
            if (!c.reason.empty()) {
                EXPECT_EQ(*error.localizedFailureReason(), c.reason);
            }
            // Callers still tell a missing file from a damaged one.
            EXPECT_EQ(error.isNoSuchFileError(), c.noSuchFile);
        }
    }
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(Documents, EditsUndoRedoAndSavingFollowTheChangeCount) {
    auto document = controller.openDocument(folder + "/a.txt");
    auto& shown = window(document);
    QAction* undo = shown.undoActions().undoAction();
    QAction* redo = shown.undoActions().redoAction();
    // Reading a file assigns text directly without registering an action, so a freshly opened
    // document has nothing to undo.
    EXPECT_FALSE(undo->isEnabled());

    edit(document, "gamma");
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(shown.isWindowModified());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Change Text"));
    EXPECT_TRUE(undo->isEnabled());

    // The edited state is measured against the last save. The edit moved one step away, this undo
    // moves back and clears it, and the redo sets it again. Saving then makes "gamma" the clean
    // state, so the same undo that cleared the mark here sets it at the end.
    undo->trigger();
    EXPECT_EQ(text(document)->text, "alpha");
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Change Text"));
    redo->trigger();
    EXPECT_EQ(text(document)->text, "gamma");
    EXPECT_TRUE(document->isDocumentEdited());

    EXPECT_TRUE(controller.saveDocument(document, &shown));
    EXPECT_FALSE(shown.isWindowModified());
    const auto bytes = DKFileManager::contentsOfFile(folder + "/a.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "text:gamma");
    // Undoing past the saved state is a change too.
    undo->trigger();
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(Documents, AFailedSaveKeepsTheChangesAndTheFile) {
    auto document = controller.openDocument(folder + "/a.txt");
    edit(document, "delta");
    // Set only after opening and editing, so the save is the one step that fails.
    text(document)->failWrites = true;
    // A failed save reports false and sends the error to the presenter instead of throwing. The
    // writer's message arrives as it was thrown, without a sentence wrapped around it.
    EXPECT_FALSE(controller.saveDocument(document, nullptr));
    EXPECT_EQ(presented, std::vector<std::string>{"The disk is full."});
    EXPECT_TRUE(document->isDocumentEdited());
    const auto bytes = DKFileManager::contentsOfFile(folder + "/a.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "text:alpha");
}

TEST_F(Documents, ASaveThatFillsTheDiskKeepsThePackageAndTheWindowSaysWhy) {
    const std::string path = folder + "/doc.icon";
    DKFileManager::createDirectory(path, false);
    // The package starts with the text alone and no assets, which is enough for read.
    DKFileManager::writeFile(path + "/text", std::string_view("text:alpha"));
    // A controller of its own, since the factory differs. No presenter is set on it, so its errors
    // appear as message boxes on the window passed to the save.
    DKDocumentController packages{[] { return std::make_shared<PackageDocument>(); }, defaults};
    auto document = packages.openDocument(path);
    ASSERT_TRUE(document);
    edit(document, "delta");
    // Lists the folder around the package, where a half-built copy left behind would show up as an
    // extra name. Sorted because the order of a directory listing is not something to rely on.
    auto entries = [&] {
        auto names = DKFileManager::contentsOfDirectory(folder);
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = entries();
    // Names the package, not the file inside it that failed. strerror supplies the system's own
    // wording, so the test does not spell it out.
    const std::string why = "The file \u201C" + path + "\u201D could not be written: " + std::strerror(ENOSPC);
    // The disk fills up at the asset, then at the text: the alert on the document's window
    // says why, and the package and the folder are as they were.
    for (unsigned failing : {1u, 2u}) {
        SCOPED_TRACE(failing);
        QWidget* shown = document->window();
        {
            // Lives in a block of its own so that it covers the save alone and is gone before the
            // checks read the disk.
            dk::FileWriteFailures full(failing);
            EXPECT_FALSE(packages.saveDocument(document, shown));
        }
        // The alert does not block: saveDocument has already returned, and the unanswered box
        // stays a child of the window. The first pass therefore finds one box and the second finds
        // two, the newest last, which is why the count equals the loop value.
        const auto alerts = shown->findChildren<QMessageBox*>();
        ASSERT_EQ(alerts.size(), qsizetype(failing));
        EXPECT_EQ(alerts.back()->text().toStdString(), why);
        EXPECT_TRUE(document->isDocumentEdited());
        const auto bytes = DKFileManager::contentsOfFile(path + "/text");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "text:alpha");
        EXPECT_EQ(entries(), before);
    }
    // The same document saves once writing works again, so the two failures left nothing that
    // stands in the way.
    EXPECT_TRUE(packages.saveDocument(document, nullptr));
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(packages.closeDocument(document, nullptr));
}

TEST_F(Documents, RevertingReadsTheFileAgainAndForgetsTheHistory) {
    auto document = controller.openDocument(folder + "/a.txt");
    edit(document, "epsilon");
    // The answer has to be arranged before the call, because revertDocument returns with the
    // outcome already decided.
    answerQuestions({QStringLiteral("Cancel")});
    EXPECT_FALSE(controller.revertDocument(document, document->window()));
    EXPECT_EQ(text(document)->text, "epsilon");
    answerQuestions({QStringLiteral("Revert")});
    EXPECT_TRUE(controller.revertDocument(document, document->window()));
    EXPECT_EQ(text(document)->text, "alpha");
    EXPECT_FALSE(document->isDocumentEdited());
    // The old steps were recorded against text that has been thrown away, so none of them may
    // remain.
    EXPECT_FALSE(document->undoManager().canUndo());
}

TEST_F(Documents, ClosingAnEditedDocumentAsksFirst) {
    auto document = controller.openDocument(folder + "/a.txt");
    // A QPointer turns null when the widget is destroyed, which lets the test see the deletion
    // without touching a dead window.
    QPointer<QWidget> shown = document->window();
    edit(document, "zeta");
    answerQuestions({QStringLiteral("Cancel")});
    // QWidget::close returns false when the close event is refused, which is how Cancel shows
    // here.
    EXPECT_FALSE(shown->close());
    EXPECT_EQ(controller.documents().size(), 1u);
    EXPECT_TRUE(shown->isVisible());

    // Spelled with the typographic apostrophe U+2019, as are the other uses of this title.
    answerQuestions({QStringLiteral("Don\u2019t Save")});
    EXPECT_TRUE(shown->close());
    EXPECT_TRUE(controller.documents().empty());
    // The document leaves the controller at once, but the window may be deleted only later from
    // the event loop, so events are run until it has gone.
    EXPECT_TRUE(processEventsUntil([&] { return shown.isNull(); }));
    const auto bytes = DKFileManager::contentsOfFile(folder + "/a.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "text:alpha");
}

TEST_F(Documents, AWindowComesBackWhereItWasLeftAndDamagedStateIsIgnored) {
    DKWindowStateStore store("com.tessaly.DocumentsTest");
    controller.setWindowStateStore(&store);
    auto document = controller.openDocument(folder + "/a.txt");
    document->window()->setGeometry(40, 50, 500, 300);
    ASSERT_TRUE(controller.closeDocument(document, nullptr));
    store.flush();

    document = controller.openDocument(folder + "/a.txt");
    // A different window from the one that was moved: the document was closed and opened again, so
    // the frame can only come from the stored state.
    EXPECT_EQ(document->window()->geometry(), QRect(40, 50, 500, 300));
    controller.closeDocument(document, nullptr);

    // Must equal the name the controller stores the window under, or the damaged values set below
    // would never be looked up.
    const std::string name = "Document " + folder + "/a.txt";
    // In turn: a negative width, a string where the four numbers belong, an array where an object
    // belongs, and a width of 3e9, which is above the 32-bit int limit of 2147483647.
    for (const nlohmann::json& damaged : {nlohmann::json{{"frame", {1, 2, -5, 300}}}, nlohmann::json{{"frame", "wide"}},
                                          nlohmann::json::array(), nlohmann::json{{"frame", {1, 2, 3e9, 4}}}}) {
        SCOPED_TRACE(damaged.dump());
        store.setState(name, damaged);
        document = controller.openDocument(folder + "/a.txt");
        // Not placed by the damaged frame.
        EXPECT_NE(document->window()->geometry().topLeft(), QPoint(1, 2));
        // Gives the window a sound frame again before closing, since closing stores the frame it
        // finds.
        document->window()->setGeometry(40, 50, 500, 300);
        controller.closeDocument(document, nullptr);
    }
}

TEST_F(Documents, RecentDocumentsAreNewestFirstBoundedAndOnlyExistingOnes) {
    controller.setMaximumRecentDocumentCount(2);
    controller.noteNewRecentDocument(folder + "/a.txt");
    controller.noteNewRecentDocument(folder + "/b.txt");
    // Noting a path again moves it to the front instead of adding a duplicate: a, b, a gives a, b.
    controller.noteNewRecentDocument(folder + "/a.txt");
    EXPECT_EQ(controller.recentDocumentPaths(), (std::vector<std::string>{folder + "/a.txt", folder + "/b.txt"}));
    // A third path exceeds the limit of 2, so the oldest, b.txt, drops off the end.
    controller.noteNewRecentDocument(folder + "/broken.txt");
    EXPECT_EQ(controller.recentDocumentPaths(), (std::vector<std::string>{folder + "/broken.txt", folder + "/a.txt"}));
    DKFileManager::removeItem(folder + "/broken.txt");
    // The deleted file disappears without a further call to the controller, and b.txt does not
    // come back to fill the place.
    EXPECT_EQ(controller.recentDocumentPaths(), std::vector<std::string>{folder + "/a.txt"});
    controller.clearRecentDocuments();
    EXPECT_TRUE(controller.recentDocumentPaths().empty());
}

// Two edited documents and a clean one, each in its window.
class Quitting : public Documents {
protected:
    // The base set-up comes first because it makes the files opened here. The order of opening
    // matters too: the tests expect questions and remaining documents in this order.
    void SetUp() override {
        Documents::SetUp();
        alpha = controller.openDocument(folder + "/a.txt");
        beta = controller.openDocument(folder + "/b.txt");
        clean = controller.newDocument();
        edit(alpha, "alpha 2");
        edit(beta, "beta 2");
    }
    std::string saved(const std::string& name) const {
        const auto bytes = DKFileManager::contentsOfFile(folder + "/" + name);
        return std::string(bytes.begin(), bytes.end());
    }
    // Uses the display name, so "a" and not "a.txt".
    const std::string askAlpha = "Do you want to save the changes made to the document \u201Ca\u201D?";
    const std::string askBeta = "Do you want to save the changes made to the document \u201Cb\u201D?";
    // Held by the fixture as well, so a document can still be compared or inspected after the
    // controller has closed it.
    std::shared_ptr<DKDocument> alpha, beta, clean;
    std::vector<std::string> asked;
};

TEST_F(Quitting, CtrlQAsksAboutEachUnsavedDocumentAndStopsAtCancel) {
    QWidget* shown = clean->window();
    // Made active so that the shortcut reaches it. The key goes to the clean document's window,
    // which shows that quitting concerns all documents and not just the one in front.
    QApplication::setActiveWindow(shown);
    answerQuestions({QStringLiteral("Save"), QStringLiteral("Cancel")}, &asked);
    QTest::keyClick(shown, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, (std::vector<std::string>{askAlpha, askBeta}));
    // The first was saved and closed; the one cancelled and the rest stay open.
    EXPECT_EQ(saved("a.txt"), "text:alpha 2");
    EXPECT_EQ(controller.documents(), (std::vector<std::shared_ptr<DKDocument>>{beta, clean}));
    EXPECT_TRUE(beta->isDocumentEdited());

    asked.clear();
    answerQuestions({QStringLiteral("Don\u2019t Save")}, &asked);
    // alpha is already closed, so the only question is about beta. The clean document closes
    // without one.
    EXPECT_TRUE(controller.quit());
    EXPECT_EQ(asked, std::vector<std::string>{askBeta});
    EXPECT_TRUE(controller.documents().empty());
    EXPECT_EQ(saved("b.txt"), "text:beta");
}

// A session manager that records what the controller does with it.
class RecordingSession : public DKSessionEnding {
public:
    // What the two permission calls answer. Tests set both before handing the session to the
    // controller.
    bool interaction = true;
    bool errorInteraction = true;
    std::vector<std::string> calls;

    bool allowsInteraction() override {
        // Recorded before answering, so a refused request appears in the list as well.
        calls.push_back("ask");
        return interaction;
    }
    bool allowsErrorInteraction() override {
        calls.push_back("ask for errors");
        return errorInteraction;
    }
    void release() override { calls.push_back("release"); }
    void cancel() override { calls.push_back("cancel"); }
};

TEST_F(Quitting, AnEndingSessionAsksAboutUnsavedDocumentsAndCanBeStopped) {
    struct Case {
        const char* name;
        bool interaction;
        bool errorInteraction;
        std::vector<QString> answers;
        std::vector<std::string> asked;
        std::vector<std::string> calls;
    };
    const QString save = QStringLiteral("Save"), discard = QStringLiteral("Don\u2019t Save"),
                  cancel = QStringLiteral("Cancel");
    // Permission for ordinary questions is sought first, and permission for errors only if that is
    // refused. When either is given, the questions follow and end in release or cancel. With both
    // refused nothing is asked, and neither release nor cancel is called.
    const Case cases[] = {
        {"cancelled", true, true, {discard, cancel}, {askAlpha, askBeta}, {"ask", "cancel"}},
        {"let go", true, true, {discard, discard}, {askAlpha, askBeta}, {"ask", "release"}},
        {"leave for errors only",
         false,
         true,
         {discard, discard},
         {askAlpha, askBeta},
         {"ask", "ask for errors", "release"}},
        {"no leave", false, false, {}, {}, {"ask", "ask for errors"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is new in each pass but the documents are shared, so an answer that closed
        // or saved one would upset the later rows.
        RecordingSession session;
        session.interaction = c.interaction;
        session.errorInteraction = c.errorInteraction;
        asked.clear();
        answerQuestions(c.answers, &asked);
        controller.sessionWillEnd(session);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(session.calls, c.calls);
        // Nothing closes and nothing is written: the session may yet go on.
        EXPECT_EQ(controller.documents().size(), 3u);
        EXPECT_TRUE(alpha->isDocumentEdited());
        EXPECT_EQ(saved("a.txt"), "text:alpha");
    }

    // Saving is done before the session goes on.
    RecordingSession session;
    // "Don't Save" in the rows above left the edits in place, so both documents are still unsaved
    // and both questions come up again.
    answerQuestions({save, save}, &asked);
    controller.sessionWillEnd(session);
    EXPECT_EQ(session.calls, (std::vector<std::string>{"ask", "release"}));
    EXPECT_EQ(saved("a.txt"), "text:alpha 2");
    EXPECT_EQ(saved("b.txt"), "text:beta 2");

    // With nothing unsaved the session is not even asked for leave.
    RecordingSession quiet;
    controller.sessionWillEnd(quiet);
    EXPECT_TRUE(quiet.calls.empty());
}

TEST_F(Documents, TheEditMenuSendsTheStandardCommandsToTheFocusedView) {
    auto document = controller.newDocument();
    auto& shown = window(document);
    auto* view = new QWidget(&shown);
    view->setFocusPolicy(Qt::StrongFocus);
    shown.setCentralWidget(view);
    view->show();
    // Commands go to whichever view has the focus, so the view is shown and focused before any
    // action is looked at.
    view->setFocus(Qt::OtherFocusReason);
    int copies = 0;
    // The only command this view handles, which is why Copy is enabled below and Cut is not.
    DKStandardCommands::setHandler(*view, "copy:", [&copies] { ++copies; });

    QStringList titles;
    for (QAction* action : shown.editMenu()->actions()) titles << action->text();
    // Skips the first three entries of the menu and compares the five that follow.
    EXPECT_EQ(titles.mid(3), (QStringList{"Cut", "Copy", "Paste", "Delete", "Select All"}));
    QAction* copy = shown.standardCommands().action("copy:");
    ASSERT_TRUE(copy && copy->isEnabled());
    EXPECT_FALSE(shown.standardCommands().action("cut:")->isEnabled());
    copy->trigger();
    EXPECT_EQ(copies, 1);
}

} // namespace
