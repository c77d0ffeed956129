#pragma once

// The inspector column's content pane: for the window's selection, the titled
// sections that fit it ("Color", "Vitrine", "Composition", and "Localization
// (Internal)" with the internal features), each holding the property
// inspectors of the selected members; "No Selection" or "Not Applicable" when
// the selection has no one kind of content.
//
// The window owns the selection and the preview configuration and hands both
// in as bindings; it tells the pane when the selection changed (the sections
// are laid out anew, or kept and rebound when the new selection has the same
// kind and as many members as the shown ones, or as the ones shown before, which the
// pane keeps aside) and when the model changed (the controls show the values
// again, rows appear and go). A section's header switches it between every
// slot and the previewed one, and copies and pastes all its styles.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/CompositionInspector.h>
#include <FacetryKit/InspectorSection.h>
#include <FacetryKit/SpecializablePropertyInspector.h>
#include <FacetryModel/SupportedPlatforms.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace facetry {

class SpecializablePropertyInspectorView;
struct InspectedMembers;

class FACETRY_KIT_VIEWS_EXPORT InspectorSectionView : public QWidget {
public:
    using ConfigurationSource = std::function<RenderingConfiguration()>;
    using HandlerSource = std::function<PropertiesPasteboardCommandHandler()>;

    InspectorSectionView(InspectorSection section, ConfigurationSource configuration, HandlerSource handler,
                         std::function<void()> focusChanged, QWidget* parent = nullptr);

    const InspectorSection& section() const { return section_; }
    void addInspector(QWidget* inspector);
    // Puts `replacement` where `inspector` was and deletes `inspector`.
    void replaceInspector(QWidget* inspector, QWidget* replacement);
    // The property types of the inspectors inside.
    std::set<CopyablePropertyType> copyablePropertyTypes() const;
    std::vector<SpecializablePropertyInspectorView*> inspectors() const;

    QLabel* titleLabel() const { return title_; }
    QComboBox* focusMenu() const { return focusMenu_; }
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    bool isOutlined() const { return outlined_; }
    void refresh();
    // After an edit of the members: only the inspectors whose property changed show their values again.
    void refreshChangedValues();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshFocusMenu();

    InspectorSection section_;
    ConfigurationSource configuration_;
    HandlerSource handler_;
    std::function<void()> focusChanged_;
    QLabel* title_ = nullptr;
    QComboBox* focusMenu_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    bool outlined_ = false;
};

class FACETRY_KIT_VIEWS_EXPORT CompositionInspectorView : public QWidget {
public:
    CompositionInspectorView(InspectedDocument document, dk::Binding<IconMemberSelection> selection,
                             dk::Binding<RenderingConfiguration> renderingConfiguration,
                             bool internalFeaturesAvailable = false, QWidget* parent = nullptr);
    ~CompositionInspectorView() override;

    // The window's selection changed: the sections are laid out anew, unless the
    // new selection holds as many members of the same kinds as the shown ones or
    // the ones shown before, when those rows are rebound to them and show their
    // values. Going back and forth between a group and a layer makes no rows.
    void selectionDidChange();
    // The members or the preview changed: shown again once the current event is
    // over. After a change of the members alone only the inspectors of the
    // properties that changed show their values again.
    void modelDidChange();
    // The same at once.
    void refresh();

    const std::vector<InspectorSectionView*>& sections() const { return page_.sections; }
    InspectorSectionView* section(const std::string& title) const;
    // The rows of one property, in whichever section shows them.
    SpecializablePropertyInspectorView* inspector(CopyablePropertyType type) const;
    // "No Selection" or "Not Applicable" while no section shows.
    QLabel* placeholder() const { return placeholder_; }

private:
    // The sections laid out for one kind of selection, and the members their rows edit.
    struct Page {
        // Holds the sections: the pane's child while shown, without a parent while kept.
        QWidget* widget = nullptr;
        std::vector<InspectorSectionView*> sections;
        std::shared_ptr<InspectedMembers> members;
        // The image rows, which hold their layers themselves.
        std::vector<std::pair<InspectorSectionView*, QWidget*>> imageInspectors;
        // The platforms and each section's focus the rows were made for.
        std::optional<SupportedPlatforms> platforms;
        std::vector<bool> focus;
    };

    // Lays the sections out anew, letting go of the kept page as well: what changed
    // (the focus of a section, members gone) may concern its rows too.
    void rebuild();
    // Lays the sections out anew for the selection; the shown page is let go.
    void layOut();
    // Points the rows at the selection's members; false when they cannot follow it.
    bool rebind();
    // Shows the kept page when its rows can follow the selection; false otherwise.
    bool showKeptPage();
    // Takes the shown page out of the pane, kept when it holds sections.
    void putShownPageAside();
    // Lets go of what the pane shows: the page, or the placeholder.
    void clearShown();
    void dropKeptPage();
    InspectorContext context(const InspectorSection& section) const;
    PropertiesPasteboardCommandHandler handler() const;

    InspectedDocument document_;
    dk::Binding<IconMemberSelection> selection_;
    dk::Binding<RenderingConfiguration> renderingConfiguration_;
    bool internalFeaturesAvailable_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* placeholder_ = nullptr;
    Page page_;
    // The page shown before, for a selection going back to its kind.
    std::optional<Page> kept_;
    // What the rows showed at the last refresh (the images by the store's generation, not
    // copied): when these change, every row shows its values again.
    std::optional<RenderingConfiguration> shownConfiguration_;
    std::uint64_t shownAssets_ = 0;
    bool refreshPending_ = false;
};

} // namespace facetry
