// Display lists drawn on the Vulkan device against the CPU renderer's pictures of the same
// recordings: one table of cases (paths and colours, gradients of every kind, image fills,
// the sample icon recorded through the 2-D context, offscreen layers, clips, blend modes,
// filtered layers) whose pictures agree within two levels per channel away from edges and
// differ beyond that in at most 0.5 % of pixels; a filter whose GPU program differs from the
// processor's by definition is held to its measured share, with the reason.
// Cases that have no GPU path yet are named with their reason and must come back from the
// CPU renderer, whole. A frame whose device is lost or runs out of memory falls back to
// the CPU the same way. Without a Vulkan device the GPU cases skip with the device's reason.

#include "PixelProbes.h"
#include "SampleIconShapes.h"
#include "ShapeRecording.h"
#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanFunctions.h"
#include "shaders/VulkanPipelines.h"

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXImage.h>

#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using QX::DisplayList::Contents;
using QX::GPURender::FrameRequest;
using QX::GPURender::FrameResult;

namespace {

QX::Vulkan::Device* gpu() { return QX::Vulkan::shared_device_with_shaders(); }

#define REQUIRE_GPU() \
    if (!gpu()) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason()

using Recording = qxtest::ShapeRecording;

GXPath path_of(const std::function<void(GXMutablePath&)>& build) {
    GXMutablePath path;
    build(path);
    return path.copy();
}

// How two pictures of one size differ. A pixel is on an edge when the reference covers it
// partly (its alpha is neither 0 nor 255) or when in either picture some pixel of its
// 3 x 3 neighbourhood differs from it by more than two levels.
struct Agreement {
    size_t pixels = 0;
    size_t beyond_two = 0;          // anywhere
    size_t beyond_two_off_edge = 0; // away from edges
    int worst = 0;
};

Agreement compare(const FrameResult& reference, const FrameResult& drawn) {
    Agreement a;
    const int w = int(reference.width), h = int(reference.height);
    auto at = [&](const FrameResult& r, int x, int y, int c) { return int(r.pixels[(size_t(y) * w + x) * 4 + c]); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ++a.pixels;
            int most = 0;
            for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(at(reference, x, y, c) - at(drawn, x, y, c)));
            a.worst = std::max(a.worst, most);
            if (most <= 2) continue;
            ++a.beyond_two;
            const int alpha = at(reference, x, y, 3);
            bool edge = alpha != 0 && alpha != 255;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
                    for (int c = 0; c < 4; ++c)
                        if (std::abs(at(reference, nx, ny, c) - at(reference, x, y, c)) > 2 ||
                            std::abs(at(drawn, nx, ny, c) - at(drawn, x, y, c)) > 2)
                            edge = true;
                }
            if (!edge) ++a.beyond_two_off_edge;
        }
    }
    return a;
}

struct TableCase {
    const char* name;
    uint32_t side;
    float scale;
    std::function<void(Recording&)> record;
    // Empty: drawn on the GPU and held to the CPU's picture. Otherwise the reason the frame
    // is drawn by the CPU renderer instead, as the renderer words it.
    std::string cpu_only_because = {};
    // Set for a case whose pixels beyond two levels, all on edges, exceed 0.5 %: why, and the
    // share of pixels it is held to instead.
    std::string edges_differ_because = {};
    double edge_share = 0.005;
    // Set for a filter whose GPU program differs from the processor's by definition: why,
    // and the share of pixels (edges or not) allowed beyond two levels, as measured.
    std::string filter_differs_because = {};
    double filter_share = 0;
    // Recorded into an optimising list, which turns filter styles into filtered layers.
    bool optimized = false;
};

// Shapes drawn through a state carrying filters: each lands in a filtered layer, over an
// unfiltered backdrop.
void filtered_shapes(Recording& r, const std::function<void(QXDrawingStateRef)>& add_filters) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    add_filters(r.state);
    r.draw(r.state, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
    r.draw(r.state, r.rect({{30, 28}, {22, 24}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
}

// The blur's narrow kernels end at 7 pixels and add the rest of their weight to the
// centre; the processor's Gaussian does not cut off.
const std::string blur_cut_off = "the GPU blur's kernels cut off at 7 pixels";

// A colour filter works on unpremultiplied colour: on the edges' partly covered pixels a
// level of coverage apart becomes several levels of colour.
const std::string colour_filter_edges = "colour filters magnify the edges' coverage differences";

// The CPU renderer covers the shallow edges of ellipses with fewer levels than the GPU's
// exact area coverage: along the top and bottom of an ellipse and where a clip's inverse
// ellipse meets another edge, a pixel differs by up to 15 levels, on edges only.
const std::string ellipse_edges = "shallow ellipse edges: the CPU's antialiasing is coarser there than the GPU's area";

// A group of an ellipse and a half-transparent rectangle over an orange square, drawn as a
// layer with the alpha and the blend mode (public numbering).
void layer_over_square(Recording& r, QXBlendMode mode, float alpha) {
    r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
    QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
    r.draw(group, r.ellipse({{16, 8}, {44, 44}}), r.color(0, 0.3f, 1));
    r.draw(group, r.rect({{4, 30}, {30, 20}}), r.color(0.1f, 0.9f, 0.2f, 0.5f));
    QXDrawingStateDrawLayer(r.state, group, alpha, mode);
}

// Two shapes under the clips the recording made.
void two_shapes(Recording& r) {
    r.draw(r.state, r.rect({{0, 0}, {40, 64}}), r.color(0.1f, 0.6f, 0.3f));
    r.draw(r.state, r.ellipse({{30, 20}, {34, 40}}), r.color(0.9f, 0.3f, 0.1f));
}

const GXPath star = path_of([](GXMutablePath& p) {
    for (int k = 0; k <= 5; ++k) {
        const double angle = -M_PI / 2 + (k % 5) * 4 * M_PI / 5;
        const GXPoint point(32 + 28 * std::cos(angle), 33 + 28 * std::sin(angle));
        if (k == 0) p.moveTo(point);
        else p.lineTo(point);
    }
    p.closeSubpath();
});

// Three opaque stops in sRGB, and the same with a half-transparent middle one.
const QXColor stop_colors[3] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.2f, 0.8f, 0.3f, 1),
                                QXColorMake(0.1f, 0.2f, 0.9f, 1)};
const QXColor translucent_stop_colors[3] = {stop_colors[0], QXColorMake(0.2f, 0.8f, 0.3f, 0.5f), stop_colors[2]};
constexpr QXColorSpace srgb_colors = 1;

QXFillRef axial(Recording& r, GXPoint start, GXPoint end, uint32_t flags = 0, const QXColor* colors = stop_colors) {
    QXFillRef fill = r.fill();
    QXFillSetAxialGradient(fill, start, end, 3, colors, srgb_colors, nullptr, flags);
    return fill;
}

QXFillRef radial(Recording& r) {
    QXFillRef fill = r.fill();
    QXFillSetRadialGradient(fill, GXPoint(24, 28), 4, GXPoint(32, 32), 30, 3, stop_colors, srgb_colors, nullptr, 0);
    return fill;
}

QXFillRef conic(Recording& r) {
    QXFillRef fill = r.fill();
    const double locations[3] = {0, 0.4, 1};
    QXFillSetConicGradient(fill, GXPoint(30, 34), 0.5, 3, stop_colors, srgb_colors, locations, 0);
    return fill;
}

QXFillRef angular(Recording& r) {
    QXFillRef fill = r.fill();
    QXFillSetAngularGradient(fill, GXPoint(32, 30), 0.3, 4.5, 3, stop_colors, srgb_colors, nullptr, 0);
    return fill;
}

// A 32 x 32 image of smooth colours whose right half is translucent: premultiplied blue,
// green, red and alpha bytes.
QXGXImageRef make_pattern_image() {
    const uint32_t side = 32;
    std::vector<uint8_t> bytes(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = &bytes[(size_t(y) * side + x) * 4];
            const uint32_t a = x < side / 2 ? 255 : 255 - (x - side / 2) * 8;
            p[0] = uint8_t((40 + x * 6) * a / 255);
            p[1] = uint8_t((200 - y * 5) * a / 255);
            p[2] = uint8_t((60 + (x + y) * 3) * a / 255);
            p[3] = uint8_t(a);
        }
    return QXGXImageCreate(
        GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, bytes));
}

const std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> pattern_image(make_pattern_image(),
                                                                                   QXGXImageRelease);

// The pattern image over the rectangle, filtered by the interpolation mode.
QXFillRef image(Recording& r, GXRect over, QXInterpolationMode interpolation = 1) {
    QXFillRef fill = r.fill();
    const GXAffineTransform placed(over.size.width, 0, 0, over.size.height, over.origin.x, over.origin.y);
    QXFillSetImage(fill, QXImageMakeGXImage(pattern_image.get()), placed, interpolation, QXColorMake(1, 1, 1, 1),
                   srgb_colors, 0);
    return fill;
}

// Clips what follows by a layer of an opaque ellipse and a half-transparent square.
void soft_mask(Recording& r, QXClipMode mode) {
    QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
    r.draw(mask, r.ellipse({{8, 8}, {48, 40}}), r.color(0, 0, 0));
    r.draw(mask, r.rect({{0, 0}, {10, 10}}), r.color(0, 0, 0, 0.5f));
    QXDrawingStateClipLayer(r.state, mask, 1, mode);
}

std::vector<TableCase> table() {
    return {
        {"filled paths and colours", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.path(star, false), r.color(0.2f, 0.4f, 0.9f));
             r.draw(r.state, r.path(star, true), r.color(0.9f, 0.8f, 0.1f, 0.5f));
             r.draw(r.state, r.path(qxtest::sample_lens_ring(), true), r.color(0.3f, 0.8f, 0.4f), 0.8f);
         }},
        {"rectangles, rounded rectangles and ellipses",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{4.5, 6}, {40, 30}}), r.color(0.8f, 0.1f, 0.3f));
             r.draw(r.state, r.rect({{20, 20}, {40, 40}}, 10), r.color(0.1f, 0.7f, 0.9f, 0.6f));
             r.draw(r.state, r.ellipse({{8, 30}, {50, 26}}), r.color(0.95f, 0.9f, 0.2f), 0.7f);
         },
         {},
         ellipse_edges,
         0.01},
        {"the sample icon through the 2-D context", 512, 0.5f,
         [](Recording& r) { r.through_context(qxtest::draw_sample_icon); }},
        {"the sample icon at full size", 1024, 1, [](Recording& r) { r.through_context(qxtest::draw_sample_icon); }},
        {"offscreen layer at 60 % alpha", 256, 4, [](Recording& r) { layer_over_square(r, 0, 0.6f); }},
        {"nested offscreen layers", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.2f, 0.2f, 0.3f));
             QXDrawingStateRef outer = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(outer, r.ellipse({{4, 4}, {40, 40}}), r.color(0.9f, 0.5f, 0.1f));
             QXDrawingStateRef inner = QXDrawingStateBeginLayer(outer, 0);
             r.draw(inner, r.rect({{20, 20}, {40, 30}}), r.color(0.1f, 0.9f, 0.6f));
             QXDrawingStateDrawLayer(outer, inner, 0.5f, 0);
             QXDrawingStateDrawLayer(r.state, outer, 0.8f, 0);
         }},
        {"layer blended with screen", 256, 4, [](Recording& r) { layer_over_square(r, 2, 0.6f); }},
        {"layer blended with destination-out", 256, 4, [](Recording& r) { layer_over_square(r, 23, 0.6f); }},
        {"items blended with screen", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
             r.draw(r.state, r.ellipse({{16, 8}, {44, 44}}), r.color(0, 0.3f, 1), 0.8f, 2);
         }},
        {"rectangle clip", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.rect({{10, 12}, {40, 30}}), 0);
             two_shapes(r);
         }},
        {"ellipse clip", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 0);
             two_shapes(r);
         }},
        {"inverse ellipse clip",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 1);
             two_shapes(r);
         },
         {},
         ellipse_edges,
         0.01},
        {"rectangle inside an inverse ellipse", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.rect({{0, 0}, {40, 64}}), 0);
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 1);
             two_shapes(r);
         }},
        {"clipped layer",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{6, 6}, {50, 44}}), 0);
             layer_over_square(r, 0, 0.7f);
         },
         {},
         ellipse_edges,
         0.01},
        {"axial gradient", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.95f, 0.9f));
             r.draw(r.state, r.path(star, false), axial(r, GXPoint(6, 10), GXPoint(58, 50)));
         }},
        {"axial gradient repeated, at 70 % item alpha", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{4, 4}, {56, 56}}, 8), axial(r, GXPoint(20, 0), GXPoint(36, 8), 1), 0.7f);
         }},
        {"radial gradient between two circles", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{2, 2}, {60, 60}}), radial(r));
         }},
        {"conic gradient", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{4, 6}, {56, 50}}), conic(r));
         }},
        {"angular gradient", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{2, 2}, {60, 60}}, 12), angular(r), 0.9f);
         }},
        {"gradient blended with screen", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
             r.draw(r.state, r.rect({{8, 8}, {52, 52}}), radial(r), 0.8f, 2);
         }},
        {"image fill, filtered linearly", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.1f, 0.1f, 0.2f));
             r.draw(r.state, r.rect({{8, 6}, {48, 52}}), image(r, {{8, 6}, {48, 52}}));
         }},
        {"image fill at 60 % item alpha in a path", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.path(star, false), image(r, {{4, 4}, {56, 58}}), 0.6f);
         }},
        {"image fill drawn smaller", 64, 0.5f,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {128, 128}}), image(r, {{0, 0}, {128, 128}}, 2));
         }},
        {"gradient and image inside an ellipse clip",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{6, 6}, {52, 48}}), 0);
             r.draw(r.state, r.rect({{0, 0}, {40, 64}}), axial(r, GXPoint(0, 0), GXPoint(40, 64)));
             r.draw(r.state, r.rect({{30, 10}, {34, 44}}), image(r, {{30, 10}, {34, 44}}));
         },
         {},
         ellipse_edges,
         0.01},
        {"gradient and image inside a layer", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(group, r.rect({{10, 6}, {50, 40}}, 6), conic(r));
             r.draw(group, r.rect({{4, 28}, {36, 32}}), image(r, {{4, 28}, {36, 32}}), 0.8f);
             QXDrawingStateDrawLayer(r.state, group, 0.7f, 0);
         }},
        {"soft mask",
         256,
         4,
         [](Recording& r) {
             soft_mask(r, 0);
             two_shapes(r);
         },
         {},
         ellipse_edges,
         0.01},
        {"soft mask over a gradient and an image",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.9f, 0.9f, 0.8f));
             soft_mask(r, 0);
             r.draw(r.state, r.rect({{0, 0}, {40, 64}}), axial(r, GXPoint(0, 0), GXPoint(40, 64)));
             r.draw(r.state, r.rect({{30, 10}, {34, 44}}), image(r, {{30, 10}, {34, 44}}), 1, 2);
         },
         {},
         ellipse_edges,
         0.01},
        {"soft-masked layer",
         256,
         4,
         [](Recording& r) {
             soft_mask(r, 0);
             layer_over_square(r, 0, 0.7f);
         },
         {},
         ellipse_edges,
         0.01},
        {"inverse soft mask", 256, 4,
         [](Recording& r) {
             soft_mask(r, 1);
             two_shapes(r);
         },
         "no GPU path for an inverse soft mask"},
        {"gradient with a translucent stop", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.path(star, false),
                    axial(r, GXPoint(6, 10), GXPoint(58, 50), 0, translucent_stop_colors));
         },
         "no GPU path for a gradient whose stops differ in alpha"},
        {"mesh gradient", 256, 4,
         [](Recording& r) {
             const float positions[] = {4, 4, 60, 8, 20, 60};
             const float colours[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
             QXFillRef fill = r.fill();
             QXFillSetMeshGradient(fill, QXMeshGradientTriangles, positions, colours, 1, 0, {0, 0, 0, 0}, 1, 0);
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), fill);
         },
         "no GPU path for a primitive filled with a mesh gradient"},
        {"blend mode multiply", 256, 4, [](Recording& r) { layer_over_square(r, 1, 0.6f); },
         "no GPU path for blend mode multiply without fixed blending"},
        {.name = "layer with a saturation filter",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddSaturationFilter(s, 0.3f, 0); });
             },
         .edges_differ_because = colour_filter_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "layer with a colour matrix and an alpha offset",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 const float matrix[20] = {0.5f, 0.2f, 0,    0, 0.1f, 0, 1, 0, 0,    0,
                                           0.3f, 0,    0.6f, 0, 0,    0, 0, 0, 0.8f, 0.1f};
                 filtered_shapes(r, [&](QXDrawingStateRef s) { QXDrawingStateAddColorMatrixFilter(s, matrix, 0); });
             },
         .edges_differ_because = colour_filter_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "layer with a luminance curve",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 const float curve[4] = {0.1f, 0.8f, 0.3f, 0.9f};
                 filtered_shapes(r, [&](QXDrawingStateRef s) {
                     QXDrawingStateAddLuminanceCurveFilter(s, curve, QXColorMake(0.9f, 0.5f, 0.1f, 0.7f), 0);
                 });
             },
         .edges_differ_because = colour_filter_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "layer with RGBA curves",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 const float curves[16] = {0.1f, 0.3f, 0.9f, 1, 0, 1.0f / 3, 2.0f / 3, 1,
                                           0,    0.2f, 0.5f, 1, 0, 0.6f,     0.9f,     1};
                 filtered_shapes(r, [&](QXDrawingStateRef s) { QXDrawingStateAddRGBACurvesFilter(s, curves, 0); });
             },
         .filter_differs_because = "the processor rounds unpremultiplied colour to bytes, which steep curves magnify",
         .filter_share = 0.01,
         .optimized = true},
        {.name = "layer blurred by 1.5 pixels",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 filtered_shapes(r,
                                 [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 0.75, GXRect::null(), 0); });
             },
         .optimized = true},
        {.name = "layer blurred by 4 pixels after a saturation filter",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 filtered_shapes(r, [](QXDrawingStateRef s) {
                     QXDrawingStateAddSaturationFilter(s, 0.3f, 0);
                     QXDrawingStateAddBlurFilter(s, 2, GXRect::null(), 0);
                 });
             },
         .filter_differs_because = blur_cut_off,
         .filter_share = 0.01,
         .optimized = true},
        {.name = "layer turned into its distance field",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddDistanceFilter2(s, 6, -6, 1, 0); });
             },
         .filter_differs_because = "the GPU carries the nearest edge by jump flooding, the processor by two sweeps",
         .filter_share = 0.01,
         .optimized = true},
        {.name = "variable blur",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 filtered_shapes(r, [&](QXDrawingStateRef s) {
                     QXDrawingStateAddVariableBlurFilter(s, 2, axial(r, GXPoint(0, 0), GXPoint(64, 0)), GXRect::null(),
                                                         0);
                 });
             },
         .cpu_only_because = "no GPU path for a variable blur",
         .optimized = true},
        {.name = "filtered layer under a clip",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.rect({{10, 12}, {40, 30}}), 0);
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0); });
             },
         .cpu_only_because = "no GPU path for a filtered layer under a clip",
         .optimized = true},
    };
}

} // namespace

TEST(GPUDisplayList, TheGPUDrawsTheTableAsTheCPURendererDoes) {
    REQUIRE_GPU();
    for (const TableCase& c : table()) {
        SCOPED_TRACE(c.name);
        Recording r(c.optimized);
        c.record(r);
        r.finish();
        const Contents& contents = r.contents();
        const FrameRequest request{c.side, c.side, c.scale};
        const FrameResult cpu = QX::GPURender::render_on_cpu(contents, request, {});
        const FrameResult drawn = QX::GPURender::render(gpu(), contents, request);
        ASSERT_EQ(drawn.pixels.size(), size_t(c.side) * c.side * 4);
        ASSERT_EQ(cpu.pixels.size(), drawn.pixels.size());
        if (!c.cpu_only_because.empty()) {
            EXPECT_FALSE(drawn.on_gpu);
            EXPECT_EQ(drawn.fallback_reason, c.cpu_only_because);
            EXPECT_EQ(drawn.pixels, cpu.pixels) << "the CPU renderer draws the whole frame";
            std::printf("%-48s on the CPU: %s\n", c.name, drawn.fallback_reason.c_str());
            continue;
        }
        EXPECT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
        const Agreement a = compare(cpu, drawn);
        if (!c.filter_differs_because.empty()) {
            std::printf("%-48s on the GPU; beyond two levels: %zu of %zu pixels, worst %d (%s)\n", c.name, a.beyond_two,
                        a.pixels, a.worst, c.filter_differs_because.c_str());
            EXPECT_LE(double(a.beyond_two), c.filter_share * double(a.pixels))
                << "worst difference " << a.worst << " " << c.filter_differs_because;
            continue;
        }
        EXPECT_EQ(a.beyond_two_off_edge, 0u) << "worst difference " << a.worst;
        std::printf("%-48s on the GPU; beyond two levels: %zu of %zu pixels, worst %d\n", c.name, a.beyond_two,
                    a.pixels, a.worst);
        EXPECT_LE(double(a.beyond_two), c.edge_share * double(a.pixels))
            << "worst difference " << a.worst << " " << c.edges_differ_because;
        // Something was drawn: the picture is not empty.
        EXPECT_TRUE(std::any_of(drawn.pixels.begin(), drawn.pixels.end(), [](uint8_t v) { return v != 0; }));
    }
}

// The GPU frames of a device that runs out of memory or is lost come back whole from the CPU
// renderer, saying why; a lost device stays lost for later frames.
TEST(GPUDisplayList, AFailedGPUFrameIsDrawnByTheCPU) {
    REQUIRE_GPU();
    Recording r;
    r.through_context(qxtest::draw_sample_icon);
    r.finish();
    const Contents& contents = r.contents();
    const FrameRequest request{128, 128, 0.125f};
    const FrameResult cpu = QX::GPURender::render_on_cpu(contents, request, {});

    // Targets wider than the device takes cannot be had, as when memory runs out.
    const FrameRequest too_wide{gpu()->max_texture_size() + 1, 2, 0.125f};
    const FrameResult wide = QX::GPURender::render(gpu(), contents, too_wide);
    EXPECT_FALSE(wide.on_gpu);
    EXPECT_EQ(wide.fallback_reason, "the device could not make the frame's targets");
    EXPECT_EQ(wide.pixels, QX::GPURender::render_on_cpu(contents, too_wide, {}).pixels);

    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    ASSERT_NE(device, nullptr) << reason;
    QX::Vulkan::use_pipeline_descriptions(*device);
    const FrameResult before = QX::GPURender::render(device.get(), contents, request);
    EXPECT_TRUE(before.on_gpu) << before.fallback_reason;
    device->inject_device_loss();
    const FrameResult lost = QX::GPURender::render(device.get(), contents, request);
    EXPECT_FALSE(lost.on_gpu);
    EXPECT_EQ(lost.fallback_reason, "the GPU device was lost");
    EXPECT_EQ(lost.pixels, cpu.pixels);
    const FrameResult after = QX::GPURender::render(device.get(), contents, request);
    EXPECT_FALSE(after.on_gpu);
    EXPECT_EQ(after.pixels, cpu.pixels);

    // Without a device the CPU draws.
    const FrameResult none = QX::GPURender::render(nullptr, contents, request);
    EXPECT_EQ(none.fallback_reason, "no GPU device");
    EXPECT_EQ(none.pixels, cpu.pixels);
}

// Offscreen layers get tasks sized to what they draw, not the frame: two small layers in a
// large frame share one small texture (one generation), and a layer nested in one of them
// adds one texture for the generation before.
TEST(GPUDisplayList, SmallLayersInALargeFrameGetSmallTasks) {
    REQUIRE_GPU();
    auto small_layers = [](Recording& r, bool nested) {
        r.draw(r.state, r.rect({{0, 0}, {1024, 1024}}), r.color(0.2f, 0.2f, 0.3f));
        for (const double x : {100.0, 700.0}) {
            QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
            r.draw(group, r.ellipse({{x, 300}, {40, 30}}), r.color(0.9f, 0.5f, 0.1f));
            r.draw(group, r.rect({{x + 20, 300}, {20, 12}}), r.color(0.1f, 0.3f, 0.9f, 0.6f));
            if (nested && x > 500) {
                QXDrawingStateRef inner = QXDrawingStateBeginLayer(group, 0);
                r.draw(inner, r.rect({{x + 10, 310}, {20, 20}}), r.color(0.1f, 0.9f, 0.6f));
                r.draw(inner, r.ellipse({{x + 12, 312}, {10, 10}}), r.color(0.9f, 0.9f, 0.2f));
                QXDrawingStateDrawLayer(group, inner, 0.5f, 0);
            }
            QXDrawingStateDrawLayer(r.state, group, 0.7f, 0);
        }
    };
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "side by side");
        Recording r;
        small_layers(r, nested);
        r.finish();
        const FrameRequest request{1024, 1024, 1};
        const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), request);
        ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
        EXPECT_EQ(drawn.task_textures, nested ? 2u : 1u);
        // Each layer's task is its content and a pixel of margin on every side.
        EXPECT_LE(drawn.task_texture_pixels, uint64_t(nested ? 2 * 44 * 34 + 24 * 24 : 2 * 44 * 34));
        EXPECT_GE(drawn.task_texture_pixels, uint64_t(2 * 40 * 30));
        const Agreement a = compare(QX::GPURender::render_on_cpu(r.contents(), request, {}), drawn);
        EXPECT_EQ(a.beyond_two_off_edge, 0u) << "worst difference " << a.worst;
    }
}
