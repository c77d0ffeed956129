// A document window's state kept by its views in the window-state store, with
// the store's saves timed by a manual clock: restored when a view is shown in
// its document's window, saved on every change while shown, moved with the
// document when it is first saved, and back after a restart.

#include "QtTestApplication.h"

#include <FacetryKitViews/StateSavingModifier.h>

#include <DKInterface/DKDocumentController.h>
#include <DKInterface/DKDocumentWindow.h>
#include <DKInterface/DKUserDefaults.h>

#include <DKFoundation/RunLoop.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace facetry {
namespace {

class NoteDocument : public DKDocument {
public:
    void read(const std::string&) override {}
    void write(const std::string& path) const override {
        DKFileManager::writeFile(path, std::string_view("note"), DKDataWritingOptions{.atomic = true});
    }
    QWidget* makeWindow(DKDocumentController& controller) override {
        return new DKDocumentWindow(shared_from_this(), controller);
    }
    std::string fileExtension() const override { return "note"; }
};

// The part of a window's state its content keeps: the zoom (this window's
// own) and the background (carried over between windows).
struct WindowContent {
    double zoom = 1;
    std::string background = "white";
    QWidget* view = nullptr;
    std::unique_ptr<StateSavingModifier<double>> zoomSaving;
    std::unique_ptr<StateSavingModifier<std::string>> backgroundSaving;

    dk::Binding<double> zoomBinding() const { return zoomSaving->binding(); }
    dk::Binding<std::string> backgroundBinding() const { return backgroundSaving->binding(); }
};

class StateSavingModifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTemporaryFolder("state-saving-views");
        statePath = folder + "/state/com.tessaly.Facetry/StateSaving.json";
        loop.setClock(clock);
        store = LazyKeyValueStore::make(statePath, loop);
        controller.setErrorPresenter(
            [](const DKError& error, QWidget*) { ADD_FAILURE() << error.localizedDescription(); });
    }
    void TearDown() override {
        controller.closeAllDocuments();
        processEventsUntil([] { return false; }, 5);
        // Saves still due start on their writer now; the folder goes only once every
        // writer is done with it.
        clock->advance(dk::Clock::Seconds(10));
        loop.runPending(dk::RunLoop::defaultMode);
        for (auto& old : stores) old->waitForWrite();
        store->waitForWrite();
        loop.setClock(dk::Clock::system());
        defaults.remove(DKDocumentController::recentDocumentsKey);
        DKFileManager::removeItemIfPresent(folder);
    }

    // The window of a document shows a new content view whose state is kept.
    std::unique_ptr<WindowContent> show(const std::shared_ptr<DKDocument>& document) {
        auto content = std::make_unique<WindowContent>();
        WindowContent* c = content.get();
        auto* window = static_cast<DKDocumentWindow*>(document->window());
        c->view = new QWidget();
        c->zoomSaving = std::make_unique<StateSavingModifier<double>>(
            *c->view,
            StateSavingView<double>(*store,
                                    dk::Binding<double>([c] { return c->zoom; }, [c](double v) { c->zoom = v; }),
                                    "zoom-level", false));
        c->backgroundSaving = std::make_unique<StateSavingModifier<std::string>>(
            *c->view, StateSavingView<std::string>(*store,
                                                   dk::Binding<std::string>([c] { return c->background; },
                                                                            [c](std::string v) { c->background = v; }),
                                                   "background.color", true));
        window->setCentralWidget(c->view);
        c->view->show();
        return content;
    }
    // Lets `seconds` pass on the store's clock and lets a write it started finish.
    void wait(double seconds) {
        clock->advance(dk::Clock::Seconds(seconds));
        loop.runPending(dk::RunLoop::defaultMode);
        store->waitForWrite();
        loop.runPending(dk::RunLoop::defaultMode);
    }
    nlohmann::json savedFile() const {
        if (!DKFileManager::fileExists(statePath)) return nullptr;
        const auto bytes = DKFileManager::contentsOfFile(statePath);
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    }
    std::string document(const char* name) {
        const std::string path = folder + "/" + name;
        DKFileManager::writeFile(path, std::string_view("note"));
        return path;
    }

    dk::RunLoop& loop = dk::RunLoop::main();
    std::shared_ptr<dk::ManualClock> clock = std::make_shared<dk::ManualClock>();
    std::string folder;
    std::string statePath;
    std::shared_ptr<LazyKeyValueStore> store;
    std::vector<std::shared_ptr<LazyKeyValueStore>> stores;
    DKUserDefaults defaults{"com.tessaly.StateSavingViewsTest"};
    DKDocumentController controller{[] { return std::make_shared<NoteDocument>(); }, defaults};
};

TEST_F(StateSavingModifierTest, AWindowsStateIsSavedWhileShownAndComesBackAfterARestart) {
    const std::string pathA = document("A.note");
    auto a = controller.openDocument(pathA);
    auto shownA = show(a);
    // Nothing kept yet: the window keeps what it started with.
    EXPECT_EQ(shownA->zoom, 1);
    shownA->zoomBinding().setValue(2);
    EXPECT_EQ(store->value<double>("zoom-level", pathA, false), 2.0);
    wait(2.49);
    EXPECT_TRUE(savedFile().is_null()) << "saved before 2.5 quiet seconds";
    wait(0.02);
    EXPECT_EQ(savedFile()["domains"][pathA]["zoom-level"], "2");
    shownA->backgroundBinding().setValue("blue");
    EXPECT_EQ(store->value<std::string>("background.color", std::nullopt, true), "blue");

    // An untitled window restores only the passthrough background, from the fallbacks,
    // and keeps its zoom nowhere.
    auto b = controller.newDocument();
    auto shownB = show(b);
    EXPECT_EQ(shownB->zoom, 1);
    EXPECT_EQ(shownB->background, "blue");
    shownB->zoomBinding().setValue(3);
    EXPECT_FALSE(store->value<double>("zoom-level", std::nullopt, true));

    // Its first save gives it a domain, and its state goes there at once.
    const std::string pathB = folder + "/B.note";
    b->saveTo(pathB);
    EXPECT_EQ(store->value<double>("zoom-level", pathB, false), 3.0);
    EXPECT_EQ(store->value<std::string>("background.color", pathB, true), "blue");

    // A hidden view keeps nothing; shown again it restores what was kept.
    shownB->view->hide();
    shownB->zoomBinding().setValue(4);
    EXPECT_EQ(store->value<double>("zoom-level", pathB, false), 3.0);
    shownB->view->show();
    EXPECT_EQ(shownB->zoom, 3);

    // The changes came during a wait that had begun before them: they are written one wait later.
    wait(2.5);
    wait(2.5);
    const auto saved = savedFile();
    EXPECT_EQ(saved["orderedDomainIDs"], nlohmann::json({pathB, pathA}));

    // A restart: the store reads the file again, and A's window shows its state.
    ASSERT_TRUE(controller.closeDocument(a, nullptr));
    shownA.reset();
    processEventsUntil([] { return false; }, 5);
    stores.push_back(store);
    store = LazyKeyValueStore::make(statePath, loop);
    auto reopened = controller.openDocument(pathA);
    auto shownAgain = show(reopened);
    EXPECT_EQ(shownAgain->zoom, 2);
    EXPECT_EQ(shownAgain->background, "blue");
}

} // namespace
} // namespace facetry
