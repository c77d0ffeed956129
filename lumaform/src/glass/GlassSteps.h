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
    for (; x + L::width <= last; x += L::width) {
        const std::size_t k = x - row.left;
        // The coverage bytes gathered in a register, not through memory.
        Bytes coverBytes = 0;
        if (x >= row.coverBegin && x + L::width <= row.coverEnd) {
            std::memcpy(&coverBytes, row.bytes + x, sizeof coverBytes);
        } else {
            for (std::size_t i = 0; i < L::width; ++i) {
                if (x + i >= row.coverBegin && x + i < row.coverEnd) coverBytes |= Bytes(row.bytes[x + i]) << (8 * i);
            }
        }
        const Floats inner = L::min(L::mul(L::bytesAsFloats(coverBytes), L::splat(row.coverageScale)), one);
        const Floats s = L::bitAnd(lanes::within<L>(x, row.shadeBegin, row.shadeEnd),
                                   L::mul(L::min(L::load(row.dark + k), one), L::splat(row.shadowOpacity)));
        const Mask someInner = L::greater(inner, zero);
        const Mask mixes = row.through ? someInner : zero;
        const Mask lit = L::bitAnd(L::bitAnd(someInner, lanes::within<L>(x, row.rimBegin, row.rimEnd)),
                                   L::greater(L::load(row.rim + k), zero));
        const Mask shades = L::greater(s, zero);
        const Ints words = L::load(row.pixels + x);
        const Mask opaque = L::asMask(L::equal32(L::shiftRight32(words, 24), L::splat32(255)));
        const Mask changes = L::bitOr(L::bitOr(mixes, lit), L::andNot(opaque, shades));
        if (!L::any(changes)) continue;
        Channels c = lanes::channels<L>(words);
        const Floats held = c.c[3];
        if (L::any(mixes)) {
            const Floats w = L::mul(L::splat(row.share), inner);
            const Channels straight = lanes::channels<L>(row.seen + k);
            const Floats taken = L::mul(L::mul(straight.c[3], c.c[3]), w);
            const Floats kept = L::sub(one, w);
            Channels mixed;
#pragma GCC unroll 4
            for (std::size_t i = 0; i < 3; ++i) mixed.c[i] = L::add(L::mul(c.c[i], kept), L::mul(straight.c[i], taken));
            mixed.c[3] = L::add(L::mul(c.c[3], kept), taken);
            c = lanes::select<L>(mixes, lanes::withinAlpha<L>(mixed), c);
        }
        if (L::any(lit)) {
            const Floats added = L::mul(L::mul(L::load(row.rim + k), L::splat(row.strength)), inner);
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
        L::store(row.pixels + x, L::bitOr(L::bitAnd(changed, lanes::pixelWords<L>(c)), L::andNot(changed, words)));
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
    for (; x + L::width <= last; x += L::width) {
        const std::size_t k = x - row.left;
        const Floats s = L::bitAnd(lanes::within<L>(x, row.shadeBegin, row.shadeEnd),
                                   L::mul(L::min(L::load(row.dark + k), one), L::splat(row.shadowOpacity)));
        const Mask shades = L::greater(s, zero);
        if (!L::any(shades)) continue;
        const Ints words = L::load(row.pixels + x);
        const Mask opaque = L::asMask(L::equal32(L::shiftRight32(words, 24), L::splat32(255)));
        const Mask changes = L::andNot(opaque, shades);
        if (!L::any(changes)) continue;
        Channels c = lanes::channels<L>(words);
        const Floats under = L::mul(s, L::sub(full, L::min(c.c[3], full)));
        Channels shaded;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) shaded.c[i] = L::add(c.c[i], L::mul(L::splat(row.shadowUnder[i]), under));
        c = lanes::select<L>(shades, shaded, c);
        const Ints changed = L::asInts(changes);
        L::store(row.pixels + x, L::bitOr(L::bitAnd(changed, lanes::pixelWords<L>(c)), L::andNot(changed, words)));
    }
    return x;
}

} // namespace lmf
