#pragma once

// Local monitors of the application's own user events: a monitor sees each event
// of the kinds it watches before the event is dispatched, and never changes or
// swallows it. Headless code installs monitors; the desktop layer hands every user
// event it is about to deliver to dispatchLocalEvent(). Main thread only, like
// event delivery.

#include <DKFoundation/DKFoundationExport.h>

#include <cstdint>
#include <functional>
#include <memory>

// Event types, numbered as masks count them (bit n of a mask watches type n).
enum class DKEventType : unsigned {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    mouseEntered = 8,
    mouseExited = 9,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    gestureBegin = 19,
    gestureEnd = 20,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    magnify = 30,
    pressure = 34,
    directTouch = 37,
};

using DKEventMask = std::uint64_t;

constexpr DKEventMask DKEventMaskOf(DKEventType type) { return DKEventMask(1) << static_cast<unsigned>(type); }

class DK_FOUNDATION_EXPORT DKEventMonitor {
public:
    using Handler = std::function<void(DKEventType)>;
    // Keeps a monitor installed; cancel() removes it for good.
    class Token;

    // Installs `handler` for the events whose bits `mask` sets.
    static std::shared_ptr<Token> addLocalMonitor(DKEventMask mask, Handler handler);
    // Runs every monitor watching the type, in the order they were installed. A
    // monitor added or removed by a handler takes effect from the next event.
    static void dispatchLocalEvent(DKEventType type);
};

class DK_FOUNDATION_EXPORT DKEventMonitor::Token {
public:
    explicit Token(std::uint64_t identifier) : identifier_(identifier) {}
    void cancel();

private:
    std::uint64_t identifier_;
};
