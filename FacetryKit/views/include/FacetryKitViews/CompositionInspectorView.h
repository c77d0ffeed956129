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
// kind and as many members) and when the model changed (the controls show the values
// again, rows appear and go). A section's header switches it between every
// slot and the previewed one, and copies and pastes all its styles.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/CompositionInspector.h>
#include <FacetryKit/InspectorSection.h>
#include <FacetryKit/SpecializablePropertyInspector.h>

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

    // The window's selection changed: the sections are laid out anew, unless the
    // new selection holds as many members of the same kinds, when the rows are
    // rebound to them and show their values.
    void selectionDidChange();
    // The members or the preview changed: shown again once the current event is
    // over. After a change of the members alone only the inspectors of the
    // properties that changed show their values again.
    void modelDidChange();
    // The same at once.
    void refresh();

    const std::vector<InspectorSectionView*>& sections() const { return sections_; }
    InspectorSectionView* section(const std::string& title) const;
    // The rows of one property, in whichever section shows them.
    SpecializablePropertyInspectorView* inspector(CopyablePropertyType type) const;
    // "No Selection" or "Not Applicable" while no section shows.
    QLabel* placeholder() const { return placeholder_; }

private:
    void rebuild();
    // Points the rows at the selection's members; false when they cannot follow it.
    bool rebind();
    InspectorContext context(const InspectorSection& section) const;
    PropertiesPasteboardCommandHandler handler() const;

    InspectedDocument document_;
    dk::Binding<IconMemberSelection> selection_;
    dk::Binding<RenderingConfiguration> renderingConfiguration_;
    bool internalFeaturesAvailable_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* placeholder_ = nullptr;
    std::vector<InspectorSectionView*> sections_;
    // The members the rows edit, and the image rows that hold their layers themselves.
    std::shared_ptr<InspectedMembers> members_;
    std::vector<std::pair<InspectorSectionView*, QWidget*>> imageInspectors_;
    // What the rows showed at the last refresh (the images by the store's generation, not
    // copied): when these change, every row shows its values again.
    std::optional<RenderingConfiguration> shownConfiguration_;
    std::uint64_t shownAssets_ = 0;
    bool refreshPending_ = false;
};

} // namespace facetry
