#include "raster/Compositing.h"

#include <algorithm>
#include <cmath>

#include "modes/RenderingModes.h"
#include "raster/LaneWidth.h"
#include "raster/PixelLanes.h"
#include "raster/PixelLanes8.h"

namespace lmf {

namespace {

#if defined(__SSE2__)
// A row colour through four pixels' alpha (scaling by 255 leaves the colour as it is).
[[gnu::always_inline]] inline lanes::Pixels4 showColor(std::uint32_t color, lanes::Pixels4 pixels) {
    return lanes::scale(_mm_set1_epi32(std::int32_t(color)), lanes::spreadAlpha(pixels));
}

// Four source pixels as the source shows them in row y (see shown()), converted
// when the source is.
[[gnu::always_inline]] inline lanes::Pixels4 showFour(const SourcePixels& source, std::size_t y,
                                                      lanes::Pixels4 pixels) {
    if (source.rowColors) pixels = showColor(source.rowColors[y], pixels);
    return source.conversion ? source.conversion->four(pixels) : pixels;
}
#endif

#if defined(__x86_64__)
// The four-pixel steps of compositeThroughMask eight at a time, for a source shown
// as it is or through one row colour; returns where it stopped.
[[gnu::target("avx2")]] std::size_t compositeEight(const std::uint32_t* in, std::uint32_t* out,
                                                   const std::uint8_t* coverage, std::size_t x, std::size_t end,
                                                   std::uint32_t strength, const std::uint32_t* color) {
    using namespace lanes8;
    const Pixels8 strengths = _mm256_set1_epi8(char(strength));
    const Pixels8 colors = _mm256_set1_epi32(color ? std::int32_t(*color) : 0);
    for (; x + 8 <= end; x += 8) {
        const Pixels8 pixels = load(in + x);
        if (allZero(pixels)) continue;
        const Pixels8 shownPixels = color ? scale(colors, spreadAlpha(pixels)) : pixels;
        const bool full = allFull(coverage + x);
        if (full && strength == 255 && allOpaque(shownPixels)) {
            store(out + x, shownPixels);
            continue;
        }
        Pixels8 m = spreadBytes(coverage + x);
        if (strength != 255) m = scale(m, strengths);
        const Pixels8 source = full && strength == 255 ? shownPixels : scale(shownPixels, m);
        const Pixels8 under = load(out + x);
        store(out + x, allZero(under) ? source : over(source, under));
    }
    return x;
}
#endif

} // namespace

void compositeThroughMask(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                          const CoverageMask& mask, float opacity) {
    const std::uint32_t strength = std::uint32_t(std::lround(std::clamp(opacity, 0.f, 1.f) * 255));
    if (strength == 0) return;
    const std::size_t rows = std::min(source.height, target.height > top ? target.height - top : 0);
    const std::size_t right = std::min(left + source.width, target.width);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t ty = top + y;
        std::size_t begin = std::max<std::size_t>(left, mask.rowBegin[ty]);
        std::size_t end = std::min<std::size_t>(right, mask.rowEnd[ty]);
        if (source.spanBegin) {
            begin = std::max<std::size_t>(begin, left + source.spanBegin[y]);
            end = std::min<std::size_t>(end, left + source.spanEnd[y]);
        }
        const std::uint8_t* coverage = mask.data + ty * mask.bytesPerRow;
        const std::uint32_t* in = source.row(y) - left;
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + ty * target.bytesPerRow);
        // The loop once for each kind of source, so the common kinds carry no tests
        // for the others; four pixels at a time where a whole four lie within the run.
        auto run = [&](auto showPixel, auto showFour) {
            std::size_t x = begin;
#if defined(__SSE2__)
            const lanes::Pixels4 strengths = _mm_set1_epi8(char(strength));
            for (; x + 4 <= end; x += 4) {
                const lanes::Pixels4 pixels = lanes::load(in + x);
                if (lanes::allZero(pixels)) continue;
                const lanes::Pixels4 shownPixels = showFour(in + x, pixels);
                const bool full = lanes::allFull(coverage + x);
                if (full && strength == 255 && lanes::allOpaque(shownPixels)) {
                    lanes::store(out + x, shownPixels);
                    continue;
                }
                lanes::Pixels4 m = lanes::spreadBytes(coverage + x);
                if (strength != 255) m = lanes::scale(m, strengths);
                const lanes::Pixels4 source = full && strength == 255 ? shownPixels : lanes::scale(shownPixels, m);
                const lanes::Pixels4 under = lanes::load(out + x);
                lanes::store(out + x, lanes::allZero(under) ? source : lanes::over(source, under));
            }
#else
            (void)showFour;
#endif
            for (; x < end; ++x) {
                if (in[x] == 0) continue;
                const std::uint32_t pixel = showPixel(in[x]);
                const std::uint32_t m = strength == 255 ? coverage[x] : multiplyBytes(coverage[x], strength);
                if (m == 0) continue;
                out[x] = over(m == 255 ? pixel : scalePixel(pixel, m), out[x]);
            }
        };
#if defined(__x86_64__)
        if (!source.conversion && eightLanes()) {
            begin = compositeEight(in, out, coverage, begin, end, strength,
                                   source.rowColors ? source.rowColors + y : nullptr);
        }
#endif
        if (source.conversion) {
            auto showPixel = [&](std::uint32_t p) { return (*source.conversion)(shown(source, y, p)); };
            run(showPixel, [&](const std::uint32_t*, auto pixels) { return showFour(source, y, pixels); });
        } else if (source.rowColors) {
            const std::uint32_t color = source.rowColors[y];
            run([color](std::uint32_t p) { return (p >> 24) == 255 ? color : scalePixel(color, p >> 24); },
                [color](const std::uint32_t*, auto pixels) { return showColor(color, pixels); });
        } else {
            run([](std::uint32_t p) { return p; }, [](const std::uint32_t*, auto pixels) { return pixels; });
        }
    }
}

namespace {

enum class Put { over, adding };

// Each source pixel shown, scaled by the opacity and put onto the target pixel.
template <Put put>
void compositeWithoutMask(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                          float opacity) {
    const std::uint32_t strength = std::uint32_t(std::lround(std::clamp(opacity, 0.f, 1.f) * 255));
    if (strength == 0) return;
    const std::size_t rows = std::min(source.height, target.height > top ? target.height - top : 0);
    const std::size_t columns = std::min(source.width, target.width > left ? target.width - left : 0);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint32_t* in = source.row(y);
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + (top + y) * target.bytesPerRow) + left;
        const std::size_t begin = source.spanBegin ? source.spanBegin[y] : 0;
        const std::size_t end = source.spanEnd ? std::min<std::size_t>(columns, source.spanEnd[y]) : columns;
        auto showPixel = [&](std::uint32_t p) {
            const std::uint32_t pixel = shown(source, y, p);
            return source.conversion ? (*source.conversion)(pixel) : pixel;
        };
        std::size_t x = begin;
#if defined(__SSE2__)
        const lanes::Pixels4 strengths = _mm_set1_epi8(char(strength));
        for (; x + 4 <= end; x += 4) {
            lanes::Pixels4 pixels = lanes::load(in + x);
            if (lanes::allZero(pixels)) continue;
            pixels = showFour(source, y, pixels);
            if (strength != 255) pixels = lanes::scale(pixels, strengths);
            const lanes::Pixels4 under = lanes::load(out + x);
            // Over or onto nothing, or opaque over anything, the source is the result.
            if (lanes::allZero(under) || (put == Put::over && lanes::allOpaque(pixels))) {
                lanes::store(out + x, pixels);
                continue;
            }
            lanes::store(out + x, put == Put::over ? lanes::over(pixels, under) : lanes::addSaturated(pixels, under));
        }
#endif
        for (; x < end; ++x) {
            if (in[x] == 0) continue;
            const std::uint32_t pixel = showPixel(in[x]);
            const std::uint32_t scaled = strength == 255 ? pixel : scalePixel(pixel, strength);
            out[x] = put == Put::over ? over(scaled, out[x]) : addSaturated(scaled, out[x]);
        }
    }
}

} // namespace

void compositeOver(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                   float opacity) {
    compositeWithoutMask<Put::over>(target, source, left, top, opacity);
}

void compositeAdding(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                     float opacity) {
    compositeWithoutMask<Put::adding>(target, source, left, top, opacity);
}

void fillRowsThroughMask(const PixelView& target, const std::uint32_t* colors, const CoverageMask& mask) {
    for (std::size_t y = 0; y < target.height; ++y) {
        const std::uint32_t color = colors[y];
        if (color == 0) continue;
        const std::uint8_t* coverage = mask.data + y * mask.bytesPerRow;
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + y * target.bytesPerRow);
        for (std::size_t x = mask.rowBegin[y], end = mask.rowEnd[y]; x < end; ++x) {
            const std::uint32_t m = coverage[x];
            if (m == 0) continue;
            const std::uint32_t pixel = m == 255 ? color : scalePixel(color, m);
            out[x] = out[x] == 0 ? pixel : over(pixel, out[x]);
        }
    }
}

void paintRowsThroughMask(const PixelView& target, const std::uint32_t* colors, const CoverageMask& mask) {
    for (std::size_t y = 0; y < target.height; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + y * target.bytesPerRow);
        const std::size_t begin = std::min<std::size_t>(mask.rowBegin[y], target.width);
        const std::size_t end = std::clamp<std::size_t>(mask.rowEnd[y], begin, target.width);
        std::fill(out, out + begin, 0u);
        std::fill(out + end, out + target.width, 0u);
        const std::uint32_t color = colors[y];
        const std::uint8_t* coverage = mask.data + y * mask.bytesPerRow;
        auto edge = [&](std::size_t from, std::size_t to) {
            for (std::size_t x = from; x < to; ++x) {
                const std::uint32_t m = coverage[x];
                out[x] = m == 255 ? color : scalePixel(color, m);
            }
        };
        const std::size_t solidBegin = mask.solidBegin ? std::clamp<std::size_t>(mask.solidBegin[y], begin, end) : end;
        const std::size_t solidEnd = mask.solidEnd ? std::clamp<std::size_t>(mask.solidEnd[y], solidBegin, end) : end;
        edge(begin, solidBegin);
        std::fill(out + solidBegin, out + solidEnd, color);
        edge(solidEnd, end);
    }
}

} // namespace lmf
