// The pixel loop of a glass pass for one lane width (built through
// GXGraphicsInternal/EachLaneWidth.h, after GlassRow).

namespace lmf {

// Whole lane widths of pixels side by side from x while one lies before `last`,
// each lane as the one-pixel steps of GlassPass; returns where it stopped.
template <GX_LANES L>
[[gnu::always_inline]] inline std::size_t glassLanes(const GlassRow& row, std::size_t x, std::size_t last) {
    using Floats = typename L::Floats;
    using Mask = typename L::Mask;
    using Ints = typename L::Ints;
    using Channels = lanes::Channels<L>;
    using Bytes = typename L::Bytes;
    const Floats zero = L::zeros(), one = L::splat(1.f), full = L::splat(255.f);
    // What every step reads of the row, held where the loop keeps it rather than read
    // again after each store of pixels.
    std::uint32_t* const pixels = row.pixels;
    const std::uint8_t* const bytes = row.bytes;
    const float *const rim = row.rim, *const dark = row.dark;
    const Components* const seen = row.seen;
    const std::size_t left = row.left;
    const std::size_t coverBegin = row.coverBegin, coverEnd = row.coverEnd;
    const std::size_t rimBegin = row.rimBegin, rimEnd = row.rimEnd, shadeBegin = row.shadeBegin,
                      shadeEnd = row.shadeEnd;
    const bool through = row.through;
    const Floats coverageScale = L::splat(row.coverageScale), opacity = L::splat(row.shadowOpacity);
    const Floats share = L::splat(row.share), strength = L::splat(row.strength);
    for (; x + L::width <= last; x += L::width) {
        const std::size_t k = x - left;
        // The coverage bytes gathered in a register, not through memory.
        Bytes coverBytes = 0;
        if (x >= coverBegin && x + L::width <= coverEnd) {
            std::memcpy(&coverBytes, bytes + x, sizeof coverBytes);
        } else {
            for (std::size_t i = 0; i < L::width; ++i) {
                if (x + i >= coverBegin && x + i < coverEnd) coverBytes |= Bytes(bytes[x + i]) << (8 * i);
            }
        }
        const Floats inner = L::min(L::mul(L::bytesAsFloats(coverBytes), coverageScale), one);
        Floats s = L::mul(L::min(L::load(dark + k), one), opacity);
        // Only a step across an end of a step's columns has lanes outside them.
        if (x < shadeBegin || x + L::width > shadeEnd) s = L::bitAnd(lanes::within<L>(x, shadeBegin, shadeEnd), s);
        const Mask someInner = L::greater(inner, zero);
        const Mask mixes = through ? someInner : zero;
        Mask lit = L::bitAnd(someInner, L::greater(L::load(rim + k), zero));
        if (x < rimBegin || x + L::width > rimEnd) lit = L::bitAnd(lit, lanes::within<L>(x, rimBegin, rimEnd));
        const Mask shades = L::greater(s, zero);
        const Ints words = L::load(pixels + x);
        const Mask opaque = L::asMask(L::equal32(L::shiftRight32(words, 24), L::splat32(255)));
        const Mask changes = L::bitOr(L::bitOr(mixes, lit), L::andNot(opaque, shades));
        if (!L::any(changes)) continue;
        Channels c = lanes::channels<L>(words);
        const Floats held = c.c[3];
        if (L::any(mixes)) {
            const Floats w = L::mul(share, inner);
            const Channels straight = lanes::channels<L>(seen + k);
            const Floats taken = L::mul(L::mul(straight.c[3], c.c[3]), w);
            const Floats kept = L::sub(one, w);
            Channels mixed;
#pragma GCC unroll 4
            for (std::size_t i = 0; i < 3; ++i) mixed.c[i] = L::add(L::mul(c.c[i], kept), L::mul(straight.c[i], taken));
            mixed.c[3] = L::add(L::mul(c.c[3], kept), taken);
            c = lanes::select<L>(mixes, lanes::withinAlpha<L>(mixed), c);
        }
        if (L::any(lit)) {
            const Floats added = L::mul(L::mul(L::load(rim + k), strength), inner);
            Channels lighter;
#pragma GCC unroll 4
            for (std::size_t i = 0; i < 4; ++i)
                lighter.c[i] = L::add(c.c[i], L::mul(L::mul(added, L::splat(row.lightColor[i])), L::sub(full, c.c[i])));
            c = lanes::select<L>(L::bitAnd(lit, L::greater(added, zero)), lanes::withinAlpha<L>(lighter), c);
        }
        if (L::any(shades)) {
            const Floats covered = L::max(L::max(held, c.c[3]), L::mul(inner, full));
            const Floats under = L::mul(s, L::sub(full, L::min(covered, full)));
            Channels shaded;
#pragma GCC unroll 4
            for (std::size_t i = 0; i < 4; ++i)
                shaded.c[i] = L::add(c.c[i], L::mul(L::splat(row.shadowUnder[i]), under));
            c = lanes::select<L>(shades, shaded, c);
        }
        const Ints changed = L::asInts(changes);
        L::store(pixels + x, L::bitOr(L::bitAnd(changed, lanes::pixelWords<L>(c)), L::andNot(changed, words)));
    }
    return x;
}

// The same over lanes that lie outside the coverage's columns, where only the shadow can
// change a pixel: with no coverage there, the steps of glassLanes come to the shadow
// alone (the glass covers nothing, so what covers a pixel is its own alpha), without
// gathering coverage bytes or reading the rim and the backdrop.
template <GX_LANES L>
[[gnu::always_inline]] inline std::size_t shadeLanes(const GlassRow& row, std::size_t x, std::size_t last) {
    using Floats = typename L::Floats;
    using Mask = typename L::Mask;
    using Ints = typename L::Ints;
    using Channels = lanes::Channels<L>;
    const Floats zero = L::zeros(), one = L::splat(1.f), full = L::splat(255.f);
    // What every step reads of the row, held where the loop keeps it rather than read
    // again after each store of pixels.
    std::uint32_t* const pixels = row.pixels;
    const float* const dark = row.dark;
    const std::size_t left = row.left, shadeBegin = row.shadeBegin, shadeEnd = row.shadeEnd;
    const Floats opacity = L::splat(row.shadowOpacity);
    const Floats under0 = L::splat(row.shadowUnder[0]), under1 = L::splat(row.shadowUnder[1]),
                 under2 = L::splat(row.shadowUnder[2]), under3 = L::splat(row.shadowUnder[3]);
    for (; x + L::width <= last; x += L::width) {
        Floats s = L::mul(L::min(L::load(dark + (x - left)), one), opacity);
        // Only a step across an end of the shadow's columns has lanes outside them.
        if (x < shadeBegin || x + L::width > shadeEnd) s = L::bitAnd(lanes::within<L>(x, shadeBegin, shadeEnd), s);
        const Mask shades = L::greater(s, zero);
        if (!L::any(shades)) continue;
        const Ints words = L::load(pixels + x);
        const Mask opaque = L::asMask(L::equal32(L::shiftRight32(words, 24), L::splat32(255)));
        const Mask changes = L::andNot(opaque, shades);
        if (!L::any(changes)) continue;
        Channels c = lanes::channels<L>(words);
        const Floats under = L::mul(s, L::sub(full, L::min(c.c[3], full)));
        Channels shaded;
        shaded.c[0] = L::add(c.c[0], L::mul(under0, under));
        shaded.c[1] = L::add(c.c[1], L::mul(under1, under));
        shaded.c[2] = L::add(c.c[2], L::mul(under2, under));
        shaded.c[3] = L::add(c.c[3], L::mul(under3, under));
        c = lanes::select<L>(shades, shaded, c);
        const Ints changed = L::asInts(changes);
        L::store(pixels + x, L::bitOr(L::bitAnd(changed, lanes::pixelWords<L>(c)), L::andNot(changed, words)));
    }
    return x;
}

} // namespace lmf
