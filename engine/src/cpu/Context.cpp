/*
 * Draws, clips and filters through a platform 2-D context while mirroring the state the engine
 * sets on it. The mirror stays right only if both move together, so save, restore, layers and clip
 * changes push or pop the platform state and load the matching GState in the same step. Display
 * list items come in through update_state; when something differs, update_state_slow rewinds to
 * the checkpoint if the clip must change, then sets transform, alpha and blend mode. Colours are
 * set after that, because the rewind brings back older ones. Masks are drawn offscreen and become
 * clips, and filters rewrite bitmap pixels in place.
 */
#include "cpu/Context.h"
#include "cpu/GaussianPasses.h"
#include "cpu/PixelBuffer.h"
#include "geometry/PlatformGeometry.h"

#include "color/ColorSpace.h"
#include "color/SharedColorSpaces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>

namespace QX {

namespace {

// The display list's step that applies its clip chains (set_clip_chain_applier).
std::atomic<GXContext::ClipChainApplier> clip_chain_applier{nullptr};

// The colour in extended sRGB, alpha last: the engine's colours are in it unless they name
// another space, whose components are converted (grey ones hold no three components to
// convert and are taken as they are).
std::array<float, 4> srgb_components(const Fill::Color& color) {
    // An absent alpha counts as 0, so it must be caught before the sentinel gets into any
    // arithmetic.
    const float a = float(color.a) == absent_component ? 0 : float(color.a);
    float3v v{float(color.r), float(color.g), float(color.b)};
    if (color.space && *color.space != srgb_space && color.space->primaries() != ColorSpace::gray)
        v = ColorSpace::Conversion(*color.space, 0, srgb_space, 0)(v);
    return {v.r, v.g, v.b, a};
}

GXColor platform_color(const Fill::Color& color) {
    const std::array<float, 4> c = srgb_components(color);
    return GXColor::extendedSRGB(c[0], c[1], c[2], c[3]);
}

// The form in which colours are cached and compared. It is taken after conversion, so the same
// colour named in two spaces can match and cost no second platform call.
std::array<half, 4> key(const Fill::Color& color) {
    const std::array<float, 4> c = srgb_components(color);
    return {half(c[0]), half(c[1]), half(c[2]), half(c[3])};
}

} // namespace

GXContext::GXContext(::GXContext& context, ColorSpace space, float scale) : context_(&context) {
    reset(context, space, scale);
}

// owned_ is declared before context_, so it already holds the pointer when context_ is initialised
// from it. The destructor's body runs before owned_ is released, so its restore still has a live
// context.
GXContext::GXContext(std::unique_ptr<::GXContext> owned, ColorSpace space, float scale)
    : owned_(std::move(owned)), context_(owned_.get()) {
    reset(*context_, space, scale);
}

GXContext::~GXContext() {
    // Returns a borrowed target to the state it had when wrapped.
    if (state_saved_) context_->restoreGState();
}

// The lazy save is undone on the old target first, since releasing owned_ may destroy that target.
// An owned context passed back in is kept, which is how the owning constructor gets here without
// losing its bitmap.
void GXContext::reset(::GXContext& context, ColorSpace space, float scale) {
    if (state_saved_) context_->restoreGState();
    if (&context != owned_.get()) owned_.reset();
    context_ = &context;
    space_ = space;
    scale_ = scale;
    mask_context_ = false;
    base_ = from_gx(context.ctm());
    initial_ = GState{};
    // The clip box starts as the whole target in device pixels; from here on the clip calls only
    // intersect it, and it grows again only when an earlier state is loaded.
    initial_.clip_device = Rect(0, 0, static_cast<float>(context.width()), static_cast<float>(context.height()));
    load(initial_);
    // Items assume the platform starts where the initial state says it does.
    context.setAlpha(1);
    context.setBlendMode(GXBlendMode::normal);
}

AffineTransform GXContext::transform() const { return from_gx(context_->ctm()); }

// The values are given by position, so their order must follow the declaration of GState, and a
// field added there needs a place here and in load.
GXContext::GState GXContext::current() const {
    return {transform_, clip_node_, clip_bounds_, alpha_, blend_, fill_, stroke_, aliased_, clip_device_, state_saved_};
}

void GXContext::load(const GState& s) {
    transform_ = s.transform;
    clip_node_ = s.clip;
    clip_bounds_ = s.clip_bounds;
    alpha_ = s.alpha;
    blend_ = s.blend;
    fill_ = s.fill;
    stroke_ = s.stroke;
    aliased_ = s.aliased;
    clip_device_ = s.clip_device;
    state_saved_ = s.state_saved;
}

// Saves made before the current layer began lie below saved_floor and do not count. With two saves
// outside, the floor is 2: a third made inside the layer is the checkpoint, and once it is
// restored the layer's starting state is.
const GXContext::GState& GXContext::checkpoint() const {
    const size_t floor = layers_.empty() ? 0 : layers_.back().saved_floor;
    if (saved_.size() > floor) return saved_.back();
    return layers_.empty() ? initial_ : layers_.back().inside;
}

// At most one platform save is open per level, whether made here or by save, so a single
// restoreGState always gets back to the checkpoint.
void GXContext::ensure_state_saved() {
    if (state_saved_) return;
    context_->saveGState();
    state_saved_ = true;
}

// The state is recorded before state_saved_ is set, so restore learns whether the enclosing level
// had its own save open. The platform save made here also serves as this level's lazy save.
void GXContext::save() {
    saved_.push_back(current());
    context_->saveGState();
    state_saved_ = true;
}

// One platform restore is enough even if the clip changed since save, because update_state_slow
// pops one state for each one it pushes. Without a matching save nothing happens.
void GXContext::restore() {
    if (saved_.empty()) return;
    const GState s = saved_.back();
    saved_.pop_back();
    context_->restoreGState();
    load(s);
}

void GXContext::reset_ctm() {
    if (!transform_) return;
    context_->setCTM(to_gx(base_));
    transform_ = nullptr;
}

void GXContext::set_alpha(float alpha) {
    if (alpha == alpha_) return;
    alpha_ = alpha;
    context_->setAlpha(alpha);
}

void GXContext::set_blend_mode(BlendMode mode) {
    if (mode == blend_) return;
    blend_ = mode;
    context_->setBlendMode(gx_blend_mode(mode));
}

void GXContext::set_fill_color(const Fill::Color& color) {
    if (fill_ && *fill_ == key(color)) return;
    // The save has to come before the colour changes; otherwise the platform would keep the new
    // colour after a rewind while the loaded cache held the old one.
    ensure_state_saved();
    fill_ = key(color);
    context_->setFillColor(platform_color(color));
}

void GXContext::set_stroke_color(const Fill::Color& color) {
    if (stroke_ && *stroke_ == key(color)) return;
    ensure_state_saved();
    stroke_ = key(color);
    context_->setStrokeColor(platform_color(color));
}

// No platform call is made: the flag makes the clip, fill and stroke methods here take the route
// of rounded edges or thresholded masks. It is part of GState, so restore brings back the earlier
// mode.
void GXContext::set_aliasing_mode(bool aliased) {
    if (aliased == aliased_) return;
    ensure_state_saved();
    aliased_ = aliased;
}

// Maps the device box back through the inverse of the current transform. An empty clip or a
// transform that cannot be inverted gives an empty rect. Under rotation the result is a box around
// the clip, not its exact shape.
Rect GXContext::clip_bounding_box() const {
    if (clip_device_.is_empty()) return Rect();
    AffineTransform inverse = transform();
    if (!inverse.invert()) return Rect();
    return clip_device_ * inverse;
}

// Narrows the platform clip and the tracked box together. A clip cannot be widened again, so a
// caller that needs it gone later must put save and restore around it.
void GXContext::clip_to_rect(const Rect& rect) {
    const AffineTransform ctm = transform();
    Rect device = rect * ctm;
    if (aliased_ && ctm.b == 0 && ctm.c == 0 && !device.is_infinite()) {
        // Aliased edges fall on whole pixels, as aliased fills do.
        const float x0 = std::round(device.origin.x), y0 = std::round(device.origin.y);
        // Both edges are rounded, rather than origin and size, so rects that share an edge still
        // meet. Device x 10.4 with width 2.3 runs from 10 to round(12.7) = 13, a width of 3.
        device = Rect(x0, y0, std::round(device.origin.x + device.size.x) - x0,
                      std::round(device.origin.y + device.size.y) - y0);
        clip_device_.intersect(device);
        with_device_transform([&] { context_->clipToRect(to_gx(device)); });
        return;
    }
    clip_device_.intersect(device);
    context_->clipToRect(to_gx(rect));
}

// Runs draw with user space equal to device pixels, then puts the transform back. Only the
// transform is restored: a clip made inside stays, which the clip methods rely on and the fill
// methods undo with their own save.
void GXContext::with_device_transform(const std::function<void()>& draw) {
    const GXAffineTransform saved = context_->ctm();
    context_->setCTM(GXAffineTransform());
    draw();
    context_->setCTM(saved);
}

// Draws the path into an alpha bitmap covering only the device pixels it can touch inside the clip
// box, then makes each pixel fully on or off. Gives nothing when no pixel is left or the bitmap
// cannot be made.
std::optional<std::pair<Rect, GXImage>> GXContext::aliased_mask(const GXPath& path, GXPathFillRule rule, bool stroke) {
    const AffineTransform ctm = transform();
    const GXPath device_path = path.transformed(to_gx(ctm));
    GXRect box = device_path.boundingBox();
    if (stroke) {
        // The path's box ignores the pen, so it grows on every side by a full line width at the
        // transform's greatest stretch, and never by less than the unscaled width.
        const double w = context_->strokeStyle().lineWidth * std::max(1.0, double(ctm.max_stretch()));
        box = GXRect(box.origin.x - w, box.origin.y - w, box.size.width + 2 * w, box.size.height + 2 * w);
    }
    Rect device = from_gx(box);
    device.intersect(clip_device_);
    const int x0 = static_cast<int>(std::floor(device.origin.x)), y0 = static_cast<int>(std::floor(device.origin.y));
    const int x1 = static_cast<int>(std::ceil(device.origin.x + device.size.x));
    const int y1 = static_cast<int>(std::ceil(device.origin.y + device.size.y));
    if (device.is_empty() || x1 <= x0 || y1 <= y0) return std::nullopt;
    auto mask = ::GXContext::makeAlphaBitmap(static_cast<size_t>(x1 - x0), static_cast<size_t>(y1 - y0));
    if (!mask) return std::nullopt;
    // The shift is set before the user transform is concatenated, so points go through the
    // transform first and then move by whole pixels. The mask's pixels therefore line up with the
    // target's.
    mask->translateCTM(-x0, -y0);
    mask->setLineWidth(context_->strokeStyle().lineWidth);
    mask->setLineCap(context_->strokeStyle().lineCap);
    mask->setLineJoin(context_->strokeStyle().lineJoin);
    mask->setMiterLimit(context_->strokeStyle().miterLimit);
    mask->setLineDash(context_->strokeStyle().dashPhase, context_->strokeStyle().dashLengths);
    mask->concatCTM(to_gx(ctm));
    mask->beginPath();
    mask->addPath(path);
    mask->setFillColor(GXColor::white());
    mask->setStrokeColor(GXColor::white());
    if (stroke) mask->strokePath();
    else mask->fillPath(rule);
    mask->flush();
    // Aliased drawing covers a pixel whole when the shape covers at least half of it.
    uint8_t* data = mask->data();
    for (size_t y = 0; y < mask->height(); ++y)
        for (size_t x = 0; x < mask->width(); ++x) {
            uint8_t& v = data[y * mask->bytesPerRow() + x];
            // 128 becomes 255 and 127 becomes 0.
            v = v >= 128 ? 255 : 0;
        }
    return std::make_pair(Rect(float(x0), float(y0), float(x1 - x0), float(y1 - y0)), mask->makeImage());
}

void GXContext::clip_to_path(const GXPath& path, GXPathFillRule rule) {
    const Rect device = from_gx(path.transformed(to_gx(transform())).boundingBox());
    if (aliased_) {
        const auto mask = aliased_mask(path, rule, false);
        // No mask means the path covers nothing that is visible, so the clip must become empty;
        // returning alone would leave later drawing unrestricted.
        if (!mask) {
            clip_to_rect(Rect());
            return;
        }
        clip_device_.intersect(mask->first);
        with_device_transform([&] { context_->clipToMask(to_gx(mask->first), mask->second); });
        return;
    }
    clip_device_.intersect(device);
    context_->beginPath();
    context_->addPath(path);
    context_->clip(rule);
}

void GXContext::clip_to_mask(const Rect& rect, const GXImage& mask) {
    clip_device_.intersect(rect * transform());
    context_->clipToMask(to_gx(rect), mask);
}

void GXContext::fill_path(const GXPath& path, GXPathFillRule rule) {
    if (aliased_) {
        const auto mask = aliased_mask(path, rule, false);
        if (!mask) return;
        // The mask is applied as a clip, so the save keeps it from outlasting this fill. The
        // tracked clip box is left alone for the same reason.
        context_->saveGState();
        with_device_transform([&] {
            context_->clipToMask(to_gx(mask->first), mask->second);
            context_->fillRect(to_gx(mask->first));
        });
        context_->restoreGState();
        return;
    }
    context_->beginPath();
    context_->addPath(path);
    context_->fillPath(rule);
}

void GXContext::stroke_path(const GXPath& path) {
    if (aliased_) {
        const auto mask = aliased_mask(path, GXPathFillRule::winding, true);
        if (!mask) return;
        // The stroke colour paints through the stroke's thresholded mask.
        context_->saveGState();
        with_device_transform([&] {
            context_->clipToMask(to_gx(mask->first), mask->second);
            // The area is painted by a fill, so the stroke colour has to become the fill colour
            // for a moment. The surrounding save puts the platform's fill colour back, which is
            // why fill_ is not touched. The cached components are already extended sRGB and need
            // no conversion.
            if (stroke_) {
                const auto& c = *stroke_;
                const float a = float(c[3]) == absent_component ? 0 : float(c[3]);
                context_->setFillColor(GXColor::extendedSRGB(float(c[0]), float(c[1]), float(c[2]), a));
            }
            context_->fillRect(to_gx(mask->first));
        });
        context_->restoreGState();
        return;
    }
    context_->beginPath();
    context_->addPath(path);
    context_->strokePath();
}

void GXContext::fill_rect(const Rect& rect) {
    GXMutablePath path;
    path.addRect(to_gx(rect));
    fill_path(path.copy(), GXPathFillRule::winding);
}

void GXContext::fill_through_mask(const GXImage& mask, const Rect& rect, const Fill::Color& color) {
    // Set before the save, so that the platform colour and fill_ both still hold after the
    // restore.
    set_fill_color(color);
    save();
    context_->beginTransparencyLayer();
    clip_to_mask(rect, mask);
    // The mask already carries the edges, so the rect is filled plainly instead of through a
    // second, thresholded mask.
    const bool was_aliased = aliased_;
    aliased_ = false;
    fill_rect(rect);
    aliased_ = was_aliased;
    context_->endTransparencyLayer();
    restore();
}

// At scale 2, a rect at x 1.3 with width 2 spans device 2.6 to 6.6, which widens to 2 to 7: five
// pixels, written back as x 1 and width 2.5. When no bitmap is made, rect keeps its value.
std::unique_ptr<GXContext> GXContext::begin_bitmap(Rect& rect) {
    const float s = scale_;
    const double x0 = std::floor(double(rect.origin.x) * s), y0 = std::floor(double(rect.origin.y) * s);
    const double x1 = std::ceil(double(rect.origin.x + rect.size.x) * s);
    const double y1 = std::ceil(double(rect.origin.y + rect.size.y) * s);
    // Written as a negated test so that NaN coordinates, for which every comparison is false, are
    // refused along with empty rects.
    if (!(x1 > x0 && y1 > y0) || x1 - x0 > 16384 || y1 - y0 > 16384) return nullptr;
    auto bitmap = ::GXContext::makeAlphaBitmap(static_cast<size_t>(x1 - x0), static_cast<size_t>(y1 - y0));
    if (!bitmap) return nullptr;
    rect = Rect(float(x0 / s), float(y0 / s), float((x1 - x0) / s), float((y1 - y0) / s));
    bitmap->scaleCTM(s, s);
    bitmap->translateCTM(-rect.origin.x, -rect.origin.y);
    return std::unique_ptr<GXContext>(new GXContext(std::move(bitmap), space_, s));
}

namespace {

// The blurred colour at full alpha.
uint32_t opaque_pixel(uint32_t p) {
    // Divides the alpha out with rounding: alpha 128 and channel 64 give (64 * 255 + 64) / 128 =
    // 128. Alpha 0 skips the loop, avoiding a division by zero, and gives opaque black.
    const uint32_t a = p >> 24;
    uint32_t out = 0xFF000000u;
    for (int k = 0; k < 3 && a; ++k) {
        const uint32_t c = (p >> (8 * k)) & 0xFF;
        out |= std::min(255u, (c * 255u + a / 2) / a) << (8 * k);
    }
    return out;
}

// Each byte of a and b mixed by f / 256.
uint32_t mix_pixel(uint32_t a, uint32_t b, uint32_t f) {
    // f runs from 0 to 255, so b is never reached in full; f = 0 returns a unchanged. Bytes 10 and
    // 20 with f = 128 give (1280 + 2560 + 128) >> 8 = 15.
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        const uint32_t x = (a >> k) & 0xFF, y = (b >> k) & 0xFF;
        out |= ((x * (256 - f) + y * f + 128) >> 8) << k;
    }
    return out;
}

// The number of blur levels a variable blur mixes between, besides the unblurred pixels.
constexpr unsigned variable_blur_levels = 4;

} // namespace

void GXContext::apply_blur(float radius, uint32_t flags) {
    const std::optional<BitmapFormat> format = bitmap_format();
    if (!(radius > 0) || !format) return;
    const pixelvecBuffer view(*context_);
    if (*format == BitmapFormat::alpha_only) {
        const Typed_pixelvecBuffer<uint8_t> plane(view);
        // If the blur reports failure, the inversion is skipped too.
        if (!gaussian_blur_pixels(plane, 1, radius)) return;
        if (flags & blur_inverted) plane.apply_pixel_values([](uint8_t v) { return uint8_t(255 - v); });
        return;
    }
    // Premultiplied channels blur independently and stay premultiplied.
    const Typed_pixelvecBuffer<uint32_t> pixels(view);
    if (gaussian_blur_pixels(pixels, 4, radius) && (flags & blur_opaque)) pixels.apply_pixel_values(opaque_pixel);
}

void GXContext::apply_variable_blur(float radius, const Typed_pixelvecBuffer<uint8_t>& strength, uint32_t flags) {
    const std::optional<BitmapFormat> format = bitmap_format();
    if (!(radius > 0) || !format || *format == BitmapFormat::alpha_only) return;
    const Typed_pixelvecBuffer<uint32_t> pixels{pixelvecBuffer(*context_)};
    if (!strength.data || strength.width != pixels.width || strength.height != pixels.height) return;
    // Level k is the pixels blurred by k / levels of the radius; each pixel mixes the two
    // levels its strength falls between, so the blur grows smoothly with the strength.
    std::array<Typed_pixelvecBuffer<uint32_t>, variable_blur_levels> levels;
    for (unsigned k = 0; k < variable_blur_levels; ++k) {
        levels[k] = Typed_pixelvecBuffer<uint32_t>(pixels.width, pixels.height);
        if (!levels[k].data) return;
        // Every level starts from the unblurred pixels, not from the level before it, so the radii
        // do not add up. The bitmap itself is written only in the last pass, so an early return
        // leaves it as it was.
        dispatch_apply_pixels(pixels.width, pixels.height,
                              [&](uint64_t x, uint64_t y) { levels[k].at(x, y) = pixels.at(x, y); });
        if (!gaussian_blur_pixels(levels[k], 4, radius * float(k + 1) / variable_blur_levels)) return;
    }
    pixels.apply_pixel_coords_and_values([&](uint64_t x, uint64_t y, uint32_t p) {
        // Strength in 1/256 steps of a level: 0 is the pixel itself, all levels at 255.
        const uint32_t t = (uint32_t(strength.at(x, y)) * variable_blur_levels * 256 + 127) / 255;
        // k is the whole level and f the fraction towards the next. Strength 128 gives t = 514, so
        // k = 2 and f = 2: almost entirely levels[1], the blur at half the radius, with 2/256 of
        // levels[2].
        const uint32_t k = t >> 8, f = t & 0xFF;
        const uint32_t below = k == 0 ? p : levels[k - 1].at(x, y);
        // Strength 255 gives t = 1024 and k = 4, one past the last level, so that level is taken
        // directly and levels[k] is not read.
        const uint32_t out = k >= variable_blur_levels ? levels[variable_blur_levels - 1].at(x, y)
                                                       : mix_pixel(below, levels[k].at(x, y), f);
        return (flags & blur_opaque) ? opaque_pixel(out) : out;
    });
}

void GXContext::apply_color_conversion(const ColorSpace::Conversion& conversion) {
    if (conversion.is_identity() || bitmap_format() != BitmapFormat::rgba8) return;
    const Typed_pixelvecBuffer<uint32_t> pixels{pixelvecBuffer(*context_)};
    pixels.apply_pixel_values([&](uint32_t p) {
        const uint32_t a = p >> 24;
        if (a == 0) return p;
        // Blue, green, red from the low byte up.
        const float alpha = float(a) / 255;
        // Conversion needs colour without its alpha: a red byte of 64 under alpha 128 is 0.5.
        // Pixels with alpha 0 have returned already, so the division is defined.
        const auto straight = [&](int shift) { return half(float((p >> shift) & 0xFF) / 255 / alpha); };
        const half3 c = conversion(half3{straight(16), straight(8), straight(0)});
        const auto byte = [&](half v) { return uint32_t(std::clamp(float(v) * alpha, 0.0f, 1.0f) * 255 + 0.5f); };
        return (a << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
    });
}

void GXContext::apply_distance_rendering(RenderingMode mode, float radius) {
    // Coverage becomes a ramp over radius from its edge: inwards, outwards or both ways,
    // measured by the same distance field the distance filter uses, taking the edges as
    // they are.
    Point2f range;
    switch (mode) {
    case RenderingMode::inner_distance: range = {0, -radius}; break;
    case RenderingMode::outer_distance: range = {radius, 0}; break;
    case RenderingMode::signed_distance: range = {radius, -radius}; break;
    default: return;
    }
    // Only the edges field is filled in. The format field stays 0, which is distance_grey, so the
    // result is grey rather than an encoded direction.
    apply_distance_filter(range, {0, 0}, distance_edges_as_they_are << distance_edges_shift);
}

// Draws at the device origin whatever the current transform is, but under the current clip, alpha
// and blend mode. A 100 by 50 source with factors of 0.5 covers 50 by 25 pixels.
void GXContext::apply_scale(GXContext& source, float sx, float sy) {
    context_->saveGState();
    context_->setCTM(GXAffineTransform());
    context_->scaleCTM(sx, sy);
    const GXImage image = source.platform().makeImage();
    context_->drawImage(GXRect(0, 0, double(image.width()), double(image.height())), image);
    context_->restoreGState();
}

// One applier serves all contexts. The release store pairs with the acquire load in
// update_state_slow, so a thread that sees the pointer also sees what was written before it was
// set.
void GXContext::set_clip_chain_applier(ClipChainApplier applier) {
    clip_chain_applier.store(applier, std::memory_order_release);
}

void GXContext::update_state_slow(const AffineTransform* transform, const DisplayList::ClipNode* clip, float alpha,
                                  BlendMode mode, const Bounds& bounds, bool clip_current) {
    if (clip_current) {
        ensure_state_saved();
    } else {
        // A clip can only be taken away by returning to the state before it was applied.
        if (state_saved_) {
            context_->restoreGState();
            // This also brings back the checkpoint's colours, aliasing and clip box, to match what
            // the platform has just restored. Colours set for an earlier item may therefore be
            // gone after a clip change.
            load(checkpoint());
        }
        context_->saveGState();
        state_saved_ = true;
        clip_bounds_ = Bounds::infinite();
        clip_node_ = clip;
        // Clips are recorded in base space.
        reset_ctm();
        const ClipChainApplier apply = clip_chain_applier.load(std::memory_order_acquire);
        // A chain that made soft masks holds only for these bounds, so an item reaching outside
        // them has the chain applied again. Otherwise the bounds stay infinite and any later item
        // with the same chain reuses it.
        if (clip && apply && apply(*this, clip, bounds)) clip_bounds_ = bounds;
    }
    // Transforms are compared by address, so an object must stay alive and keep its value while it
    // is the current one; end_layer may also read it again.
    if (transform != transform_) {
        transform_ = transform;
        context_->setCTM(to_gx(transform ? *transform * base_ : base_));
    }
    set_alpha(alpha);
    set_blend_mode(mode);
}

void GXContext::begin_layer(float scale, const Bounds&) {
    LayerState layer{base_, current(), {}, saved_.size()};
    clip_node_ = nullptr;
    clip_bounds_ = Bounds::infinite();
    alpha_ = 1;
    blend_ = BlendMode::source_over;
    // The save open outside belongs to the outer level. Clearing the flag makes the first change
    // inside open a save of its own, so a rewind inside cannot pop past the start of the layer.
    state_saved_ = false;
    if (scale != 1) {
        // Only the linear part is scaled; the translation stays, so the base space's origin keeps
        // its device position.
        base_.a *= scale;
        base_.b *= scale;
        base_.c *= scale;
        base_.d *= scale;
        context_->setCTM(to_gx(base_));
        transform_ = nullptr;
    }
    // The platform layer has no bounds of its own; its content is limited by the clip.
    context_->beginTransparencyLayer();
    // Taken after the reset and the scaling, since this is the state a clip change inside the
    // layer rewinds to.
    layer.inside = current();
    layers_.push_back(layer);
}

void GXContext::end_layer() {
    if (layers_.empty()) return;
    // The inner lazy save has to be closed before the layer ends, so that platform saves and
    // layers stay properly nested.
    if (state_saved_) context_->restoreGState();
    context_->endTransparencyLayer();
    const LayerState layer = layers_.back();
    layers_.pop_back();
    base_ = layer.base;
    const std::array<half, 4>* inner_fill = fill_ ? &*fill_ : nullptr;
    // The comparison must come before load, which overwrites the fill_ that inner_fill points at.
    const bool fill_changed = !inner_fill || !layer.outside.fill || *inner_fill != *layer.outside.fill;
    const GXAffineTransform ctm = context_->ctm();
    load(layer.outside);
    // The scaled base transform was set outside any save; put the outer one back.
    if (from_gx(ctm) != (transform_ ? *transform_ * base_ : base_))
        context_->setCTM(to_gx(transform_ ? *transform_ * base_ : base_));
    if (fill_changed && layer.outside.fill) {
        const auto& c = *layer.outside.fill;
        const float a = float(c[3]) == absent_component ? 0 : float(c[3]);
        context_->setFillColor(GXColor::extendedSRGB(float(c[0]), float(c[1]), float(c[2]), a));
    }
}

void GXContext::add_soft_mask(SoftMaskMode mode, const Rect& rect, const std::function<void(GXContext&)>& draw) {
    // The mask is made at device resolution over the part of rect the target can show.
    Rect device = rect.is_infinite() ? clip_device_ : rect * base_;
    device.intersect(clip_device_);
    const double x0 = std::floor(device.origin.x), y0 = std::floor(device.origin.y);
    const double x1 = std::ceil(double(device.origin.x) + device.size.x);
    const double y1 = std::ceil(double(device.origin.y) + device.size.y);
    if (device.is_empty() || !(x1 > x0 && y1 > y0)) {
        clip_to_rect(Rect());
        return;
    }
    const auto width = static_cast<size_t>(x1 - x0), height = static_cast<size_t>(y1 - y0);
    const bool alpha = mode == SoftMaskMode::alpha;
    auto layer = alpha ? ::GXContext::makeAlphaBitmap(width, height)
                       : ::GXContext::makeBitmap(width, height, *gx_color_space(space_, false));
    if (!layer) return;
    layer->translateCTM(-x0, -y0);
    layer->concatCTM(to_gx(base_));
    {
        // The nested wrapper takes the shifted base transform as its own base, so draw can use the
        // same coordinates as here. It ends with this block, which returns the bitmap's state
        // before its pixels are read.
        GXContext nested(*layer, space_, scale_);
        nested.mask_context_ = true;
        if (!alpha) {
            // A luminosity mask reads the drawing over black; an inverse one starts white.
            nested.set_fill_color(mode == SoftMaskMode::inverse
                                      ? Fill::Color{half(1.0f), half(1.0f), half(1.0f), half(1.0f)}
                                      : Fill::Color{half(0.0f), half(0.0f), half(0.0f), half(1.0f)});
            nested.fill_rect(nested.clip_bounding_box());
        }
        draw(nested);
    }
    std::unique_ptr<::GXContext> coverage = std::move(layer);
    if (!alpha) {
        auto luminance = ::GXContext::makeAlphaBitmap(width, height);
        if (!luminance) return;
        const uint8_t* colour = coverage->data();
        uint8_t* out = luminance->data();
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) {
                // The bytes run blue, green, red, alpha. The weights add up to 65536, so white
                // stays 255; pure red gives (13926 * 255 + 32768) >> 16 = 54.
                const uint8_t* p = colour + y * coverage->bytesPerRow() + 4 * x;
                // Over the opaque backdrop the premultiplied bytes are the visible colour.
                out[y * luminance->bytesPerRow() + x] =
                    static_cast<uint8_t>((13926u * p[2] + 46885u * p[1] + 4725u * p[0] + 32768u) >> 16);
            }
        coverage = std::move(luminance);
    }
    const GXImage mask = coverage->makeImage();
    const Rect snapped(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
    clip_device_.intersect(snapped);
    with_device_transform([&] { context_->clipToMask(to_gx(snapped), mask); });
}

void GXContext::add_alpha_mask(const GXImage& image, const Rect& rect) { clip_to_mask(rect, image); }

std::unique_ptr<::GXContext> GXContext::create_bitmap(size_t width, size_t height, BitmapFormat format,
                                                      std::optional<ColorSpace> space) {
    // Sizes the platform could not hold are refused before anything is allocated. The colour space
    // matters only for colour formats, and one the platform has no match for falls back to the
    // default.
    if (width == 0 || height == 0 || width > ::GXContext::maximumSide || height > ::GXContext::maximumSide)
        return nullptr;
    if (format == BitmapFormat::alpha_only) return ::GXContext::makeAlphaBitmap(width, height);
    ColorSpace s = space.value_or(ColorSpace(0x11));
    if (s.transfer_fn() > ColorSpace::srgb_transfer_id) s = s.srgb_curve_form();
    const GXColorSpace* gx = gx_color_space(s, false);
    if (!gx) gx = gx_color_space(ColorSpace(0x11), false);
    return ::GXContext::makeBitmap(width, height, *gx);
}

// A grey target that is not alpha only has no format here, and the blurs and the colour conversion
// then leave it untouched.
std::optional<GXContext::BitmapFormat> GXContext::bitmap_format() const {
    if (context_->isAlphaOnly()) return BitmapFormat::alpha_only;
    if (context_->isGray()) return std::nullopt;
    return BitmapFormat::rgba8;
}

GXContext::BitmapFormat GXContext::color_format() const { return BitmapFormat::rgba8; }

std::unique_ptr<GXContext> GXContext::begin_bitmap(Rect& rect, std::optional<BitmapFormat> format,
                                                   std::optional<ColorSpace> space) {
    const float s = scale_;
    const ColorSpace chosen = space.value_or(space_);
    const BitmapFormat f = format.value_or(chosen.is_linear() ? BitmapFormat::rgba_half : color_format());
    const Bounds bounds(Rect(rect.origin.x * s, rect.origin.y * s, rect.size.x * s, rect.size.y * s));
    if (bounds.is_empty() || bounds.is_infinite()) return nullptr;
    auto bitmap = create_bitmap(size_t(bounds.width), size_t(bounds.height), f, chosen);
    if (!bitmap) return nullptr;
    rect = Rect(float(bounds.x) / s, float(bounds.y) / s, float(bounds.width) / s, float(bounds.height) / s);
    // Here the shift comes before the scale and is counted in pixels, while the other overload
    // scales first and shifts in user units. Both put the corner of the widened rect at the
    // bitmap's origin.
    bitmap->translateCTM(-double(bounds.x), -double(bounds.y));
    bitmap->scaleCTM(s, s);
    return std::unique_ptr<GXContext>(new GXContext(std::move(bitmap), chosen, s));
}

} // namespace QX
