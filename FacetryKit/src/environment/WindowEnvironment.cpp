/*
 * Provides default environment values, each built once on first use, and a process-wide registry
 * of the values windows publish. Publishing and focusing are independent and may come in either
 * order, because the focused window's values are looked up only when asked for.
 */
#include <FacetryKit/WindowEnvironment.h>

#include <FacetryKit/LumaformConfiguration.h>

namespace facetry {

const RenderingConfiguration& EnvironmentValues::defaultRenderingConfiguration() {
    static const RenderingConfiguration configuration = initialViewerState();
    return configuration;
}

const PropertiesPasteboardCommandHandler& EnvironmentValues::defaultPropertiesPasteboardCommandHandler() {
    static const PropertiesPasteboardCommandHandler handler{IconMemberSelection(IconComposition::make()),
                                                            IconComposition::make(),
                                                            {}};
    return handler;
}

// The change runs on a copy, so this environment stays as it was.
EnvironmentValues EnvironmentValues::with(const std::function<void(EnvironmentValues&)>& change) const {
    EnvironmentValues values = *this;
    change(values);
    return values;
}

FocusedWindowRegistry& FocusedWindowRegistry::shared() {
    static FocusedWindowRegistry registry;
    return registry;
}

void FocusedWindowRegistry::publish(const void* window, FocusedValues values) { windows_[window] = std::move(values); }

void FocusedWindowRegistry::remove(const void* window) {
    windows_.erase(window);
    // Clearing the focus keeps a later window published under the same address from counting as
    // focused unasked.
    if (focused_ == window) focused_ = nullptr;
}

void FocusedWindowRegistry::setFocusedWindow(const void* window) { focused_ = window; }

// Gives empty values when no window has focus or the focused one has published nothing.
FocusedValues FocusedWindowRegistry::focusedValues() const {
    if (!focused_) return {};
    auto found = windows_.find(focused_);
    return found == windows_.end() ? FocusedValues{} : found->second;
}

} // namespace facetry
