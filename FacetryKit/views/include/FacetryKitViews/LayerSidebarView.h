#pragma once

// The sidebar column of a document window: the layer outline, the document's
// diagnostics under it when there are any, and a bar with a "+" menu ("New
// Group", "New Image…") and a "-" button. The space bar opens and closes the
// preview of the selected layer's image; the standard Cut, Copy, Paste and
// Delete commands reach the list's edit commands. What the list or its commands
// refuse is shown in an alert over the window.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKitViews/LayerOutlineView.h>

#include <FacetryModel/Diagnostic.h>

#include <QPointer>
#include <QWidget>
#include <memory>

#include <QFileDialog>
class QToolButton;
class QVBoxLayout;

namespace facetry {

class ShowingAlertOnThrow;

class FACETRY_KIT_VIEWS_EXPORT LayerSidebarView : public QWidget {
public:
    struct Configuration {
        std::shared_ptr<IconDocument> iconDocument;
        dk::Binding<IconMemberSelection> iconMemberSelection;
        dk::Binding<std::optional<SelectableIconMember>> hoveredMember;
        RenderingConfiguration renderingConfiguration;
        std::optional<std::string> documentDisplayName;
        std::function<void()> beep;
    };

    explicit LayerSidebarView(Configuration configuration, QWidget* parent = nullptr);
    ~LayerSidebarView() override;

    FCOutlineView* outline() const { return outline_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* removeButton() const { return remove_; }
    // The file picker while it is open (never the desktop's own dialog).
    QFileDialog* filePicker() const { return picker_; }
    const std::optional<SelectableIconMember>& peekviewTarget() const { return peekviewTarget_; }
    // Where the errors of the list and its edit commands are shown.
    const ShowingAlertOnThrow& alerts() const { return *alerts_; }

    // The document, what the window renders or the document's name changed: the
    // list shows what changed.
    void refresh(const RenderingConfiguration& configuration, std::optional<std::string> documentDisplayName);
    // The window's selection changed: the list selects it, and the "-" button and
    // the edit commands follow it.
    void selectionDidChange();
    // Opens the file picker of "New Image…".
    void showAssetPicker();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The space bar reaches the list before the outline takes it as a selection key.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LayerList list() const;
    dk::Binding<std::optional<DKError>> presentedError();
    bool spaceKey();
    void rebuildDiagnostics();
    void installCommands();

    Configuration configuration_;
    std::unique_ptr<ShowingAlertOnThrow> alerts_;
    FCOutlineView* outline_;
    QWidget* diagnostics_;
    QVBoxLayout* diagnosticsLayout_;
    QToolButton* add_;
    QToolButton* remove_;
    QPointer<QFileDialog> picker_;
    std::optional<SelectableIconMember> peekviewTarget_;
    std::optional<std::vector<Diagnostic>> shownDiagnostics_;
    // The composition and its document's change count when the diagnostics were last found.
    std::weak_ptr<IconComposition> diagnosedComposition_;
    std::optional<std::uint64_t> diagnosedChanges_;
    QPointer<QWidget> peek_;
};

} // namespace facetry
