#pragma once

// Finished display lists drawn on the Vulkan device. The root layer's items are drawn
// through the path renderer into a pass with a coverage target: filled paths and the
// rectangles, rounded rectangles and ellipses of primitive coverage (filled or stroked, or
// inverse and unstroked; blurred ones filled with a colour are drawn sharp into a task of
// their own, blurred there and composited under their clips), strokes and glyph runs,
// in colour, with gradients of every kind, with images (platform images and clients'
// textures through the device's texture caches, engine surfaces through their own
// textures, shared surfaces' pixels uploaded through the caches, keyed by what they hold;
// all made before the frame's first pass) or with mesh gradients and
// custom fills (each drawn just before its item into a target of about its area, the
// frame's targets shared by size), clipped by path and primitive clips and by strokes,
// stroke objects and glyphs (whose masks the pass keeps in its coverage target's red).
// A nested layer that needs nothing of its own pixels after its items but filters of each
// pixel alone (no blurs or distance fields, no soft masks, no blend mode or item the
// program blends with a backdrop) and holds no such layer itself is spilled: its items are
// drawn into the reader's pass's layer target, its filters run over that target, and it is
// composited with the layer's alpha and blend mode when the layer ends.
// Other nested layers are planned as render tasks sized to what their reader needs (their content,
// or what their filters read), drawn a generation before it, packed side by side into
// shared textures, and blitted with their alpha and blend mode; a clipped layer is masked by
// its clips before it is composited. A layer (or a soft mask's layer) drawn through a
// projection renders what its reader's pixels look back at through the projection, and is
// resampled through it bilinearly, under the clips around it; one drawn through a threshold
// or a gradient map effect is turned into its output by the effect as it is composited. A blend mode fixed blending cannot do is blended by the
// program against a copy of what the reader drew before. A layer's filters (colour
// matrices, curves, blurs and variable blurs, distance fields, client functions) run over
// its task on the device. A soft mask (a clip by a layer's content, inverse or at partial
// alpha) is drawn as a task whose missing alpha is taken out of the layer or the item it
// clips, the item then drawn alone and composited with its blend mode.
//
// A recording that kept its items' styles is drawn through the optimised copy the CPU
// renderer draws, its styles applied.
//
// A frame holds nothing back: when any of its items has no GPU path yet, or the device runs
// out of memory, loses itself or fails the frame, the whole frame is drawn by the CPU
// renderer instead, and the result says why.

#include "color/ColorSpace.h"
#include "geometry/Bounds.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QX {
namespace Vulkan {
class Device;
class Image;
} // namespace Vulkan
namespace DisplayList {
class Contents;
}
} // namespace QX

namespace QX::GPURender {

struct FrameResult {
    // Why the GPU did not draw a frame the CPU renderer drew in its place.
    enum class Failure : uint8_t {
        none,                // the GPU drew it, or the CPU was asked to
        no_device,           // there is no GPU device
        device_lost,         // the device was lost, before the frame or while drawing it
        device_failed,       // the device took the frame and failed it
        out_of_memory,       // the device could not make the targets or textures the frame needs
        unsupported_content, // an item, clip, layer or filter of the frame has no GPU path
    };

    // Premultiplied red, green, blue, alpha; rows of width * 4 bytes from the top row. A
    // request for half floats the GPU drew gives rows of width * 8 bytes: four half floats
    // a pixel, which keep values above white and below black.
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    // The space the CPU renderer drew the pixels in: the request's, or sRGB where it cannot
    // draw in that. Pixels the GPU drew are in the request's.
    ColorSpace color_space = ColorSpace(0x11);
    // Whether the GPU drew the frame; otherwise the CPU renderer did, for the reason.
    bool on_gpu = false;
    Failure failure = Failure::none;
    std::string fallback_reason;
    // The offscreen textures the GPU drew the frame's layer tasks into (each generation's
    // tasks packed side by side) and their pixels in all.
    uint32_t task_textures = 0;
    uint64_t task_texture_pixels = 0;
    // The targets the GPU drew the frame's mesh gradients and custom fills into, and the
    // scratch textures its colour filters and client functions drew into.
    uint32_t fill_targets = 0;
    uint32_t filter_scratch_textures = 0;
};

struct FrameRequest {
    uint32_t width = 0, height = 0;
    // Pixels per unit of the recording: items at (x, y) land at (x, y) * scale, y up from
    // the bottom row as on a 2-D context.
    float scale = 1;
    ColorSpace color_space = ColorSpace(0x11);
    // Whether the GPU draws the frame in half floats, every target of it (a frame that keeps
    // values beyond 0...1), and how far above white their colours reach: brighter colours
    // are tone-mapped down to it. The CPU renderer draws such a frame in 8 bits all the same.
    bool half_float = false;
    float headroom = 0;
};

// A picture kept in a texture of the device between frames, drawn again area by area.
struct AreaRequest {
    // The picture's texture, of its size: four 8-bit channels (red first), drawn into.
    std::shared_ptr<Vulkan::Image> texture;
    float scale = 1;
    ColorSpace color_space = ColorSpace(0x11);
    // The pixels drawn, y up from the bottom row as the recording's units; the texture keeps
    // what it holds elsewhere.
    Bounds area;
    // The colour (red, green, blue, alpha, not premultiplied, in the colour space) that
    // replaces what the area holds before the items are drawn; none draws them over it.
    std::optional<std::array<float, 4>> clear;
};

struct AreaResult {
    bool drawn = false;
    // Why not, when not drawn.
    FrameResult::Failure failure = FrameResult::Failure::none;
    std::string reason;
    // The texture's pixels the frame drew (y up), and how many.
    Bounds drawn_area;
    uint64_t drawn_pixels = 0;
};

// Draws the contents' root layer into the area of the request's texture on the device,
// straight into it: nothing is read back and nothing uploaded. Nothing is drawn (and the
// result says why) when the device is lost or fails the frame, or the contents hold what
// the GPU has no path for; the texture may then hold part of the frame in the area.
AreaResult render_into(Vulkan::Device& device, const DisplayList::Contents& contents, const AreaRequest& request);

// Draws the contents' root layer into a transparent picture of the request's size, on the
// device when it has one (null: the CPU draws). Empty sizes give no pixels.
FrameResult render(Vulkan::Device* device, const DisplayList::Contents& contents, const FrameRequest& request);

// The same picture drawn by the CPU renderer alone, in the request's colour space when the
// processor can draw in it (an RGB space of the platform's), else in sRGB.
FrameResult render_on_cpu(const DisplayList::Contents& contents, const FrameRequest& request, std::string reason);

// Why the frame cannot be drawn on the GPU: the first item, clip or layer of a kind that has
// no GPU path yet; empty when every one has.
std::string unsupported_content(const DisplayList::Contents& contents);

} // namespace QX::GPURender
