// The shared lane steps run over one register's worth of words, for one lane width
// (built through EachLaneWidth.h from PixelMathTests.cpp).

template <GX_LANES L>
void runLaneSteps(const std::uint32_t* sources, const std::uint32_t* destinations, const std::uint8_t* factors,
                  std::uint32_t* scaled, std::uint32_t* over, std::uint32_t* added) {
    const typename L::Ints s = L::load(sources), d = L::load(destinations);
    L::store(scaled, gxpixel::lanes::scale<L>(s, L::spreadBytes(factors)));
    L::store(over, gxpixel::lanes::over<L>(s, d));
    L::store(added, L::addSaturated8(s, d));
}
