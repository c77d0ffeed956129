#pragma once

// The runs that begin and end a row: a picture's rows are mostly long runs (clear sides,
// a full middle), and a plane's rows long runs of zeros, passed 32 bytes at a time, the
// last few one by one (bytes eight at a time, the one that ends a run found in its word).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lmf {

namespace detail {

// The bits of the 32 bytes at p that differ from `pattern` (a byte or a word repeated),
// among those of `mask`.
inline std::uint64_t differingBits(const void* p, std::uint64_t pattern, std::uint64_t mask) {
    std::uint64_t four[4];
    std::memcpy(four, p, 32);
    return ((four[0] ^ pattern) | (four[1] ^ pattern) | (four[2] ^ pattern) | (four[3] ^ pattern)) & mask;
}

constexpr std::uint64_t eachByte = 0x0101010101010101ull;
constexpr std::uint64_t eachWord = 0x0000000100000001ull;

// The bits of the eight bytes at p that differ from `pattern`; the byte at p is the word's
// lowest where the machine is little-endian.
inline std::uint64_t differingByteBits(const std::uint8_t* p, std::uint64_t pattern) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word ^ pattern;
}
constexpr bool bytesLowFirst = std::endian::native == std::endian::little;

} // namespace detail

// The first place in [from, to) whose byte is not `value`, or `to`.
inline std::size_t endOfRun(const std::uint8_t* row, std::size_t from, std::size_t to, std::uint8_t value) {
    const std::uint64_t pattern = detail::eachByte * value;
    while (from + 32 <= to && !detail::differingBits(row + from, pattern, ~0ull)) from += 32;
    if constexpr (detail::bytesLowFirst) {
        for (; from + 8 <= to; from += 8) {
            if (const std::uint64_t bits = detail::differingByteBits(row + from, pattern))
                return from + std::size_t(std::countr_zero(bits)) / 8;
        }
    }
    while (from < to && row[from] == value) ++from;
    return from;
}

// Where the run of `value` that ends [from, to) starts (`to` when the last byte is not
// `value`).
inline std::size_t startOfEndingRun(const std::uint8_t* row, std::size_t from, std::size_t to, std::uint8_t value) {
    const std::uint64_t pattern = detail::eachByte * value;
    while (to >= from + 32 && !detail::differingBits(row + to - 32, pattern, ~0ull)) to -= 32;
    if constexpr (detail::bytesLowFirst) {
        for (; to >= from + 8; to -= 8) {
            if (const std::uint64_t bits = detail::differingByteBits(row + to - 8, pattern))
                return to - std::size_t(std::countl_zero(bits)) / 8;
        }
    }
    while (to > from && row[to - 1] == value) --to;
    return to;
}

// The first pixel word in [from, to) with any of the bits of `mask`, or `to`.
inline std::size_t endOfClearWords(const std::uint32_t* row, std::size_t from, std::size_t to, std::uint32_t mask) {
    while (from + 8 <= to && !detail::differingBits(row + from, 0, detail::eachWord * mask)) from += 8;
    while (from < to && !(row[from] & mask)) ++from;
    return from;
}

// Where the pixel words without any of the bits of `mask` that end [from, to) start.
inline std::size_t startOfEndingClearWords(const std::uint32_t* row, std::size_t from, std::size_t to,
                                           std::uint32_t mask) {
    while (to >= from + 8 && !detail::differingBits(row + to - 8, 0, detail::eachWord * mask)) to -= 8;
    while (to > from && !(row[to - 1] & mask)) --to;
    return to;
}

// The first sample in [from, to) that is not zero (of either sign), or `to`: the planes
// of small glasses are mostly zeros around what they hold.
inline std::size_t endOfZeros(const float* row, std::size_t from, std::size_t to) {
    constexpr std::uint64_t magnitudes = detail::eachWord * 0x7fffffffu;
    while (from + 8 <= to && !detail::differingBits(row + from, 0, magnitudes)) from += 8;
    while (from < to && row[from] == 0) ++from;
    return from;
}

// Where the zeros (of either sign) that end [from, to) start.
inline std::size_t startOfEndingZeros(const float* row, std::size_t from, std::size_t to) {
    constexpr std::uint64_t magnitudes = detail::eachWord * 0x7fffffffu;
    while (to >= from + 8 && !detail::differingBits(row + to - 8, 0, magnitudes)) to -= 8;
    while (to > from && row[to - 1] == 0) --to;
    return to;
}

} // namespace lmf
