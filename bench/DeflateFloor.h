#pragma once

// The floor of a PNG export, what no encoder of the same pictures can go below: the
// picture's straight RGBA pixels written into fresh memory, its rows filtered with SUB
// (the filter the export uses) into fresh memory, and the filtered rows compressed by
// libdeflate at its fastest level. A benchmark that includes this also includes
// <libdeflate.h> itself, which is how the build knows to link libdeflate.

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <vector>

namespace bench {

// Memory straight from the system, so that every first touch of a page costs what it
// costs a fresh process; returned to the system when released.
class FreshMemory {
public:
    explicit FreshMemory(std::size_t size) : size_(size) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~FreshMemory() {
        if (bytes_) ::munmap(bytes_, size_);
    }
    FreshMemory(const FreshMemory&) = delete;
    FreshMemory& operator=(const FreshMemory&) = delete;
    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* bytes_;
    std::size_t size_;
};

// Rows of straight RGBA each with their SUB filter byte, as a PNG stream holds them.
inline void subFilterRows(const std::uint8_t* rgba, std::size_t width, std::size_t height, std::uint8_t* out) {
    const std::size_t rowBytes = width * 4;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + y * rowBytes;
        std::uint8_t* filtered = out + y * (rowBytes + 1);
        filtered[0] = 1;
        std::memcpy(filtered + 1, row, std::min<std::size_t>(4, rowBytes));
        for (std::size_t i = 4; i < rowBytes; ++i) filtered[1 + i] = std::uint8_t(row[i] - row[i - 4]);
    }
}

// Compresses the filtered rows into `out` with a compressor and memory the caller keeps
// (a warm encoder's case); returns the size of the zlib stream.
inline std::size_t deflateInto(libdeflate_compressor* compressor, const std::uint8_t* filtered, std::size_t size,
                               std::vector<std::uint8_t>& out) {
    out.resize(libdeflate_zlib_compress_bound(compressor, size));
    return libdeflate_zlib_compress(compressor, filtered, size, out.data(), out.size());
}

// The size of the zlib stream libdeflate makes at `level` of the given filtered rows, with a
// compressor and output memory of its own (a fresh process's case).
inline std::size_t deflatedSize(const std::uint8_t* filtered, std::size_t size, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    FreshMemory out(libdeflate_zlib_compress_bound(compressor, size));
    const std::size_t written = libdeflate_zlib_compress(compressor, filtered, size, out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return written;
}

// One picture through the floor: pixels written, SUB rows, libdeflate level 1. Returns the
// compressed size so that nothing of it can be optimised away.
inline std::size_t exportFloor(const std::uint8_t* straightRGBA, std::size_t width, std::size_t height) {
    const std::size_t pixelBytes = width * height * 4;
    FreshMemory picture(pixelBytes);
    std::memcpy(picture.data(), straightRGBA, pixelBytes);
    FreshMemory filtered((width * 4 + 1) * height);
    subFilterRows(picture.data(), width, height, filtered.data());
    return deflatedSize(filtered.data(), filtered.size(), 1);
}

} // namespace bench
