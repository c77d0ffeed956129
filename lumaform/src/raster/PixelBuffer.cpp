/*
 * Owns one block of tightly packed pixels, four bytes each, and draws on it through a bitmap
 * context laid over the same bytes. Whole-buffer copies flush that context before reading the
 * block, while takeImage() hands the block itself to the image. After that the buffer has neither
 * context nor bytes, so it must not be drawn on or read.
 */
#include "raster/PixelBuffer.h"

#include <cstring>
#include <new>

namespace lmf {

namespace {

// Throws for an empty or oversized side before multiplying, so a buffer has at least one pixel;
// 100 x 50 gives 20000 bytes.
std::size_t byteCount(std::size_t width, std::size_t height) {
    if (width == 0 || height == 0 || width > GXContext::maximumSide || height > GXContext::maximumSide) {
        throw std::bad_alloc();
    }
    return width * 4 * height;
}

} // namespace

PixelBuffer::PixelBuffer(std::size_t width, std::size_t height, Start start)
    : width_(width), height_(height), bytes_(start == Start::transparent ? takeZeroedBytes(byteCount(width, height))
                                                                         : takeBytes(byteCount(width, height)),
                                             GiveBackBytes{byteCount(width, height)}) {
    context_ = GXContext::makeBitmap(bytes_.get(), width_, height_, bytesPerRow(), GXColorSpace::displayP3());
    if (!context_) throw std::bad_alloc();
}

PixelBuffer::PixelBuffer(const GXImage& pixels) : PixelBuffer(pixels.width(), pixels.height(), Start::unspecified) {
    const auto source = pixels.data();
    // Row by row, since the image's rows may lie further apart than this buffer's packed ones.
    for (std::size_t y = 0; y < height_; ++y) {
        std::memcpy(bytes_.get() + y * bytesPerRow(), source.data() + y * pixels.bytesPerRow(), bytesPerRow());
    }
}

void PixelBuffer::startContextAfresh() {
    // Drawing still pending in the old context must reach the pixels before that context is
    // replaced.
    context_->flush();
    context_ = GXContext::makeBitmap(bytes_.get(), width_, height_, bytesPerRow(), GXColorSpace::displayP3());
    if (!context_) throw std::bad_alloc();
}

GXImage PixelBuffer::copiedImage() {
    context_->flush();
    const std::size_t size = byteCount(width_, height_);
    std::unique_ptr<std::uint8_t, GiveBackBytes> copy(takeBytes(size), GiveBackBytes{size});
    std::memcpy(copy.get(), bytes_.get(), size);
    const GiveBackBytes release = copy.get_deleter();
    return GXImage::makeWithBitmap(width_, height_, 8, bytesPerRow(), GXColorSpace::displayP3(), GXBitmapInfo(),
                                   std::shared_ptr<const std::uint8_t>(copy.release(), release), release.size);
}

GXImage PixelBuffer::copiedArea(const PixelView& pixels) {
    PixelBuffer copy(pixels.width, pixels.height, Start::unspecified);
    const PixelView to = copy.view();
    for (std::size_t y = 0; y < pixels.height; ++y) std::memcpy(to.pixel(0, y), pixels.pixel(0, y), pixels.width * 4);
    return std::move(copy).takeImage();
}

GXImage PixelBuffer::takeImage() && {
    // The context lets go of the bytes before the image takes them over; they come
    // back for another buffer when the image's last handle goes.
    context_.reset();
    // Copied out before release(), so that the image's last handle gives the bytes back with the
    // size they were taken with.
    const GiveBackBytes release = bytes_.get_deleter();
    return GXImage::makeWithBitmap(width_, height_, 8, bytesPerRow(), GXColorSpace::displayP3(), GXBitmapInfo(),
                                   std::shared_ptr<const std::uint8_t>(bytes_.release(), release), release.size);
}

} // namespace lmf
