/*
 * Keeps drawn frames in a bounded list from insertion until a newer one has been shown, then gives
 * their surfaces back. Frames move from images_ to released_ when consume or consume_unconsumed
 * passes them over, and collect ends the use of their surfaces and runs their callbacks. The
 * begin_use in insert is matched by the end_use in release_image. lock_ guards both lists, while
 * the callbacks run after it is let go, so they may call the queue again. After invalidate the
 * queue takes no more frames or buffers.
 */
#include "presentation/ImageQueue.h"

#include "base/Time.h"

#include <algorithm>
#include <limits>

namespace QX::Presentation {

namespace {

void release_image(ImageQueue::Image& image) {
    if (image.surface) image.surface->end_use();
    if (image.release) image.release();
}

} // namespace

ImageQueue::ImageQueue(uint32_t slots) : slots_(slots ? slots : 1), last_update_(current_time_seconds()) {}

ImageQueue::~ImageQueue() {
    for (auto* list : {&images_, &released_})
        for (auto& image : *list) release_image(image);
}

void ImageQueue::set_size(uint32_t width, uint32_t height) {
    std::lock_guard lock(lock_);
    width_ = width;
    height_ = height;
}

bool ImageQueue::insert(Image image) {
    std::lock_guard lock(lock_);
    // Frames in released_ still hold their slots until collect runs: with 3 slots, 2 frames queued
    // and 1 released, another insert is refused.
    if (invalid_ || images_.size() + released_.size() >= slots_) return false;
    // Shown from now until released: the pool must not hand the surface out meanwhile.
    if (image.surface) image.surface->begin_use();
    images_.push_back(std::move(image));
    return true;
}

bool ImageQueue::collect() {
    std::vector<Image> released;
    std::function<void()> handler;
    bool free_slot;
    {
        std::lock_guard lock(lock_);
        released.swap(released_);
        // The swap has emptied released_, so the queued frames alone count here.
        free_slot = images_.size() < slots_;
        if (!released.empty()) handler = slot_freed_;
    }
    for (auto& image : released) release_image(image);
    if (handler) handler();
    return free_slot;
}

std::optional<GXImage> ImageQueue::consume() {
    std::optional<GXImage> shown;
    {
        std::lock_guard lock(lock_);
        if (images_.empty()) return std::nullopt;
        last_update_ = current_time_seconds();
        // Every frame but the newest is released once the newest is shown.
        for (size_t i = 0; i + 1 < images_.size(); ++i) released_.push_back(std::move(images_[i]));
        // The newest frame stays queued at index 0 and keeps its slot after being shown, until a
        // later one replaces it.
        images_.erase(images_.begin(), images_.end() - 1);
        const Image& newest = images_.back();
        // A surface that is reused comes back under the same buffer id, so the time is compared as
        // well to tell a new frame from the one last shown.
        if (newest.id != shown_id_ || newest.time != shown_time_) {
            shown = newest.surface->image(newest.width, newest.height);
            shown_id_ = newest.id;
            shown_time_ = newest.time;
        }
    }
    collect();
    return shown;
}

void ImageQueue::set_slot_freed_handler(std::function<void()> handler) {
    std::lock_guard lock(lock_);
    slot_freed_ = std::move(handler);
}

size_t ImageQueue::pending_count() const {
    std::lock_guard lock(lock_);
    return images_.size();
}

uint64_t ImageQueue::register_buffer(XSurface&) {
    std::lock_guard lock(lock_);
    if (invalid_) return 0;
    buffers_.push_back(++last_buffer_id_);
    return last_buffer_id_;
}

void ImageQueue::unregister_buffer(uint64_t id) {
    std::lock_guard lock(lock_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), id), buffers_.end());
}

size_t ImageQueue::registered_buffer_count() const {
    std::lock_guard lock(lock_);
    return buffers_.size();
}

bool ImageQueue::consume_unconsumed(double from, double to) {
    std::lock_guard lock(lock_);
    if (images_.size() < 2) return true;
    // The newest frame stays: it is what the window shows next.
    auto kept = std::stable_partition(images_.begin(), images_.end() - 1,
                                      [&](const Image& image) { return !(image.time >= from && image.time <= to); });
    // Frames at times 1, 2, 3 and 4 with a range of 2 to 3 leave 1 and 4 queued, in that order,
    // and release 2 and 3.
    for (auto it = kept; it != images_.end() - 1; ++it) released_.push_back(std::move(*it));
    images_.erase(kept, images_.end() - 1);
    return true;
}

double ImageQueue::last_update() const {
    std::lock_guard lock(lock_);
    return last_update_;
}

void ImageQueue::set_flag(uint32_t flag, bool on) {
    std::lock_guard lock(lock_);
    flags_ = on ? flags_ | flag : flags_ & ~flag;
}

void ImageQueue::invalidate() {
    std::vector<Image> dropped;
    {
        std::lock_guard lock(lock_);
        invalid_ = true;
        dropped.swap(images_);
        for (auto& image : released_) dropped.push_back(std::move(image));
        released_.clear();
        buffers_.clear();
    }
    for (auto& image : dropped) release_image(image);
}

bool ImageQueue::is_invalid() const {
    std::lock_guard lock(lock_);
    return invalid_;
}

} // namespace QX::Presentation
