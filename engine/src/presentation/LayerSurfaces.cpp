#include "presentation/LayerSurfaces.h"

#include "presentation/MediaClock.h"
#include "presentation/SurfaceCommitMarker.h"

#include <DKFoundation/RunLoopThread.h>

#include <atomic>
#include <memory>

namespace QX::Presentation {

namespace {

// The group and the thread its pruning runs on.
struct ProcessorSurfaces {
    dk::RunLoopThread pruning;
    std::unique_ptr<SharedSurfaceGroup> group;
    std::atomic<bool> prune_scheduled{false};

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

} // namespace QX::Presentation
