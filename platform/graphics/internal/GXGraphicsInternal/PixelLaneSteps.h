// The steps of PixelLanes.h for one lane width (built through EachLaneWidth.h).

namespace gxpixel::lanes {

// Each pixel's alpha repeated into all four bytes of its word.
template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Ints spreadAlpha(typename L::Ints pixels) {
    typename L::Ints a = L::shiftRight32(pixels, 24);
    a = L::bitOr(a, L::shiftLeft32(a, 8));
    return L::bitOr(a, L::shiftLeft32(a, 16));
}

// x * y / 255 rounded as multiplyBytes rounds it, in 16-bit lanes of bytes.
template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Ints multiplyLanes(typename L::Ints x, typename L::Ints y) {
    const typename L::Ints t = L::add16(L::multiply16(x, y), L::splat16(128));
    return L::shiftRight16(L::add16(t, L::shiftRight16(t, 8)), 8);
}

// Every byte of `pixels` times the byte in the same place of `factors`, as
// multiplyBytes rounds it.
template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Ints scale(typename L::Ints pixels, typename L::Ints factors) {
    const typename L::Ints zero = L::zeroInts();
    const typename L::Ints low = multiplyLanes<L>(L::interleaveLow8(pixels, zero), L::interleaveLow8(factors, zero));
    const typename L::Ints high = multiplyLanes<L>(L::interleaveHigh8(pixels, zero), L::interleaveHigh8(factors, zero));
    return L::packBytes(low, high);
}

// Source over destination, as sourceOver() gives it (the words added whole, as there).
template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Ints over(typename L::Ints source, typename L::Ints destination) {
    const typename L::Ints rest = L::sub8(L::splat8(char(255)), spreadAlpha<L>(source));
    return L::add32(source, scale<L>(destination, rest));
}

// True when every word has an alpha of 255.
template <GX_LANES L>
[[gnu::always_inline]] inline bool allOpaque(typename L::Ints v) {
    // The sign bit of every alpha byte, the fourth of each word.
    constexpr std::uint32_t alphas = std::uint32_t((std::uint64_t(1) << (4 * L::width)) - 1) & 0x88888888u;
    return (L::byteSigns(L::equal8(v, L::splat8(char(255)))) & alphas) == alphas;
}

// True when the lanes' bytes are all 255.
template <GX_LANES L>
[[gnu::always_inline]] inline bool allFull(const std::uint8_t* bytes) {
    typename L::Bytes all;
    std::memcpy(&all, bytes, sizeof all);
    return all == static_cast<typename L::Bytes>(~typename L::Bytes(0));
}

} // namespace gxpixel::lanes
