#include "raster/PixelBuffer.h"

#include <new>

namespace lmf {

namespace {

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

GXImage PixelBuffer::takeImage() && {
    // The context lets go of the bytes before the image takes them over; they come
    // back for another buffer when the image's last handle goes.
    context_.reset();
    const GiveBackBytes release = bytes_.get_deleter();
    return GXImage::makeWithBitmap(width_, height_, 8, bytesPerRow(), GXColorSpace::displayP3(), GXBitmapInfo(),
                                   std::shared_ptr<const std::uint8_t>(bytes_.release(), release), release.size);
}

} // namespace lmf
