/*
 * Runs queued pipeline builds one after another on a thread that is started by the first load
 * queued. One mutex guards the queue, the load in hand and the stop flag, and one condition
 * variable wakes both the worker and those waiting for an owner. Builds and their callbacks run
 * with the mutex released, so others can queue or cancel meanwhile.
 */
#include "gpu/vulkan/PipelineLoaders.h"

#include <algorithm>

namespace QX::Vulkan {

PipelineLoaders& PipelineLoaders::shared() {
    static PipelineLoaders loaders;
    return loaders;
}

PipelineLoaders::~PipelineLoaders() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
        for (const auto& load : queue_) load->state_ = PipelineLoad::State::cancelled;
        queue_.clear();
    }
    changed_.notify_all();
    // A build already running is finished before the join returns.
    if (worker_.joinable()) worker_.join();
}

void PipelineLoaders::enqueue(const std::shared_ptr<PipelineLoad>& load) {
    {
        std::lock_guard hold(lock_);
        PipelineLoad::State idle = PipelineLoad::State::idle;
        // The exchange lets a load through once, so asking again for the same load does nothing.
        if (stopping_ || !load->state_.compare_exchange_strong(idle, PipelineLoad::State::queued)) return;
        queue_.push_back(load);
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void PipelineLoaders::cancel(const void* owner) {
    std::lock_guard hold(lock_);
    std::erase_if(queue_, [&](const std::shared_ptr<PipelineLoad>& load) {
        if (load->owner_ != owner) return false;
        load->state_ = PipelineLoad::State::cancelled;
        return true;
    });
}

// Must not be called for the same owner from a build or finished callback: loading_ is cleared
// only after both return, so the worker would wait for itself.
void PipelineLoaders::wait_for(const void* owner) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] {
        const bool queued =
            std::any_of(queue_.begin(), queue_.end(), [&](const auto& load) { return load->owner_ == owner; });
        return !queued && !(loading_ && loading_->owner_ == owner);
    });
}

void PipelineLoaders::run() {
    worker_id_ = std::this_thread::get_id();
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        // Taken from the queue and put in loading_ under one lock, so a waiter never finds the
        // load in neither place.
        loading_ = std::move(queue_.front());
        queue_.pop_front();
        std::shared_ptr<PipelineLoad> load = loading_;
        load->state_ = PipelineLoad::State::loading;
        hold.unlock();
        load->result_ = load->build_(load->errors_);
        load->state_ = PipelineLoad::State::finished;
        load->finished_(load);
        hold.lock();
        loading_.reset();
        changed_.notify_all();
    }
}

} // namespace QX::Vulkan
