#pragma once

// The inspector's colour control without widgets: a well that edits one colour
// on any number of members at once, a quick-choice popover of standard and
// recent colours, and the connection to the application's shared colour panel.
//
// The picker writes every chosen colour straight into each of its bindings;
// which slot they aim at and the undo they record belong to whoever made them.
// The panel reaches a picker only through a weak target, so a panel left open
// never keeps a picker alive and a gone picker receives nothing.
//
// Main thread only.

#include <FacetryKit/FacetryKitExport.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <DKInterface/Binding.h>
#include <FacetryModel/IconColor.h>
#include <GXGraphics/GXColor.h>

namespace facetry {

class RecentColorsManager;

// What receives the panel's colours for the picker that showed the panel last.
class FACETRY_KIT_EXPORT ColorPanelTarget {
public:
    std::function<void(const GXColor&)> action;

    // The panel's one receiver: it forwards to a target it does not own.
    class FACETRY_KIT_EXPORT WeakTargetIntermediary {
    public:
        static WeakTargetIntermediary& shared();
        std::weak_ptr<ColorPanelTarget> target;
        // The panel's action: hands the colour to the target while it lives and has an action.
        void colorChanged(const GXColor& color) const;
    };
};

// The application's colour panel as the picker drives it.
class FACETRY_KIT_EXPORT ColorPanelPort {
public:
    virtual ~ColorPanelPort() = default;
    // Continuous reports, the opacity control exactly when asked, and no
    // receiver, so the colour set next is sent to nobody.
    virtual void prepare(bool showsOpacity) = 0;
    virtual void setColor(const GXColor& color) = 0;
    // From now on every picked colour goes to the shared intermediary.
    virtual void connectToIntermediary() = 0;
    // Brings the panel to the front, showing it when hidden.
    virtual void orderFront() = 0;
};

// The sizes of the well and the indicator.
struct FACETRY_KIT_EXPORT IconColorPickerMetrics {
    double wellCornerRadius;
    double wellWidth;
    double wellHeight;
    double indicatorWidth;
    double trailingSpace;

    static const IconColorPickerMetrics& newer();
    static const IconColorPickerMetrics& older();
    // The look this platform uses: the newer one.
    static const IconColorPickerMetrics& current() { return newer(); }
};

class FACETRY_KIT_EXPORT IconColorPicker {
public:
    struct ClearAction {
        std::string label;
        bool enabled = true;
        std::function<void()> action;
    };

    static constexpr int gridColumnCount = 5;
    static constexpr double gridSpacing = 1;
    static constexpr const char* standardTitle = "Standard";
    static constexpr const char* recentTitle = "Recent";
    static constexpr const char* showColorsTitle = "Show Colors\u2026";

    IconColorPicker(std::vector<dk::Binding<IconColor>> colors, bool supportsOpacity,
                    std::optional<std::string> overlayLabel = std::nullopt,
                    std::optional<ClearAction> clearAction = std::nullopt);
    // A picker over another colour panel and another recent-colour list.
    IconColorPicker(std::vector<dk::Binding<IconColor>> colors, bool supportsOpacity,
                    std::optional<std::string> overlayLabel, std::optional<ClearAction> clearAction,
                    std::shared_ptr<ColorPanelPort> panel, RecentColorsManager& recents);
    ~IconColorPicker();
    IconColorPicker(const IconColorPicker&) = delete;
    IconColorPicker& operator=(const IconColorPicker&) = delete;

    // The fifteen standard colours: ten hues, then white to black in quarters.
    static const std::vector<IconColor>& standardColors();
    // The overlay label reads white on a known colour darker than 0.875, grey otherwise.
    static bool overlayTextIsWhite(const std::optional<IconColor>& displayedColor);
    // Extended sRGB within 0...1 becomes sRGB, beyond it Display P3; other spaces
    // stay. None when the conversion fails.
    static std::optional<GXColor> panelCompatibleColor(const GXColor& color);

    // The creator rebuilds its bindings (a new selection, a new slot): a panel
    // connected to this picker writes into the new ones from now on.
    void setBindings(std::vector<dk::Binding<IconColor>> colors);
    void setClearAction(std::optional<ClearAction> clearAction) { clearAction_ = std::move(clearAction); }
    void setOverlayLabel(std::optional<std::string> overlayLabel) { overlayLabel_ = std::move(overlayLabel); }
    const std::vector<dk::Binding<IconColor>>& bindings() const { return colors_; }
    bool supportsOpacity() const { return supportsOpacity_; }
    const std::optional<std::string>& overlayLabel() const { return overlayLabel_; }
    const std::optional<ClearAction>& clearAction() const { return clearAction_; }

    // The common colour of the bindings; none when they differ or there are none.
    std::optional<IconColor> displayedColor() const;

    // View state.
    bool showsQuickChoicePopover() const { return showQuickChoicePopover_; }
    std::optional<int> selectedFixedColorChoiceIndex() const { return selectedFixedColorChoiceIndex_; }
    std::optional<int> selectedRecentColorIndex() const { return selectedRecentColorIndex_; }
    bool isFocused() const { return isFocused_; }
    // Whether the panel currently delivers its colours to this picker.
    bool isConnectedToPanel() const { return static_cast<bool>(target_->action); }
    const std::vector<IconColor>& recentColors() const;

    // The popover's flag: a write that changes it runs the popover reaction
    // (closing commits the pending recent colour; opening focuses the well and
    // connects the panel without showing it).
    dk::Binding<bool> quickChoicePopoverBinding();
    // The two grids' selections: a changed index applies its colour.
    dk::Binding<std::optional<int>> fixedColorSelection();
    dk::Binding<std::optional<int>> recentColorSelection();

    // User actions.
    void openQuickChoicePopover();
    void wellClicked() { showColorPanel(true, true); }
    void pressClearAction();
    void pressShowColors();
    // Keyboard focus of the well; losing it ends the panel's delivery.
    void setFocused(bool focused);
    // The picker's row went away.
    void disappeared() { target_->action = nullptr; }
    // A colour the panel sends while connected.
    void applyPanelColor(const GXColor& color);

private:
    void quickChoicePopoverChanged(bool shown);
    void applyQuickChoice(std::optional<int> index, const std::vector<IconColor>& colors);
    void showColorPanel(bool commitRecent, bool orderFront);
    void writeToEveryBinding(const IconColor& color) const;

    std::vector<dk::Binding<IconColor>> colors_;
    bool supportsOpacity_;
    std::optional<std::string> overlayLabel_;
    std::optional<ClearAction> clearAction_;
    std::shared_ptr<ColorPanelPort> panel_;
    RecentColorsManager& recents_;
    std::shared_ptr<ColorPanelTarget> target_ = std::make_shared<ColorPanelTarget>();

    bool showQuickChoicePopover_ = false;
    std::optional<int> selectedFixedColorChoiceIndex_;
    std::optional<int> selectedRecentColorIndex_;
    bool isFocused_ = false;
};

// The application's shared colour panel behind the picker; set by the views
// library when it loads, since the panel is a widget.
FACETRY_KIT_EXPORT void setSharedColorPanelPort(std::shared_ptr<ColorPanelPort> port);
FACETRY_KIT_EXPORT std::shared_ptr<ColorPanelPort> sharedColorPanelPort();

} // namespace facetry
