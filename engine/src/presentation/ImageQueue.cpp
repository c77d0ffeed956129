#include "presentation/ImageQueue.h"

namespace QX::Presentation {

namespace {

void release(ImageQueue::Image& image) {
    if (image.surface) image.surface->end_use();
    if (image.release) image.release();
}

} // namespace

ImageQueue::ImageQueue(uint32_t slots) : slots_(slots ? slots : 1) {}

ImageQueue::~ImageQueue() {
    for (auto* list : {&images_, &released_})
        for (auto& image : *list) release(image);
}

void ImageQueue::set_size(uint32_t width, uint32_t height) {
    std::lock_guard lock(lock_);
    width_ = width;
    height_ = height;
}

bool ImageQueue::insert(Image image) {
    std::lock_guard lock(lock_);
    if (images_.size() + released_.size() >= slots_) return false;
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
        free_slot = images_.size() < slots_;
        if (!released.empty()) handler = slot_freed_;
    }
    for (auto& image : released) release(image);
    if (handler) handler();
    return free_slot;
}

std::optional<GXImage> ImageQueue::consume() {
    std::optional<GXImage> shown;
    {
        std::lock_guard lock(lock_);
        if (images_.empty()) return std::nullopt;
        // Every frame but the newest is released once the newest is shown.
        for (size_t i = 0; i + 1 < images_.size(); ++i) released_.push_back(std::move(images_[i]));
        images_.erase(images_.begin(), images_.end() - 1);
        const Image& newest = images_.back();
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

} // namespace QX::Presentation
