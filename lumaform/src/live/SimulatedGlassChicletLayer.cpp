/*
 * Draws a plate that imitates glass over a background picture, without the glass passes used for
 * icons. chicletDrawing() captures the current inputs in a closure; when run, it returns the
 * retained picture if the inputs match those of the last drawing, else it draws anew. A new
 * picture is built in order inside the plate's outline: the frosted background, a veil over it,
 * then the rim. The retained state is shared between the layer and its closures, and a mutex lets
 * one closure at a time use it.
 */
#include <Lumaform/LiveLayers.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>

#include "draw/Canvas.h"
#include "raster/PixelBuffer.h"
#include "raster/Pixels.h"
#include "raster/Plane.h"

namespace lmf {

namespace {

// The look of the simulated plate, in fractions of its shorter side.
constexpr double frostRadius = 0.03;
constexpr double rimWidth = 0.012;
// The backdrop is blurred at 1/8 of the picture's resolution: a frost this soft
// shows no more detail than that.
constexpr std::size_t frostFactor = 8;

// Draws an image over a rectangle of a context whose space runs y down.
void drawImageYDown(GXContext& context, const GXRect& rect, const GXImage& image) {
    // The origin moves to the rectangle's far edge before y is flipped. For a rectangle at y 10
    // with height 20, the image's local y 0 lands at 30 and its local 20 at 10, so the image
    // stands upright in a space that runs down.
    context.saveGState();
    context.translateCTM(rect.origin.x, rect.origin.y + rect.size.height);
    context.scaleCTM(1, -1);
    context.drawImage(GXRect(0, 0, rect.size.width, rect.size.height), image);
    context.restoreGState();
}

// The premultiplied channels of the pixels blurred in place.
void blurPixels(const PixelView& pixels, double radius) {
    // Float planes keep the fractions of the blur until the final rounding. Colours stay
    // premultiplied, so a transparent pixel adds no colour to its neighbours.
    Plane channels[4];
    for (auto& channel : channels) channel = Plane(pixels.width, pixels.height);
    for (std::size_t y = 0; y < pixels.height; ++y) {
        for (std::size_t x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = pixels.pixel(x, y);
            for (int c = 0; c < 4; ++c) channels[c].at(x, y) = p[c];
        }
    }
    for (auto& channel : channels) blur(channel, radius, BlurEdge::extend);
    for (std::size_t y = 0; y < pixels.height; ++y) {
        for (std::size_t x = 0; x < pixels.width; ++x) {
            std::uint8_t* p = pixels.pixel(x, y);
            // Each colour is held to the blurred alpha before rounding. Rounding keeps that order,
            // so no stored colour exceeds its alpha, as premultiplied pixels require.
            const float alpha = std::clamp(channels[PixelView::alpha].at(x, y), 0.f, 255.f);
            for (int c = 0; c < 4; ++c) {
                p[c] = std::uint8_t(std::lround(std::clamp(channels[c].at(x, y), 0.f, alpha)));
            }
        }
    }
}

// All that the picture depends on. The pixel size is not listed because it follows from the
// rectangle's size and the scale, which are both compared.
struct GlassInputs {
    IconStyle style;
    GXRect chicletRect;
    std::optional<GXImage> background;
    std::optional<GXRect> backgroundRect;
    double scale = 1;

    bool sameAs(const GlassInputs& other) const {
        // Images are compared by the address of their data, not by content: the check costs the
        // same for any image size, and equal pixels held elsewhere count as a change.
        const bool sameBackground = background.has_value() == other.background.has_value() &&
                                    (!background || background->data().data() == other.background->data().data());
        return style == other.style && chicletRect == other.chicletRect && sameBackground &&
               backgroundRect == other.backgroundRect && scale == other.scale;
    }
};

// The background under the plate, frosted: drawn small, blurred, and laid back
// over the plate's pixels.
std::optional<GXImage> frostedBackdrop(const GlassInputs& in, std::size_t width, std::size_t height) {
    // Without a background the plate still gets its veil and rim.
    if (!in.background || !in.backgroundRect) return std::nullopt;
    // Rounded up so that a partial block still has a sample: 100 pixels give (100 + 7) / 8 = 13.
    const std::size_t smallWidth = std::max<std::size_t>(1, (width + frostFactor - 1) / frostFactor);
    const std::size_t smallHeight = std::max<std::size_t>(1, (height + frostFactor - 1) / frostFactor);
    PixelBuffer small(smallWidth, smallHeight);
    GXContext& context = small.context();
    context.setCTM(GXAffineTransform(1, 0, 0, -1, 0, double(smallHeight)));
    // A point passes through these transforms last to first: moved so the plate's corner is the
    // origin, scaled to small pixels, then flipped. The scale uses the rounded small size, so the
    // plate fills the buffer exactly; 100 points across 13 samples scale by 0.13.
    context.scaleCTM(double(smallWidth) / in.chicletRect.size.width, double(smallHeight) / in.chicletRect.size.height);
    context.translateCTM(-in.chicletRect.origin.x, -in.chicletRect.origin.y);
    drawImageYDown(context, *in.backgroundRect, *in.background);
    const double unit = double(std::min(width, height));
    // The radius is wanted in small pixels, hence the division: a shorter side of 512 gives 0.03 *
    // 512 / 8 = 1.92 samples, about 15 pixels of the picture.
    blurPixels(small.view(), frostRadius * unit / double(frostFactor));
    return std::move(small).takeImage();
}

std::optional<GXImage> drawGlassChiclet(const GlassInputs& in, std::size_t width, std::size_t height) {
    PixelBuffer picture(width, height);
    GXContext& context = picture.context();
    context.setCTM(GXAffineTransform(1, 0, 0, -1, 0, double(height)));
    const GXRect whole(0, 0, double(width), double(height));
    const double unit = std::min(whole.size.width, whole.size.height);
    const GXPath plate = chicletPath(in.style.platform, whole.size, 0, RenderingParameters{});
    const bool dark = in.style.appearance == IconStyle::SystemAppearance::dark;

    context.saveGState();
    context.beginPath();
    context.addPath(plate);
    context.clip();
    context.setInterpolationQuality(GXInterpolationQuality::defaultQuality);
    if (const auto frosted = frostedBackdrop(in, width, height)) drawImageYDown(context, whole, *frosted);
    // A veil that lifts the frost off the background: milky in the light style,
    // smoky in the dark one.
    context.setFillColor(dark ? GXColor::genericGray(0, 0.35) : GXColor::genericGray(1, 0.3));
    context.fillRect(whole);
    // The rim catches the light; only its inner half lies inside the clip.
    context.beginPath();
    context.addPath(plate);
    // Twice the visible width, as the clip hides the outer half: with a unit of 500 the line is 12
    // wide and 6 show.
    context.setLineWidth(2 * rimWidth * unit);
    context.setStrokeColor(GXColor::genericGray(1, dark ? 0.35 : 0.6));
    context.strokePath();
    context.restoreGState();
    return std::move(picture).takeImage();
}

} // namespace

struct SimulatedGlassChicletLayer::Retained {
    std::mutex mutex;
    std::optional<GlassInputs> inputs;
    std::optional<GXImage> picture;
};

SimulatedGlassChicletLayer::SimulatedGlassChicletLayer() : retained_(std::make_shared<Retained>()) {}
SimulatedGlassChicletLayer::~SimulatedGlassChicletLayer() = default;

// Scales the image to cover the canvas, keeping its proportions and centring it. A 200 by 200
// image on a 100 by 50 canvas takes the larger ratio, 0.5, becomes 100 by 100 and starts at y -25,
// so the excess is shared between top and bottom. The overhang is divided by the scale because the
// frame is in points.
std::optional<GXRect> SimulatedGlassChicletLayer::backgroundRect() const {
    if (!backgroundImage_ || !(contentsScale_ > 0)) return std::nullopt;
    const double overhang = canvasOverhang / contentsScale_;
    const GXRect canvas = GXRect(GXPoint(0, 0), frame_.size).insetBy(overhang, overhang);
    const double imageWidth = double(backgroundImage_->width()), imageHeight = double(backgroundImage_->height());
    if (!(canvas.size.width > 0) || !(canvas.size.height > 0)) return std::nullopt;
    const double cover = std::max(canvas.size.width / imageWidth, canvas.size.height / imageHeight);
    const GXSize size(imageWidth * cover, imageHeight * cover);
    return GXRect(canvas.origin.x + (canvas.size.width - size.width) / 2,
                  canvas.origin.y + (canvas.size.height - size.height) / 2, size.width, size.height);
}

LayerDrawing SimulatedGlassChicletLayer::chicletDrawing() const {
    const auto pixels = layerPixelSize(chicletRect_.size, contentsScale_);
    if (!iconStyle_ || !pixels) return [] { return std::optional<GXImage>(); };
    GlassInputs inputs{*iconStyle_, chicletRect_, backgroundImage_, backgroundRect(), contentsScale_};
    return [retained = retained_, inputs = std::move(inputs), pixels = *pixels]() -> std::optional<GXImage> {
        // Held through the drawing, so a second closure with the same inputs waits and then finds
        // the picture made.
        std::lock_guard lock(retained->mutex);
        // The plate changes only with the background, the rectangle or the style:
        // every other update of the canvas shows the picture drawn before.
        if (retained->inputs && retained->inputs->sameAs(inputs)) return retained->picture;
        try {
            retained->picture = drawGlassChiclet(inputs, pixels.first, pixels.second);
        } catch (const std::bad_alloc&) {
            // The picture held here belongs to earlier inputs and must not be returned for these.
            retained->picture.reset();
        }
        retained->inputs = inputs;
        return retained->picture;
    };
}

} // namespace lmf
