// Solid fills and strokes, rotated or skewed images, and gradients, drawn by
// our own scan converter straight into the bitmap's pixels. Most of what icons
// and SVG documents draw is a solid shape with source-over, and there Cairo's
// general machinery (subsampled scan conversion, compositor selection, per-row
// span set-up even across empty rows) costs several times the pixels' own
// writing; an image turned off the pixel grid takes its slowest, general way
// of sampling, and a gradient costs it several times what its colours do.
// Anything else - patterns, images on the grid or reduced, blend modes, mask
// clips, two clip paths at once, other pixel formats - keeps going through
// Cairo.

#include "context/ContextImpl.h"
#include "context/DeviceOutlines.h"
#include "path/Polyline.h"
#include "raster/CoverageRasterizer.h"
#include "raster/DeviceClip.h"
#include "raster/GradientSpanPainter.h"
#include "raster/ImageSpanPainter.h"
#include "raster/SolidSpanPainter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace {

// An image's or a gradient's alpha in 8 bits as Cairo takes it when it paints one at an
// alpha, through 16 bits: what is drawn here lands as what it draws.
uint32_t channelByte(double value) { return uint32_t(value * 65535.0 + 0.5) >> 8; }

// A dash pattern that repeats within the flattening tolerance on the device
// shows as an even shade, not as dashes. It is drawn as the same share of ink in
// a pattern repeating once per tolerance (with caps folded into that share),
// not as countless pieces: a stroke dashed every thousandth of a pixel would
// otherwise cost seconds and hundreds of megabytes.
void approximateFineDashes(GXStrokeStyle& style, double tolerance) {
    const std::vector<GXFloat> pattern = gxpath::normalizedDashPattern(style.dashLengths);
    if (pattern.empty()) return;
    // The part of a dash's gap its caps reach into, in gap lengths up to a line width.
    const double capShare = style.lineCap == GXLineCap::butt    ? 0
                            : style.lineCap == GXLineCap::round ? std::numbers::pi / 4
                                                                : 1;
    double period = 0, inked = 0;
    for (size_t i = 0; i + 1 < pattern.size(); i += 2) {
        period += pattern[i] + pattern[i + 1];
        inked += pattern[i] + capShare * std::min(pattern[i + 1], style.lineWidth);
    }
    if (!(period < tolerance)) return;
    const double share = std::min(inked / period, 1.0);
    style.lineCap = GXLineCap::butt;
    style.dashPhase = 0;
    style.dashLengths.clear();
    if (share >= 1) return;
    style.dashLengths = {tolerance * share, tolerance * (1 - share)};
}

gxraster::DeviceOutline outlineOf(std::vector<gxpath::Polyline> lines) {
    gxraster::DeviceOutline outline;
    for (gxpath::Polyline& line : lines)
        if (line.points.size() > 1) outline.push_back(std::move(line.points));
    return outline;
}

// Where a direct drawing lands: the current target's pixels, and the clip in
// device pixels.
struct DirectTarget {
    cairo_surface_t* surface = nullptr;
    uint8_t* pixels = nullptr;
    size_t bytesPerRow = 0;
    int rowCount = 0;
    int offsetX = 0, offsetY = 0; // from device pixels to the target's
    gxraster::PixelBox clip;
    // A clip path that is not a whole-pixel rectangle, or none: drawing is cut
    // to it as geometry when it is a few-cornered convex polygon, else
    // multiplied with its coverage.
    const gxraster::DeviceClip* clipPath = nullptr;
};

// Clip coverage beyond this many pixels is left to Cairo.
constexpr double kLargestClipCoverage = 16.0 * 1024 * 1024;

// The target of cr under the clips, or none where Cairo must draw.
std::optional<DirectTarget> directTarget(cairo_t* cr,
                                         const std::vector<std::shared_ptr<const gxraster::DeviceClip>>& clips) {
    cairo_surface_t* surface = cairo_get_group_target(cr);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return std::nullopt;
    double scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
    if (scaleX != 1 || scaleY != 1 || offsetX != std::floor(offsetX) || offsetY != std::floor(offsetY))
        return std::nullopt;
    DirectTarget target;
    target.surface = surface;
    target.pixels = cairo_image_surface_get_data(surface);
    if (!target.pixels) return std::nullopt;
    target.bytesPerRow = size_t(cairo_image_surface_get_stride(surface));
    target.rowCount = cairo_image_surface_get_height(surface);
    target.offsetX = int(offsetX);
    target.offsetY = int(offsetY);
    target.clip = {-target.offsetX, -target.offsetY, cairo_image_surface_get_width(surface) - target.offsetX,
                   target.rowCount - target.offsetY};
    for (const auto& clip : clips) {
        if (const auto& box = clip->wholePixelBox()) {
            target.clip = gxraster::intersection(target.clip, *box);
        } else if (!target.clipPath) {
            target.clipPath = clip.get();
            target.clip = gxraster::intersection(target.clip, clip->bounds());
        } else {
            return std::nullopt; // two clip paths at once: Cairo combines them
        }
    }
    if (target.clip.isEmpty()) {
        target.clip = {};
        target.clipPath = nullptr;
    }
    return target;
}

// A number for the surface, set on it the first time it is asked for: a surface made later
// in the same memory has none until it is asked for, so what was found out about one target
// is never taken for another's. Zero when the surface cannot take one.
std::uintptr_t surfaceIdentity(cairo_surface_t* surface) {
    static const cairo_user_data_key_t key{};
    if (void* known = cairo_surface_get_user_data(surface, &key)) return reinterpret_cast<std::uintptr_t>(known);
    static std::atomic<std::uintptr_t> last{0};
    const std::uintptr_t identity = ++last;
    if (cairo_surface_set_user_data(surface, &key, reinterpret_cast<void*>(identity), nullptr) != CAIRO_STATUS_SUCCESS)
        return 0;
    return identity;
}

// The target of the context's current group under its clips: found out once for shape
// after shape drawn into the same surface under the same clips (Cairo's accessors cost a
// small shape's drawing more than a tenth), again when either changes.
std::optional<DirectTarget> currentTarget(const GXContext::Impl& impl) {
    struct Known {
        std::uintptr_t surface = 0;
        // Held weakly: the list the target was found under, whose memory no other list
        // can take while this is held.
        std::weak_ptr<const GXContext::Impl::State::DeviceClips> clips;
        std::optional<DirectTarget> target;
    };
    thread_local Known known;
    cairo_t* c = impl.cr.get();
    const std::uintptr_t surface = surfaceIdentity(cairo_get_group_target(c));
    const auto& clips = impl.state().deviceClips;
    const bool sameClips = !known.clips.owner_before(clips) && !clips.owner_before(known.clips);
    if (surface == 0 || known.surface != surface || !sameClips)
        known = {surface, clips, directTarget(c, impl.state().clips())};
    return known.target;
}

// Whether a drawing that must be multiplied with the clip path's coverage may
// be: a mask beyond kLargestClipCoverage is left to Cairo.
bool coverageWithinReach(const DirectTarget& target) {
    if (!target.clipPath || target.clipPath->convexPolygon()) return true;
    const gxraster::PixelBox& b = target.clipPath->bounds();
    return double(b.right - b.left) * double(b.bottom - b.top) <= kLargestClipCoverage;
}

// Sets cr's matrix to the identity for the life of the object.
class DeviceSpace {
public:
    explicit DeviceSpace(cairo_t* cr) : cr_(cr) {
        cairo_get_matrix(cr, &user_);
        cairo_identity_matrix(cr);
    }
    ~DeviceSpace() { cairo_set_matrix(cr_, &user_); }
    DeviceSpace(const DeviceSpace&) = delete;
    DeviceSpace& operator=(const DeviceSpace&) = delete;
    const cairo_matrix_t& user() const { return user_; }

private:
    cairo_t* cr_;
    cairo_matrix_t user_;
};

// The fixed-point path a fill is flattened from, and the outline it is flattened into,
// their memory kept from fill to fill on the thread: a drawing of many small documents
// fills a few shapes in each of many contexts.
struct FillScratch {
    gxraster::FixedPath path;
    gxraster::DeviceOutline outline;
    // What of a drawing's outline a convex clip leaves.
    gxraster::DeviceOutline clipped;
};

FillScratch& fillScratch() {
    thread_local FillScratch scratch;
    return scratch;
}

// Lets the memory of a fill's path and outlines go unless it is a small shape's,
// worth keeping for the next.
void keepIfSmall(gxraster::FixedPath& path) {
    constexpr std::size_t kMostElements = 1024;
    if (path.room() > kMostElements) path = gxraster::FixedPath();
}

void keepIfSmall(gxraster::DeviceOutline& outline) {
    constexpr std::size_t kMostContours = 64, kMostPoints = 4096;
    std::size_t points = 0;
    if (outline.size() <= kMostContours)
        for (const std::vector<GXPoint>& contour : outline) points += contour.capacity();
    if (outline.size() > kMostContours || points > kMostPoints) gxraster::DeviceOutline().swap(outline);
}

// Sweeps the outline into the target through the painter.
void paint(const DirectTarget& target, const gxraster::DeviceOutline& outline, GXPathFillRule rule,
           gxraster::CoverageSink& painter) {
    gxraster::CoverageRasterizer rasterizer(target.clip);
    const gxraster::DeviceClip* clipPath = target.clipPath;
    const std::vector<GXPoint>* convex = clipPath && clipPath->convexPolygon() ? &*clipPath->convexPolygon() : nullptr;
    // An outline inside a convex clip, as a shape inside its drawing's frame, is taken as it is.
    const gxraster::OutlineBounds bounds = gxraster::boundsOf(outline);
    if (convex && !gxraster::liesWithinConvex(outline, *convex, bounds)) {
        gxraster::DeviceOutline& clipped = fillScratch().clipped;
        gxraster::clipToConvex(outline, *convex, clipped);
        gxraster::addOutline(rasterizer, clipped);
        keepIfSmall(clipped);
    } else {
        gxraster::addOutline(rasterizer, outline, bounds);
    }
    cairo_surface_flush(target.surface);
    if (clipPath && !convex) {
        gxraster::ClippedSink clipped(clipPath->coverage(), painter);
        rasterizer.sweep(rule, clipped);
    } else {
        rasterizer.sweep(rule, painter);
    }
    cairo_surface_mark_dirty(target.surface);
}

} // namespace

bool GXContext::Impl::drawDirectly(Operation operation, const GXDeviceColor& color, double alpha) {
    cairo_t* c = cr.get();
    const std::optional<DirectTarget> target = currentTarget(*this);
    if (!target || !coverageWithinReach(*target)) return false;
    if (target->clip.isEmpty()) {
        clearPath();
        return true;
    }
    GXPathFillRule rule = operation == Operation::fillEvenOdd ? GXPathFillRule::evenOdd : GXPathFillRule::winding;
    gxraster::DeviceOutline outline;
    const gxraster::DeviceOutline* shape = &outline;
    FillScratch& scratch = fillScratch();
    if (operation == Operation::stroke) {
        // Stroked in user space, where the line width and dashes are measured,
        // then mapped to the device.
        const GXPath path = currentPath();
        const double tolerance = userTolerance();
        cairo_matrix_t user;
        cairo_get_matrix(c, &user);
        // Flattened where it is made and mapped point by point, so that a stroke of
        // countless dashes is held as few times as it can be.
        const GXAffineTransform toDevice = fromCairoMatrix(user);
        GXStrokeStyle style = state().strokeStyle;
        approximateFineDashes(style, tolerance);
        std::vector<gxpath::Polyline> lines = gxpath::toPolylines(path.strokedCopy(style, tolerance), tolerance);
        for (gxpath::Polyline& line : lines)
            for (GXPoint& p : line.points) p = toDevice.apply(p);
        outline = outlineOf(std::move(lines));
        rule = GXPathFillRule::winding;
    } else if (!recordedPaths.empty() && target->offsetX == 0 && target->offsetY == 0 &&
               recordedFixedPath(scratch.path)) {
        // Device space is the target's own pixels: the recorded paths land where Cairo would put them.
        gxraster::flattenInto(scratch.path.elements(), cairo_get_tolerance(c), scratch.outline);
        shape = &scratch.outline;
    } else {
        settlePath();
        const DeviceSpace device(c);
        outline = gxraster::flatDeviceOutline(c);
    }
    clearPath();
    if (!lastSolidWord || lastSolidWord->color != color || lastSolidWord->alpha != alpha)
        lastSolidWord = SolidWord{color, alpha, solidPixel(color, alpha)};
    gxraster::SolidSpanPainter painter(target->pixels, target->bytesPerRow, target->rowCount, target->offsetX,
                                       target->offsetY, lastSolidWord->word);
    paint(*target, *shape, rule, painter);
    keepIfSmall(scratch.path);
    keepIfSmall(scratch.outline);
    return true;
}

bool GXContext::Impl::drawImageDirectly(cairo_surface_t* image, const GXRect& rect,
                                        const GXAffineTransform& imageToDevice) {
    const State& s = state();
    // Images kept on the pixel grid Cairo samples quickly itself; reduced ones it
    // averages rather than samples. Only enlarged (or kept) images turned off
    // the grid, under the default or low quality, which sample bilinearly, come here.
    const bool offTheGrid = imageToDevice.b != 0 || imageToDevice.c != 0;
    const bool bilinear = s.interpolation == GXInterpolationQuality::low ||
                          s.interpolation == GXInterpolationQuality::defaultQuality ||
                          s.interpolation == GXInterpolationQuality::medium;
    if (!offTheGrid || !bilinear || s.mask || s.blendMode != GXBlendMode::normal ||
        cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
        return false;
    const GXAffineTransform deviceToImage = imageToDevice.inverted();
    if (!(largestStretch(toCairoMatrix(deviceToImage)) <= 1)) return false;
    cairo_t* c = cr.get();
    const DeviceSpace device(c);
    const std::optional<DirectTarget> target = directTarget(c, s.clips());
    if (!target || !coverageWithinReach(*target)) return false;
    const double alpha = std::clamp(s.alpha, 0.0, 1.0);
    if (target->clip.isEmpty() || !(alpha > 0)) return true;
    cairo_surface_flush(image);
    const gxraster::SourcePixels source{cairo_image_surface_get_data(image),
                                        size_t(cairo_image_surface_get_stride(image)),
                                        cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)};
    if (!source.pixels || source.width < 1 || source.height < 1) return false;

    const GXAffineTransform userToDevice = fromCairoMatrix(device.user());
    const GXRect r = rect.standardized();
    const gxraster::DeviceOutline outline{
        {userToDevice.apply(r.origin), userToDevice.apply(GXPoint{r.maxX(), r.origin.y}),
         userToDevice.apply(GXPoint{r.maxX(), r.maxY()}), userToDevice.apply(GXPoint{r.origin.x, r.maxY()})}};
    gxraster::ImageSpanPainter painter(target->pixels, target->bytesPerRow, target->offsetX, target->offsetY, source,
                                       deviceToImage, channelByte(alpha));
    paint(*target, outline, GXPathFillRule::winding, painter);
    return true;
}

bool GXContext::Impl::paintGradientDirectly(
    const std::variant<gxraster::LinearGradient, gxraster::RadialGradient>& shape,
    const std::vector<gxraster::GradientStop>& stops) {
    const State& s = state();
    // A line or a pair of circles of no extent is Cairo's to interpret.
    if (s.mask || s.blendMode != GXBlendMode::normal || !gxraster::GradientSpanPainter::isDrawable(shape)) return false;
    cairo_t* c = cr.get();
    const cairo_matrix_t deviceToGradient = deviceToUser();
    const DeviceSpace device(c);
    const std::optional<DirectTarget> target = directTarget(c, s.clips());
    if (!target) return false;
    const double alpha = std::clamp(s.alpha, 0.0, 1.0);
    if (target->clip.isEmpty() || !(alpha > 0)) return true;
    // Painting covers the whole clip: its path filled (within its box), or the box.
    const gxraster::PixelBox& b = target->clip;
    const gxraster::DeviceClip* clipPath = target->clipPath;
    const gxraster::DeviceOutline box =
        clipPath ? gxraster::DeviceOutline{}
                 : gxraster::DeviceOutline{{GXPoint(b.left, b.top), GXPoint(b.right, b.top), GXPoint(b.right, b.bottom),
                                            GXPoint(b.left, b.bottom)}};
    DirectTarget filled = *target;
    filled.clipPath = nullptr;
    gxraster::GradientSpanPainter painter(target->pixels, target->bytesPerRow, target->offsetX, target->offsetY, shape,
                                          stops, fromCairoMatrix(deviceToGradient), channelByte(alpha),
                                          double(b.right - b.left) * double(b.bottom - b.top));
    paint(filled, clipPath ? clipPath->outline() : box, clipPath ? clipPath->rule() : GXPathFillRule::winding, painter);
    return true;
}
