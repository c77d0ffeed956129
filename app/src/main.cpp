// The Facetry application: icon documents, one window each.

#include "FacetryApplication.h"

#include <DKInterface/DKApplication.h>
#include <DKInterface/DKQtPasteboard.h>
#include <DKInterface/DKRunLoopBridge.h>
#include <DKInterface/DKUserDefaults.h>

#include <QStringList>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    DKApplication application(argc, argv);
    facetry::FacetryApplication::declareIdentity();
    // The model's run loop turns with Qt's.
    DKRunLoopBridge bridge;
    // Copy and paste reach other applications through the system clipboard.
    DKInstallQtPasteboardBackends();

    std::vector<std::string> paths;
    // Qt has taken its own options out already.
    const QStringList arguments = DKApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) paths.push_back(arguments[i].toStdString());

    facetry::FacetryApplication facetry(DKUserDefaults::standard());
    facetry.launch(paths);
    // When nothing opened, the error alerts are the last windows: closing them ends the application.
    return DKApplication::exec();
}
