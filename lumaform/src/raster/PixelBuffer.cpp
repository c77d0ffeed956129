#include "raster/PixelBuffer.h"

#include <new>

namespace lmf {

PixelBuffer::PixelBuffer(std::size_t width, std::size_t height)
    : width_(width), height_(height), bytes_(width * height * 4) {
    context_ = GXContext::makeBitmap(bytes_.data(), width_, height_, bytesPerRow(), GXColorSpace::displayP3());
    if (!context_) throw std::bad_alloc();
}

GXImage PixelBuffer::takeImage() && {
    // The context lets go of the bytes before they move into the image.
    context_.reset();
    return GXImage::makeWithBitmap(width_, height_, 8, bytesPerRow(), GXColorSpace::displayP3(), GXBitmapInfo(),
                                   std::move(bytes_));
}

} // namespace lmf
