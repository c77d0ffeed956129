#include "DrawingQueue.h"

#include <FacetryKitViews/DrawingRuns.h>

#include <Lumaform/LiveLayers.h>

#include <QThreadPool>

#include <deque>
#include <mutex>
#include <utility>

namespace facetry {

namespace {

// One at a time: a drawing spreads its own passes over the processors.
constexpr int drawingsAtOnce = 1;

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> canvas, other;
    int running = 0;

    // The next drawing to run, taken from the queue; none when none waits.
    std::function<void()> next() {
        for (auto* waiting : {&canvas, &other}) {
            if (waiting->empty()) continue;
            auto drawing = std::move(waiting->front());
            waiting->pop_front();
            return drawing;
        }
        return {};
    }
};

Queue& queue() {
    static auto* const shared = new Queue(); // never destroyed: drawings may run until exit
    return *shared;
}

DrawingRuns& runs() {
    static auto* const shared = new DrawingRuns([] { lmf::liveDrawingsDone(); }); // as the queue
    return *shared;
}

void run(std::function<void()> drawing) {
    QThreadPool::globalInstance()->start([drawing = std::move(drawing)] {
        drawing();
        Queue& q = queue();
        runs().drawingDone();
        std::function<void()> following;
        {
            std::lock_guard lock(q.mutex);
            following = q.next();
            if (!following) --q.running;
        }
        // Started before this one ends, so the pool counts a drawing as active throughout.
        if (following) run(std::move(following));
    });
}

} // namespace

DrawingRuns::Hold holdDrawingRun() { return runs().hold(); }

void startDrawing(std::function<void()> drawing, DrawingPriority priority) {
    runs().drawingAsked();
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (q.running >= drawingsAtOnce) {
            (priority == DrawingPriority::canvas ? q.canvas : q.other).push_back(std::move(drawing));
            return;
        }
        ++q.running;
    }
    run(std::move(drawing));
}

} // namespace facetry
