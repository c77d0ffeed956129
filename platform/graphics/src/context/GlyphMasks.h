#pragma once

// Coverage masks of glyphs in device pixels, kept with the font's face.
//
// Filling a glyph's outline makes Cairo flatten its curves and scan-convert it
// again on every draw; text is drawn over and over at the same size and place
// (every redraw of a document), so each glyph's coverage is rendered once per
// device transform and sub-pixel offset and then only composited.

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXPath.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace gxglyphs {

// Offsets are rounded to this fraction of a pixel: a glyph moves by at most half
// of it, far below what antialiasing shows, and one glyph needs few masks.
constexpr int kSubpixelSteps = 16;
// A glyph larger than this many pixels is filled as a path: masks stay small.
constexpr int64_t kMaximumMaskPixels = int64_t(1) << 20;
// What the masks of one face may hold before they are dropped and rendered anew.
constexpr size_t kMaximumCacheBytes = size_t(16) << 20;

// One glyph's coverage, one byte per pixel, rows of stride bytes (as Cairo
// lays out A8 surfaces, so Cairo can draw through it in place); its top-left
// pixel lies at (left, top) from the whole-pixel part of the glyph's origin.
struct GlyphMask {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> coverage;
};

struct GlyphMaskKey {
    GXGlyph glyph = 0;
    bool evenOdd = false;
    GXFloat size = 0; // the font's, in points
    // The linear part of the map from the glyph's outline (points, y up) to device pixels.
    GXFloat a = 0, b = 0, c = 0, d = 0;
    int subpixelX = 0, subpixelY = 0;
    bool operator==(const GlyphMaskKey&) const = default;
};

struct GlyphMaskKeyHash {
    size_t operator()(const GlyphMaskKey& key) const;
};

// The masks of one face at every size (a GXFont attachment); safe from any thread.
class GlyphMaskCache {
public:
    static std::shared_ptr<GlyphMaskCache> of(const GXFont& font);

    // The mask for the key, rendered from outline (the glyph at the key's linear
    // map and sub-pixel offset, in device pixels) on first use. None when the
    // glyph is too large for a mask.
    std::shared_ptr<const GlyphMask> find(const GlyphMaskKey& key, const std::function<GXPath()>& outline);

private:
    std::mutex lock_;
    std::unordered_map<GlyphMaskKey, std::shared_ptr<const GlyphMask>, GlyphMaskKeyHash> masks_;
    size_t bytes_ = 0;
};

// Renders the coverage of a device-space outline; none when it is too large or
// not finite. An outline without area gives an empty mask.
std::shared_ptr<const GlyphMask> renderGlyphMask(const GXPath& outline, bool evenOdd);

} // namespace gxglyphs
