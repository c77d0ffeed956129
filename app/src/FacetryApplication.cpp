#include "FacetryApplication.h"

#include "IconDocumentWindow.h"

#include "DesktopIconDocument.h"

#include <FacetryKit/LazyKeyValueStore.h>

#include <DKInterface/DKApplication.h>

#include <QGuiApplication>

namespace facetry {

void FacetryApplication::declareIdentity() {
    QGuiApplication::setApplicationName(QStringLiteral("Facetry"));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(bundleIdentifier));
    // The window-state store keeps "StateSaving.json" under the same identifier.
    LazyKeyValueStore::setBundleIdentifierProvider(&DKApplication::bundleIdentifier);
}

FacetryApplication::FacetryApplication(DKUserDefaults& defaults)
    : windowStates_(defaults.domain()), controller_([] { return DesktopIconDocument::make(); }, defaults) {
    controller_.setWindowStateStore(&windowStates_);
    IconDocumentWindow::setColumnStateStore(&windowStates_);
}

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
