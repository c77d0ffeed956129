#pragma once

// The pictures a live drawing keeps for the next one: the picture before each layer
// and the finished one. A layer changes the picture only within its reach, so a picture
// after a small layer is kept as the pixels of that reach alone, read over the one
// before it: a picture of many small layers keeps a few of its own bytes per layer
// instead of a whole picture per layer. The first picture, and each one after a layer
// reaching over much of the picture, is kept whole; a first picture that is quicker to
// paint again than to keep (a plate painted by rows) is kept as the way to paint it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <GXGraphics/GXImage.h>

#include "draw/Canvas.h"
#include "raster/PixelBuffer.h"
#include "raster/PixelMemory.h"

namespace lmf {

class KeptPictures {
public:
    // How many pictures are kept.
    std::size_t size() const { return pictures_.size(); }
    void clear();
    // Keeps the first `count` pictures only.
    void keepFirst(std::size_t count);
    // The picture as it is, kept as the first one or, after others, as the one that
    // differs from the last kept only within `changed`.
    void add(PixelBuffer& picture, const PixelRegion& changed);
    // The picture as it is, when it differs from picture `index` of `earlier` only within
    // `changed` and that one is kept whole, or as such a picture: kept as the same whole
    // picture with its own pixels where they may differ, sharing the rest. False, with
    // nothing kept, when the earlier one is kept otherwise or the pixels would reach over
    // half the picture.
    bool addOver(PixelBuffer& picture, const KeptPictures& earlier, std::size_t index, const PixelRegion& changed);
    // As the first picture, one of that size painted whole by `paint` (over unspecified
    // pixels) whenever it is read.
    void addPainted(std::size_t width, std::size_t height, std::function<void(const PixelView&)> paint);
    // The finished picture, kept the same way, last: kept whole, it is shared rather
    // than copied, as nothing draws on a finished picture.
    void addFinished(GXImage finished, const PixelRegion& changed);
    // The last picture kept, whole.
    GXImage last();
    // Picture `index` whole, in pixels of its own.
    PixelBuffer picture(std::size_t index) const;

    // The kept pictures read one after another, from a first one on: one kept whole is
    // read where it lies, the others made whole only when read, from the one before.
    class Reader {
    public:
        explicit Reader(const KeptPictures& pictures) : pictures_(pictures) {}
        // Picture `index`, not before the last one read; only to be read, until the next call.
        PixelView at(std::size_t index);

    private:
        const KeptPictures& pictures_;
        // The last picture read that is not kept whole, made whole.
        std::optional<PixelBuffer> pixels_;
        std::size_t index_ = 0;
    };

private:
    // A picture kept whole, as the way to paint it whole, as its pixels within the region
    // it changed of the one before, or as its pixels within the region it differs from
    // a whole picture it shares.
    struct Kept {
        std::optional<GXImage> whole;
        std::optional<GXImage> over;
        std::function<void(const PixelView&)> paint;
        std::size_t width = 0, height = 0;
        PixelRegion region;
        HeldBytes pixels;
    };
    // Keeps `pixels`, as `whole()` gives them whole when they are kept whole.
    void addPixels(const PixelView& pixels, const PixelRegion& changed, const std::function<GXImage()>& whole);
    // Whether picture `index` is read without the ones before it.
    bool standsAlone(std::size_t index) const;
    // Brings pixels of picture `index` - 1 to picture `index`.
    void apply(std::size_t index, PixelBuffer& pixels) const;

    std::vector<std::shared_ptr<const Kept>> pictures_;
    // The last picture, whole, once asked for.
    std::optional<GXImage> last_;
};

} // namespace lmf
