/*
 * Builds the shared surface groups on first request and wires each to the media clock, the shared
 * pool and the transaction hook. The processor group also gets a collector that starts a timer on
 * a thread of its own, while a device group gets a drawer bound to its device. The processor group
 * is never freed; a device group is handed to its device, with just a weak entry kept here.
 */
#include "presentation/LayerSurfaces.h"

#include "presentation/FrameRendering.h"
#include "presentation/MediaClock.h"
#include "presentation/SurfaceCommitMarker.h"

#include <DKFoundation/RunLoopThread.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace QX::Presentation {

namespace {

// The group and the thread its pruning runs on.
struct ProcessorSurfaces {
    dk::RunLoopThread pruning;
    std::unique_ptr<SharedSurfaceGroup> group;
    std::atomic<bool> prune_scheduled{false};

    // The exchange folds requests made while a prune is pending into that one. The flag drops
    // before pruning starts, so a change arriving during the prune schedules another instead of
    // being lost.
    void schedule_prune() {
        if (prune_scheduled.exchange(true)) return;
        pruning.runLoop().performAfter(dk::RunLoop::Seconds(1.0), {dk::RunLoop::defaultMode}, [this] {
            prune_scheduled = false;
            if (group->prune_caches(group->current_tick(), false)) schedule_prune();
        });
    }
};

} // namespace

SharedSurfaceGroup& processor_surface_group() {
    // Never deleted, so the raw pointers held by the collector and the timer block stay valid.
    static ProcessorSurfaces* surfaces = [] {
        auto* made = new ProcessorSurfaces();
        made->group =
            std::make_unique<SharedSurfaceGroup>(SurfaceDevice{}, SurfacePool::shared(), [] { return media_time(); });
        made->group->set_transaction_hook(shared_surface_transaction_hook());
        made->group->set_resource_collector([made] { made->schedule_prune(); });
        return made;
    }();
    return *surfaces->group;
}

SharedSurfaceGroup& device_surface_group(Vulkan::Device& device) {
    // The groups made so far: each is held by its device, so an entry whose device went is
    // expired, and a device made later at the same address gets a group of its own.
    static std::mutex lock;
    static auto* groups = new std::map<Vulkan::Device*, std::weak_ptr<SharedSurfaceGroup>>;
    std::lock_guard guard(lock);
    std::weak_ptr<SharedSurfaceGroup>& entry = (*groups)[&device];
    if (auto group = entry.lock()) return *group;
    // Erasing other nodes of a map leaves the reference entry valid, so its own node has to be
    // skipped here.
    std::erase_if(*groups, [&device](const auto& other) { return other.first != &device && other.second.expired(); });
    auto group = std::make_shared<SharedSurfaceGroup>(SurfacePool::device_of(device), SurfacePool::shared(),
                                                      [] { return media_time(); });
    group->set_transaction_hook(shared_surface_transaction_hook());
    Vulkan::Device* drawing = &device;
    group->set_update_drawer([drawing](const SharedSurface::Update& update, Surface& target) {
        return draw_subsurface_on_device(drawing, update, target);
    });
    entry = group;
    // The device takes the lasting strong reference; after the move the group is reached through
    // the weak entry.
    SurfacePool::shared().give_group_to_device(device, std::move(group));
    return *entry.lock();
}

} // namespace QX::Presentation
