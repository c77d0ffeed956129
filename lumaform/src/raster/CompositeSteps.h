// The run of compositeThroughMask for one lane width (built through
// GXGraphicsInternal/EachLaneWidth.h, after Shown and modes/ModeSteps.h).

namespace lmf {

// Source pixels as the source shows them in a row (see shown()); `colors` holds the
// row's colour in every lane when the source has row colours.
template <GX_LANES L, Shown kind>
[[gnu::always_inline]] inline typename L::Ints shownLanes(const SourcePixels& source, typename L::Ints colors,
                                                          typename L::Ints pixels) {
    if constexpr (kind == Shown::asIs) {
        return pixels;
    } else if constexpr (kind == Shown::inRowColor) {
        // The colour through each pixel's alpha (scaling by 255 leaves it as it is).
        return lanes::scale<L>(colors, lanes::spreadAlpha<L>(pixels));
    } else {
        if (source.rowColors) pixels = lanes::scale<L>(colors, lanes::spreadAlpha<L>(pixels));
        return source.conversion ? convertedLanes<L>(*source.conversion, pixels) : pixels;
    }
}

// The source pixels in[x ..< end] through the coverage bytes onto out, a whole
// lane width at a time while one lies before `end`, with the opacity as `strength`
// (a byte); returns where it stopped.
template <GX_LANES L, Shown kind>
[[gnu::always_inline]] inline std::size_t compositeLanes(const SourcePixels& source, std::size_t y,
                                                         const std::uint32_t* in, std::uint32_t* out,
                                                         const std::uint8_t* coverage, std::size_t x, std::size_t end,
                                                         std::uint32_t strength) {
    using Ints = typename L::Ints;
    const Ints strengths = L::splat8(char(strength));
    const Ints colors = L::splat32(source.rowColors ? std::int32_t(source.rowColors[y]) : 0);
    for (; x + L::width <= end; x += L::width) {
        const Ints pixels = L::load(in + x);
        if (L::allZero(pixels)) continue;
        const Ints shownPixels = shownLanes<L, kind>(source, colors, pixels);
        const bool full = lanes::allFull<L>(coverage + x);
        if (full && strength == 255 && lanes::allOpaque<L>(shownPixels)) {
            L::store(out + x, shownPixels);
            continue;
        }
        Ints m = L::spreadBytes(coverage + x);
        if (strength != 255) m = lanes::scale<L>(m, strengths);
        const Ints put = full && strength == 255 ? shownPixels : lanes::scale<L>(shownPixels, m);
        const Ints under = L::load(out + x);
        L::store(out + x, L::allZero(under) ? put : lanes::over<L>(put, under));
    }
    return x;
}

} // namespace lmf
