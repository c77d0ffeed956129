// A rendering mode's conversion for one lane width (built through
// GXGraphicsInternal/EachLaneWidth.h, after ModeConversion): each lane as the one-pixel
// form converts it.

namespace lmf {

template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Ints convertedLanes(const ModeConversion& convert, typename L::Ints words) {
    if (!convert.changesPixels()) return words;
    using Floats = typename L::Floats;
    using Ints = typename L::Ints;
    const lanes::Channels<L> c = lanes::channels<L>(words);
    const Floats zero = L::zeros();
    const float* weights = ModeConversion::luminanceWeights;
    const Floats y = L::add(L::add(L::mul(L::splat(weights[0]), c.c[0]), L::mul(L::splat(weights[1]), c.c[1])),
                            L::mul(L::splat(weights[2]), c.c[2]));
    const Floats lum = L::bitAnd(L::greater(y, zero), L::min(y, c.c[3]));
    const Components& perLuminance = convert.perLuminance();
    const Components& perAlpha = convert.perAlpha();
    lanes::Channels<L> converted;
    for (std::size_t i = 0; i < 4; ++i) {
        converted.c[i] = L::add(L::mul(L::splat(perLuminance[i]), lum), L::mul(L::splat(perAlpha[i]), c.c[3]));
    }
    // Clear pixels stay as they are.
    const Ints clear = L::equal32(L::shiftRight32(words, 24), L::zeroInts());
    return L::bitOr(L::bitAnd(clear, words), L::andNot(clear, lanes::pixelWords<L>(converted)));
}

// Whole lane widths of a row converted in place from x while one lies before `end`;
// returns where it stopped.
template <GX_LANES L>
[[gnu::always_inline]] inline std::size_t convertRowLanes(const ModeConversion& convert, std::uint32_t* row,
                                                          std::size_t x, std::size_t end) {
    for (; x + L::width <= end; x += L::width) {
        const typename L::Ints words = L::load(row + x);
        if (L::allZero(words)) continue;
        L::store(row + x, convertedLanes<L>(convert, words));
    }
    return x;
}

} // namespace lmf
