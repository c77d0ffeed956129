#pragma once

// What kind of user input the application is delivering at this moment. Headless
// code asks it to tell a gesture still under way from one that has ended: a drag
// keeps one undo step open for as long as it lasts. The desktop layer installs the
// real source when it loads; a process without one has no event under way.

#include <DKFoundation/DKFoundationExport.h>

#include <memory>
#include <optional>

enum class DKUserEventKind {
    leftMouseDragged,
    rightMouseDragged,
    otherMouseDragged,
    pressureChanged,
    other,
};

// A mouse drag with any button, or a change of pressure: input that continues a
// gesture begun earlier.
constexpr bool DKUserEventContinuesGesture(DKUserEventKind kind) {
    return kind == DKUserEventKind::leftMouseDragged || kind == DKUserEventKind::rightMouseDragged ||
           kind == DKUserEventKind::otherMouseDragged || kind == DKUserEventKind::pressureChanged;
}

class DK_FOUNDATION_EXPORT DKUserEventSource {
public:
    virtual ~DKUserEventSource() = default;

    // The kind of the user event being handled now; none between events.
    virtual std::optional<DKUserEventKind> currentEventKind() const = 0;

    // The process's source, none until one is installed. Main thread only, like
    // the event delivery it reports on.
    static std::shared_ptr<DKUserEventSource> shared();
    // Replaces the process's source and returns the one it replaces.
    static std::shared_ptr<DKUserEventSource> setShared(std::shared_ptr<DKUserEventSource> source);

    // The kind of the current event of the process's source; none without one.
    static std::optional<DKUserEventKind> currentKind();
};
