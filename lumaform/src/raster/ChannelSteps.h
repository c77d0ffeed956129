// The steps of ChannelLanes.h for one lane width (built through
// GXGraphicsInternal/EachLaneWidth.h): each the very operations of the one-pixel
// helpers of Pixels.h, lane by lane, so the bytes come out the same.

namespace lmf::lanes {

// Pixel words as one vector of floats a channel.
template <GX_LANES L>
[[gnu::always_inline]] inline Channels<L> channels(typename L::Ints words) {
    const typename L::Ints byte = L::splat32(0xff);
    return {{L::toFloats(L::bitAnd(words, byte)), L::toFloats(L::bitAnd(L::shiftRight32(words, 8), byte)),
             L::toFloats(L::bitAnd(L::shiftRight32(words, 16), byte)), L::toFloats(L::shiftRight32(words, 24))}};
}

// One Components a lane turned into one vector a channel.
template <GX_LANES L>
[[gnu::always_inline]] inline Channels<L> channels(const Components* lanes) {
    Channels<L> out;
    L::transposed(lanes, out.c);
    return out;
}

template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Floats select(typename L::Mask where, typename L::Floats yes,
                                                        typename L::Floats no) {
    return L::bitOr(L::bitAnd(where, yes), L::andNot(where, no));
}

template <GX_LANES L>
[[gnu::always_inline]] inline Channels<L> select(typename L::Mask where, const Channels<L>& yes,
                                                 const Channels<L>& no) {
    return {{select<L>(where, yes.c[0], no.c[0]), select<L>(where, yes.c[1], no.c[1]),
             select<L>(where, yes.c[2], no.c[2]), select<L>(where, yes.c[3], no.c[3])}};
}

// The lanes of the columns x ..< x + width that lie in begin ..< end.
template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Mask within(std::size_t x, std::size_t begin, std::size_t end) {
    const typename L::Ints columns = L::add32(L::splat32(int(x)), L::laneIndices());
    const typename L::Ints before = L::less32(columns, L::splat32(int(begin)));
    const typename L::Ints inside = L::less32(columns, L::splat32(int(end)));
    return L::asMask(L::andNot(before, inside));
}

// withinAlpha lane by lane: alpha in 0...255, each colour in 0...alpha (not a
// number gives 0, as there).
template <GX_LANES L>
[[gnu::always_inline]] inline Channels<L> withinAlpha(const Channels<L>& v) {
    const typename L::Floats zero = L::zeros();
    const typename L::Floats alpha = L::bitAnd(L::greater(v.c[3], zero), L::min(v.c[3], L::splat(255.f)));
    Channels<L> out;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) out.c[i] = L::min(L::max(v.c[i], zero), alpha);
    return out;
}

// pixelWord lane by lane.
template <GX_LANES L>
[[gnu::always_inline]] inline typename L::Ints pixelWords(const Channels<L>& v) {
    const Channels<L> held = withinAlpha<L>(v);
    const typename L::Floats half = L::splat(0.5f);
    const typename L::Ints b = L::truncated(L::add(held.c[0], half));
    const typename L::Ints g = L::truncated(L::add(held.c[1], half));
    const typename L::Ints r = L::truncated(L::add(held.c[2], half));
    const typename L::Ints a = L::truncated(L::add(held.c[3], half));
    return L::bitOr(L::bitOr(b, L::shiftLeft32(g, 8)), L::bitOr(L::shiftLeft32(r, 16), L::shiftLeft32(a, 24)));
}

} // namespace lmf::lanes
