// GXImage: layout checks, accessors, cropping and equality.

#include "image/ImageStorage.h"

#include <DKFoundation/DKError.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool hasAlphaChannel(GXImageAlphaInfo info) {
    switch (info) {
    case GXImageAlphaInfo::premultipliedLast:
    case GXImageAlphaInfo::premultipliedFirst:
    case GXImageAlphaInfo::last:
    case GXImageAlphaInfo::first:
    case GXImageAlphaInfo::alphaOnly: return true;
    case GXImageAlphaInfo::none:
    case GXImageAlphaInfo::noneSkipLast:
    case GXImageAlphaInfo::noneSkipFirst: return false;
    }
    return false;
}

} // namespace

// Counts colour channels only, leaving out alpha and skipped channels: 3 for RGB even where the
// storage has 4 channels.
size_t GXImageColorComponents(const GXImage::Storage& storage) {
    return storage.bitmapInfo.alphaInfo == GXImageAlphaInfo::alphaOnly ? 0 : storage.colorSpace.numberOfComponents();
}

namespace {

// A storage with its layout checked, waiting for its bytes (of at least `size`).
std::shared_ptr<GXImage::Storage> checkedStorage(size_t width, size_t height, size_t bitsPerComponent,
                                                 size_t bytesPerRow, GXColorSpace colorSpace, GXBitmapInfo bitmapInfo,
                                                 size_t size) {
    DK_ASSERT(width > 0 && height > 0, "An image needs at least one pixel");
    DK_ASSERT(bitsPerComponent == 8 || bitsPerComponent == 16, "Images have 8 or 16 bits per component");
    // Read before the colour space is moved into the storage below.
    const GXColorSpaceModel model = colorSpace.model();
    DK_ASSERT(bitmapInfo.alphaInfo == GXImageAlphaInfo::alphaOnly || model == GXColorSpaceModel::monochrome ||
                  model == GXColorSpaceModel::rgb || model == GXColorSpaceModel::cmyk,
              "Image pixels must be grey, RGB or CMYK");

    auto storage = std::make_shared<GXImage::Storage>(std::move(colorSpace));
    storage->width = width;
    storage->height = height;
    storage->bitsPerComponent = bitsPerComponent;
    storage->bytesPerRow = bytesPerRow;
    storage->bitmapInfo = bitmapInfo;
    const GXImageAlphaInfo alpha = bitmapInfo.alphaInfo;
    // A skipped channel takes up room like alpha does: RGB has 3 channels with none but 4 with
    // noneSkipLast.
    storage->channels = alpha == GXImageAlphaInfo::alphaOnly
                            ? 1
                            : storage->colorSpace.numberOfComponents() + (alpha == GXImageAlphaInfo::none ? 0 : 1);
    DK_ASSERT(bitmapInfo.byteOrder == GXImageByteOrder::defaultOrder ||
                  (bitsPerComponent == 8 && storage->channels == 4),
              "32-bit little-endian pixels need four 8-bit channels");
    // Four channels of 16 bits make 8 bytes. The width check above and this nonzero size are what
    // make the divisions below valid.
    const size_t pixelBytes = storage->channels * bitsPerComponent / 8;
    // The division comes first so that width * pixelBytes cannot overflow in the second test. Rows
    // may be longer than their pixels and end in padding.
    DK_ASSERT(width <= SIZE_MAX / pixelBytes && bytesPerRow >= width * pixelBytes, "Image rows are too short");
    // The last row needs its padding too: the data must hold bytesPerRow * height bytes in full.
    DK_ASSERT(height <= SIZE_MAX / bytesPerRow && size >= bytesPerRow * height, "Image data is too short");
    return storage;
}

} // namespace

GXImage GXImage::makeWithBitmap(size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                GXColorSpace colorSpace, GXBitmapInfo bitmapInfo, std::vector<uint8_t> data) {
    auto storage =
        checkedStorage(width, height, bitsPerComponent, bytesPerRow, std::move(colorSpace), bitmapInfo, data.size());
    // Moved only now, after the checks have used its size.
    storage->ownedBytes = std::move(data);
    return GXImage(std::move(storage));
}

// Uses the caller's memory without copying it; the shared pointer keeps it alive as long as the
// storage.
GXImage GXImage::makeWithBitmap(size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                GXColorSpace colorSpace, GXBitmapInfo bitmapInfo, std::shared_ptr<const uint8_t> data,
                                size_t size) {
    DK_ASSERT(data != nullptr, "Image data is missing");
    auto storage =
        checkedStorage(width, height, bitsPerComponent, bytesPerRow, std::move(colorSpace), bitmapInfo, size);
    storage->handedBytes = std::move(data);
    storage->handedSize = size;
    return GXImage(std::move(storage));
}

// The reference is good only while some image still holds this storage.
const GXImage::Storage& GXImageStorageOf(const GXImage& image) { return *image.storage_; }

size_t GXImage::width() const { return storage_->width; }
size_t GXImage::height() const { return storage_->height; }
size_t GXImage::bitsPerComponent() const { return storage_->bitsPerComponent; }
// Skipped channels count: 8-bit RGB with noneSkipLast has 32 bits per pixel, not 24.
size_t GXImage::bitsPerPixel() const { return storage_->bitsPerComponent * storage_->channels; }
size_t GXImage::bytesPerRow() const { return storage_->bytesPerRow; }
size_t GXImage::channelsPerPixel() const { return storage_->channels; }
const GXColorSpace& GXImage::colorSpace() const { return storage_->colorSpace; }
GXImageAlphaInfo GXImage::alphaInfo() const { return storage_->bitmapInfo.alphaInfo; }
GXImageByteOrder GXImage::byteOrder() const { return storage_->bitmapInfo.byteOrder; }
bool GXImage::hasAlpha() const { return hasAlphaChannel(storage_->bitmapInfo.alphaInfo); }
// The rows only: memory handed over may reach past them.
std::span<const uint8_t> GXImage::data() const {
    return storage_->bytes().first(storage_->bytesPerRow * storage_->height);
}

// Copies the part of the image under the rectangle. Fractions round outwards to whole pixels
// before clipping, so x 1.5 with width 2 takes pixels 1 to 3, three in all. Nothing left inside
// the image gives nullopt.
std::optional<GXImage> GXImage::cropped(const GXRect& rect) const {
    const GXRect area = rect.integral().intersection(GXRect(0, 0, double(width()), double(height())));
    // A rectangle that only touches the image's border has zero size without being null, so both
    // are tested.
    if (area.isNull() || area.isEmpty()) return std::nullopt;
    // After rounding and clipping these are whole numbers from 0 up to the image's size, so the
    // casts lose nothing.
    const auto x = static_cast<size_t>(area.minX());
    const auto y = static_cast<size_t>(area.minY());
    const auto w = static_cast<size_t>(area.width());
    const auto h = static_cast<size_t>(area.height());
    const size_t pixelBytes = bitsPerPixel() / 8;
    // The copy has no padding, so its rows are usually shorter than the source's when a part is
    // cut out.
    const size_t rowBytes = w * pixelBytes;
    std::vector<uint8_t> bytes(rowBytes * h);
    for (size_t row = 0; row < h; ++row) {
        // The source steps by its own bytesPerRow and the copy by rowBytes. With 4-byte pixels and
        // 100-byte rows, x 2, y 3 starts at 3 * 100 + 2 * 4 = 308.
        std::memcpy(bytes.data() + row * rowBytes,
                    storage_->bytes().data() + (y + row) * bytesPerRow() + x * pixelBytes, rowBytes);
    }
    // The result owns its bytes and does not keep the source's storage alive.
    return makeWithBitmap(w, h, bitsPerComponent(), rowBytes, colorSpace(), bitmapInfo(), std::move(bytes));
}

// Declared as a friend in the public header, where an attribute does not reach the definition.
GX_GRAPHICS_EXPORT bool operator==(const GXImage& a, const GXImage& b) {
    const auto& x = *a.storage_;
    const auto& y = *b.storage_;
    // Copies of one image share their storage, which saves comparing the pixels.
    if (&x == &y) return true;
    // The layout must agree as well: the same picture stored in another channel order counts as
    // different.
    if (x.width != y.width || x.height != y.height || x.bitsPerComponent != y.bitsPerComponent ||
        x.channels != y.channels || !(x.bitmapInfo == y.bitmapInfo) || !(x.colorSpace == y.colorSpace)) {
        return false;
    }
    // Only the pixels of each row are compared. Padding is left out, so images with different
    // bytesPerRow can still be equal, while the bytes of a skipped channel do count.
    const size_t rowBytes = x.width * x.channels * x.bitsPerComponent / 8;
    for (size_t row = 0; row < x.height; ++row) {
        if (std::memcmp(x.bytes().data() + row * x.bytesPerRow, y.bytes().data() + row * y.bytesPerRow, rowBytes) !=
            0) {
            return false;
        }
    }
    return true;
}
