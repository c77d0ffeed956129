#pragma once

// A window's view keeps one piece of the window's state in the window-state
// store: each time the view is shown in a document window the saved value is
// restored, and while it is shown every change is saved, under the document's
// file, and again under the new file when the document is saved elsewhere. A
// view outside any document window counts as untitled: only passthrough keys
// are kept, in the store's fallbacks.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/StateSaving.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace facetry {

// Calls `appeared` with the path of the document whose window shows `view`
// (none when untitled or outside a document window) each time the view is
// shown, and `fileChanged` with the new path whenever that document moves to
// another file while the view is shown; `disappeared` when it is hidden.
struct FACETRY_KIT_VIEWS_EXPORT DocumentFileObserver {
    std::function<void(const std::optional<std::string>& path)> appeared;
    std::function<void(const std::optional<std::string>& path)> fileChanged;
    std::function<void()> disappeared;
};
FACETRY_KIT_VIEWS_EXPORT void observeDocumentFile(QWidget& view, DocumentFileObserver observer);

template <typename V, typename S = V>
class StateSavingModifier {
public:
    // Attaches `saving` to `view`; it lives as long as the view.
    StateSavingModifier(QWidget& view, StateSavingView<V, S> saving)
        : state_(std::make_shared<State>(State{std::move(saving), false})) {
        const std::weak_ptr<State> weak = state_;
        observeDocumentFile(view, {[state = state_](const std::optional<std::string>& path) {
                                       state->shown = true;
                                       state->saving.appear(path);
                                   },
                                   [weak](const std::optional<std::string>& path) {
                                       if (auto state = weak.lock()) state->saving.documentURLChanged(path);
                                   },
                                   [weak] {
                                       if (auto state = weak.lock()) state->shown = false;
                                   }});
    }

    // The saved value's binding for the window's controls to write through:
    // each write is saved while the view is shown.
    dk::Binding<V> binding() const {
        const dk::Binding<V> value = state_->saving.value();
        const std::weak_ptr<State> weak = state_;
        return dk::Binding<V>([value] { return value.value(); },
                              [value, weak](V now) {
                                  value.setValue(std::move(now));
                                  if (auto state = weak.lock()) state->changed();
                              });
    }
    // The value changed by some other way than the binding above.
    void valueChanged() const { state_->changed(); }

    const StateSavingView<V, S>& saving() const { return state_->saving; }

private:
    struct State {
        StateSavingView<V, S> saving;
        bool shown;
        void changed() {
            if (shown) saving.valueChanged();
        }
    };
    std::shared_ptr<State> state_;
};

} // namespace facetry
