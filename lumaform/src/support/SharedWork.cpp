/*
 * Counts the living RenderingInProgress objects and runs the registered clears when the count
 * returns to zero. One mutex guards both the count and the list.
 */
#include "support/SharedWork.h"

#include <vector>

namespace lmf {

namespace {

struct Renderings {
    std::mutex mutex;
    std::size_t inProgress = 0;
    std::vector<std::function<void()>> clears;
};

Renderings& renderings() {
    static Renderings* const state = new Renderings(); // never destroyed: stores may outlive main
    return *state;
}

} // namespace

RenderingInProgress::RenderingInProgress() {
    Renderings& r = renderings();
    std::lock_guard lock(r.mutex);
    ++r.inProgress;
}

RenderingInProgress::~RenderingInProgress() {
    Renderings& r = renderings();
    std::lock_guard lock(r.mutex);
    if (--r.inProgress > 0) return;
    // Runs with the mutex held, so a clear must not ask for the count or register another: that
    // would lock it twice.
    for (const auto& clear : r.clears) clear();
}

namespace detail {

// Clears stay registered for good, so what they capture must outlive the last rendering.
void onLastRenderingEnded(std::function<void()> clear) {
    Renderings& r = renderings();
    std::lock_guard lock(r.mutex);
    r.clears.push_back(std::move(clear));
}

bool renderingInProgress() { return renderingsInProgress() > 0; }

std::size_t renderingsInProgress() {
    Renderings& r = renderings();
    std::lock_guard lock(r.mutex);
    return r.inProgress;
}

} // namespace detail

} // namespace lmf
