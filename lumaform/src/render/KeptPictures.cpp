#include "render/KeptPictures.h"

#include <cstring>

namespace lmf {

void KeptPictures::clear() {
    first_.reset();
    steps_.clear();
    last_.reset();
}

void KeptPictures::keepFirst(std::size_t count) {
    if (count >= size()) return;
    if (count == 0) {
        clear();
        return;
    }
    steps_.resize(count - 1);
    last_.reset();
}

void KeptPictures::add(PixelBuffer& picture, const PixelRegion& changed) {
    last_.reset();
    if (!first_) {
        first_ = picture.copiedImage();
        return;
    }
    auto step = std::make_shared<Step>();
    step->region = intersection(changed, {0, 0, picture.width(), picture.height()});
    const std::size_t rowBytes = step->region.width * 4;
    step->pixels.reset(new std::uint8_t[rowBytes * step->region.height]);
    const PixelView view = picture.view();
    for (std::size_t y = 0; y < step->region.height; ++y) {
        std::memcpy(step->pixels.get() + y * rowBytes,
                    view.pixel(std::size_t(step->region.x), std::size_t(step->region.y) + y), rowBytes);
    }
    steps_.push_back(std::move(step));
}

void KeptPictures::apply(const Step& step, PixelBuffer& picture) const {
    const PixelView view = picture.view();
    const std::size_t rowBytes = step.region.width * 4;
    for (std::size_t y = 0; y < step.region.height; ++y) {
        std::memcpy(view.pixel(std::size_t(step.region.x), std::size_t(step.region.y) + y),
                    step.pixels.get() + y * rowBytes, rowBytes);
    }
}

PixelBuffer KeptPictures::picture(std::size_t index) const {
    if (index + 1 == size() && last_) return PixelBuffer(*last_);
    PixelBuffer pixels(*first_);
    for (std::size_t i = 0; i < index; ++i) apply(*steps_[i], pixels);
    return pixels;
}

GXImage KeptPictures::last() {
    if (!last_) last_ = picture(size() - 1).takeImage();
    return *last_;
}

PixelView KeptPictures::Reader::at(std::size_t index) {
    if (!pixels_) {
        pixels_.emplace(pictures_.picture(index));
    } else {
        for (; index_ < index; ++index_) pictures_.apply(*pictures_.steps_[index_], *pixels_);
    }
    index_ = index;
    return pixels_->view();
}

} // namespace lmf
