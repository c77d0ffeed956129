#pragma once

// Pasteboards send no notice when their contents change, so whatever enables
// Paste or Paste Style depends on this watcher instead: its change count follows
// the general pasteboard's, brought up to date at every mouse button, drag, key
// and gesture event of the application, before the event is dispatched. A copy
// made in another application is therefore noticed at the first click or key
// press here. Observers of the change count key are told when it moves.
//
// Main thread only; only the making of the shared watcher is safe from anywhere.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <DKFoundation/DKEventMonitor.h>
#include <DKFoundation/DKPasteboard.h>
#include <FacetryModel/ObservableModelObject.h>

namespace facetry {

class FACETRY_KIT_EXPORT PasteboardObserver final : public ObservableModelObject {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    static inline const std::string changeCountKey = "changeCount";
    static inline const std::string observedPasteboardKey = "observedPasteboard";
    static inline const std::string tokenKey = "token";

    // Mouse buttons down and up, mouse drags, keys down and up, gestures begun
    // and ended, magnification, pressure and direct touches; never plain mouse
    // movement, scrolling, modifier changes or activation.
    static constexpr DKEventMask watchedEvents = 0x244E180CDE;

    // The watcher of the general pasteboard, made on first use with its monitor.
    static PasteboardObserver& shared();
    // A watcher of `pasteboard` with its own monitor, for the shared one and tests.
    static std::shared_ptr<PasteboardObserver> make(std::shared_ptr<DKPasteboard> pasteboard);
    PasteboardObserver(MakeKey, std::shared_ptr<DKPasteboard> pasteboard);
    // Removes the monitor.
    ~PasteboardObserver() override;

    // The pasteboard's change count when last looked at; 0 until the first
    // watched event.
    std::int64_t changeCount() const { return changeCount_; }
    const std::shared_ptr<DKPasteboard>& observedPasteboard() const { return observedPasteboard_; }
    // A pasteboard of the same name is stored silently.
    void setObservedPasteboard(std::shared_ptr<DKPasteboard> pasteboard);
    const std::shared_ptr<DKEventMonitor::Token>& token() const { return token_; }
    void setToken(std::shared_ptr<DKEventMonitor::Token> token);

    // The monitor's work for one watched event: catch up with the pasteboard.
    void handleWatchedEvent();

    // Makes `onChange` run whenever the shared watcher's count moves; the token
    // ends it.
    static std::shared_ptr<DKObject::KVOToken> establishPasteboardContentDependency(std::function<void()> onChange);

private:
    void setChangeCount(std::int64_t count);

    std::shared_ptr<DKPasteboard> observedPasteboard_;
    std::shared_ptr<DKEventMonitor::Token> token_;
    std::int64_t changeCount_ = 0;
};

} // namespace facetry
