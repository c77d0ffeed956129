/*
 * Keeps a run of pictures as entries, some holding a complete picture and others only the pixels
 * of a changed region, and rebuilds one on demand. Each addition goes on the end; a read walks
 * back to the nearest entry that needs no predecessor and applies the later ones in order. The
 * first entry must therefore stand alone, and entries are dropped only from the end or all
 * together. The finished picture is cached in last_, which has to be reset whenever the list
 * changes.
 */
#include "render/KeptPictures.h"

#include <cstring>

namespace lmf {

namespace {

PixelView viewOf(const GXImage& image) {
    // Read only: the readers of kept pictures take them as pixels to copy or compare.
    return PixelView(const_cast<std::uint8_t*>(image.data().data()), image.width(), image.height(),
                     image.bytesPerRow());
}

// Goes row by row because the two views may differ in stride. A pixel takes 4 bytes, and `to` must
// be at least as large as `from`.
void copyRows(const PixelView& from, const PixelView& to) {
    for (std::size_t y = 0; y < from.height; ++y) std::memcpy(to.pixel(0, y), from.pixel(0, y), from.width * 4);
}

// Pixels kept for `region` of a picture put back into it.
void putBack(const PixelRegion& region, const std::uint8_t* pixels, const PixelView& picture) {
    // An entry with an empty region may hold no pixel memory at all, as addOver leaves it.
    if (region.isEmpty()) return;
    copyRows(PixelView(const_cast<std::uint8_t*>(pixels), region.width, region.height, region.width * 4),
             picture.area(std::size_t(region.x), std::size_t(region.y), region.width, region.height));
}

} // namespace

void KeptPictures::clear() {
    pictures_.clear();
    last_.reset();
}

// Dropping from the end leaves every remaining region entry the predecessors it is read over. With
// nothing to drop, the cached last picture still holds and stays.
void KeptPictures::keepFirst(std::size_t count) {
    if (count >= size()) return;
    pictures_.resize(count);
    last_.reset();
}

void KeptPictures::add(PixelBuffer& picture, const PixelRegion& changed) {
    addPixels(picture.view(), changed, [&] { return picture.copiedImage(); });
}

void KeptPictures::addFinished(GXImage finished, const PixelRegion& changed) {
    addPixels(viewOf(finished), changed, [&] { return finished; });
    // Set after addPixels, which resets it, so last() has nothing to rebuild even when only a
    // region was kept.
    last_ = std::move(finished);
}

void KeptPictures::addPixels(const PixelView& pixels, const PixelRegion& changed,
                             const std::function<GXImage()>& whole) {
    last_.reset();
    auto kept = std::make_shared<Kept>();
    // Clipped to the picture, so a change reaching past its edges reads no pixels outside it.
    const PixelRegion region = intersection(changed, {0, 0, pixels.width, pixels.height});
    // A region over half the picture or more saves too little to be worth reading over
    // the picture before it.
    if (pictures_.empty() || 2 * region.width * region.height >= pixels.width * pixels.height) {
        // In a 100 by 100 picture a 50 by 100 region gives 2 * 5000 = 10000 and is kept whole; 70
        // by 70 gives 9800 and keeps only its 4900 pixels.
        kept->whole = whole();
    } else {
        kept->region = region;
        // The rows are packed at width * 4 bytes, the stride putBack reads them with.
        kept->pixels = takeHeldBytes(region.width * 4 * region.height);
        copyRows(pixels.area(std::size_t(region.x), std::size_t(region.y), region.width, region.height),
                 PixelView(kept->pixels.get(), region.width, region.height, region.width * 4));
    }
    pictures_.push_back(std::move(kept));
}

bool KeptPictures::addOver(PixelBuffer& picture, const KeptPictures& earlier, std::size_t index,
                           const PixelRegion& changed) {
    // All refusals come before anything is modified, so after false the list and last_ are as they
    // were.
    if (pictures_.empty() || index >= earlier.size()) return false;
    const Kept& before = *earlier.pictures_[index];
    // An entry that already shares a whole picture passes that same picture on, so a sharing entry
    // never has to be read through another.
    const std::optional<GXImage>& whole = before.whole ? before.whole : before.over;
    if (!whole || whole->width() != picture.width() || whole->height() != picture.height()) return false;
    PixelRegion region = intersection(changed, {0, 0, picture.width(), picture.height()});
    // Where the earlier one differs from the whole picture, this one may too.
    if (before.over) region = boundingRegion(region, before.region);
    // Measured after the widening: two small regions in opposite corners can bound nearly the
    // whole picture.
    if (2 * region.width * region.height >= picture.width() * picture.height()) return false;
    last_.reset();
    auto kept = std::make_shared<Kept>();
    kept->over = whole;
    kept->region = region;
    if (!region.isEmpty()) {
        kept->pixels = takeHeldBytes(region.width * 4 * region.height);
        copyRows(picture.view().area(std::size_t(region.x), std::size_t(region.y), region.width, region.height),
                 PixelView(kept->pixels.get(), region.width, region.height, region.width * 4));
    }
    pictures_.push_back(std::move(kept));
    return true;
}

// Whatever `paint` captures must stay valid as long as the entry, since later reads may run it
// again.
void KeptPictures::addPainted(std::size_t width, std::size_t height, std::function<void(const PixelView&)> paint) {
    last_.reset();
    auto kept = std::make_shared<Kept>();
    kept->paint = std::move(paint);
    kept->width = width;
    kept->height = height;
    pictures_.push_back(std::move(kept));
}

bool KeptPictures::standsAlone(std::size_t index) const {
    const Kept& kept = *pictures_[index];
    return kept.whole || kept.over || kept.paint;
}

// From picture() only region entries arrive here; a Reader moving forward may also cross whole or
// sharing ones, which overwrite all the pixels first.
void KeptPictures::apply(std::size_t index, PixelBuffer& pixels) const {
    const Kept& kept = *pictures_[index];
    const PixelView view = pixels.view();
    if (kept.whole) {
        copyRows(viewOf(*kept.whole), view);
        return;
    }
    if (kept.over) copyRows(viewOf(*kept.over), view);
    putBack(kept.region, kept.pixels.get(), view);
}

PixelBuffer KeptPictures::picture(std::size_t index) const {
    if (index + 1 == size() && last_) return PixelBuffer(*last_);
    // With entries whole, region, region, picture(2) walks back to 0, then applies 1 and 2. The
    // walk stops at entry 0 at the latest, as that one stands alone.
    std::size_t whole = index;
    while (!standsAlone(whole)) --whole;
    const Kept& first = *pictures_[whole];
    std::optional<PixelBuffer> pixels;
    if (first.whole) {
        pixels.emplace(*first.whole);
    } else if (first.over) {
        pixels.emplace(*first.over);
        putBack(first.region, first.pixels.get(), pixels->view());
    } else {
        pixels.emplace(first.width, first.height, PixelBuffer::Start::unspecified);
        first.paint(pixels->view());
    }
    for (std::size_t i = whole + 1; i <= index; ++i) apply(i, *pixels);
    return std::move(*pixels);
}

// Needs at least one kept picture. The result is cached until the list changes.
GXImage KeptPictures::last() {
    if (!last_) {
        const Kept& kept = *pictures_.back();
        last_ = kept.whole ? *kept.whole : picture(size() - 1).takeImage();
    }
    return *last_;
}

PixelView KeptPictures::Reader::at(std::size_t index) {
    const Kept& kept = *pictures_.pictures_[index];
    if (kept.whole) {
        pixels_.reset();
        return viewOf(*kept.whole);
    }
    // Pixels held for an earlier index are brought forward by the entries in between; the same
    // index again applies nothing.
    if (pixels_ && index_ <= index) {
        for (std::size_t i = index_ + 1; i <= index; ++i) pictures_.apply(i, *pixels_);
    } else {
        pixels_.emplace(pictures_.picture(index));
    }
    index_ = index;
    return pixels_->view();
}

} // namespace lmf
