#include <FacetryKitViews/StateSavingModifier.h>

#include <FacetryKitViews/ViewAdditions.h>

#include <DKInterface/DKDocumentWindow.h>

#include <QWidget>

namespace facetry {

void observeDocumentFile(QWidget& view, DocumentFileObserver observer) {
    QWidget* shown = &view;
    onAppear(view, [shown, observer = std::move(observer)]() -> OnAppearWithCleanup::Cleanup {
        // The document is the one of the window the view is in now: a view can
        // be moved to another window while it is hidden.
        auto* window = dynamic_cast<DKDocumentWindow*>(shown->window());
        const std::shared_ptr<DKDocument> document = window ? window->document() : nullptr;
        observer.appeared(document ? document->filePath() : std::nullopt);
        std::shared_ptr<dk::NotificationCenter::NotificationToken> token;
        if (document) {
            const std::weak_ptr<DKDocument> weak = document;
            token = document->notificationCenter().observe(DKDocument::fileDidChangeNotification, document.get(),
                                                           [weak, observer](const dk::Notification&) {
                                                               if (auto changed = weak.lock())
                                                                   observer.fileChanged(changed->filePath());
                                                           });
        }
        // The document is held until the observation ends: its window lets go of
        // it before the window's views go.
        return [observer, token, document] {
            if (token) token->cancel();
            observer.disappeared();
        };
    });
}

} // namespace facetry
