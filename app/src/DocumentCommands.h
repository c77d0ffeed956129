#pragma once

// The menu-bar commands of a document window that act on the icon: File >
// "Export…" (Ctrl+Shift+E) shows the export sheet, while the document targets
// a platform it can be exported for.

#include <functional>

class DKDocumentWindow;
class QAction;

namespace facetry {

class IconComposition;
struct RenderingConfiguration;

class DocumentCommands {
public:
    struct Window {
        DKDocumentWindow* window;
        // What the window shows now.
        std::function<const IconComposition*()> composition;
        std::function<RenderingConfiguration()> renderingConfiguration;
        // Presents the export sheet.
        std::function<void()> showExportImageSheet;
    };

    explicit DocumentCommands(Window window);
    QAction* exportAction() const { return export_; }
    // Enables each command for the window's current state.
    void update() const;

private:
    Window window_;
    QAction* export_ = nullptr;
};

} // namespace facetry
