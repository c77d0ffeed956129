#include "HighlightPixels.h"

#include <cstddef>
#include <vector>

namespace facetry {
namespace {

// `value` times `share` / 255, rounded to the nearest: in sixteen bits, so that a row of
// bytes is worked out many at a time.
std::uint8_t timesShare(std::uint8_t value, std::uint8_t share) {
    const auto product = std::uint16_t(value * share + 128);
    return std::uint8_t(std::uint16_t(product + (product >> 8)) >> 8);
}

// Each byte of a row of premultiplied pixels scaled by the share of its pixel, given in its
// lowest byte; the shares are left spread over their pixels' bytes.
void keepShares(const std::uint8_t* from, std::uint8_t* to, std::vector<std::uint32_t>& shares) {
    for (std::uint32_t& share : shares) share *= 0x01010101u;
    const auto* share = reinterpret_cast<const std::uint8_t*>(shares.data());
    for (std::size_t i = 0; i < shares.size() * 4; ++i) to[i] = timesShare(from[i], share[i]);
}

} // namespace

QImage keptOf(const QImage& picture, const KeptShare& first, const std::optional<KeptShare>& second) {
    QImage kept(picture.size(), QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(picture.devicePixelRatio());
    const int width = picture.width();
    std::vector<std::uint32_t> shares(static_cast<std::size_t>(width));
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* firstMask = first.row(y);
        for (int x = 0; x < width; ++x) shares[std::size_t(x)] = qAlpha(firstMask[x]);
        if (second) {
            const QRgb* secondMask = second->row(y);
            for (int x = 0; x < width; ++x)
                shares[std::size_t(x)] = timesShare(std::uint8_t(shares[std::size_t(x)]), qAlpha(secondMask[x]));
        }
        keepShares(picture.constScanLine(y), kept.scanLine(y), shares);
    }
    return kept;
}

void takeOut(PaintedPixels& target, const QImage& picture, QPoint at, std::uint8_t strength) {
    const QRect shared = target.pixels & QRect(at, picture.size());
    if (shared.isEmpty()) return;
    std::vector<std::uint32_t> shares(static_cast<std::size_t>(shared.width()));
    for (int y = shared.top(); y <= shared.bottom(); ++y) {
        const auto* hiding =
            reinterpret_cast<const QRgb*>(picture.constScanLine(y - at.y())) + (shared.left() - at.x());
        for (int x = 0; x < shared.width(); ++x)
            shares[std::size_t(x)] = 255 - timesShare(std::uint8_t(qAlpha(hiding[x])), strength);
        uchar* row = target.bits + (y - target.pixels.top()) * target.bytesPerLine +
                     std::size_t(shared.left() - target.pixels.left()) * 4;
        keepShares(row, row, shares);
    }
}

} // namespace facetry
