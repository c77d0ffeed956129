#pragma once

// What a document window passes down to every view inside it (the environment:
// a per-window context handed down by pointer), what the focused window offers
// the menu commands (its focused values), the registry of which window has
// focus, and the values a new document window starts from.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/InterfaceHelpers.h>
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>

#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RasterSize.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/SelectableIconMember.h>
#include <FacetryModel/SpecializationSlot.h>
#include <FacetryModel/SupportedPlatforms.h>

#include <DKInterface/Binding.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace facetry {

enum class InspectorPane { content, document };
enum class AppIconGridStyle { light, dark };
enum class NavigationSplitViewVisibility { all, detailOnly };

// Read by every view below the one that set it; a value nobody set reads its default.
struct FACETRY_KIT_EXPORT EnvironmentValues {
    std::optional<std::string> documentDisplayName;
    bool focusOnPrimarySlotComponent = false;
    std::optional<SpecializationSlot::Component> primarySlotComponent;
    // The composition inspector's selection and document, for the style commands
    // of its sections and rows.
    PropertiesPasteboardCommandHandler propertiesPasteboardCommandHandler = defaultPropertiesPasteboardCommandHandler();
    RenderingConfiguration renderingConfiguration = defaultRenderingConfiguration();
    SupportedPlatforms inspectorEnvironmentValue = SupportedPlatforms::defaultValue();
    // The counter whose changes redraw the layer list's rows; the list sets its own.
    DragIndicatorDrawBugWorkaround* dragIndicatorDrawBugWorkaround = &DragIndicatorDrawBugWorkaround::shared();

    // The initial viewer state, copied once.
    static const RenderingConfiguration& defaultRenderingConfiguration();
    // No members of a new empty composition, with a second new empty composition; made once.
    static const PropertiesPasteboardCommandHandler& defaultPropertiesPasteboardCommandHandler();
    // The values a descendant sees: its own where it set one, else its parent's.
    EnvironmentValues with(const std::function<void(EnvironmentValues&)>& change) const;
};

// The copyable property types the property inspectors below a section show,
// collected up to the section for its copy-all and paste-all commands.
struct FACETRY_KIT_EXPORT InspectorCopyablePropertyTypes {
    std::set<CopyablePropertyType> types;
    // A later value is united into the current one.
    void combine(const InspectorCopyablePropertyTypes& later) { types.insert(later.types.begin(), later.types.end()); }
};

// What the focused document window offers the menu commands; all absent when
// no document window has focus.
struct FACETRY_KIT_EXPORT FocusedValues {
    std::shared_ptr<IconDocument> document;
    std::shared_ptr<IconComposition> iconComposition;
    std::optional<dk::Binding<IconMemberSelection>> iconMemberSelection;
    std::optional<dk::Binding<RasterSize>> iconPreviewSizeBinding;
    std::optional<dk::Binding<InspectorPane>> inspectorPane;
    std::optional<dk::Binding<NavigationSplitViewVisibility>> navigationSplitViewVisibility;
    std::optional<RenderingConfiguration> windowRenderingConfiguration;
    std::optional<dk::Binding<RenderingConfiguration>> renderingConfiguration;
    std::optional<dk::Binding<bool>> showExportImageSheet;
    std::optional<dk::Binding<bool>> showGrid;
    std::optional<dk::Binding<bool>> showInspector;
    std::optional<dk::Binding<double>> zoomLevel;
};

// Which document window has focus, and what it publishes. Windows register
// under an identity of their own; main thread only.
class FACETRY_KIT_EXPORT FocusedWindowRegistry {
public:
    static FocusedWindowRegistry& shared();

    // A window publishes (or republishes) its values.
    void publish(const void* window, FocusedValues values);
    // The window went away: it stops being focused and its values go.
    void remove(const void* window);
    // Focus moved to `window` (none: to something that is no document window).
    void setFocusedWindow(const void* window);

    const void* focusedWindow() const { return focused_; }
    // The focused window's values; all absent without one.
    FocusedValues focusedValues() const;

private:
    std::map<const void*, FocusedValues> windows_;
    const void* focused_ = nullptr;
};

// The state a new document window starts with, before the window-state store
// restores what it kept.
struct FACETRY_KIT_EXPORT IconDocumentViewState {
    std::optional<IconMemberSelection> explicitInspectorSelection;
    double zoomLevel = 1.0;
    std::optional<SelectableIconMember> hoveredMember;
    RenderingConfiguration renderingConfiguration = EnvironmentValues::defaultRenderingConfiguration();
    RasterSize previousExplicitPreviewSize = EnvironmentValues::defaultRenderingConfiguration().previewSize;
    InspectorPane inspectorPane = InspectorPane::content;
    AppIconGridStyle gridStyle = AppIconGridStyle::dark;
    NavigationSplitViewVisibility navigationSplitViewVisibility = NavigationSplitViewVisibility::all;
    // 48 points at the default text size, scaled with the user's.
    static double alertImageSize(double textScale) { return 48.0 * textScale; }
};

} // namespace facetry
