#pragma once

// Zeroed memory for pixel buffers, handed round again instead of returned to the
// system. Fresh memory costs a page fault per page on first touch, which for
// pictures of millions of pixels takes longer than clearing memory already mapped;
// renderings draw buffer after buffer of the same sizes, so freed buffers are kept
// for the next one that asks for the same size.

#include <cstddef>
#include <cstdint>

namespace lmf {

// `size` zeroed bytes; throws std::bad_alloc when memory runs out.
std::uint8_t* takeZeroedBytes(std::size_t size);

// Gives back bytes from takeZeroedBytes(size), from any thread.
void giveBackBytes(std::uint8_t* bytes, std::size_t size);

// Releases the bytes with giveBackBytes: for the owners of pixel memory.
struct GiveBackBytes {
    std::size_t size = 0;
    void operator()(std::uint8_t* bytes) const { giveBackBytes(bytes, size); }
};

} // namespace lmf
