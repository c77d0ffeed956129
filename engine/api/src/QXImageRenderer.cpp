// One-call rendering of a drawing into an image: the drawing is recorded into a display list
// of the image's pixel size, and an image provider renders the finished contents on the
// renderer's GPU, or on the processor.

#include <Vantrel/QXDevice.h>

#include "QXDeviceAccess.h"
#include "base/Refcount.h"
#include "color/ColorMode.h"
#include "color/EnumConverters.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "presentation/ImageProvider.h"

#include <DKFoundation/RunLoop.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

const char* const QXImageRendererDeferRendering = "deferRendering";
const char* const QXImageRendererSynchronousRendering = "synchronousRendering";
const char* const QXImageRendererScale = "scale";
const char* const QXImageRendererColorMode = "colorMode";
const char* const QXImageRendererColorSpace = "colorSpace";
const char* const QXImageRendererTargetHeadroom = "targetHeadroom";
const char* const QXImageRendererPromotesFramebuffer = "promotesFramebuffer";
const char* const QXImageRendererBackgroundColor = "backgroundColor";
const char* const QXImageRendererOpaque = "opaque";
const char* const QXImageRendererBackgroundGPUMode = "backgroundGPUMode";
const char* const QXImageRendererDisableIgnoreAlphaBlendModes = "disableIgnoreAlphaBlendModes";
const char* const QXImageRendererGPUPriority = "GPUPriority";
const char* const QXImageRendererBackgroundGPUPriority = "backgroundGPUPriority";
const char* const QXImageRendererLabel = "label";
const char* const QXImageRendererPreferNativeFloatComponents = "preferNativeFloatComponents";

using QX::ImageProvider;

// What a rendered image refers to: the provider that owns the pixels, and the side lengths in
// pixels, not in the units of the requested rectangle. Copies of a QXRenderedImage share one of
// these.
struct QXRenderedImage::Rendering {
    QX::refcounted_ptr<ImageProvider> provider;
    size_t width = 0, height = 0;
};

QXRenderedImage::QXRenderedImage(std::shared_ptr<Rendering> rendering) : rendering_(std::move(rendering)) {}

size_t QXRenderedImage::width() const { return rendering_->width; }

size_t QXRenderedImage::height() const { return rendering_->height; }

std::optional<GXImage> QXRenderedImage::image() const { return rendering_->provider->make_image(); }

QXImageRenderer::~QXImageRenderer() = default;

namespace {

// The options as their keys say to read them; a value of another type counts as absent.
class Options {
public:
    explicit Options(DKDictionaryRef options) : options_(options) {}

    std::optional<double> number(const char* key) const {
        DKTypeRef value = get(key);
        double number = 0;
        if (DKGetTypeID(value) != DKNumberGetTypeID()) return std::nullopt;
        DKNumberGetDouble(static_cast<DKNumberRef>(value), &number);
        return number;
    }
    std::optional<int64_t> integer(const char* key) const {
        DKTypeRef value = get(key);
        int64_t number = 0;
        if (DKGetTypeID(value) != DKNumberGetTypeID()) return std::nullopt;
        DKNumberGetInt64(static_cast<DKNumberRef>(value), &number);
        return number;
    }
    // Accepts a real boolean or a number, where nonzero means true. A stored 0 is an explicit
    // false and not an absent value, which matters for options that default to true, such as
    // promotesFramebuffer.
    std::optional<bool> boolean(const char* key) const {
        DKTypeRef value = get(key);
        if (DKGetTypeID(value) == DKBooleanGetTypeID()) return DKBooleanGetValue(static_cast<DKBooleanRef>(value));
        if (const auto n = number(key)) return *n != 0;
        return std::nullopt;
    }
    bool is_true(const char* key) const { return boolean(key).value_or(false); }
    std::string string(const char* key) const {
        DKTypeRef value = get(key);
        if (DKGetTypeID(value) != DKStringGetTypeID()) return {};
        auto text = static_cast<DKStringRef>(value);
        // The length is passed explicitly, so the copy does not stop at a zero byte inside the
        // text.
        return std::string(DKStringGetCStringPtr(text), size_t(DKStringGetByteLength(text)));
    }
    // Four floats from a data value of at least 16 bytes.
    std::array<float, 4> color(const char* key) const {
        // Stays all zero when the value is absent, is not data, or is shorter than 16 bytes. Bytes
        // past the sixteenth are ignored.
        std::array<float, 4> components{0, 0, 0, 0};
        DKTypeRef value = get(key);
        if (DKGetTypeID(value) != DKDataGetTypeID()) return components;
        auto data = static_cast<DKDataRef>(value);
        if (DKDataGetLength(data) >= DKIndex(sizeof components))
            std::memcpy(components.data(), DKDataGetBytePtr(data), sizeof components);
        return components;
    }

private:
    DKTypeRef get(const char* key) const {
        return options_ ? DKDictionaryGetValueForCStringKey(options_, key) : nullptr;
    }
    DKDictionaryRef options_;
};

// The pixel count of a side, or 0 when it is not a positive size an image can have.
uint32_t pixel_side(double length, double scale) {
    // Rounds up so that a partly covered pixel is kept: a length of 10.2 at scale 2 is 20.4 and
    // becomes 21.
    const double pixels = std::ceil(length * scale);
    // The negated comparison also turns away NaN, which fails every ordering test. The upper bound
    // keeps the conversion to an integer within range.
    if (!(pixels > 0) || pixels > double(std::numeric_limits<int32_t>::max())) return 0;
    return uint32_t(pixels);
}

// Records the drawing and makes the provider that renders it; null, without calling the
// drawing, when the size leaves no pixels.
QX::refcounted_ptr<ImageProvider> make_image_provider(QXDevice* device, GXRect rect, const Options& options,
                                                      const QXImageRenderer::Drawing& drawing) {
    ImageProvider::Parameters parameters;
    const double scale = options.number(QXImageRendererScale).value_or(1);
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (!(scale > 0)) return {};
    parameters.width = pixel_side(rect.size.width, scale);
    parameters.height = pixel_side(rect.size.height, scale);
    if (!parameters.width || !parameters.height) return {};

    const auto public_mode = QXColorMode(uint32_t(options.integer(QXImageRendererColorMode).value_or(0)));
    // "No mode at all" has no pixels to render.
    if (public_mode == QX::invalid_color_mode) return {};
    QX::ColorMode mode(public_mode);
    bool space_given = false;
    // A space that has no engine counterpart is ignored: the mode keeps its own space and
    // space_given stays false, so the headroom rule further down may still replace it.
    if (const auto space = options.integer(QXImageRendererColorSpace))
        if (const auto engine_space = qx_color_space(QXColorSpace(*space))) {
            mode.color_space = QX::ColorSpace(*engine_space);
            space_given = true;
        }

    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDisplayListSetProfile(list, 1);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // The profile, default color space, content rectangle and transform are all set before the
    // drawing runs, so that what it records is recorded under them.
    QXDrawingStateSetDefaultColorSpace(state, qx_color_space(std::optional(mode.working_color_space.value)));
    QXDisplayListSetContentRect(list, GXRect(0, 0, parameters.width, parameters.height));
    // Moves the rectangle's origin to pixel (0, 0) and scales to pixels. With origin (10, 20) and
    // scale 2, the point (10, 20) maps to (0, 0) and (15, 20) maps to (10, 0).
    const GXAffineTransform placement(scale, 0, 0, scale, -rect.origin.x * scale, -rect.origin.y * scale);
    QXDrawingStateConcatCTM(state, &placement);
    // The renderer's device is current just while the drawing records; the one that was current
    // before is put back afterwards, so nested renderings unwind in order.
    QXDevice* previous = QXDeviceSwapCurrent(device);
    if (drawing) drawing(list);
    QXDeviceSwapCurrent(previous);

    float target_headroom = float(options.number(QXImageRendererTargetHeadroom).value_or(1));
    // An infinite or NaN headroom becomes 0. That value skips the first branch below, so the depth
    // comes straight from the contents and content_headroom stays 0.
    if (!std::isfinite(target_headroom)) target_headroom = 0;
    QX::ColorDepth depth = 0;
    float content_headroom = 0;
    // Looks at the contents while the list's builder still has them. This must come before
    // QXDisplayListMoveContents takes them away.
    const QX::DisplayList::Contents* recorded = reinterpret_cast<QX::DisplayList::List*>(list)->builder->contents();
    if (recorded && !recorded->root.empty() && target_headroom != 0) {
        const QX::ColorInfo info = recorded->root.color_info();
        // A recorded depth of 4 is replaced by the depth that suits the target headroom; other
        // depths are used as recorded.
        depth = info.depth == 4 ? QX::headroom_color_depth(target_headroom) : info.depth;
        content_headroom = float(info.headroom);
        // Switches to the PQ space when both the target and the contents go above 1 and the caller
        // named no usable space. A target of 2 with contents at 1 keeps the mode's space.
        if (target_headroom > 1 && content_headroom > 1 && !space_given) mode.color_space = QX::pq_space;
    } else if (recorded && !recorded->root.empty()) {
        depth = recorded->root.color_info().depth;
    }
    // Promotion is on unless the options turn it off. It works on the mode itself, so it comes
    // before alpha_only() and pixel_format() are asked below.
    if (options.boolean(QXImageRendererPromotesFramebuffer).value_or(true)) mode.merge_depth(depth);

    bool opaque = false;
    // An alpha-only mode wins over the opaque option: opaque stays false, and the pixel format is
    // still requested with alpha.
    if (mode.alpha_only()) {
        parameters.flags = ImageProvider::alpha_only | ImageProvider::renderer;
        parameters.initial_state = 2;
    } else if (options.is_true(QXImageRendererOpaque)) {
        opaque = true;
        parameters.flags = ImageProvider::opaque | ImageProvider::renderer;
        parameters.initial_state = 0;
    } else {
        parameters.flags = ImageProvider::renderer;
        parameters.initial_state = 2;
    }
    // Added after the branches above because they assign the flags outright and would wipe out a
    // bit set earlier.
    if (options.is_true(QXImageRendererDisableIgnoreAlphaBlendModes))
        parameters.flags |= ImageProvider::disable_ignore_alpha;
    parameters.background = options.color(QXImageRendererBackgroundColor);

    // Without a device both the GPU and its family are empty, and the provider is given a null
    // GPU.
    QX::Vulkan::Device* gpu = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    const QX::DeviceFamily family = device ? QXDeviceAccess::gpu_family(*device) : std::nullopt;
    parameters.pixel_format = mode.pixel_format(family, 0x38 | (opaque ? 0 : QX::ColorMode::alpha_request));
    parameters.content_headroom = content_headroom;
    parameters.target_headroom = target_headroom;
    parameters.output_space = mode.color_space;
    parameters.working_space = mode.working_color_space;
    parameters.label = options.string(QXImageRendererLabel);

    // The contents are moved out first, then the list is released, and the local reference to the
    // contents is dropped once the provider has been built from them.
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    auto provider = QX::refcounted_ptr<ImageProvider>::adopt(
        new ImageProvider(gpu, reinterpret_cast<const QX::DisplayList::Contents*>(contents), std::move(parameters)));
    // The provider holds the contents now.
    QXDisplayListContentsRelease(contents);
    return provider;
}

} // namespace

// Returns nothing when no provider could be made or when a synchronous rendering failed. An
// asynchronous failure is not known yet at this point, so the caller still gets an image object
// and learns of it through image().
std::optional<QXRenderedImage> QXImageRenderer::renderImageInRect(GXRect rect, DKDictionaryRef options,
                                                                  const Drawing& renderer) {
    const Options read(options);
    QX::refcounted_ptr<ImageProvider> provider = make_image_provider(renderingDevice(), rect, read, renderer);
    if (!provider) return std::nullopt;
    auto rendering = std::make_shared<QXRenderedImage::Rendering>();
    // Repeats the computation of make_image_provider with the same inputs, so these sides match
    // the provider's. Both are nonzero here, since a provider exists. A change to one place must
    // be made in the other.
    const double scale = read.number(QXImageRendererScale).value_or(1);
    rendering->width = pixel_side(rect.size.width, scale);
    rendering->height = pixel_side(rect.size.height, scale);
    rendering->provider = provider;
    // A deferred image starts its rendering when its pixels are first asked for.
    if (!read.is_true(QXImageRendererDeferRendering)) {
        const bool synchronous = read.is_true(QXImageRendererSynchronousRendering);
        // The argument asks for asynchronous rendering, the reverse of the option. The checks
        // below rely on the synchronous call having finished its work.
        provider->start_rendering(!synchronous);
        if (synchronous) {
            // A rendering that failed, or had no memory to draw into, has no image.
            if (provider->failed() || !provider->bitmap_data()) return std::nullopt;
        }
    }
    return QXRenderedImage(std::move(rendering));
}

// The drawing is still recorded on the calling thread before this returns; the rendering and the
// handler come later. The deferRendering and synchronousRendering options are not consulted here.
void QXImageRenderer::renderImageInRect(GXRect rect, DKDictionaryRef options, const Drawing& renderer,
                                        dk::RunLoop* completionQueue, Completion handler) {
    dk::RunLoop* queue = completionQueue ? completionQueue : &dk::RunLoop::main();
    QX::refcounted_ptr<ImageProvider> provider =
        make_image_provider(renderingDevice(), rect, Options(options), renderer);
    if (!provider) {
        // The failure is also delivered through the queue, so the handler is not called from
        // inside this function.
        queue->perform(0, {dk::RunLoop::commonModes}, [handler = std::move(handler)] {
            if (handler) handler(std::nullopt);
        });
        return;
    }
    // The completion is installed before rendering starts, or a quick rendering could finish with
    // nobody to tell. The callback takes the provider as an argument; capturing a counted
    // reference to it would make the provider keep itself alive.
    provider->set_completion(
        [handler = std::move(handler)](ImageProvider& made, bool success) {
            if (handler) handler(success ? made.make_image() : std::nullopt);
        },
        queue);
    provider->start_rendering(true);
}
