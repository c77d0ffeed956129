// Images: drawing them into a rectangle, and turning them into Cairo surfaces
// (colour for drawing, coverage for mask clips).

#include "context/ContextImpl.h"

#include <GXGraphicsInternal/PixelMath.h>
#include <GXGraphicsInternal/SRGBTransfer.h>

#include <DKFoundation/DKError.h>

#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace {

// Drawing turns an image into a Cairo surface in the context's own colours, maps it onto a
// rectangle and hands it on as a pattern, while a mask needs only one coverage byte for each
// pixel. Pixels already laid out for Cairo are wrapped where they lie; others are converted first,
// and a grey context gets its pixels computed one by one. Grey drawing and opaque masks share two
// lookup tables, one from sRGB bytes to linear light and one from luminance to a grey byte, both
// built on first use and kept. A null surface means that Cairo could not make one, and drawing
// then stops quietly.
cairo_user_data_key_t imageKey;

// A Cairo surface over the pixels of an image already in Cairo's layout; the
// surface keeps the image (and so its pixels) alive. Cairo only reads a source.
CairoSurfacePtr wrapARGB(const GXImage& image) {
    // Cairo neither copies nor frees the bytes it is given here, so the pointer is taken from this
    // heap copy, which lives as long as the surface, and not from the caller's image.
    auto* keep = new GXImage(image);
    CairoSurfacePtr surface(cairo_image_surface_create_for_data(const_cast<uint8_t*>(keep->data().data()),
                                                                CAIRO_FORMAT_ARGB32, static_cast<int>(keep->width()),
                                                                static_cast<int>(keep->height()),
                                                                static_cast<int>(keep->bytesPerRow())));
    // Nothing is attached to the surface yet, so the copy has to be deleted by hand on this path.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        delete keep;
        return nullptr;
    }
    // Cairo compares only the address of imageKey. The deleter runs when the last reference to the
    // surface goes, which can be after this pointer is released if a pattern still holds the
    // surface.
    cairo_surface_set_user_data(surface.get(), &imageKey, keep, [](void* p) { delete static_cast<GXImage*>(p); });
    return surface;
}

// Tells whether the pixels can be wrapped without conversion. Cairo refuses an ARGB32 stride that
// is not a multiple of 4, so rows of 12 bytes pass and rows of 14 do not. The colour space is not
// looked at: a caller that cares must compare it too.
bool isCairoLayout(const GXImage& image) {
    return image.bitsPerComponent() == 8 && image.channelsPerPixel() == 4 && image.bitmapInfo() == GXBitmapInfo() &&
           image.bytesPerRow() % 4 == 0;
}

// Cairo reports failure through an error surface, not a null pointer; the status check turns that
// into null so that callers have one thing to test.
CairoSurfacePtr makeSurface(cairo_format_t format, size_t width, size_t height) {
    CairoSurfacePtr surface(cairo_image_surface_create(format, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return surface;
}

// Encoded sRGB byte to linear light.
const std::array<double, 256>& sRGBToLinear() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = gxcolor::sRGBDecode(i / 255.0);
        return t;
    }();
    return table;
}

constexpr int luminanceSteps = 1024;

// Linear luminance (in steps of 1/1023) to a grey byte of the given space, made
// once per space through the colour conversions.
const std::array<uint8_t, luminanceSteps>& luminanceToGray(const GXColorSpace& space) {
    static std::mutex mutex;
    // The returned reference outlives the lock: entries are never erased or changed here, and an
    // unordered_map does not move its elements when it grows.
    static std::unordered_map<GXColorSpace, std::array<uint8_t, luminanceSteps>> tables;
    std::lock_guard lock(mutex);
    auto found = tables.find(space);
    if (found != tables.end()) return found->second;
    std::array<uint8_t, luminanceSteps> table{};
    const GXColorSpace linear = GXColorSpace::linearGray();
    for (int i = 0; i < luminanceSteps; ++i) {
        const double y = static_cast<double>(i) / (luminanceSteps - 1);
        const auto grey = GXColor(linear, {y, 1.0}).convertedTo(space);
        // If the space cannot take the colour, the linear value itself serves as the grey.
        const double g = grey ? grey->components()[0] : y;
        table[i] = static_cast<uint8_t>(std::lround(std::clamp(g, 0.0, 1.0) * 255));
    }
    return tables.emplace(space, table).first->second;
}

} // namespace

cairo_filter_t GXContext::Impl::cairoFilter(GXInterpolationQuality quality) {
    switch (quality) {
    case GXInterpolationQuality::none: return CAIRO_FILTER_NEAREST;
    case GXInterpolationQuality::low: return CAIRO_FILTER_BILINEAR;
    case GXInterpolationQuality::defaultQuality:
    case GXInterpolationQuality::medium: return CAIRO_FILTER_GOOD;
    case GXInterpolationQuality::high: return CAIRO_FILTER_BEST;
    }
    DK_UNREACHABLE();
}

// Gives premultiplied ARGB32 pixels for this context, or null. The surface may lie directly over
// the image's pixels, so it is to be read as a source and never drawn into.
CairoSurfacePtr GXContext::Impl::surfaceForImage(const GXImage& image) const {
    // An alpha context takes only the alpha of what is drawn; colours need no matching.
    if (alphaOnly) return wrapARGB(isCairoLayout(image) ? image : image.convertedTo8BitRGB(GXBitmapInfo()));
    if (!gray) {
        // Both tests are needed: pixels in the right layout but another colour space would be
        // drawn with the wrong colours.
        if (isCairoLayout(image) && image.colorSpace() == space) return wrapARGB(image);
        return wrapARGB(image.convertedTo8BitRGB(GXBitmapInfo(), space));
    }
    // A grey context holds its grey in all three channels: every pixel becomes the
    // grey of its luminance in the context's space, premultiplied.
    const size_t w = image.width(), h = image.height();
    auto surface = makeSurface(CAIRO_FORMAT_ARGB32, w, h);
    if (!surface) return nullptr;
    uint8_t* out = cairo_image_surface_get_data(surface.get());
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
    // Opaque grey in the context's own space needs no luminance step: the byte 0x80 becomes
    // 0xFF808080. With full alpha, premultiplied and plain values are the same.
    if (image.colorSpace() == space && image.bitsPerComponent() == 8 && image.channelsPerPixel() == 1 &&
        image.alphaInfo() == GXImageAlphaInfo::none) {
        const auto bytes = image.data();
        for (size_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(out + y * stride);
            for (size_t x = 0; x < w; ++x) {
                const uint32_t g = bytes[y * image.bytesPerRow() + x];
                row[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
            }
        }
    } else {
        // The decoding table and the luminance weights below hold for sRGB, so other spaces are
        // converted to it first.
        const GXImage rgb = image.convertedTo8BitRGB(GXBitmapInfo(), GXColorSpace::sRGB());
        const auto& decode = sRGBToLinear();
        const auto& encode = luminanceToGray(space);
        const auto bytes = rgb.data();
        for (size_t y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(bytes.data() + y * rgb.bytesPerRow());
            auto* row = reinterpret_cast<uint32_t*>(out + y * stride);
            for (size_t x = 0; x < w; ++x) {
                const uint32_t p = in[x];
                const uint32_t a = p >> 24;
                // A fully transparent pixel has no colour to recover, and dividing by its alpha
                // would be a division by zero.
                if (a == 0) {
                    row[x] = 0;
                    continue;
                }
                // Alpha is divided out before decoding because the sRGB curve is not linear:
                // decoding a premultiplied byte would make translucent pixels too dark.
                auto straight = [&](int shift) { return gxpixel::divideByAlpha((p >> shift) & 0xFF, a); };
                const double lum =
                    0.2126 * decode[straight(16)] + 0.7152 * decode[straight(8)] + 0.0722 * decode[straight(0)];
                // The clamp keeps the index within 0 to 1023 even if rounding takes the sum past
                // 1. Opaque pure red has luminance 0.2126, and 0.2126 x 1023 = 217.49 picks entry
                // 217.
                const uint32_t g = encode[std::lround(std::clamp(lum, 0.0, 1.0) * (luminanceSteps - 1))];
                const uint32_t pg = gxpixel::multiplyBytes(g, a);
                row[x] = (a << 24) | (pg << 16) | (pg << 8) | pg;
            }
        }
    }
    // The pixels were written behind Cairo's back, so it has to be told before it uses the
    // surface.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Builds an A8 surface, where 255 lets everything through and 0 nothing, or returns null. An image
// with alpha counts by that alpha alone, whatever its colours. Rows are addressed by each side's
// own stride, as Cairo pads A8 rows: a width of 5 takes 8 bytes.
CairoSurfacePtr GXContext::Impl::coverageSurface(const GXImage& image) {
    const size_t w = image.width(), h = image.height();
    auto surface = makeSurface(CAIRO_FORMAT_A8, w, h);
    if (!surface) return nullptr;
    uint8_t* out = cairo_image_surface_get_data(surface.get());
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
    const auto bytes = image.data();
    const bool eightBitSingle = image.bitsPerComponent() == 8 && image.channelsPerPixel() == 1;
    // A single channel without alpha is a grey level only in a monochrome space; in another colour
    // model it goes through a conversion below.
    if (eightBitSingle && (image.alphaInfo() == GXImageAlphaInfo::alphaOnly ||
                           (image.alphaInfo() == GXImageAlphaInfo::none &&
                            image.colorSpace().model() == GXColorSpaceModel::monochrome))) {
        // An alpha-only image is its coverage; a grey one counts by its grey level.
        for (size_t y = 0; y < h; ++y) std::copy_n(bytes.data() + y * image.bytesPerRow(), w, out + y * stride);
    } else if (image.hasAlpha()) {
        // Alpha is the top byte, so 0x40201008 gives a coverage of 0x40. No target space is named
        // because the colours are dropped.
        const GXImage argb = image.convertedTo8BitRGB(GXBitmapInfo());
        for (size_t y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(argb.data().data() + y * argb.bytesPerRow());
            for (size_t x = 0; x < w; ++x) out[y * stride + x] = static_cast<uint8_t>(in[x] >> 24);
        }
    } else {
        // Opaque colour images count by their luminance.
        const GXImage argb = image.convertedTo8BitRGB(GXBitmapInfo(), GXColorSpace::sRGB());
        // These images have no alpha, so the bytes are decoded as they stand, with nothing to
        // divide out.
        const auto& decode = sRGBToLinear();
        const auto& encode = luminanceToGray(GXColorSpace::deviceGray());
        for (size_t y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(argb.data().data() + y * argb.bytesPerRow());
            for (size_t x = 0; x < w; ++x) {
                const uint32_t p = in[x];
                const double lum =
                    0.2126 * decode[(p >> 16) & 0xFF] + 0.7152 * decode[(p >> 8) & 0xFF] + 0.0722 * decode[p & 0xFF];
                out[y * stride + x] = encode[std::lround(std::clamp(lum, 0.0, 1.0) * (luminanceSteps - 1))];
            }
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

void GXContext::drawImage(const GXRect& rect, const GXImage& image) {
    auto& impl = *impl_;
    // Under an unusable transform Cairo still holds the last usable matrix, so drawing would land
    // in the wrong place. An empty rectangle would give a mapping that cannot be inverted.
    if (!impl.state().ctmUsable || rect.isEmpty()) return;
    CairoSurfacePtr surface = impl.surfaceForImage(image);
    if (!surface) return;
    const GXRect r = rect.standardized();
    // For example, a 100 x 50 image in the rectangle at (10, 20) sized 200 x 100 gets the scales 2
    // and -2 and the offset (10, 120): pixel corner (0, 0) goes to (10, 120) and (100, 50) to
    // (210, 20).
    const double iw = static_cast<double>(image.width()), ih = static_cast<double>(image.height());
    // Image pixels (rows top-down) onto the rectangle, first row at its top.
    const GXAffineTransform imageToUser(r.size.width / iw, 0, 0, -r.size.height / ih, r.origin.x,
                                        r.origin.y + r.size.height);
    cairo_t* cr = impl.cr.get();
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cr, &userToDevice);
    const GXAffineTransform imageToDevice = imageToUser.concat(fromCairoMatrix(userToDevice));
    if (impl.drawImageDirectly(surface.get(), r, imageToDevice)) return;
    // Cairo wants the way back, from the place drawn to the image. This matrix starts from device
    // space, so it fits a source set under the identity matrix.
    const cairo_matrix_t deviceToImage = toCairoMatrix(imageToDevice.inverted());

    CairoPatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
    cairo_pattern_set_matrix(pattern.get(), &deviceToImage);
    // Pad keeps the edge pixels opaque up to the rectangle's border when resampling.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern.get(), Impl::cairoFilter(impl.state().interpolation));

    // Drawing an image leaves the current path alone.
    impl.settlePath();
    // The recorded paths must be settled before this copy, or they would be missing from it.
    CairoPathPtr path(cairo_has_current_point(cr) ? cairo_copy_path(cr) : nullptr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    impl.draw(Impl::Operation::fillWinding, {.pattern = pattern.get()});
    // The copy holds user space coordinates, so it regains its place only under the matrix it was
    // copied with.
    if (path) cairo_append_path(cr, path.get());
}
