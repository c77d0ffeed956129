#pragma once

// Pixels the renderer owns, in the layout of Pixels.h, with a drawing context over
// them: the passes read and write them in place, and the finished pixels become
// an image without being copied.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include "raster/PixelMemory.h"
#include "raster/Pixels.h"

namespace lmf {

class PixelBuffer {
public:
    // What the pixels hold at first.
    enum class Start {
        transparent,
        // Anything: for a buffer whose every pixel is written before it is read.
        unspecified,
    };

    // Pixels in Display P3; throws std::bad_alloc when memory runs out.
    PixelBuffer(std::size_t width, std::size_t height, Start start = Start::transparent);
    // A buffer holding a copy of an image made by takeImage() or copiedImage().
    explicit PixelBuffer(const GXImage& pixels);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bytesPerRow() const { return width_ * 4; }

    // Drawing through the context lands in the pixels at once.
    GXContext& context() { return *context_; }
    PixelView view() {
        context_->flush();
        return PixelView(bytes_.get(), width_, height_, bytesPerRow());
    }

    // The context starts over in its first state, over the same pixels.
    void startContextAfresh();

    // The pixels as an image; the buffer is spent.
    GXImage takeImage() &&;
    // A copy of the pixels as they are now, as an image; the buffer goes on.
    GXImage copiedImage();
    // A copy of some pixels (an area of a buffer, which must not be empty), as an image
    // of their own size.
    static GXImage copiedArea(const PixelView& pixels);

private:
    std::size_t width_;
    std::size_t height_;
    std::unique_ptr<std::uint8_t, GiveBackBytes> bytes_;
    std::unique_ptr<GXContext> context_;
};

} // namespace lmf
