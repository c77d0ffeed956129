#pragma once

// Work that renderings running at the same time have in common, done once.
//
// An export draws several renditions of one document side by side; most of their
// elements come out the same in every one. The first rendering that needs a result
// makes it, the others wait for it instead of making it again. Results are kept
// only while some rendering is in progress: when the last one ends they are let go,
// so the memory held is bounded by what the renderings in flight need, and a later
// rendering starts afresh. A rendering with none beside it keeps nothing: what it
// made goes as soon as it is used, and its pages serve the passes that follow.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>

#include <DKFoundation/ParallelBands.h>

namespace lmf {

// Counts the renderings in progress; the last to end empties every shared store.
// Each is a job that keeps the processors busy by itself, so renderings side by side
// split no pass of theirs into bands.
class RenderingInProgress {
public:
    RenderingInProgress();
    ~RenderingInProgress();
    RenderingInProgress(const RenderingInProgress&) = delete;
    RenderingInProgress& operator=(const RenderingInProgress&) = delete;

private:
    dk::JobInProgress job_;
};

namespace detail {
// Registers the clearing of a store, called when no rendering is in progress.
void onLastRenderingEnded(std::function<void()> clear);
bool renderingInProgress();
std::size_t renderingsInProgress();
} // namespace detail

// Key needs operator== and a `hash` member (a cheap prefilter); Value is kept
// behind a shared pointer so a result outlives its entry.
template <typename Key, typename Value>
class SharedWork {
public:
    // Results above this many bytes in all are made but not kept.
    explicit SharedWork(std::size_t budgetBytes) : budget_(budgetBytes) {
        detail::onLastRenderingEnded([this] { clear(); });
    }

    // The value for the key: made here by `make` unless another rendering made it
    // or is making it, in which case this waits for it. `bytes` is what it holds.
    std::shared_ptr<const Value> get(const Key& key, std::size_t bytes,
                                     const std::function<std::shared_ptr<const Value>()>& make) {
        // Asked before the store's lock: the end of the last rendering takes the
        // two locks the other way round.
        const bool sharing = detail::renderingsInProgress() > 1;
        std::promise<std::shared_ptr<const Value>> promise;
        {
            std::unique_lock lock(mutex_);
            for (const Entry& entry : entries_) {
                if (entry.key.hash == key.hash && entry.key == key) {
                    auto future = entry.value;
                    lock.unlock();
                    // None when the one making it failed: then this one tries itself.
                    if (auto value = future.get()) return value;
                    return make();
                }
            }
            if (!sharing || used_ + bytes > budget_) {
                lock.unlock();
                return make();
            }
            used_ += bytes;
            entries_.push_back({key, promise.get_future().share()});
        }
        try {
            auto value = make();
            promise.set_value(value);
            return value;
        } catch (...) {
            // Those waiting make it themselves next time; this one reports the failure.
            promise.set_value(nullptr);
            throw;
        }
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        used_ = 0;
    }

private:
    struct Entry {
        Key key;
        std::shared_future<std::shared_ptr<const Value>> value;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t used_ = 0;
    const std::size_t budget_;
};

} // namespace lmf
