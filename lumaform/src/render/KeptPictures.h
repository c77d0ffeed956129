#pragma once

// The pictures a live drawing keeps for the next one: the picture before each layer
// and the finished one. A layer changes the picture only within its reach, so after
// the first picture, kept whole, each one is kept as the pixels of that reach alone:
// a picture of many small layers keeps a few of its own bytes per layer instead of a
// whole picture per layer.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <GXGraphics/GXImage.h>

#include "draw/Canvas.h"
#include "raster/PixelBuffer.h"

namespace lmf {

class KeptPictures {
public:
    // How many pictures are kept.
    std::size_t size() const { return first_ ? steps_.size() + 1 : 0; }
    void clear();
    // Keeps the first `count` pictures only.
    void keepFirst(std::size_t count);
    // The picture as it is, kept as the first one or, after others, as the one that
    // differs from the last kept only within `changed`.
    void add(PixelBuffer& picture, const PixelRegion& changed);
    // The last picture kept, whole; `finished` when it is that picture, already whole.
    void finish(GXImage finished) { last_ = std::move(finished); }
    GXImage last();
    // Picture `index` whole, in pixels of its own.
    PixelBuffer picture(std::size_t index) const;

    // The kept pictures read one after another, from a first one on: each made whole
    // only when read, from the one before.
    class Reader {
    public:
        Reader(const KeptPictures& pictures, std::size_t from) : pictures_(pictures), index_(from) {}
        // Picture `index`, not before the last one read.
        PixelView at(std::size_t index);

    private:
        const KeptPictures& pictures_;
        std::optional<PixelBuffer> pixels_;
        std::size_t index_;
    };

private:
    // A picture's pixels within the region it changed of the one before.
    struct Step {
        PixelRegion region;
        std::unique_ptr<std::uint8_t[]> pixels;
    };
    void apply(const Step& step, PixelBuffer& picture) const;

    std::optional<GXImage> first_;
    std::vector<std::shared_ptr<const Step>> steps_;
    // The last picture, whole, once asked for.
    std::optional<GXImage> last_;
};

} // namespace lmf
