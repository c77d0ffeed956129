#include "presentation/ImageProvider.h"

#include "base/Logs.h"
#include "color/SharedColorSpaces.h"
#include "displaylist/Contents.h"
#include "displaylist/DeviceErrorArchive.h"
#include "presentation/FrameRendering.h"
#include "presentation/PageMemory.h"
#include "render/gpu/DisplayListGPU.h"
#include "surface/FramePixels.h"
#include "surface/SurfacePool.h"

#include <DKFoundation/RunLoopThread.h>

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace QX {

namespace {

std::pair<PixelFormat, ImageProvider::Kind> normalized(PixelFormat format, bool alpha_only, bool device) {
    using F = ImageProvider::Formats;
    if (alpha_only) return {F::r8, ImageProvider::unorm8};
    if (device && (format == F::bgr10a2 || format == F::bgr10a2_srgb)) return {format, ImageProvider::unorm10};
    switch (format) {
    case F::rgba8:
    case F::bgra8:
    case F::bgr5a1:
    case F::engine_rgb8: return {F::rgba8, ImageProvider::unorm8};
    case F::rgba8_srgb:
    case F::bgra8_srgb:
    case F::engine_bgr5a1_srgb:
    case F::engine_rgb8_srgb: return {F::rgba8_srgb, ImageProvider::unorm8};
    case Presentation::FrameFormats::l8:
    case Presentation::FrameFormats::l8_srgb:
    case Presentation::FrameFormats::la8:
    case Presentation::FrameFormats::la8_srgb: return {format, ImageProvider::unorm8};
    case Presentation::FrameFormats::l16_float:
    case Presentation::FrameFormats::la16_float: return {format, ImageProvider::float16};
    // The packed 10-bit formats need a device; on the processor they become half floats.
    default: return {F::rgba16_float, ImageProvider::float16};
    }
}

// Pool surface creation flags: never the default surface, holding alpha only.
constexpr uint32_t never_default_surface = 2, alpha_only_surface = 4;

// The providers drawing on a device, each counted from its start until it completes.
std::mutex& pending_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<refcounted_ptr<ImageProvider>>& pending() {
    static auto* list = new std::vector<refcounted_ptr<ImageProvider>>;
    return *list;
}

void leave_pending(const ImageProvider* provider) {
    refcounted_ptr<ImageProvider> left; // dropped outside the lock: it may be the last reference
    std::lock_guard lock(pending_lock());
    auto& list = pending();
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == provider; });
    if (found == list.end()) return;
    left = std::move(*found);
    list.erase(found);
}

// The layout of 8-bit colour in the processor's memory: blue first in 32-bit words.
PixelFormat processor_layout(PixelFormat normalized) {
    return normalized == ImageProvider::Formats::rgba8_srgb ? Presentation::FrameFormats::bgra8_srgb
                                                            : Presentation::FrameFormats::bgra8;
}

// The space the processor draws the contents in: the working space when the platform draws
// colour in it, else sRGB.
ColorSpace drawing_space(ColorSpace working) {
    return working.primaries() != ColorSpace::gray && gx_color_space(working, false) ? working : srgb_space;
}

// A grey output stores grey: 8 bits for 8-bit kinds, half floats for the others (no grey
// format packs 10 bits or 16-bit integers), with alpha unless opaque; the sRGB-encoding
// twin for the formats that encode the curve.
std::pair<PixelFormat, ImageProvider::Kind> gray_output(PixelFormat normalized, ImageProvider::Kind kind, bool opaque) {
    namespace F = Presentation::FrameFormats;
    if (Presentation::is_gray_format(normalized)) return {normalized, kind};
    if (kind == ImageProvider::unorm8) {
        const bool srgb = pixel_format_traits(normalized).flags & pixel_srgb;
        if (opaque) return {srgb ? F::l8_srgb : F::l8, kind};
        return {srgb ? F::la8_srgb : F::la8, kind};
    }
    return {opaque ? F::l16_float : F::la16_float, ImageProvider::float16};
}

} // namespace

std::vector<refcounted_ptr<ImageProvider>> ImageProvider::pending_image_providers() {
    std::lock_guard lock(pending_lock());
    return pending();
}

dk::RunLoop& ImageProvider::provider_queue() {
    static auto* thread = new dk::RunLoopThread();
    return thread->runLoop();
}

ImageProvider::ImageProvider(Vulkan::Device* device, const DisplayList::Contents* contents, Parameters parameters)
    : device_(device), contents_(contents), parameters_(std::move(parameters)),
      output_space_(parameters_.output_space) {
    const bool alpha = parameters_.flags & alpha_only;
    std::tie(pixel_format_, kind_) = normalized(parameters_.pixel_format, alpha, device_ != nullptr);
    if (!alpha && output_space_.primaries() == ColorSpace::gray)
        std::tie(pixel_format_, kind_) = gray_output(pixel_format_, kind_, parameters_.flags & opaque);
    // Rows are the pixels rounded down to 64 bytes plus 64; any overflow leaves no memory.
    const uint64_t row = (uint64_t(parameters_.width) * bytes_per_pixel()) / 64 * 64 + 64;
    const uint64_t size = row * parameters_.height;
    if (row <= std::numeric_limits<int32_t>::max() && size <= std::numeric_limits<int32_t>::max()) {
        row_bytes_ = uint32_t(row);
        memory_size_ = uint32_t(size);
    }
}

ImageProvider::~ImageProvider() { SurfacePool::shared().dealloc(surface_, nullptr); }

uint32_t ImageProvider::row_bytes() const {
    std::lock_guard lock(mutex_);
    return surface_ ? uint32_t(surface_->xsurface()->bytes_per_row()) : row_bytes_;
}

uint32_t ImageProvider::memory_size() const {
    std::lock_guard lock(mutex_);
    return surface_ ? uint32_t(surface_->xsurface()->bytes_per_row() * uint64_t(surface_->height())) : memory_size_;
}

Surface* ImageProvider::surface() const {
    std::lock_guard lock(mutex_);
    return surface_;
}

uint32_t ImageProvider::bytes_per_pixel() const {
    if (parameters_.flags & alpha_only) return 1;
    if (Presentation::is_gray_format(pixel_format_)) return pixel_format_bytes_per_pixel(pixel_format_);
    switch (kind_) {
    case unorm8:
    case unorm10: return 4;
    case unorm16:
    case float16: return 8;
    case float32: return 16;
    }
    return 4;
}

ImageProvider::Phase ImageProvider::phase() const {
    std::lock_guard lock(mutex_);
    return phase_;
}

bool ImageProvider::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void ImageProvider::set_completion(Completion completion, dk::RunLoop* queue) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
    completion_queue_ = queue;
}

bool ImageProvider::set_phase(Phase phase) {
    if (phase <= phase_) return false;
    phase_ = phase;
    condition_.notify_all();
    if (phase == completed && completion_ && completion_queue_) {
        refcounted_ptr<ImageProvider> self(this);
        const bool success = !failed_;
        completion_queue_->perform(0, {dk::RunLoop::commonModes}, [self, success, completion = completion_] {
            completion(*const_cast<ImageProvider*>(self.get()), success);
        });
    }
    return true;
}

void ImageProvider::start_rendering(bool asynchronous) {
    std::unique_lock lock(mutex_);
    start_rendering_locked(lock, asynchronous);
}

void ImageProvider::start_rendering_locked(std::unique_lock<std::mutex>& lock, bool asynchronous) {
    if (!set_phase(phase_ >= retrying ? retry_started : started)) return;
    lock.unlock();
    refcounted_ptr<ImageProvider> self(this);
    if (device_) {
        std::lock_guard pending_guard(pending_lock());
        auto& list = pending();
        if (std::none_of(list.begin(), list.end(), [&](const auto& p) { return p.get() == this; }))
            list.push_back(self);
    }
    auto render = [self] {
        auto* provider = const_cast<ImageProvider*>(self.get());
        if (provider->device_) provider->render_device();
        else provider->render_bitmap();
    };
    if (asynchronous) provider_queue().perform(0, {dk::RunLoop::defaultMode}, render);
    else render();
    lock.lock();
}

void ImageProvider::wait_phase(Phase phase) {
    std::unique_lock lock(mutex_);
    // Waiting for the frame to be scheduled waits, during a retry, for the retry's.
    auto target = [&] { return phase == scheduled && phase_ >= retrying ? retry_scheduled : phase; };
    while (phase_ < target()) {
        if (phase_ == created) start_rendering_locked(lock, true);
        else condition_.wait(lock);
    }
}

Presentation::FrameFormat ImageProvider::output_format() const {
    // The processor's memory holds 8-bit colour blue first, the device's surfaces red first.
    const bool blue_first = kind_ == unorm8 && !device_ && !Presentation::is_gray_format(pixel_format_);
    Presentation::FrameFormat format{blue_first ? processor_layout(pixel_format_) : pixel_format_, output_space_,
                                     bool(parameters_.flags & opaque)};
    format.headroom = parameters_.target_headroom != 0 ? parameters_.target_headroom : parameters_.content_headroom;
    return format;
}

ColorSpace ImageProvider::processor_space(const Presentation::FrameFormat& format) const {
    // An output that keeps a headroom above white is drawn as a layer's extended frame is: in
    // wide primaries, over its headroom, so that what lies beyond sRGB or above white
    // survives the 8 bits.
    return format.drawing_scale() != 1 ? format.drawing_space() : drawing_space(parameters_.working_space);
}

std::unique_ptr<::GXContext> ImageProvider::draw_on_processor(const Presentation::FrameFormat& format,
                                                              uint8_t* direct) const {
    const uint32_t width = parameters_.width, height = parameters_.height;
    const bool alpha = parameters_.flags & alpha_only;
    const float scale = format.drawing_scale();
    const GXColorSpace* space = Presentation::scaled_gx_space(processor_space(format), scale);
    if (!space && !alpha) return nullptr;
    std::unique_ptr<::GXContext> bitmap = direct  ? ::GXContext::makeBitmap(direct, width, height, row_bytes_, *space)
                                          : alpha ? ::GXContext::makeAlphaBitmap(width, height)
                                                  : ::GXContext::makeBitmap(width, height, *space);
    if (!bitmap) return nullptr;
    if (parameters_.initial_state == 2) {
        const auto& c = parameters_.background;
        Presentation::fill_replacing(*bitmap, GXRect(0, 0, width, height),
                                     {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]});
    }
    bitmap->saveGState();
    bitmap->translateCTM(0, height);
    bitmap->scaleCTM(1, -1);
    Presentation::render_contents(contents_.get(), *bitmap);
    bitmap->restoreGState();
    return bitmap;
}

void ImageProvider::render_bitmap() {
    const uint32_t width = parameters_.width, height = parameters_.height;
    auto memory = memory_size_ ? Presentation::map_pages(memory_size_) : nullptr;
    if (memory) {
        const bool alpha = parameters_.flags & alpha_only;
        const Presentation::FrameFormat format = output_format();
        const ColorSpace drawn_in = processor_space(format);
        const float scale = format.drawing_scale();
        // 8-bit colour in the working space draws straight into the memory; alpha, floats
        // and other output spaces go through a bitmap.
        const bool direct = !alpha && kind_ == unorm8 && format.stored_space() == drawn_in && scale == 1;
        if (std::unique_ptr<::GXContext> bitmap = draw_on_processor(format, direct ? memory.get() : nullptr)) {
            const uint8_t* source = bitmap->data();
            const size_t source_row = bitmap->bytesPerRow();
            if (alpha) {
                for (uint32_t y = 0; y < height; ++y)
                    std::memcpy(memory.get() + size_t(y) * row_bytes_, source + y * source_row, width);
            } else if (!direct) {
                Presentation::store_rows({source, source_row, true, scale}, drawn_in, width, height, memory.get(),
                                         row_bytes_, format);
            }
            bitmap.reset(); // direct drawing lands in the memory here
            Presentation::protect_pages(memory, memory_size_);
        }
    }
    std::lock_guard lock(mutex_);
    memory_ = std::move(memory);
    set_phase(completed);
    contents_.reset();
}

void ImageProvider::render_device() {
    const uint32_t width = parameters_.width, height = parameters_.height;
    const bool alpha = parameters_.flags & alpha_only;
    const ColorSpace output = output_space_;
    Surface* surface;
    {
        std::lock_guard lock(mutex_);
        surface = surface_;
    }
    // A retry draws into the surface of the first attempt.
    if (!surface) {
        const SurfaceDevice device = SurfacePool::device_of(*device_);
        const float headroom = parameters_.target_headroom != 0 ? parameters_.target_headroom
                                                                : parameters_.content_headroom;
        const std::string label = parameters_.label.empty() ? std::string("QXImageRenderer") : parameters_.label;
        surface =
            SurfacePool::shared().alloc(&device, int32_t(width), int32_t(height), pixel_format_, output, headroom,
                                        SurfaceUsage::image_renderer, label.c_str(),
                                        alpha ? never_default_surface | alpha_only_surface : never_default_surface, {},
                                        nullptr);
    }
    if (!surface || !surface->xsurface()) return finish_device(surface);
    // A picture that keeps values above white is drawn in half floats, which keep them. What
    // the device has no path for, or fails, the processor draws over the headroom, as
    // without a device.
    const Presentation::FrameFormat output_frame = output_format();
    const bool above_white = !alpha && output_frame.drawing_scale() != 1;
    const auto draw_above_white_on_processor = [&] {
        if (std::unique_ptr<::GXContext> bitmap = draw_on_processor(output_frame, nullptr))
            Presentation::store_rows({bitmap->data(), bitmap->bytesPerRow(), true, output_frame.drawing_scale()},
                                     processor_space(output_frame), width, height, surface->xsurface()->base_address(),
                                     size_t(surface->xsurface()->bytes_per_row()), output_frame);
        surface->invalidate_texture();
        finish_device(surface);
    };
    if (above_white && (!contents_ || !GPURender::unsupported_content(*contents_).empty())) {
        {
            std::lock_guard lock(mutex_);
            surface_ = surface;
            set_phase(phase_ >= retrying ? retry_scheduled : scheduled);
        }
        return draw_above_white_on_processor();
    }
    GPURender::FrameRequest request;
    request.width = width;
    request.height = height;
    request.color_space = above_white ? output_frame.drawing_space() : parameters_.working_space;
    request.half_float = above_white;
    if (above_white) request.headroom = output_frame.drawing_scale();
    GPURender::FrameResult frame;
    if (contents_) frame = GPURender::render(device_, *contents_, request);
    if (contents_ && Presentation::failed_on_device(frame)) DisplayList::export_failed_frame(*device_, *contents_);
    {
        std::lock_guard lock(mutex_);
        surface_ = surface;
        // A frame the device failed is drawn once more, into the same surface, from the
        // provider queue (a lost device may be back for it); the picture the processor drew
        // in its place is not kept.
        if (contents_ && Presentation::failed_on_device(frame) && phase_ < retrying) {
            char message[96];
            std::snprintf(message, sizeof message, "ImageProvider %p received error, retrying once",
                          static_cast<void*>(this));
            misc_log().log(DKLogLevel::standard, message);
            set_phase(retrying);
            refcounted_ptr<ImageProvider> self(this);
            provider_queue().perform(0, {dk::RunLoop::defaultMode},
                                     [self] { const_cast<ImageProvider*>(self.get())->start_rendering(false); });
            return;
        }
        set_phase(phase_ >= retrying ? retry_scheduled : scheduled);
    }
    if (above_white) {
        if (!frame.on_gpu) return draw_above_white_on_processor();
        Presentation::store_half_picture(frame.pixels, width, height, request.color_space,
                                         parameters_.initial_state == 2 ? &parameters_.background : nullptr,
                                         surface->xsurface()->base_address(),
                                         size_t(surface->xsurface()->bytes_per_row()), output_frame);
        surface->invalidate_texture();
        return finish_device(surface);
    }
    // What the device could not draw the processor drew, in the working space where it can.
    const ColorSpace drawn_in = frame.on_gpu ? parameters_.working_space : frame.color_space;
    // The device draws the recording y up; the picture is drawn over the background (sRGB,
    // straight), as the processor draws onto it.
    const size_t tight = size_t(width) * 4;
    const std::vector<uint8_t> pixels =
        Presentation::upright_over(frame.pixels, width, height, drawn_in,
                                   parameters_.initial_state == 2 ? &parameters_.background : nullptr);
    uint8_t* base = surface->xsurface()->base_address();
    const size_t row = size_t(surface->xsurface()->bytes_per_row());
    const Presentation::FrameFormat format{pixel_format_, output};
    if (alpha) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) base[row * y + x] = pixels[(size_t(y) * width + x) * 4 + 3];
    } else if (kind_ == unorm8 && format.stored_space() == drawn_in) {
        for (uint32_t y = 0; y < height; ++y) std::memcpy(base + row * y, pixels.data() + tight * y, tight);
    } else {
        Presentation::store_rows({pixels.data(), tight, false}, drawn_in, width, height, base, row, format);
    }
    surface->invalidate_texture();
    finish_device(surface);
}

void ImageProvider::finish_device(Surface* surface) {
    // Out of the list before completing, so that whoever waits for the completion no longer
    // finds it pending; the rendering's own reference keeps the provider.
    leave_pending(this);
    std::lock_guard lock(mutex_);
    surface_ = surface;
    set_phase(completed);
    contents_.reset();
}

const uint8_t* ImageProvider::bitmap_data() {
    wait_phase(completed);
    std::lock_guard lock(mutex_);
    if (surface_) return surface_->xsurface()->base_address();
    return memory_.get();
}

std::optional<GXImage> ImageProvider::make_image() {
    wait_phase(completed);
    std::lock_guard lock(mutex_);
    const uint8_t* data = surface_ ? surface_->xsurface()->base_address() : memory_.get();
    if (failed_ || !data || kind_ != unorm8 || !parameters_.width || !parameters_.height) return std::nullopt;
    // The image keeps the provider, and with it the memory or the surface.
    refcounted_ptr<ImageProvider> self(this);
    std::shared_ptr<const uint8_t> pixels(data, [self](const uint8_t*) {});
    const bool alpha = parameters_.flags & alpha_only, is_opaque = parameters_.flags & opaque;
    GXBitmapInfo info;
    const bool gray = Presentation::is_gray_format(pixel_format_);
    if (alpha) info = {GXImageAlphaInfo::alphaOnly, GXImageByteOrder::defaultOrder};
    else if (gray)
        info = {bytes_per_pixel() == 1 ? GXImageAlphaInfo::none : GXImageAlphaInfo::premultipliedLast,
                GXImageByteOrder::defaultOrder};
    else if (surface_)
        info = {is_opaque ? GXImageAlphaInfo::noneSkipLast : GXImageAlphaInfo::premultipliedLast,
                GXImageByteOrder::defaultOrder};
    else if (is_opaque) info = {GXImageAlphaInfo::noneSkipFirst, GXImageByteOrder::little32};
    const size_t rows = surface_ ? size_t(surface_->xsurface()->bytes_per_row()) : row_bytes_;
    const size_t size = surface_ ? rows * parameters_.height : memory_size_;
    // The values are in the output space, with the sRGB curve for the formats that encode it.
    const ColorSpace stored = Presentation::FrameFormat{pixel_format_, output_space_}.stored_space();
    const GXColorSpace* space = alpha ? nullptr : gx_color_space(stored, false);
    if (!space && gray) return std::nullopt;
    return GXImage::makeWithBitmap(parameters_.width, parameters_.height, 8, rows,
                                   space ? *space : GXColorSpace::sRGB(), info, std::move(pixels), size);
}

} // namespace QX
