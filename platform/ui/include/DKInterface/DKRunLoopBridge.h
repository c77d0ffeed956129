#pragma once

// Drives a dk::RunLoop from Qt's event loop, so that the model's performs,
// delayed performs, observers and coalescers behave under the application as they
// do under the plain loop. Each pass runs from a queued Qt event: posted work
// wakes the bridge (from any thread), and a single-shot Qt timer wakes it when
// the loop's earliest delayed perform falls due. A pass that ran something asks
// for another, so work posted by a perform runs on a later turn of the Qt loop
// with Qt's own events in between. Every event Qt delivers is followed by a pass
// too (an application event filter asks for it), so what the event's handling
// left for the end of the pass, such as closing its undo group, happens as it
// would after an event of the plain loop.

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/RunLoop.h>

#include <memory>
#include <optional>

class QTimer;
class QObject;

class DK_INTERFACE_EXPORT DKRunLoopBridge {
public:
    // Bridges `loop`, which must belong to the calling thread (normally the main
    // run loop, made on the main thread with the QApplication). One bridge per loop.
    explicit DKRunLoopBridge(dk::RunLoop& loop = dk::RunLoop::main());
    ~DKRunLoopBridge();
    DKRunLoopBridge(const DKRunLoopBridge&) = delete;
    DKRunLoopBridge& operator=(const DKRunLoopBridge&) = delete;

    dk::RunLoop& runLoop() const { return loop_; }

    // Asks for a pass on a coming turn of the Qt loop; several requests before it
    // runs make one pass. A clock that moves only when told to (tests) calls this
    // after moving, since no real time passes for the timer.
    void schedulePass();

    // When the timer for the next delayed perform will fire, in milliseconds from
    // when it was armed; none while no delayed perform waits.
    std::optional<int> armedTimerInterval() const;

private:
    struct Shared;
    class EventFilter;

    void runPass();
    void armTimer();

    dk::RunLoop& loop_;
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<EventFilter> eventFilter_;
    std::shared_ptr<Shared> shared_;
};
