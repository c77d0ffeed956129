#include "raster/PixelBuffer.h"

#include <cstdlib>
#include <new>

namespace lmf {

namespace {

void release(std::uint8_t* bytes) { std::free(bytes); }

std::uint8_t* zeroedBytes(std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) throw std::bad_alloc();
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(height, width * 4));
    if (!bytes) throw std::bad_alloc();
    return bytes;
}

} // namespace

PixelBuffer::PixelBuffer(std::size_t width, std::size_t height)
    : width_(width), height_(height), bytes_(zeroedBytes(width, height), release) {
    context_ = GXContext::makeBitmap(bytes_.get(), width_, height_, bytesPerRow(), GXColorSpace::displayP3());
    if (!context_) throw std::bad_alloc();
}

GXImage PixelBuffer::takeImage() && {
    // The context lets go of the bytes before the image takes them over.
    context_.reset();
    const std::size_t size = bytesPerRow() * height_;
    return GXImage::makeWithBitmap(width_, height_, 8, bytesPerRow(), GXColorSpace::displayP3(), GXBitmapInfo(),
                                   std::shared_ptr<const std::uint8_t>(bytes_.release(), release), size);
}

} // namespace lmf
