/*
 * Holds the state of one document window and tells observers when it changes. Setters go through
 * assign, which ignores equal values, stores a new one and then announces which kind of state
 * changed; the bindings handed to controls and to state saving write through the same setters.
 * appear connects the view to the document's undo events and to its composition, whose supported
 * platforms are copied into the rendering configuration, and disappear ends that. Closures that
 * may outlive the view reach it through the shared cell self_, which the destructor sets to null.
 */
#include <FacetryKit/IconDocumentView.h>

#include <FacetryKit/AppIconGridToolbarItem.h>
#include <FacetryKit/LumaformConfiguration.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace facetry {

// These strings are also the stored form of the pane, and inspectorPane() below must accept the
// same two. The document pane is written as document-settings, not as document.
const char* rawValue(InspectorPane pane) { return pane == InspectorPane::content ? "content" : "document-settings"; }

std::optional<InspectorPane> inspectorPane(std::string_view rawValue) {
    if (rawValue == "content") return InspectorPane::content;
    if (rawValue == "document-settings") return InspectorPane::document;
    return std::nullopt;
}

// Built once, so the returned reference stays valid. The current zoom level need not be one of
// these steps, since zoomLevelValidator allows a wider range.
const std::vector<double>& IconDocumentView::zoomLevels() {
    static const std::vector<double> levels{0.25, 0.5, 1, 2, 4, 8};
    return levels;
}

// The document must not be null, as it is asked for its composition right here, and iconDocument_
// must be declared ahead of the members that use it. A new view starts with the icon itself
// selected and observes nothing until appear.
IconDocumentView::IconDocumentView(std::shared_ptr<IconDocument> document)
    : iconDocument_(std::move(document)),
      iconMemberSelection_(iconDocument_->iconComposition(), IconMemberSelection::MemberSet{SelectableIconMember::icon(
                                                                 iconDocument_->iconComposition())}),
      renderingConfiguration_(initialViewerState()), previousExplicitPreviewSize_(initialViewerState().previewSize),
      self_(std::make_shared<IconDocumentView*>(this)) {}

IconDocumentView::~IconDocumentView() {
    // The registrations end first; then the cell is cleared, so bindings still held elsewhere see
    // that the view is gone.
    disappear();
    *self_ = nullptr;
}

void IconDocumentView::appear(std::shared_ptr<dk::UndoManager> undoManager) {
    // Drops earlier registrations, so a second appear replaces them and does not get each event
    // twice.
    disappear();
    // The callbacks hold the cell weakly and so do not keep it alive. Both checks are needed: the
    // lock fails once the cell is freed, while a null inside it means the view is gone but some
    // binding still holds the cell.
    const std::weak_ptr<IconDocumentView*> weak = self_;
    undoListener_ = iconDocument_->registerUndoListener([weak](const IconMemberSelection::MemberSet& members) {
        if (auto self = weak.lock(); self && *self) (*self)->selectUndoneMembers(members);
    });
    compositionObservation_ = iconDocument_->observe(IconDocument::iconCompositionKey, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->observeComposition();
    });
    // Takes over the platforms as they are now; the observation above only reports later changes.
    observeComposition();
    iconDocument_->setUndoManager(std::move(undoManager));
}

void IconDocumentView::disappear() {
    // The handles are tested and then reset, so this may be called before appear or several times
    // in a row.
    if (undoListener_ && undoListener_->isCancellable()) undoListener_->cancel();
    undoListener_.reset();
    if (compositionObservation_) compositionObservation_->cancel();
    if (platformsObservation_) platformsObservation_->cancel();
    compositionObservation_.reset();
    platformsObservation_.reset();
}

void IconDocumentView::observeComposition() {
    // The old observation may belong to a composition the document has since replaced, so it is
    // cancelled before the current one is observed.
    if (platformsObservation_) platformsObservation_->cancel();
    const std::weak_ptr<IconDocumentView*> weak = self_;
    platformsObservation_ = iconComposition()->observe(IconComposition::supportedPlatformsKey, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->supportedPlatformsChanged();
    });
    supportedPlatformsChanged();
}

// The configuration change is announced only if the platforms differ, and always before the
// document change, so observers of the latter already find the new platforms in the configuration.
void IconDocumentView::supportedPlatformsChanged() {
    RenderingConfiguration configuration = renderingConfiguration_;
    configuration.supportedPlatforms = iconComposition()->supportedPlatforms();
    setRenderingConfiguration(std::move(configuration));
    announce(Change::document);
}

void IconDocumentView::announce(Change change) {
    // An observer may add another while we call them.
    const auto observers = observers_;
    // The loop runs over the copy, so an observer added during it first hears the next
    // announcement.
    for (const auto& observer : observers) observer(change);
}

template <typename T>
void IconDocumentView::assign(T& field, T value, Change change) {
    // Stops echoes: a control that writes back the value it was just told about causes no further
    // announcement. The field is set before announce, so observers read the new value.
    if (field == value) return;
    field = std::move(value);
    announce(change);
}

void IconDocumentView::setIconMemberSelection(IconMemberSelection selection) {
    assign(iconMemberSelection_, std::move(selection), Change::selection);
}
void IconDocumentView::setHoveredMember(std::optional<SelectableIconMember> member) {
    assign(hoveredMember_, std::move(member), Change::hoveredMember);
}
void IconDocumentView::setExplicitInspectorSelection(std::optional<IconMemberSelection> selection) {
    assign(explicitInspectorSelection_, std::move(selection), Change::explicitInspectorSelection);
}
void IconDocumentView::setRenderingConfiguration(RenderingConfiguration configuration) {
    assign(renderingConfiguration_, std::move(configuration), Change::renderingConfiguration);
}
void IconDocumentView::setPreviousExplicitPreviewSize(RasterSize size) {
    assign(previousExplicitPreviewSize_, size, Change::previousExplicitPreviewSize);
}
void IconDocumentView::setZoomLevel(double level) { assign(zoomLevel_, level, Change::zoomLevel); }
// Showing the grid and its style share one kind of change, as do the inspector's pane and
// visibility below.
void IconDocumentView::setShowGrid(bool show) { assign(showGrid_, show, Change::grid); }
void IconDocumentView::setGridStyle(AppIconGridStyle style) { assign(gridStyle_, style, Change::grid); }
void IconDocumentView::setInspectorPane(InspectorPane pane) { assign(inspectorPane_, pane, Change::inspector); }
void IconDocumentView::setShowInspector(bool show) { assign(showInspector_, show, Change::inspector); }
void IconDocumentView::setNavigationSplitViewVisibility(NavigationSplitViewVisibility visibility) {
    assign(navigationSplitViewVisibility_, visibility, Change::sidebar);
}
void IconDocumentView::setShowingExportSheet(bool showing) {
    assign(showingExportSheet_, showing, Change::exportSheet);
}

template <typename T>
dk::Binding<T> IconDocumentView::binding(T IconDocumentView::*field, void (IconDocumentView::*setter)(T)) {
    // A binding kept past the window reads its last value and writes nowhere.
    const std::shared_ptr<IconDocumentView*> self = self_;
    // Filled at once, so a binding first read after the view is gone still has a value. It is
    // refreshed only on reads, so changes made after the last read are not seen once the view has
    // gone.
    auto last = std::make_shared<T>(this->*field);
    return dk::Binding<T>(
        [self, field, last] {
            if (*self) *last = (*self)->*field;
            return *last;
        },
        [self, setter](T value) {
            if (*self) ((*self)->*setter)(std::move(value));
        });
}

dk::Binding<IconMemberSelection> IconDocumentView::selectionBinding() {
    return binding(&IconDocumentView::iconMemberSelection_, &IconDocumentView::setIconMemberSelection);
}
dk::Binding<std::optional<SelectableIconMember>> IconDocumentView::hoveredMemberBinding() {
    return binding(&IconDocumentView::hoveredMember_, &IconDocumentView::setHoveredMember);
}
dk::Binding<std::optional<IconMemberSelection>> IconDocumentView::explicitInspectorSelectionBinding() {
    return binding(&IconDocumentView::explicitInspectorSelection_, &IconDocumentView::setExplicitInspectorSelection);
}
dk::Binding<RenderingConfiguration> IconDocumentView::renderingConfigurationBinding() {
    return binding(&IconDocumentView::renderingConfiguration_, &IconDocumentView::setRenderingConfiguration);
}
dk::Binding<RasterSize> IconDocumentView::previousExplicitPreviewSizeBinding() {
    return binding(&IconDocumentView::previousExplicitPreviewSize_, &IconDocumentView::setPreviousExplicitPreviewSize);
}
dk::Binding<double> IconDocumentView::zoomLevelBinding() {
    return binding(&IconDocumentView::zoomLevel_, &IconDocumentView::setZoomLevel);
}
dk::Binding<bool> IconDocumentView::showGridBinding() {
    return binding(&IconDocumentView::showGrid_, &IconDocumentView::setShowGrid);
}
dk::Binding<AppIconGridStyle> IconDocumentView::gridStyleBinding() {
    return binding(&IconDocumentView::gridStyle_, &IconDocumentView::setGridStyle);
}
dk::Binding<InspectorPane> IconDocumentView::inspectorPaneBinding() {
    return binding(&IconDocumentView::inspectorPane_, &IconDocumentView::setInspectorPane);
}
dk::Binding<bool> IconDocumentView::showInspectorBinding() {
    return binding(&IconDocumentView::showInspector_, &IconDocumentView::setShowInspector);
}
dk::Binding<NavigationSplitViewVisibility> IconDocumentView::navigationSplitViewVisibilityBinding() {
    return binding(&IconDocumentView::navigationSplitViewVisibility_,
                   &IconDocumentView::setNavigationSplitViewVisibility);
}
dk::Binding<bool> IconDocumentView::showingExportSheetBinding() {
    return binding(&IconDocumentView::showingExportSheet_, &IconDocumentView::setShowingExportSheet);
}

ConstrainedPlatform IconDocumentView::constrainedPlatform() const {
    return renderingConfiguration_.constrainedPlatform();
}

// Reading and writing are deliberately not mirror images. A written size is remembered as given,
// while a read returns the closest size the current platform allows. If 300 is not allowed,
// readers get its nearest valid neighbour, but 300 is still remembered and comes back under a
// platform that allows it.
dk::Binding<RasterSize> IconDocumentView::iconPreviewSizeBinding() {
    const std::shared_ptr<IconDocumentView*> self = self_;
    return dk::Binding<RasterSize>(
        [self] {
            if (!*self) return initialViewerState().previewSize;
            IconDocumentView& view = **self;
            return view.constrainedPlatform().closestValidSize(view.previousExplicitPreviewSize_);
        },
        [self](RasterSize size) {
            if (!*self) return;
            IconDocumentView& view = **self;
            // Remembered first, so observers told of the new configuration already find the
            // matching explicit size.
            view.setPreviousExplicitPreviewSize(size);
            RenderingConfiguration configuration = view.renderingConfiguration_;
            configuration.previewSize = size;
            view.setRenderingConfiguration(std::move(configuration));
        });
}

IconMemberSelection IconDocumentView::inspectedSelection() const {
    // An explicit selection wins even when it is empty, in which case the placeholder reads No
    // Selection.
    return explicitInspectorSelection_ ? *explicitInspectorSelection_ : iconMemberSelection_;
}

std::optional<std::string> IconDocumentView::inspectorPlaceholder() const {
    const IconMemberSelection inspected = inspectedSelection();
    // Emptiness is tested first so that it gets its own message; no value means the inspector has
    // something to show.
    if (!inspected.hasContent()) return std::string("No Selection");
    if (!inspected.homogeneousContent()) return std::string("Not Applicable");
    return std::nullopt;
}

bool IconDocumentView::showsCanvas() const {
    return !iconComposition()->supportedPlatforms().selectablePlatforms().empty();
}

void IconDocumentView::toggleInspectorPane(InspectorPane pane) {
    // Must run before setInspectorPane, because it compares with the pane shown so far. With the
    // content pane open, asking for content hides the inspector, while asking for the document
    // pane keeps it open and switches.
    setShowInspector(pane != inspectorPane_ ? true : !showInspector_);
    setInspectorPane(pane);
}

void IconDocumentView::selectUndoneMembers(const IconMemberSelection::MemberSet& members) {
    // The members are selected in the composition the document has now.
    setIconMemberSelection(IconMemberSelection(iconComposition(), members));
}

void IconDocumentView::resetLightAngle() {
    RenderingConfiguration configuration = renderingConfiguration_;
    configuration.lightAngle = defaultLightAngle();
    setRenderingConfiguration(std::move(configuration));
}

void IconDocumentView::toggleGlobalEffects() {
    RenderingConfiguration configuration = renderingConfiguration_;
    configuration.globalEffectsEnabled = !configuration.globalEffectsEnabled;
    setRenderingConfiguration(std::move(configuration));
}

void IconDocumentView::defaultBackgroundBitmapIfNeeded(const std::vector<NamedAssetFile>& allBackgrounds) {
    RenderingConfiguration configuration = renderingConfiguration_;
    // An existing bitmap is kept, and otherwise the first background in the list is taken, so the
    // caller's order decides. If neither applies, the configuration is unchanged and nothing is
    // announced.
    if (!configuration.background.bitmap && !allBackgrounds.empty()) {
        configuration.background.bitmap = RenderingConfiguration::Background::Bitmap{allBackgrounds.front()};
    }
    setRenderingConfiguration(std::move(configuration));
}

std::optional<GXColor> IconDocumentView::gridColor() const {
    // No colour means that no grid is drawn. The dark style gives opaque black and the other
    // styles opaque white.
    if (!showGrid_) return std::nullopt;
    return gridStyle_ == AppIconGridStyle::dark ? GXColor::sRGB(0, 0, 0, 1) : GXColor::sRGB(1, 1, 1, 1);
}

std::string IconDocumentView::zoomPercentageTitle(double level) {
    double percent = level * 100;
    // Above 100 percent fractions are dropped, below they are kept to one digit: 1.333 gives 133%,
    // 0.125 gives 12.5% and 0.25 gives 25%.
    if (percent > 100) percent = std::round(percent);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", percent);
    std::string title = text;
    // At most one fraction digit, and none when it is zero.
    if (title.size() > 2 && title.compare(title.size() - 2, 2, ".0") == 0) title.resize(title.size() - 2);
    return title + "%";
}

FlatIndexSet IconDocumentView::selectionSerializer(const IconMemberSelection& selection) {
    return selection.flatMemberIndexesIncludingIcon();
}

IconMemberSelection IconDocumentView::selectionDeserializer(const FlatIndexSet& indexes) const {
    const auto composition = iconComposition();
    const std::size_t rows = flattenedGroupsAndLayers(*composition).size();
    FlatIndexSet valid;
    for (std::size_t index : indexes) {
        // The icon is row 0 and is not counted in rows, so the last valid index equals rows: with
        // three groups and layers, 0 to 3 pass and 4 is dropped. Stored indexes can come from a
        // time when the document had more rows.
        if (index <= rows) valid.insert(index);
    }
    IconMemberSelection selection(composition);
    selection.setFlatMemberIndexesIncludingIcon(valid);
    return selection;
}

double IconDocumentView::zoomLevelValidator(double level) {
    // Out-of-range levels move to the nearest limit: 100 becomes 64 and 0 becomes 0.01.
    if (level > 64.0) level = 64.0;
    if (level < 0.01) level = 0.01;
    return level;
}

FocusedValues IconDocumentView::focusedValues() {
    FocusedValues values;
    values.document = iconDocument_;
    values.iconComposition = iconComposition();
    values.showExportImageSheet = showingExportSheetBinding();
    values.zoomLevel = zoomLevelBinding();
    values.showGrid = showGridBinding();
    values.showInspector = showInspectorBinding();
    values.inspectorPane = inspectorPaneBinding();
    values.navigationSplitViewVisibility = navigationSplitViewVisibilityBinding();
    values.renderingConfiguration = renderingConfigurationBinding();
    // A copy of the configuration as it is at this call, unlike the binding above, which follows
    // the view. The values have to be built again for this copy to show a change.
    values.windowRenderingConfiguration = renderingConfiguration_;
    values.iconMemberSelection = selectionBinding();
    values.iconPreviewSizeBinding = iconPreviewSizeBinding();
    return values;
}

// Carries plain values and no bindings, so it reflects the moment of the call and readers cannot
// write back through it.
EnvironmentValues IconDocumentView::environment(const std::optional<std::string>& documentDisplayName) const {
    return EnvironmentValues().with([&](EnvironmentValues& values) {
        values.documentDisplayName = documentDisplayName;
        values.renderingConfiguration = renderingConfiguration_;
        values.inspectorEnvironmentValue = iconComposition()->supportedPlatforms();
    });
}

} // namespace facetry
