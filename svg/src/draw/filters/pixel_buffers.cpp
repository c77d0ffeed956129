// Filter images' pixel buffers, kept per thread between images.

#include <algorithm>
#include <cstring>

#include "draw/filters/FilterImage.h"

namespace scalvex {

namespace {

// Enough for the images a filter over a large icon holds at once, small
// enough that what stays behind after drawing does not matter.
constexpr size_t kMaximumKeptBytes = size_t{32} << 20;
constexpr size_t kMaximumKeptBuffers = 8;

struct KeptBuffers {
    std::vector<std::vector<uint8_t>> buffers;
    size_t bytes = 0;
};

thread_local KeptBuffers kept;

} // namespace

std::vector<uint8_t> TakePixelBuffer(size_t bytes) {
    // The smallest kept buffer that holds the image: shrinking one leaves its
    // memory in place, so it can serve a larger image later.
    auto best = kept.buffers.end();
    for (auto it = kept.buffers.begin(); it != kept.buffers.end(); ++it)
        if (it->capacity() >= bytes && (best == kept.buffers.end() || it->capacity() < best->capacity())) best = it;
    if (best == kept.buffers.end()) return std::vector<uint8_t>(bytes);
    std::vector<uint8_t> buffer = std::move(*best);
    kept.buffers.erase(best);
    kept.bytes -= buffer.capacity();
    buffer.resize(bytes);
    return buffer;
}

void RecyclePixelBuffer(std::vector<uint8_t>&& buffer) {
    const size_t bytes = buffer.capacity();
    if (bytes == 0 || bytes > kMaximumKeptBytes) return;
    while (!kept.buffers.empty() &&
           (kept.buffers.size() >= kMaximumKeptBuffers || kept.bytes + bytes > kMaximumKeptBytes)) {
        kept.bytes -= kept.buffers.front().capacity();
        kept.buffers.erase(kept.buffers.begin());
    }
    kept.bytes += bytes;
    kept.buffers.push_back(std::move(buffer));
}

FilterImage::FilterImage(size_t w, size_t h) : width(w), height(h), pixels(TakePixelBuffer(w * h * 4)) {
    std::memset(pixels.data(), 0, pixels.size());
}

FilterImage::FilterImage(const FilterImage& other)
    : width(other.width), height(other.height), pixels(TakePixelBuffer(other.pixels.size())),
      subregion(other.subregion) {
    std::copy(other.pixels.begin(), other.pixels.end(), pixels.begin());
}

} // namespace scalvex
