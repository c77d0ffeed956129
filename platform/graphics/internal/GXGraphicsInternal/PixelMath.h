#pragma once

// Premultiplied 8-bit pixel maths, one pixel at a time: what every library that
// composites bytes itself (GXGraphics' own painters, Lumaform, the engine) rounds
// the same way. A pixel word holds four 8-bit channels with alpha in the high byte
// and every colour channel at most the alpha.
//
// Part of the internal headers GXGraphics offers its sibling libraries (linked as
// GXGraphicsInternal); not a public interface.

#include <cstdint>

namespace gxpixel {

// x * y / 255 rounded to the nearest, for bytes: exact for every pair, without a
// division.
constexpr std::uint32_t multiplyBytes(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// Every channel of a pixel word times a byte, each as multiplyBytes rounds it: two
// channels at a time, each in a 16-bit lane that the products cannot overflow.
constexpr std::uint32_t scalePixel(std::uint32_t pixel, std::uint32_t factor) {
    constexpr std::uint32_t lanes = 0x00ff00ff;
    std::uint32_t even = (pixel & lanes) * factor + 0x00800080;
    std::uint32_t odd = ((pixel >> 8) & lanes) * factor + 0x00800080;
    even = ((even + ((even >> 8) & lanes)) >> 8) & lanes;
    odd = (odd + ((odd >> 8) & lanes)) & ~lanes;
    return even | odd;
}

// Source over destination. The words are added whole: with a premultiplied source
// no channel of the sum passes 255.
constexpr std::uint32_t sourceOver(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t alpha = source >> 24;
    if (alpha == 255) return source;
    return source + scalePixel(destination, 255 - alpha);
}

// Source plus destination, each channel at most 255 (plus-lighter): two channels at
// a time, a lane that overflows turned to all ones.
constexpr std::uint32_t addSaturated(std::uint32_t source, std::uint32_t destination) {
    constexpr std::uint32_t lanes = 0x00ff00ff, carries = 0x01000100;
    std::uint32_t even = (source & lanes) + (destination & lanes);
    std::uint32_t odd = ((source >> 8) & lanes) + ((destination >> 8) & lanes);
    even = (even | (carries - ((even >> 8) & 0x00010001))) & lanes;
    odd = (odd | (carries - ((odd >> 8) & 0x00010001))) & lanes;
    return even | odd << 8;
}

// A premultiplied channel's straight value, value x 255 / alpha rounded to the
// nearest (halves up) and at most 255; 0 where the alpha is.
constexpr std::uint32_t divideByAlpha(std::uint32_t value, std::uint32_t alpha) {
    if (alpha == 0) return 0;
    const std::uint32_t straight = (value * 255 + alpha / 2) / alpha;
    return straight < 255 ? straight : 255;
}

} // namespace gxpixel
