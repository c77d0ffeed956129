// Bitmap contexts: RGBA surfaces owned by the context, and grey contexts over a
// caller's bytes.
//
// Cairo has no opaque 8-bit grey format (A8 holds coverage, not a colour), so a
// grey context draws into an ARGB32 surface whose three colour channels carry the
// same grey. The caller's bytes are loaded once when the context is made and
// written back (the colour channel, which is the grey composited over black) at
// flush, data(), makeImage() and destruction.

#include "context/ContextImpl.h"

#include <DKFoundation/DKError.h>

#include <cstdint>
#include <cstring>

namespace {

// Each factory below makes a Cairo surface, builds an Impl around it, sets the flags that tell
// grey and alpha-only contexts apart, and goes through wrap(), which hands out a GXContext only if
// Cairo is in good order. A refused size or failed allocation gives null. Reading goes through
// data(), which flushes Cairo first and, for a grey context over caller's bytes, converts the
// surface back into them. makeImage() builds on data() and copies the bytes, so later drawing
// leaves the image unchanged.
CairoSurfacePtr makeSurface(cairo_format_t format, size_t width, size_t height) {
    // Checked before the casts to int below; zero sides are refused here because Cairo itself
    // accepts them.
    if (width == 0 || height == 0 || width > GXContext::maximumSide || height > GXContext::maximumSide) return nullptr;
    CairoSurfacePtr surface(cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height)));
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return surface;
}

} // namespace

// cairo_create reads the member, not the moved-from parameter, so surface must be initialised
// before cr.
GXContext::Impl::Impl(CairoSurfacePtr surface_, size_t width_, size_t height_, GXColorSpace space_)
    : surface(std::move(surface_)), cr(cairo_create(surface.get())), width(width_), height(height_),
      space(std::move(space_)) {
    // Room for the saves of a drawing's usual nesting, made without growing.
    states.reserve(8);
    // The base state: the miter limit below is read from it.
    states.emplace_back();
    // Cairo's own default width is 2.
    cairo_set_line_width(cr.get(), 1);
    cairo_set_miter_limit(cr.get(), states.back().strokeStyle.miterLimit);
    applyCTM();
}

// Like surfaces, a failed cairo_create still returns an object, with the error in its status. On
// failure the Impl goes without storeGray(), which the GXContext destructor calls, so a caller's
// grey bytes stay as they were.
std::unique_ptr<GXContext> GXContext::Impl::wrap(std::unique_ptr<Impl> impl) {
    if (cairo_status(impl->cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return std::unique_ptr<GXContext>(new GXContext(std::move(impl)));
}

std::unique_ptr<GXContext> GXContext::Impl::makeCompatibleContext(size_t w, size_t h) const {
    auto surface = makeSurface(alphaOnly ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, w, h);
    if (!surface) return nullptr;
    auto impl = std::make_unique<Impl>(std::move(surface), w, h, space);
    // A grey cell has no caller bytes: it starts transparent like any pattern cell.
    impl->gray = gray;
    impl->alphaOnly = alphaOnly;
    return wrap(std::move(impl));
}

std::unique_ptr<GXContext> GXContext::makeBitmap(size_t width, size_t height, const GXColorSpace& space) {
    DK_ASSERT(space.model() == GXColorSpaceModel::rgb, "An RGBA bitmap context needs an RGB colour space");
    auto surface = makeSurface(CAIRO_FORMAT_ARGB32, width, height);
    if (!surface) return nullptr;
    return Impl::wrap(std::make_unique<Impl>(std::move(surface), width, height, space));
}

// Cairo draws straight into the caller's memory, so it must outlive the context. Its present
// contents become the backdrop and are read as premultiplied 32-bit ARGB words.
std::unique_ptr<GXContext> GXContext::makeBitmap(uint8_t* data, size_t width, size_t height, size_t bytesPerRow,
                                                 const GXColorSpace& space) {
    DK_ASSERT(space.model() == GXColorSpaceModel::rgb, "An RGBA bitmap context needs an RGB colour space");
    if (!data || width == 0 || height == 0 || width > maximumSide || height > maximumSide) return nullptr;
    // Cairo wants strides in multiples of 4. At width 3 a row needs 12 bytes: 14 is refused, 16
    // accepted. The last test keeps the cast to int in range.
    if (bytesPerRow % 4 != 0 || bytesPerRow < width * 4 || bytesPerRow > size_t(INT32_MAX)) return nullptr;
    CairoSurfacePtr surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                                static_cast<int>(height),
                                                                static_cast<int>(bytesPerRow)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return Impl::wrap(std::make_unique<Impl>(std::move(surface), width, height, space));
}

std::unique_ptr<GXContext> GXContext::makeAlphaBitmap(size_t width, size_t height) {
    auto surface = makeSurface(CAIRO_FORMAT_A8, width, height);
    if (!surface) return nullptr;
    auto impl = std::make_unique<Impl>(std::move(surface), width, height, GXColorSpace::sRGB());
    impl->alphaOnly = true;
    return Impl::wrap(std::move(impl));
}

// One byte per pixel. Cairo never sees these rows, so their stride needs no alignment; zero or
// oversized sides are refused by makeSurface().
std::unique_ptr<GXContext> GXContext::makeGrayBitmap(uint8_t* data, size_t width, size_t height, size_t bytesPerRow,
                                                     const GXColorSpace& space) {
    DK_ASSERT(space.model() == GXColorSpaceModel::monochrome, "A grey bitmap context needs a grey colour space");
    if (!data || bytesPerRow < width) return nullptr;
    auto surface = makeSurface(CAIRO_FORMAT_ARGB32, width, height);
    if (!surface) return nullptr;
    auto impl = std::make_unique<Impl>(std::move(surface), width, height, space);
    impl->gray = true;
    impl->grayData = data;
    impl->grayBytesPerRow = bytesPerRow;
    // Needs the pointer and stride set above. Without this load, the first write-back would
    // replace the caller's picture with the surface's initial zeros.
    impl->loadGray();
    return Impl::wrap(std::move(impl));
}

GXContext::GXContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Runs before the members are destroyed, so the surface is still there to read; the caller's grey
// buffer must be too.
GXContext::~GXContext() {
    if (impl_) impl_->storeGray();
}

void GXContext::Impl::loadGray() {
    if (!grayData) return;
    cairo_surface_flush(surface.get());
    uint8_t* pixels = cairo_image_surface_get_data(surface.get());
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = grayData + y * grayBytesPerRow;
        auto* out = reinterpret_cast<uint32_t*>(pixels + y * stride);
        for (size_t x = 0; x < width; ++x) {
            const uint32_t g = in[x];
            // Grey 0x80 becomes 0xFF808080; at full alpha, premultiplied and straight colour are
            // the same.
            out[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
    // Tells Cairo that the pixels were changed behind its back; storeGray() only reads and needs
    // no such call.
    cairo_surface_mark_dirty(surface.get());
}

void GXContext::Impl::storeGray() {
    if (!grayData) return;
    cairo_surface_flush(surface.get());
    const uint8_t* pixels = cairo_image_surface_get_data(surface.get());
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
    for (size_t y = 0; y < height; ++y) {
        // A half-covered pixel 0x80646464 stores 0x64. Only width bytes per row are written, so
        // the caller's padding is kept.
        const auto* in = reinterpret_cast<const uint32_t*>(pixels + y * stride);
        uint8_t* out = grayData + y * grayBytesPerRow;
        // Premultiplied, so the channel already is the grey composited over black.
        for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((in[x] >> 8) & 0xFF);
    }
}

size_t GXContext::width() const { return impl_->width; }
size_t GXContext::height() const { return impl_->height; }
bool GXContext::isGray() const { return impl_->gray; }
bool GXContext::isAlphaOnly() const { return impl_->alphaOnly; }
const GXColorSpace& GXContext::colorSpace() const { return impl_->space; }

// The stride of what data() returns: the caller's for grey bytes, otherwise Cairo's.
size_t GXContext::bytesPerRow() const {
    if (impl_->grayData) return impl_->grayBytesPerRow;
    return static_cast<size_t>(cairo_image_surface_get_stride(impl_->surface.get()));
}

void GXContext::flush() {
    cairo_surface_flush(impl_->surface.get());
    impl_->storeGray();
}

// Changes made through the pointer to grey bytes do not reach the surface, and the next flush
// overwrites them.
uint8_t* GXContext::data() {
    flush();
    if (impl_->grayData) return impl_->grayData;
    return cairo_image_surface_get_data(impl_->surface.get());
}

GXImage GXContext::makeImage() {
    uint8_t* bytes = data();
    const size_t rowBytes = bytesPerRow();
    // Must come before the gray test, which is also true here: these are single bytes, not 32-bit
    // words.
    if (impl_->grayData) {
        // Copies whole rows with their padding, so the caller's last row must also be bytesPerRow
        // long.
        std::vector<uint8_t> copy(bytes, bytes + rowBytes * impl_->height);
        return GXImage::makeWithBitmap(impl_->width, impl_->height, 8, rowBytes, impl_->space,
                                       {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, std::move(copy));
    }
    if (impl_->gray) {
        // A grey context without caller bytes (a pattern cell): its grey over black.
        std::vector<uint8_t> grey(impl_->width * impl_->height);
        // Packs words into bytes without padding: a 5 by 2 cell shrinks from 40 bytes to 10.
        for (size_t y = 0; y < impl_->height; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(bytes + y * rowBytes);
            for (size_t x = 0; x < impl_->width; ++x)
                grey[y * impl_->width + x] = static_cast<uint8_t>((in[x] >> 8) & 0xFF);
        }
        return GXImage::makeWithBitmap(impl_->width, impl_->height, 8, impl_->width, impl_->space,
                                       {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, std::move(grey));
    }
    // Cairo's row padding is copied too, hence rowBytes below: an A8 row of width 5 takes 8 bytes.
    std::vector<uint8_t> copy(bytes, bytes + rowBytes * impl_->height);
    if (impl_->alphaOnly) {
        return GXImage::makeWithBitmap(impl_->width, impl_->height, 8, rowBytes, impl_->space,
                                       {GXImageAlphaInfo::alphaOnly, GXImageByteOrder::defaultOrder}, std::move(copy));
    }
    return GXImage::makeWithBitmap(impl_->width, impl_->height, 8, rowBytes, impl_->space, GXBitmapInfo(),
                                   std::move(copy));
}
