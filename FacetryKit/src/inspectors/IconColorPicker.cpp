/*
 * Connects a set of colour bindings to the shared colour panel and to a popover of fixed and
 * recent swatches. A colour from either source is proposed to the recent colours and then written
 * to every binding. Showing the panel loads it with the colour the bindings agree on, then points
 * the one process-wide intermediary at this picker's target, so the picker that showed the panel
 * last receives its colours. The intermediary holds that target weakly, and its action can be
 * cleared without touching the intermediary, which is how losing focus disconnects a picker.
 */
#include <FacetryKit/IconColorPicker.h>

#include <FacetryKit/MixedValues.h>
#include <FacetryKit/RecentColors.h>

namespace facetry {

namespace {

// Without a desktop (tools, headless tests) the panel does nothing.
class NoColorPanel final : public ColorPanelPort {
public:
    void prepare(bool) override {}
    void setColor(const GXColor&) override {}
    void connectToIntermediary() override {}
    void orderFront() override {}
};

std::shared_ptr<ColorPanelPort>& sharedPort() {
    static std::shared_ptr<ColorPanelPort> port = std::make_shared<NoColorPanel>();
    return port;
}

} // namespace

void setSharedColorPanelPort(std::shared_ptr<ColorPanelPort> port) {
    // A null port becomes the do-nothing one, so sharedColorPanelPort() hands out a usable object.
    // Pickers built earlier keep the port they were given.
    sharedPort() = port ? std::move(port) : std::make_shared<NoColorPanel>();
}

std::shared_ptr<ColorPanelPort> sharedColorPanelPort() { return sharedPort(); }

ColorPanelTarget::WeakTargetIntermediary& ColorPanelTarget::WeakTargetIntermediary::shared() {
    // Held by pointer and not deleted, so it stays usable while other statics are destroyed at
    // exit.
    static auto* const intermediary = new WeakTargetIntermediary();
    return *intermediary;
}

void ColorPanelTarget::WeakTargetIntermediary::colorChanged(const GXColor& color) const {
    // The strong reference keeps the target alive for the length of the call. An expired target or
    // a cleared action drops the colour silently.
    const auto receiver = target.lock();
    if (receiver && receiver->action) receiver->action(color);
}

const IconColorPickerMetrics& IconColorPickerMetrics::newer() {
    static const IconColorPickerMetrics metrics{6, 64, 22, 32, 0};
    return metrics;
}

const IconColorPickerMetrics& IconColorPickerMetrics::older() {
    static const IconColorPickerMetrics metrics{4, 56, 18, 16, 4};
    return metrics;
}

IconColorPicker::IconColorPicker(std::vector<dk::Binding<IconColor>> colors, bool supportsOpacity,
                                 std::optional<std::string> overlayLabel, std::optional<ClearAction> clearAction)
    : IconColorPicker(std::move(colors), supportsOpacity, std::move(overlayLabel), std::move(clearAction),
                      sharedColorPanelPort(), RecentColorsManager::shared()) {}

IconColorPicker::IconColorPicker(std::vector<dk::Binding<IconColor>> colors, bool supportsOpacity,
                                 std::optional<std::string> overlayLabel, std::optional<ClearAction> clearAction,
                                 std::shared_ptr<ColorPanelPort> panel, RecentColorsManager& recents)
    : colors_(std::move(colors)), supportsOpacity_(supportsOpacity), overlayLabel_(std::move(overlayLabel)),
      clearAction_(std::move(clearAction)), panel_(std::move(panel)), recents_(recents) {}

// The target goes with the picker, so the intermediary's weak reference empties.
IconColorPicker::~IconColorPicker() = default;

const std::vector<IconColor>& IconColorPicker::standardColors() {
    static const std::vector<IconColor> colors = [] {
        std::vector<IconColor> hues = {IconColor::systemRed(),   IconColor::systemOrange(), IconColor::systemYellow(),
                                       IconColor::systemGreen(), IconColor::systemMint(),   IconColor::systemBlue(),
                                       IconColor::systemCyan(),  IconColor::systemTeal(),   IconColor::systemIndigo(),
                                       IconColor::systemPurple()};
        // These five mixes follow the ten system hues, so they take indices 10 to 14.
        // fixedColorSelection() addresses swatches by position, which makes the order part of the
        // contract.
        for (const double fraction : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            hues.push_back(IconColor::white().mix(IconColor::black(), fraction));
        }
        return hues;
    }();
    return colors;
}

bool IconColorPicker::overlayTextIsWhite(const std::optional<IconColor>& displayedColor) {
    // With no common colour the answer is false. So is a luminance of exactly 0.875, because the
    // comparison is strict.
    return displayedColor && displayedColor->luminance() < 0.875;
}

std::optional<GXColor> IconColorPicker::panelCompatibleColor(const GXColor& color) {
    // Colours in other spaces pass through unconverted; the range test below is meant for extended
    // sRGB components only.
    if (color.colorSpace() != GXColorSpace::extendedSRGB()) return color;
    const auto c = color.components();
    const auto inUnitRange = [](double v) { return v >= 0 && v <= 1; };
    // The panel keeps extended values only in a space wide enough to need them.
    const bool fitsSRGB = inUnitRange(c[0]) && inUnitRange(c[1]) && inUnitRange(c[2]);
    // For example, (1, 0.5, 0) goes to sRGB, while (1.2, 0.5, 0) fails on its first component and
    // goes to Display P3. Alpha takes no part in the choice.
    return color.convertedTo(fitsSRGB ? GXColorSpace::sRGB() : GXColorSpace::displayP3());
}

void IconColorPicker::setBindings(std::vector<dk::Binding<IconColor>> colors) {
    // The panel's action calls this picker, which reads its bindings at every
    // colour: replacing them is all a reconnection needs.
    colors_ = std::move(colors);
}

std::optional<IconColor> IconColorPicker::displayedColor() const { return uniformValue(currentValues(colors_)); }

const std::vector<IconColor>& IconColorPicker::recentColors() const { return recents_.colors(); }

dk::Binding<bool> IconColorPicker::quickChoicePopoverBinding() {
    return dk::Binding<bool>([this] { return showQuickChoicePopover_; },
                             [this](bool shown) {
                                 // Compared before the flag is stored, so writing the same value
                                 // again causes no reaction, and the reaction itself already sees
                                 // the new state.
                                 const bool changed = shown != showQuickChoicePopover_;
                                 showQuickChoicePopover_ = shown;
                                 if (changed) quickChoicePopoverChanged(shown);
                             });
}

dk::Binding<std::optional<int>> IconColorPicker::fixedColorSelection() {
    return dk::Binding<std::optional<int>>([this] { return selectedFixedColorChoiceIndex_; },
                                           [this](std::optional<int> index) {
                                               // Choosing the selected swatch again does nothing
                                               // until openQuickChoicePopover() resets both
                                               // selections.
                                               if (index == selectedFixedColorChoiceIndex_) return;
                                               selectedFixedColorChoiceIndex_ = index;
                                               // The two grids share one choice, so a change in
                                               // either clears the other. A change to no index
                                               // clears both and writes no colour.
                                               selectedRecentColorIndex_.reset();
                                               applyQuickChoice(index, standardColors());
                                           });
}

dk::Binding<std::optional<int>> IconColorPicker::recentColorSelection() {
    return dk::Binding<std::optional<int>>([this] { return selectedRecentColorIndex_; },
                                           [this](std::optional<int> index) {
                                               if (index == selectedRecentColorIndex_) return;
                                               selectedRecentColorIndex_ = index;
                                               selectedFixedColorChoiceIndex_.reset();
                                               // A copy: proposing may not change the list,
                                               // but the grid reads it while this runs.
                                               const std::vector<IconColor> recent = recents_.colors();
                                               applyQuickChoice(index, recent);
                                           });
}

void IconColorPicker::openQuickChoicePopover() {
    recents_.commitAmbiguousColor();
    // A fresh popover lets the same swatch be chosen again.
    selectedRecentColorIndex_.reset();
    selectedFixedColorChoiceIndex_.reset();
    // Set through the binding and not directly, so that quickChoicePopoverChanged() runs and loads
    // the panel. If the popover is already shown, the setter sees no change and the panel is left
    // alone.
    quickChoicePopoverBinding().setValue(true);
}

void IconColorPicker::quickChoicePopoverChanged(bool shown) {
    if (!shown) {
        recents_.commitAmbiguousColor();
        return;
    }
    isFocused_ = true;
    // Loads the current colour and connects the panel without bringing it to the front;
    // pressShowColors() does that.
    showColorPanel(true, false);
}

void IconColorPicker::pressClearAction() {
    // A missing or disabled action leaves the popover open as well.
    if (!clearAction_ || !clearAction_->enabled) return;
    // Written directly: closing this way runs no popover reaction.
    showQuickChoicePopover_ = false;
    // The function may be empty even when the clear action exists, and calling an empty
    // std::function throws.
    if (clearAction_->action) clearAction_->action();
}

void IconColorPicker::pressShowColors() {
    // As in pressClearAction(), the flag is written directly, so closing here does not commit the
    // pending recent colour.
    showQuickChoicePopover_ = false;
    showColorPanel(false, true);
}

void IconColorPicker::setFocused(bool focused) {
    isFocused_ = focused;
    // Gaining focus does not bring the action back; only showColorPanel() sets it again.
    if (!focused) target_->action = nullptr;
}

void IconColorPicker::applyQuickChoice(std::optional<int> index, const std::vector<IconColor>& colors) {
    // No index, a negative one and one past the end are all ignored, with nothing proposed or
    // written.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= colors.size()) return;
    const IconColor color = colors[static_cast<std::size_t>(*index)];
    recents_.proposeColor(color, false);
    writeToEveryBinding(color);
    // Must come after the write: showColorPanel() reads the colour back from the bindings, so an
    // earlier call would load the old one.
    showColorPanel(false, false);
}

void IconColorPicker::showColorPanel(bool commitRecent, bool orderFront) {
    if (commitRecent) recents_.commitAmbiguousColor();
    const auto displayed = displayedColor();
    const std::optional<GXColor> start = displayed ? std::optional<GXColor>(displayed->gxColor()) : std::nullopt;
    panel_->prepare(supportsOpacity_);
    std::optional<GXColor> shown = start ? panelCompatibleColor(*start) : std::nullopt;
    // White stands in both when the bindings have no common colour and when the conversion gives
    // none.
    panel_->setColor(shown.value_or(GXColor::white()));
    panel_->connectToIntermediary();
    // There is one slot for all pickers, so this disconnects whichever picker held it before.
    ColorPanelTarget::WeakTargetIntermediary::shared().target = target_;
    target_->action = [this](const GXColor& color) { applyPanelColor(color); };
    if (orderFront) panel_->orderFront();
}

void IconColorPicker::applyPanelColor(const GXColor& color) {
    // Without opacity support, a panel colour with alpha 0.4 is stored with alpha 1.
    const GXColor picked = supportsOpacity_ ? color : color.withAlpha(1);
    // A colour that has no IconColor form is written as white, not skipped.
    const IconColor value = IconColor::fromGXColor(picked).value_or(IconColor::white());
    recents_.proposeColor(value, true);
    writeToEveryBinding(value);
}

void IconColorPicker::writeToEveryBinding(const IconColor& color) const {
    for (const auto& binding : colors_) binding.setValue(color);
}

} // namespace facetry
