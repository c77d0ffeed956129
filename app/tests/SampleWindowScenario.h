#pragma once

// A window on a copy of the sample document, shown offscreen and driven with the mouse and
// keys: the launch, the layer list's rows and the wait until an edit's undo step is closed
// and its pictures are drawn.

#include "QtTestApplication.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKitViews/DocumentWindowContent.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/LayerOutlineView.h>
#include <FacetryKitViews/LayerSidebarView.h>

#include <DKFoundation/DKFileManager.h>
#include <DKInterface/DKRunLoopBridge.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>

namespace facetry {

class SampleWindowScenario : public ::testing::Test {
protected:
    using Layer = IconComposition::Layer;

    // The scenario's own defaults domain keeps its preferences apart from other tests'.
    explicit SampleWindowScenario(const std::string& name)
        : defaults("com.tessaly.Facetry" + name + "Test"), application(defaults), name_(name) {}

    void SetUp() override {
        folder = makeTemporaryFolder("facetry-" + name_);
        path = folder + "/Sample.icon";
        DKFileManager::copyItem(std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon", path);
        application.launch({path});
        document = std::static_pointer_cast<DesktopIconDocument>(application.documentController().documents().front());
        window = static_cast<IconDocumentWindow*>(document->window());
        window->resize(1560, 960);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        settle();
    }
    void TearDown() override { DKFileManager::removeItemIfPresent(folder); }

    FCOutlineView& outline() { return *window->content()->sidebar()->outline(); }
    std::shared_ptr<IconComposition> composition() { return document->composition(); }
    std::shared_ptr<Layer> layerNamed(const std::string& name) {
        for (const auto& layer : composition()->flattenedLayers()) {
            if (layer->name() == name) return layer;
        }
        return nullptr;
    }
    std::unordered_set<SelectableIconMember> selected() { return window->view().iconMemberSelection().members(); }

    // The undo step of the last edit closes after a pause, and what it set going is done.
    void settle() {
        QTest::qWait(int(IconDocument::undoCoalescingDelay * 1000) + 100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return document->undoManager().groupingLevel() == 0; }, 5000))
            << document->undoManager().undoActionName() << " " << document->changeCount() << " "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                return !window->canvas()->isDrawing() && !window->isDrawingIcon() &&
                       QThreadPool::globalInstance()->activeThreadCount() == 0;
            },
            20000));
        processEventsUntil([] { return false; }, 5);
    }

    std::string folder, path;
    DKRunLoopBridge bridge;
    DKUserDefaults defaults;
    FacetryApplication application;
    std::shared_ptr<DesktopIconDocument> document;
    IconDocumentWindow* window = nullptr;

private:
    std::string name_;
};

} // namespace facetry
