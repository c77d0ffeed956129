#include "gpu/Frame.h"

#include <algorithm>
#include <cmath>

namespace QX {

// The index data lives in processor memory here; a GPU back end uploads the same lists.
class Device::IndexBuffer final : public Buffer {
public:
    explicit IndexBuffer(std::vector<uint16_t>& indices) : indices_(indices) {}
    uint8_t* contents() override { return reinterpret_cast<uint8_t*>(indices_.data()); }
    size_t length() const override { return indices_.size() * sizeof(uint16_t); }

private:
    std::vector<uint16_t>& indices_;
};

namespace {

constexpr uint16_t restart = 0xffff;

// Every device alive, so that a library that goes reaches each one's compiled functions.
struct LiveDevices {
    std::mutex lock;
    std::vector<Device*> devices;
};

LiveDevices& live_devices() {
    // Never destroyed: devices and libraries may still go while the process exits.
    static LiveDevices* const devices = new LiveDevices;
    return *devices;
}

} // namespace

Device::Device() : index_buffer_(std::make_unique<IndexBuffer>(indices_)) {
    {
        LiveDevices& live = live_devices();
        const std::lock_guard guard(live.lock);
        live.devices.push_back(this);
    }
    auto region = [&](int slot, const std::vector<uint16_t>& list) {
        regions_[slot] = {index_buffer_.get(), static_cast<uint32_t>(indices_.size() * sizeof(uint16_t)),
                          static_cast<uint32_t>(list.size())};
        indices_.insert(indices_.end(), list.begin(), list.end());
    };
    // A quad as a strip (four corners, restart) twice over: the shader picks by instance.
    region(0, {0, 1, 2, 3, restart, 0, 1, 2});
    // A frame of four outer and four inner corners: eight quads around the edges.
    std::vector<uint16_t> frame;
    for (uint16_t side = 0; side < 4; ++side) {
        const uint16_t o0 = side, o1 = (side + 1) % 4, i0 = 4 + side, i1 = 4 + (side + 1) % 4;
        frame.insert(frame.end(), {o0, i0, o1, i1, restart});
    }
    region(1, frame);
    region(2, {4, 5, 7, 6});
    std::vector<uint16_t> lines, triangles, quads;
    for (uint16_t i = 0; i < 32; ++i) lines.insert(lines.end(), {i, static_cast<uint16_t>(i + 1)});
    for (uint16_t i = 0; i < 21; ++i)
        triangles.insert(triangles.end(), {0, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
    for (uint16_t i = 0; i < 13; ++i) {
        const uint16_t base = static_cast<uint16_t>(4 * i);
        quads.insert(quads.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                   static_cast<uint16_t>(base + 3)});
        if (i + 1 < 13) quads.push_back(restart);
    }
    quads.resize(64, restart);
    region(3, lines);
    region(4, triangles);
    region(5, quads);
}

Device::~Device() {
    LiveDevices& live = live_devices();
    const std::lock_guard guard(live.lock);
    std::erase(live.devices, this);
}

std::shared_ptr<FunctionLibrary> Device::function_library(const CustomShader::Library& library, uint32_t library_id,
                                                          MakeFunctionLibrary make) {
    const std::lock_guard guard(function_lock_);
    std::shared_ptr<FunctionLibrary>& slot = function_libraries_[library_id];
    if (!slot) slot = make(library);
    return slot;
}

void Device::drop_function_library(uint32_t library_id) {
    // Let go after the locks: the last holder destroys the functions.
    std::vector<std::shared_ptr<FunctionLibrary>> dropped;
    LiveDevices& live = live_devices();
    const std::lock_guard guard(live.lock);
    for (Device* device : live.devices) {
        const std::lock_guard functions_guard(device->function_lock_);
        const auto found = device->function_libraries_.find(library_id);
        if (found == device->function_libraries_.end()) continue;
        dropped.push_back(std::move(found->second));
        device->function_libraries_.erase(found);
    }
}

size_t Device::function_library_count() const {
    const std::lock_guard guard(function_lock_);
    return function_libraries_.size();
}

uint32_t RenderFrame::add_function(Function& function) {
    const auto found = std::find(functions_.begin(), functions_.end(), &function);
    if (found != functions_.end()) return static_cast<uint32_t>(found - functions_.begin());
    functions_.push_back(&function);
    return static_cast<uint32_t>(functions_.size() - 1);
}

std::shared_ptr<void> Device::cache(CacheSlot slot, Cache (*make)()) {
    std::lock_guard guard(cache_lock_);
    Cache& cache = caches_[size_t(slot)];
    if (!cache.object) cache = make();
    return cache.object;
}

bool Device::has_cache(CacheSlot slot) const {
    std::lock_guard guard(cache_lock_);
    return caches_[size_t(slot)].object != nullptr;
}

bool Device::prune_caches(bool drop_everything, uint32_t now_tick) {
    // Taken out under the lock and aged (or let go) after it: each cache locks itself, and
    // a frame drawing from a dropped cache keeps it until it is done.
    Cache taken[cache_slot_count];
    {
        std::lock_guard guard(cache_lock_);
        for (size_t i = 0; i < cache_slot_count; ++i) {
            if (drop_everything) {
                std::swap(taken[i], caches_[i]);
            } else {
                taken[i] = caches_[i];
            }
        }
    }
    if (drop_everything) return false;
    bool more = false;
    for (const Cache& cache : taken)
        if (cache.object && cache.prune(cache.object.get(), now_tick)) more = true;
    return more;
}

uint32_t tick_of_seconds(double seconds) { return static_cast<uint32_t>(std::llround(seconds * 60)); }

uint8_t image_filter_sampler(int filter) {
    // Sampler 0 is no sampler at all: nearest is 1, linear 2, between mipmap levels 3.
    switch (filter) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return pixel_coordinate_sampler;
    }
}

} // namespace QX
