#include "presentation/ImageProvider.h"

#include "base/Half.h"
#include "displaylist/Contents.h"
#include "presentation/FrameRendering.h"
#include "presentation/PageMemory.h"

#include <DKFoundation/RunLoopThread.h>

#include <GXGraphics/GXContext.h>

#include <cstring>
#include <limits>

namespace QX {

namespace {

std::pair<PixelFormat, ImageProvider::Kind> normalized(PixelFormat format, bool alpha_only) {
    using F = ImageProvider::Formats;
    if (alpha_only) return {F::r8, ImageProvider::unorm8};
    switch (format) {
    case F::rgba8:
    case F::bgra8:
    case F::bgr5a1:
    case F::engine_rgb8: return {F::rgba8, ImageProvider::unorm8};
    case F::rgba8_srgb:
    case F::bgra8_srgb:
    case F::engine_bgr5a1_srgb:
    case F::engine_rgb8_srgb: return {F::rgba8_srgb, ImageProvider::unorm8};
    // The packed 10-bit formats need a device; on the processor they become half floats.
    default: return {F::rgba16_float, ImageProvider::float16};
    }
}

} // namespace

dk::RunLoop& ImageProvider::provider_queue() {
    static auto* thread = new dk::RunLoopThread();
    return thread->runLoop();
}

ImageProvider::ImageProvider(const DisplayList::Contents* contents, Parameters parameters)
    : contents_(contents), parameters_(std::move(parameters)) {
    std::tie(pixel_format_, kind_) = normalized(parameters_.pixel_format, parameters_.flags & alpha_only);
    // Rows are the pixels rounded down to 64 bytes plus 64; any overflow leaves no memory.
    const uint64_t row = (uint64_t(parameters_.width) * bytes_per_pixel()) / 64 * 64 + 64;
    const uint64_t size = row * parameters_.height;
    if (row <= std::numeric_limits<int32_t>::max() && size <= std::numeric_limits<int32_t>::max()) {
        row_bytes_ = uint32_t(row);
        memory_size_ = uint32_t(size);
    }
}

ImageProvider::~ImageProvider() = default;

uint32_t ImageProvider::bytes_per_pixel() const {
    if (parameters_.flags & alpha_only) return 1;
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
    // The GPU path plugs in here: a provider with a device renders on the device's queue into
    // a pool surface (usage image_renderer), retrying once after a transient command-buffer
    // error. It needs display lists drawn on the GPU, which the renderer does not offer yet;
    // until then every provider renders on the processor.
    auto render = [self] { const_cast<ImageProvider*>(self.get())->render_bitmap(); };
    if (asynchronous) provider_queue().perform(0, {dk::RunLoop::defaultMode}, render);
    else render();
    lock.lock();
}

void ImageProvider::wait_phase(Phase phase) {
    std::unique_lock lock(mutex_);
    while (phase_ < phase) {
        if (phase_ == created) start_rendering_locked(lock, true);
        else condition_.wait(lock);
    }
}

void ImageProvider::render_bitmap() {
    const uint32_t width = parameters_.width, height = parameters_.height;
    auto memory = memory_size_ ? Presentation::map_pages(memory_size_) : nullptr;
    if (memory) {
        const bool alpha = parameters_.flags & alpha_only;
        const bool direct = !alpha && kind_ == unorm8;
        // 8-bit colour draws straight into the memory; alpha and floats go through a bitmap.
        std::unique_ptr<::GXContext> bitmap =
            direct  ? ::GXContext::makeBitmap(memory.get(), width, height, row_bytes_, GXColorSpace::sRGB())
            : alpha ? ::GXContext::makeAlphaBitmap(width, height)
                    : ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
        if (bitmap) {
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
            const uint8_t* source = bitmap->data();
            const size_t source_row = bitmap->bytesPerRow();
            if (alpha) {
                for (uint32_t y = 0; y < height; ++y)
                    std::memcpy(memory.get() + size_t(y) * row_bytes_, source + y * source_row, width);
            } else if (!direct) {
                // Half-float red, green, blue, alpha, premultiplied, alpha last.
                for (uint32_t y = 0; y < height; ++y) {
                    auto* out = reinterpret_cast<uint16_t*>(memory.get() + size_t(y) * row_bytes_);
                    const uint8_t* in = source + y * source_row;
                    for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                        out[0] = float_to_half_bits(in[2] / 255.0f);
                        out[1] = float_to_half_bits(in[1] / 255.0f);
                        out[2] = float_to_half_bits(in[0] / 255.0f);
                        out[3] = float_to_half_bits(in[3] / 255.0f);
                    }
                }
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

const uint8_t* ImageProvider::bitmap_data() {
    wait_phase(completed);
    std::lock_guard lock(mutex_);
    return memory_.get();
}

std::optional<GXImage> ImageProvider::make_image() {
    wait_phase(completed);
    std::lock_guard lock(mutex_);
    if (failed_ || !memory_ || kind_ != unorm8 || !parameters_.width || !parameters_.height) return std::nullopt;
    // The image keeps the provider, and with it the memory.
    refcounted_ptr<ImageProvider> self(this);
    std::shared_ptr<const uint8_t> pixels(memory_.get(), [self](const uint8_t*) {});
    const bool alpha = parameters_.flags & alpha_only;
    const GXBitmapInfo info = alpha ? GXBitmapInfo{GXImageAlphaInfo::alphaOnly, GXImageByteOrder::defaultOrder}
                              : (parameters_.flags & opaque)
                                  ? GXBitmapInfo{GXImageAlphaInfo::noneSkipFirst, GXImageByteOrder::little32}
                                  : GXBitmapInfo{};
    return GXImage::makeWithBitmap(parameters_.width, parameters_.height, 8, row_bytes_, GXColorSpace::sRGB(), info,
                                   std::move(pixels), memory_size_);
}

} // namespace QX
