#include <FacetryKitViews/ColorPanelBridge.h>

#include <DKInterface/DKColorPanel.h>

#include <cstdint>

namespace facetry {

namespace {
// Which show installed the panel's current receiver; main thread only, like the panel.
std::uint64_t currentDelivery = 0;
} // namespace

CancellationToken showColorPanel(const GXColor& initialColor, std::function<void(const GXColor&)> onChange) {
    auto& panel = DKColorPanel::shared();
    const std::uint64_t delivery = ++currentDelivery;
    panel.setReceiver(std::move(onChange));
    panel.setColor(initialColor);
    panel.show();
    return CancellationToken([delivery] {
        // A control that goes away late must not silence the control that asked
        // for the panel after it.
        if (delivery == currentDelivery) DKColorPanel::shared().clearReceiver();
    });
}

} // namespace facetry
