#pragma once

// The state and rules of one document window, without widgets: the zoom, the
// selection, the hovered member, what the window renders, the grid, the
// inspector pane and its visibility, the sidebar, the export sheet flag. The
// window owns one; every view reaches the state through the bindings handed out
// here, and hears of a change through the observer. No piece of it lives in the
// document.
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/CancellationToken.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/MemberListPositions.h>
#include <FacetryKit/WindowEnvironment.h>

#include <DKFoundation/DKObject.h>
#include <DKInterface/Binding.h>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

// The stored form of an inspector pane: "content" or "document-settings".
FACETRY_KIT_EXPORT const char* rawValue(InspectorPane pane);
FACETRY_KIT_EXPORT std::optional<InspectorPane> inspectorPane(std::string_view rawValue);

// The window's layout numbers, in points.
struct FACETRY_KIT_EXPORT WindowLayoutConstants {
    struct Window {
        static constexpr double idealWidth = 1560, idealHeight = 960;
    };
    struct Sidebar {
        static constexpr double minWidth = 250, idealWidth = 300, maxWidth = 480;
    };
    struct Inspector {
        static constexpr double minWidth = 300, idealWidth = 300, maxWidth = 500;
    };
};

class FACETRY_KIT_EXPORT IconDocumentView {
public:
    // What changed, for the views that show it.
    enum class Change {
        selection,
        hoveredMember,
        explicitInspectorSelection,
        renderingConfiguration,
        previousExplicitPreviewSize,
        zoomLevel,
        grid,
        inspector,
        sidebar,
        exportSheet,
        // The document's composition or its supported platforms.
        document,
    };
    using Observer = std::function<void(Change)>;

    // The levels the zoom picker offers, in order.
    static const std::vector<double>& zoomLevels();
    // Texts of the placeholder shown while no platform is on.
    static constexpr const char* noPlatformTitle = "No Platform Selected";
    static constexpr const char* noPlatformMessage = "Please turn on at least one platform.";

    // A new window over the document: the whole icon selected, zoom 1, the
    // content inspector shown, the grid off in its dark style, every column shown.
    explicit IconDocumentView(std::shared_ptr<IconDocument> document);
    ~IconDocumentView();
    IconDocumentView(const IconDocumentView&) = delete;
    IconDocumentView& operator=(const IconDocumentView&) = delete;

    // Each observer hears of every change; it is kept as long as the view.
    void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }

    // The window's content is on screen: undoing an edit selects what it changed,
    // the configuration follows the composition's supported platforms, and the
    // window's undo manager goes to the document.
    void appear(std::shared_ptr<dk::UndoManager> undoManager);
    // The content went away: the undo listener and the observations end.
    void disappear();

    const std::shared_ptr<IconDocument>& iconDocument() const { return iconDocument_; }
    std::shared_ptr<IconComposition> iconComposition() const { return iconDocument_->iconComposition(); }

    // ---- State --------------------------------------------------------------------
    const IconMemberSelection& iconMemberSelection() const { return iconMemberSelection_; }
    void setIconMemberSelection(IconMemberSelection selection);
    const std::optional<SelectableIconMember>& hoveredMember() const { return hoveredMember_; }
    void setHoveredMember(std::optional<SelectableIconMember> member);
    const std::optional<IconMemberSelection>& explicitInspectorSelection() const { return explicitInspectorSelection_; }
    void setExplicitInspectorSelection(std::optional<IconMemberSelection> selection);
    const RenderingConfiguration& renderingConfiguration() const { return renderingConfiguration_; }
    void setRenderingConfiguration(RenderingConfiguration configuration);
    const RasterSize& previousExplicitPreviewSize() const { return previousExplicitPreviewSize_; }
    void setPreviousExplicitPreviewSize(RasterSize size);
    double zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double level);
    bool showGrid() const { return showGrid_; }
    void setShowGrid(bool show);
    AppIconGridStyle gridStyle() const { return gridStyle_; }
    void setGridStyle(AppIconGridStyle style);
    InspectorPane inspectorPane() const { return inspectorPane_; }
    void setInspectorPane(InspectorPane pane);
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool show);
    NavigationSplitViewVisibility navigationSplitViewVisibility() const { return navigationSplitViewVisibility_; }
    void setNavigationSplitViewVisibility(NavigationSplitViewVisibility visibility);
    bool showingExportSheet() const { return showingExportSheet_; }
    void setShowingExportSheet(bool showing);

    // ---- Bindings to the state ------------------------------------------------------
    dk::Binding<IconMemberSelection> selectionBinding();
    dk::Binding<std::optional<SelectableIconMember>> hoveredMemberBinding();
    dk::Binding<std::optional<IconMemberSelection>> explicitInspectorSelectionBinding();
    dk::Binding<RenderingConfiguration> renderingConfigurationBinding();
    dk::Binding<RasterSize> previousExplicitPreviewSizeBinding();
    dk::Binding<double> zoomLevelBinding();
    dk::Binding<bool> showGridBinding();
    dk::Binding<AppIconGridStyle> gridStyleBinding();
    dk::Binding<InspectorPane> inspectorPaneBinding();
    dk::Binding<bool> showInspectorBinding();
    dk::Binding<NavigationSplitViewVisibility> navigationSplitViewVisibilityBinding();
    dk::Binding<bool> showingExportSheetBinding();
    // Reads the valid size of the nearest valid platform (Pocketa without one)
    // closest to the last size chosen; writing sets that choice, then the preview size.
    dk::Binding<RasterSize> iconPreviewSizeBinding();

    // ---- Rules --------------------------------------------------------------------------
    // The explicit inspector selection when set, else the window's selection.
    IconMemberSelection inspectedSelection() const;
    // The text the content pane shows instead of inspectors: "No Selection" for
    // an empty inspected selection, "Not Applicable" for one without homogeneous
    // content; none when there are inspectors to show.
    std::optional<std::string> inspectorPlaceholder() const;
    // Whether the canvas shows: some platform of the document can be selected.
    bool showsCanvas() const;
    // The platform whose sizes and constraints the window offers.
    ConstrainedPlatform constrainedPlatform() const;

    // The pane's button shows or hides the inspector on its own pane, or switches to it.
    void toggleInspectorPane(InspectorPane pane);
    // Whether a pane's button is drawn as the shown one.
    bool isShowingPane(InspectorPane pane) const { return showInspector_ && inspectorPane_ == pane; }
    // What an undo changed becomes the selection.
    void selectUndoneMembers(const IconMemberSelection::MemberSet& members);
    void resetLightAngle();
    void toggleGlobalEffects();
    // A window without a bitmap gets the first background picture ready for the
    // chooser; what shows (colour or picture) does not change.
    void defaultBackgroundBitmapIfNeeded(const std::vector<NamedAssetFile>& allBackgrounds);
    // The grid colour the canvas draws: none while hidden, black for the dark
    // style, white for the light one.
    std::optional<GXColor> gridColor() const;

    // "25%", "100%", "1600%"; levels above 100 % to whole percents.
    static std::string zoomPercentageTitle(double level);

    // The saved selection: flat indexes counting the icon as row 0.
    static FlatIndexSet selectionSerializer(const IconMemberSelection& selection);
    // Indexes past the document's rows are dropped.
    IconMemberSelection selectionDeserializer(const FlatIndexSet& indexes) const;
    // A restored zoom is held to 0.01 ... 64.
    static double zoomLevelValidator(double level);

    // What the window offers the menu commands.
    FocusedValues focusedValues();
    // What every view inside the window reads.
    EnvironmentValues environment(const std::optional<std::string>& documentDisplayName) const;

private:
    void announce(Change change);
    template <typename T>
    void assign(T& field, T value, Change change);
    template <typename T>
    dk::Binding<T> binding(T IconDocumentView::*field, void (IconDocumentView::*setter)(T));
    void supportedPlatformsChanged();
    void observeComposition();

    std::shared_ptr<IconDocument> iconDocument_;
    double zoomLevel_ = 1.0;
    std::optional<SelectableIconMember> hoveredMember_;
    IconMemberSelection iconMemberSelection_;
    std::optional<IconMemberSelection> explicitInspectorSelection_;
    RenderingConfiguration renderingConfiguration_;
    RasterSize previousExplicitPreviewSize_;
    bool showGrid_ = false;
    AppIconGridStyle gridStyle_ = AppIconGridStyle::dark;
    InspectorPane inspectorPane_ = InspectorPane::content;
    bool showInspector_ = true;
    NavigationSplitViewVisibility navigationSplitViewVisibility_ = NavigationSplitViewVisibility::all;
    bool showingExportSheet_ = false;

    std::vector<Observer> observers_;
    std::optional<CancellationToken> undoListener_;
    std::shared_ptr<DKObject::KVOToken> compositionObservation_;
    std::shared_ptr<DKObject::KVOToken> platformsObservation_;
    // Lets bindings handed out outlive the view harmlessly.
    std::shared_ptr<IconDocumentView*> self_;
};

} // namespace facetry
