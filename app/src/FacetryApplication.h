#pragma once

// The application as a whole: its documents and what it does at launch.

#include <DKInterface/DKDocumentController.h>
#include <DKInterface/DKUserDefaults.h>
#include <DKInterface/DKWindowStateStore.h>

#include <string>
#include <vector>

namespace facetry {

class FacetryApplication {
public:
    // The application's identifier: its launcher entry's name, and the name its
    // defaults and window state are kept under.
    static constexpr const char* bundleIdentifier = "com.tessaly.Facetry";
    // The class of its windows (WM_CLASS), which the launcher entry names as its StartupWMClass.
    static constexpr const char* windowClass = "Facetry";
    // Names the running application to the desktop and gives its windows the
    // application's icon; its standard defaults are then those of the
    // identifier. Needs the application object.
    static void declareIdentity();

    explicit FacetryApplication(DKUserDefaults& defaults);
    ~FacetryApplication();

    DKDocumentController& documentController() { return controller_; }
    const DKWindowStateStore& windowStates() const { return windowStates_; }

    // Opens the packages named on the command line, each in its own window;
    // a package that cannot be read is reported in an alert. With no names, a
    // new untitled document opens. Returns how many documents are open.
    size_t launch(const std::vector<std::string>& paths);

private:
    // Declared first: the controller saves window frames into it until the end.
    // Kept under the same name as the defaults domain.
    DKWindowStateStore windowStates_;
    DKDocumentController controller_;
};

} // namespace facetry
