/*
 * Sets up what the document windows share and opens the first documents. One window-state store
 * serves both the controller, for window frames, and IconDocumentWindow, for column widths; the
 * constructor connects it to both before launch() can open a window.
 */
#include "FacetryApplication.h"

#include "ApplicationIcon.h"
#include "IconDocumentWindow.h"

#include "DesktopIconDocument.h"

#include <FacetryKit/LazyKeyValueStore.h>

#include <DKInterface/DKApplication.h>

#include <QGuiApplication>

namespace facetry {

void FacetryApplication::declareIdentity() {
    // The name is the windows' X class: the launcher entry's StartupWMClass says the same.
    QGuiApplication::setApplicationName(QString::fromUtf8(windowClass));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(bundleIdentifier));
    QGuiApplication::setWindowIcon(applicationIcon());
    // The window-state store keeps "StateSaving.json" under the same identifier.
    LazyKeyValueStore::setBundleIdentifierProvider(&DKApplication::bundleIdentifier);
}

FacetryApplication::FacetryApplication(DKUserDefaults& defaults)
    : windowStates_(defaults.domain()), controller_([] { return DesktopIconDocument::make(); }, defaults) {
    controller_.setWindowStateStore(&windowStates_);
    IconDocumentWindow::setColumnStateStore(&windowStates_);
}

// IconDocumentWindow holds the store in a static pointer that would outlive this object. The
// destructor body runs before the members are destroyed, so the pointer is cleared while the store
// still exists.
FacetryApplication::~FacetryApplication() { IconDocumentWindow::setColumnStateStore(nullptr); }

size_t FacetryApplication::launch(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        controller_.newDocument();
    } else {
        controller_.openDocuments(paths);
    }
    return controller_.documents().size();
}

} // namespace facetry
