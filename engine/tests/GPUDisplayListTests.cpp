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
#include "QXShapeObject.h"
#include "RecordingFixtures.h"
#include "SampleIconShapes.h"
#include "ShapeRecording.h"
#include "VulkanTestSupport.h"
#include "base/Config.h"
#include "base/GaussianKernel.h"
#include "coverage/GlyphMasks.h"
#include "coverage/GlyphPathCache.h"
#include "coverage/StrokeCoverage.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/LayerItem.h"
#include "displaylist/items/GenericItem.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/CustomShader.h"
#include "shaders/VulkanFunctions.h"
#include "shaders/VulkanPipelines.h"
#include "stroke/StrokeGeometry.h"
#include "stroke/StrokeParticles.h"
#include "surface/Surface.h"
#include "surface/SurfacePool.h"
#include "surface/XSurface.h"

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/QXShader.h>
#include <Vantrel/QXShape.h>
#include <Vantrel/QXStroke.h>

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using QX::DisplayList::Contents;
using QX::GPURender::FrameRequest;
using QX::GPURender::FrameResult;

namespace {

using qxtest::gpu;

using Recording = qxtest::ShapeRecording;

using qxtest::Agreement;

Agreement compare(const FrameResult& reference, const FrameResult& drawn, int levels = 2) {
    return qxtest::compare_pictures(reference.pixels, drawn.pixels, reference.width, reference.height, levels);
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
    // Set when the CPU renderer cannot draw the recording itself: a recording it draws as the
    // GPU should draw the first.
    std::function<void(Recording&)> cpu_reference = {};
    // Set for a case whose pixels may differ by more than two levels anywhere: why, and
    // by how many levels they may.
    std::string levels_differ_because = {};
    int levels = 2;
    // Set for a filter whose GPU program differs from the processor's by definition: why,
    // and the share of pixels (edges or not) allowed beyond two levels, as measured.
    std::string filter_differs_because = {};
    double filter_share = 0;
    // Recorded into an optimising list, which turns filter styles into filtered layers.
    bool optimized = false;
    // Changes the finished contents where the recording calls cannot reach (both renderers
    // draw the changed contents).
    std::function<void(Contents&)> finished = {};
};

// Moves the filters of the layer's first filtered sub-layer onto the layer itself: a
// recording gives filters to the layers its filter calls make, never to the root.
void lift_filters(QX::DisplayList::Layer& layer) {
    for (QX::DisplayList::Item* item = layer.items; item; item = item->next)
        if (auto* sub = dynamic_cast<QX::DisplayList::LayerItem*>(item); sub && sub->layer->filters) {
            layer.move_filters(*sub->layer);
            return;
        }
    ADD_FAILURE() << "no filtered sub-layer to lift the filters of";
}

// The layer of the first soft mask among the root's items' clips.
QX::DisplayList::Layer* soft_mask_layer(Contents& contents) {
    for (const QX::DisplayList::Item* item = contents.root.items; item; item = item->next)
        for (const QX::DisplayList::ClipNode* node = item->clip; node; node = node->parent)
            if (const auto* mask = dynamic_cast<const QX::DisplayList::LayerClip*>(node->clip())) return mask->layer;
    return nullptr;
}

// The blurred soft mask's layer, to which the optimising recording gives the blur, or null.
QX::DisplayList::Layer* blurred_mask_layer(Contents& contents) {
    QX::DisplayList::Layer* mask = soft_mask_layer(contents);
    if (!mask) ADD_FAILURE() << "the recording kept no soft mask";
    else if (!mask->filters) ADD_FAILURE() << "the recording gave the blur to another layer";
    else return mask;
    return nullptr;
}

// A colour matrix that mixes the channels and adds to the alpha (so that the recording
// cannot fold it into the fills of the shapes it filters).
const float alpha_offset_matrix[20] = {0.5f, 0.2f, 0, 0, 0.1f, 0, 1, 0, 0, 0, 0.3f, 0, 0.6f, 0, 0, 0, 0, 0, 0.8f, 0.1f};

// Shapes drawn through a state carrying filters: each lands in a filtered layer, over an
// unfiltered backdrop.
void filtered_shapes(Recording& r, const std::function<void(QXDrawingStateRef)>& add_filters) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    add_filters(r.state);
    r.draw(r.state, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
    r.draw(r.state, r.rect({{30, 28}, {22, 24}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
}

// Four horizontal stripes of colour over the whole recording.
void colour_stripes(Recording& r) {
    for (int k = 0; k < 4; ++k)
        r.draw(r.state, r.rect({{0, 16.0 * k}, {64, 16}}),
               r.color(0.2f + 0.2f * float(k), 0.9f - 0.2f * float(k), 0.5f));
}

// Two shapes in a layer composited in the blend mode (public numbering) at 80 % alpha over
// stripes of colour, the filters added to the state the layer is drawn through (which gives
// them to the layer itself).
void filtered_layer_in_mode(Recording& r, QXBlendMode mode, const std::function<void(QXDrawingStateRef)>& add_filters) {
    colour_stripes(r);
    QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
    r.draw(group, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
    r.draw(group, r.rect({{30, 28}, {22, 24}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
    add_filters(r.state);
    QXDrawingStateDrawLayer(r.state, group, 0.8f, mode);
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

// The GPU strokes a curve's centre line flattened at the engine's flatness and dashes it along
// those lines; the CPU flattens the stroke's outline at its own and dashes along the curve.
// Curved edges part by a fraction of a pixel and a dash end on a curve moves a little along
// it: up to about 100 levels, on edges only.
const std::string curved_stroke_edges =
    "curved strokes: the GPU flattens and dashes the centre line, the CPU the outline along the curve";

// A stroked primitive's curves: the GPU fills the stroke's outline flattened finely, the CPU
// strokes the curve with its own flattening; straight sides agree, curved edges part by a
// fraction of a pixel (up to about 40 levels), on edges only.
const std::string stroked_primitive_edges = "stroked primitives' curves: the GPU fills the outline, the CPU strokes";

// The CPU draws glyphs from their cached masks, the GPU from their outlines' exact area: a
// few levels apart along every edge of the text, on edges only.
const std::string glyph_edges = "glyph edges: the CPU's glyph masks against the GPU's outline coverage";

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

// Two shapes under a soft mask whose layer is blurred: an ellipse and a half-transparent
// square drawn in a layer of their own inside the mask's.
void blurred_soft_mask(Recording& r) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
    QXDrawingStateRef shapes = QXDrawingStateBeginLayer(mask, 0);
    r.draw(shapes, r.ellipse({{8, 8}, {48, 40}}), r.color(0, 0, 0));
    r.draw(shapes, r.rect({{0, 0}, {10, 10}}), r.color(0, 0, 0, 0.5f));
    QXDrawingStateAddBlurFilter(mask, 2, GXRect::null(), 0);
    QXDrawingStateDrawLayer(mask, shapes, 1, 0);
    QXDrawingStateClipLayer(r.state, mask, 1, 0);
    two_shapes(r);
}

const GXPath star = qxtest::path_of([](GXMutablePath& p) {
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
// Black from half transparent to opaque.
const QXColor mask_ramp[2] = {QXColorMake(0, 0, 0, 0.2f), QXColorMake(0, 0, 0, 1)};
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
// green, red and alpha bytes, in the colour space given.
QXGXImageRef make_pattern_image(const GXColorSpace& space = GXColorSpace::sRGB()) {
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
    return QXGXImageCreate(GXImage::makeWithBitmap(side, side, 8, side * 4, space, GXBitmapInfo{}, bytes));
}

const std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> pattern_image(make_pattern_image(),
                                                                                   QXGXImageRelease);
// The same bytes in wider primaries: its texels are converted into the frame's space.
const std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> wide_pattern_image(
    make_pattern_image(GXColorSpace::displayP3()), QXGXImageRelease);

const std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> opaque_image(qxtest::make_opaque_image(),
                                                                                  QXGXImageRelease);

// The pattern image (or the one given) over the rectangle, filtered by the interpolation mode.
QXFillRef image(Recording& r, GXRect over, QXInterpolationMode interpolation = 1,
                QXGXImageRef source = pattern_image.get()) {
    QXFillRef fill = r.fill();
    const GXAffineTransform placed(over.size.width, 0, 0, over.size.height, over.origin.x, over.origin.y);
    QXFillSetImage(fill, QXImageMakeGXImage(source), placed, interpolation, QXColorMake(1, 1, 1, 1), srgb_colors, 0);
    return fill;
}

// Clips what follows by a layer of an opaque ellipse and a half-transparent square (in the
// recording's own state unless given).
void soft_mask(Recording& r, QXClipMode mode, float alpha = 1, QXDrawingStateRef into = nullptr) {
    QXDrawingStateRef state = into ? into : r.state;
    QXDrawingStateRef mask = QXDrawingStateBeginLayer(state, 0);
    r.draw(mask, r.ellipse({{8, 8}, {48, 40}}), r.color(0, 0, 0));
    r.draw(mask, r.rect({{0, 0}, {10, 10}}), r.color(0, 0, 0, 0.5f));
    QXDrawingStateClipLayer(state, mask, alpha, mode);
}

// The public modes the GPU blends with the backdrop in its program: multiply, overlay to
// luminosity but exclusion, plus-darker and plus-lighter.
const std::vector<QXBlendMode> backdrop_modes = {1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 26, 27};

// A translucent square in each of the modes over stripes of colour, its edges across
// pixels so that each mode also blends through antialiasing.
void squares_in_backdrop_modes(Recording& r) {
    for (int k = 0; k < 4; ++k)
        r.draw(r.state, r.rect({{0, 16.0 * k}, {64, 16}}),
               r.color(0.2f + 0.2f * float(k), 0.9f - 0.2f * float(k), 0.5f));
    for (size_t i = 0; i < backdrop_modes.size(); ++i) {
        const double x = 16.0 * double(i % 4), y = 16.0 * double(i / 4);
        r.draw(r.state, r.rect({{x + 1.3, y + 2.6}, {13.4, 11.5}}),
               r.color(0.9f - 0.05f * float(i), 0.3f + 0.04f * float(i), 0.2f, 0.8f), 1, backdrop_modes[i]);
    }
}

// Three triangles of one colour each over a translucent blue, or the same as a triangle
// grid.
QXFillRef mesh(Recording& r, int32_t type) {
    const float positions[] = {4, 4, 60, 8, 20, 60, 34, 40, 60, 60, 8, 56, 50, 4, 62, 30, 40, 20};
    const float grid[] = {4, 4, 32, 2, 60, 6, 6, 58, 30, 36, 60, 60};
    const float colours[] = {1, 0, 0, 1, 0, 1, 0,    1,    0,    0, 1,    1,    1,    1, 0,    1,    0,    1,
                             1, 1, 1, 0, 1, 1, 0.5f, 0.5f, 0.5f, 1, 0.1f, 0.2f, 0.3f, 1, 0.9f, 0.8f, 0.7f, 1};
    QXFillRef fill = r.fill();
    if (type == QXMeshGradientTriangleGrid)
        QXFillSetMeshGradient(fill, type, grid, colours, 6, 3, QXColorMake(0, 0, 1, 0.5f), srgb_colors, 0);
    else QXFillSetMeshGradient(fill, type, positions, colours, 3, 0, QXColorMake(0, 0, 1, 0.5f), srgb_colors, 0);
    return fill;
}

// A mesh of the type over the background, its colours in sRGB.
QXFillRef mesh_of(Recording& r, int32_t type, const float* points, const float* colours, uint32_t count, uint32_t width,
                  QXColor background) {
    QXFillRef fill = r.fill();
    QXFillSetMeshGradient(fill, type, points, colours, count, width, background, srgb_colors, 0);
    return fill;
}

// Two triangles over a yellow background, their colours (one translucent) mixed as the
// interpolation says (1 linear light, 3 OKLab) over a translucent blue.
void mixed_triangles(Recording& r, uint32_t interpolation) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.9f, 0.9f, 0.2f));
    const float positions[] = {4, 4, 60, 8, 20, 60, 34, 40, 60, 60, 8, 56};
    const float colours[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0.5f, 0, 1, 1, 0.8f};
    QXFillRef fill = r.fill();
    QXFillSetMeshGradient(fill, QXMeshGradientTriangles, positions, colours, 2, 0, QXColorMake(0, 0, 1, 0.5f),
                          srgb_colors, interpolation);
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), fill);
}

// Four patches of a grid of nine vertices with the colours (in the space) over the
// background, mixed as the interpolation says.
void mixed_patches(Recording& r, const float* colours, QXColor background, QXColorSpace space, uint32_t interpolation) {
    const float points[] = {4, 4, 34, 8, 60, 4, 2, 34, 30, 30, 62, 36, 4, 60, 36, 58, 60, 62};
    QXFillRef fill = r.fill();
    QXFillSetMeshGradient(fill, QXMeshGradientVertexGrid, points, colours, 9, 3, background, space, interpolation);
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), fill);
}

// A client's custom function, red left of x = 8 and blue right of it (or the colours given,
// premultiplied), with the fill flags.
QXFillRef halves(Recording& r, uint32_t flags, std::array<float, 4> left = {1, 0, 0, 1},
                 std::array<float, 4> right = {0, 0, 1, 1}) {
    QXShaderLibraryRef library = QXShaderLibraryCreateWithSource(
        "half4 halves(float2 p, float4 left, float4 right) { return p.x < 8.0 ? left : right; }\n");
    QXShaderRef shader = QXShaderCreate(library, "halves");
    QXShaderLibraryRelease(library);
    QXShaderSetArgumentBytes(shader, left.data(), 0, QX::CustomShader::float4_value_type, 1, 0);
    QXShaderSetArgumentBytes(shader, right.data(), 1, QX::CustomShader::float4_value_type, 1, 0);
    QXFillRef fill = r.fill();
    const GXRect bounds(0, 0, 16, 16);
    QXFillSetShader(fill, shader, &bounds, flags);
    QXShaderRelease(shader);
    return fill;
}

// The CPU's picture of shapes filled by halves(): each shape drawn twice in plain colours,
// red clipped to the left of x = 8 and blue to the right.
void halves_in_colours(Recording& r, const std::function<void(QXDrawingStateRef, QXFillRef)>& draw) {
    const std::pair<GXRect, QXFillRef> sides[] = {{{{-8, -8}, {16, 32}}, r.color(1, 0, 0)},
                                                  {{{8, -8}, {16, 32}}, r.color(0, 0, 1)}};
    for (const auto& [side, colour] : sides) {
        QXDrawingStateRef clipped = QXDrawingStateInit(r.state);
        QXDrawingStateClipShape(clipped, r.rect(side), 0);
        draw(clipped, colour);
        QXDrawingStateDestroy(clipped);
    }
}

// The path stroked with the settings; dashes as lengths, none for a solid line.
QXShapeRef stroked(Recording& r, const GXPath& path, double width, QXLineCap cap, QXLineJoin join,
                   std::vector<double> dashes = {}, double miter_limit = 10) {
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetStrokedPath(shape, r.value(path), nullptr, width, cap, join, miter_limit, 0,
                          dashes.empty() ? nullptr : dashes.data(), dashes.size());
    return shape;
}

// A wave of two curves and a straight run back, open.
const GXPath wave = qxtest::path_of([](GXMutablePath& p) {
    p.moveTo(GXPoint(6, 30));
    p.curveTo(GXPoint(14, 58), GXPoint(24, 58), GXPoint(32, 32));
    p.curveTo(GXPoint(40, 6), GXPoint(50, 6), GXPoint(58, 34));
    p.lineTo(GXPoint(40, 50));
});

// A zigzag of sharp and shallow corners, open, and a rectangle, closed.
const GXPath zigzag = qxtest::path_of([](GXMutablePath& p) {
    p.moveTo(GXPoint(4, 8));
    p.lineTo(GXPoint(14, 40));
    p.lineTo(GXPoint(22, 10));
    p.lineTo(GXPoint(40, 16));
    p.lineTo(GXPoint(58, 56));
    p.addRect(GXRect{{30.3, 30.6}, {20, 12}});
});

// The rendering style of antialiased text with sub-pixel quantisation, which the GPU draws
// from glyph masks while it is small.
constexpr uint32_t quantized_text = 1 | QX::Coverage::Glyphs::style_subpixel_quantization;

using qxtest::with_text;

// Draws a line of text into the drawing state (the recording's own unless given).
void text_run(Recording& r, const char* text, double size, GXPoint at, QXFillRef fill, uint32_t style = 0,
              QXDrawingStateRef into = nullptr) {
    QXDrawingStateRef state = into ? into : r.state;
    with_text(r, state, text, size, at, style, [&](QXShapeRef shape) { r.draw(state, shape, fill); });
}

// Clips what follows by a line of text.
void text_clip(Recording& r, const char* text, double size, GXPoint at) {
    with_text(r, r.state, text, size, at, 0, [&](QXShapeRef shape) { QXDrawingStateClipShape(r.state, shape, 0); });
}

// A line of text drawn in a distance rendering mode (2 inner, 3 outer, 4 signed) whose
// ramp reaches distance em from the outlines; clip uses it as a clip instead.
void distance_text(Recording& r, const char* text, double size, GXPoint at, uint32_t mode, double distance,
                   QXFillRef fill, bool clip = false) {
    with_text(
        r, r.state, text, size, at, quantized_text,
        [&](QXShapeRef shape) {
            if (clip) QXDrawingStateClipShape(r.state, shape, 0);
            else r.draw(r.state, shape, fill);
        },
        [&](QXShapeRef shape) {
            QXShapeSetRenderingMode(shape, mode);
            QXShapeSetRenderingModeArgument(shape, distance);
        });
}

// A line of text whose run may draw colour bitmaps, in the rendering style.
void bitmap_run_text(Recording& r, const char* text, double size, GXPoint at, QXFillRef fill, uint32_t style) {
    with_text(r, r.state, text, size, at, style, [&](QXShapeRef shape) {
        QXShapeSetShouldDrawBitmapRuns(shape, true);
        r.draw(r.state, shape, fill);
    });
}

// The wave as a client's line stroke object of the width, round capped and joined.
std::shared_ptr<QXStroke> wave_stroke_object(float width) {
    using namespace QX::Stroke;
    auto stroke = std::make_shared<QXStrokeAccumulator>();
    stroke->setLineCap(kQXLineCapRound);
    stroke->setLineJoin(kQXLineJoinRound);
    const float w[] = {width}, start[] = {6, 30}, first[] = {14, 58, 24, 58, 32, 32}, second[] = {40, 6, 50, 6, 58, 34},
                back[] = {40, 50};
    stroke->addElement(element_width, w);
    stroke->addElement(element_move, start);
    stroke->addElement(element_cubic, first);
    stroke->addElement(element_cubic, second);
    stroke->addElement(element_line, back);
    stroke->commit();
    return stroke;
}

// Bent lines stroked under the transform, one above the other, each with its cap and join:
// the pen is stretched with the path, so the width follows the direction, the ends and the
// corners are slanted, and round caps and joins are ellipses.
void stretched_strokes(Recording& r, const GXAffineTransform& t,
                       const std::vector<std::pair<QXLineCap, QXLineJoin>>& kinds) {
    const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
    QXDrawingStateConcatCTM(r.state, &t);
    for (size_t i = 0; i < kinds.size(); ++i) {
        const double y = 9.0 * double(i);
        const GXPath bent = qxtest::path_of([&](GXMutablePath& p) {
            p.moveTo(GXPoint(0, y));
            p.lineTo(GXPoint(7, y + 5));
            p.lineTo(GXPoint(14, y));
            p.lineTo(GXPoint(20, y + 4));
        });
        r.draw(r.state, stroked(r, bent, 2.5, kinds[i].first, kinds[i].second),
               r.color(0.2f + 0.2f * float(i), 0.5f, 0.9f - 0.2f * float(i)));
    }
    QXDrawingStateSetCTM(r.state, &saved);
}

// The wave as a client's line stroke object of the width under the transform, which the CPU
// renderer draws as nothing: held to the same wave stroked as a path.
TableCase wave_object_case(const char* name, float width, GXAffineTransform t) {
    return {name,
            256,
            4,
            [=](Recording& r) {
                QXDrawingStateConcatCTM(r.state, &t);
                QXShapeRef shape = r.shape(QXShapeCreate());
                QXShapeSetStroke(shape, wave_stroke_object(width));
                r.draw(r.state, shape, r.color(0.3f, 0.2f, 0.8f));
            },
            {},
            curved_stroke_edges,
            0.02,
            [=](Recording& r) {
                QXDrawingStateConcatCTM(r.state, &t);
                r.draw(r.state, stroked(r, wave, width, kQXLineCapRound, kQXLineJoinRound), r.color(0.3f, 0.2f, 0.8f));
            }};
}

const std::vector<std::pair<QXLineCap, QXLineJoin>> stretched_kinds = {{kQXLineCapButt, kQXLineJoinMiter},
                                                                       {kQXLineCapRound, kQXLineJoinRound},
                                                                       {kQXLineCapSquare, kQXLineJoinBevel},
                                                                       {kQXLineCapOutwardsTriangle, kQXLineJoinMiter}};

// A particle image of two 8 x 8 frames side by side, white, whose alpha tells its quarters
// apart: the first frame's top half opaque and its bottom half at 128, the second's left
// half opaque and its right half at 64.
GXImage two_frame_particle_image() {
    const uint32_t width = 16, height = 8;
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t a = x < 8 ? (y < 4 ? 255 : 128) : (x < 12 ? 255 : 64);
            std::fill_n(&bytes[(size_t(y) * width + x) * 4], 4, a);
        }
    return GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, bytes);
}

// A particle stroke object along one line, its particles spaced, faded from the start's
// alpha to the end's and stretched; blended by the maximum so that only their own alpha shows.
std::shared_ptr<QXStroke> particle_line(const std::optional<GXImage>& image, GXPoint from, GXPoint to, float spacing,
                                        float stretch, std::pair<float, float> alphas, bool rotates,
                                        uint64_t frames = 2) {
    using namespace QX::Stroke;
    auto stroke = std::make_shared<QXStrokeAccumulator>();
    stroke->setStrokeType(QX::Coverage::particle_stroke);
    stroke->setImage(image);
    stroke->setImageCount(frames);
    stroke->setRotatesImage(rotates);
    constexpr int32_t maximum_blend = 3;
    stroke->setBlendMode(maximum_blend);
    stroke->setSeed(7);
    const float start[] = {float(from.x), float(from.y)}, end[] = {float(to.x), float(to.y)};
    stroke->addElement(element_spacing, &spacing);
    stroke->addElement(element_stretch, &stretch);
    stroke->addElement(element_alpha, &alphas.first);
    stroke->addElement(element_move, start);
    stroke->addElement(element_alpha, &alphas.second);
    stroke->addElement(element_line, end);
    stroke->commit();
    return stroke;
}

// A shape of the stroke object.
QXShapeRef stroke_shape(Recording& r, std::shared_ptr<QXStroke> stroke) {
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetStroke(shape, std::move(stroke));
    return shape;
}

// A particle stroke across the middle whose stamps overlap, fading along it.
QXShapeRef particle_stroke(Recording& r, std::optional<GXImage> image = two_frame_particle_image()) {
    return stroke_shape(r, particle_line(image, GXPoint(6, 30), GXPoint(58, 34), 6, 1, {1, 0.4f}, false));
}

// A background, then items of colour, gradient and image fills through a clip by a particle
// stroke of stamps turned with it and stretched along it, the clip made under a rotation
// and an unequal scale.
void through_turned_particles(Recording& r, int mode) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
    const GXAffineTransform turned =
        GXAffineTransform::makeTranslation(32, 32).rotatedBy(0.4).scaledBy(1.3, 0.8).translatedBy(-32, -32);
    QXDrawingStateConcatCTM(r.state, &turned);
    const auto stroke =
        particle_line(two_frame_particle_image(), GXPoint(6, 14), GXPoint(56, 50), 7, 1.5f, {1, 0.6f}, true);
    QXDrawingStateClipShape(r.state, stroke_shape(r, stroke), mode);
    QXDrawingStateSetCTM(r.state, &saved);
    r.draw(r.state, r.rect({{0, 0}, {40, 64}}), axial(r, GXPoint(0, 0), GXPoint(40, 64)));
    QXFillRef image = r.fill();
    QXFillSetImage(image, QXImageMakeGXImage(pattern_image.get()), GXAffineTransform(30, 0, 0, 40, 30, 10), 1,
                   QXColorMake(1, 1, 1, 1), srgb_colors, 0);
    r.draw(r.state, r.rect({{30, 10}, {30, 40}}), image);
    r.draw(r.state, r.rect({{20, 24}, {30, 20}}), r.color(0.1f, 0.3f, 0.9f, 0.7f));
}

// Primitives stroked with their line width: a rectangle, rounded rectangles of both corner
// styles and a circle.
QXShapeRef stroked_primitive(Recording& r, int kind, GXRect rect, double width) {
    QXShapeRef shape = r.shape(QXShapeCreate());
    const double radius = rect.size.width / 4;
    switch (kind) {
    case 0: QXShapeSetStrokedRect(shape, rect, width); break;
    case 1: QXShapeSetStrokedRoundedRect(shape, rect, radius, kQXRoundedCornerStyleCircular, width); break;
    case 2: QXShapeSetStrokedRoundedRect(shape, rect, radius, kQXRoundedCornerStyleContinuous, width); break;
    default:
        QXShapeSetStrokedCircle(shape,
                                GXPoint(rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2),
                                rect.size.width / 2, width);
    }
    return shape;
}

// A line from one point to another stroked with its width and cap, kept a line primitive.
QXShapeRef stroked_line(Recording& r, GXPoint from, GXPoint to, double width, QXLineCap cap) {
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetStrokedLine(shape, from, to, width, cap);
    return shape;
}

// A 64-px frame's middle turned by 0.3 radians.
GXAffineTransform turned_about_middle() {
    return GXAffineTransform::makeTranslation(32, 32).rotatedBy(0.3).translatedBy(-32, -32);
}

// A copy of the recording's state clipped by a square turned about the frame's middle, its
// transform left as it was; the caller destroys it.
QXDrawingStateRef clipped_by_turned_square(Recording& r) {
    const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
    const GXAffineTransform turned = turned_about_middle();
    QXDrawingStateRef clipped = QXDrawingStateInit(r.state);
    QXDrawingStateConcatCTM(clipped, &turned);
    QXDrawingStateClipShape(clipped, r.rect({{6, 6}, {52, 52}}), 0);
    QXDrawingStateSetCTM(clipped, &saved);
    return clipped;
}

// The primitive shape with its flags set (inverse, blurred by the amount) and its amount,
// which is also a distance mode's reach: the recording interface makes such primitives
// only for styles, which keep a frame on the CPU.
QXShapeRef flagged(QXShapeRef shape, uint8_t flags, float amount = 0) {
    auto& primitive = std::get<QX::Coverage::Primitive>(shape->shape.data.coverage);
    primitive.flags |= flags;
    primitive.amount = amount;
    return shape;
}

constexpr uint8_t inverse_flag = QX::Coverage::Primitive::flag_inverse;
constexpr uint8_t blur_flag = QX::Coverage::Primitive::flag_blur;

// Two shapes under a clip by the inverse of a stroked primitive (of stroked_primitive's
// kinds) at the alpha, in the clip mode.
void under_stroked_inverse_clip(Recording& r, int kind, GXRect rect, double width, float alpha, QXClipMode mode) {
    QXDrawingStateClipShape2(r.state, flagged(stroked_primitive(r, kind, rect, width), inverse_flag), alpha, mode);
    two_shapes(r);
}

// The line shape with the line width, which the recording interface makes no less than
// positive (a line of no width comes from archives and interpolation).
QXShapeRef with_line_width(QXShapeRef shape, float width) {
    std::get<QX::Coverage::Primitive>(shape->shape.data.coverage).line_width = width;
    return shape;
}

// The shape drawn in a distance rendering mode (2 inner, 3 outer, 4 signed) whose ramp
// reaches the amount from its edges.
QXShapeRef in_distance_mode(QXShapeRef shape, uint32_t mode, double amount) {
    QXShapeSetRenderingMode(shape, mode);
    QXShapeSetRenderingModeArgument(shape, amount);
    return shape;
}

const std::string narrow_blur = "the GPU blur's kernels cut off at 7 pixels";
const std::string wide_blur = "the CPU blurs a primitive blurred wider than 3.5 units at a reduced resolution and "
                              "scales it back up, the GPU at the frame's";

// A rectangle, a rounded rectangle and an ellipse, blurred by the amount, over a background
// and in translucent colours, the ellipse at the item's alpha.
void blurred_shapes(Recording& r, float amount) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    r.draw(r.state, flagged(r.rect({{6, 6}, {22, 18}}), blur_flag, amount), r.color(0.2f, 0.4f, 0.9f));
    QXShapeRef rounded = r.shape(QXShapeCreate());
    QXShapeSetRoundedRect(rounded, {{34, 8}, {24, 26}}, 7, kQXRoundedCornerStyleCircular);
    r.draw(r.state, flagged(rounded, blur_flag, amount), r.color(0.9f, 0.3f, 0.1f, 0.7f));
    r.draw(r.state, flagged(r.ellipse({{10, 34}, {44, 24}}), blur_flag, amount), r.color(0.1f, 0.7f, 0.3f), 0.6f);
}

// Stripes of colour under blurred primitives in multiply, colour burn, saturation and
// plus-darker.
void blurred_in_modes(Recording& r) {
    colour_stripes(r);
    r.draw(r.state, flagged(r.rect({{6, 6}, {22, 18}}), blur_flag, 1.5f), r.color(0.2f, 0.4f, 0.9f), 1, 1);
    r.draw(r.state, flagged(r.ellipse({{34, 8}, {24, 26}}), blur_flag, 1.5f), r.color(0.9f, 0.3f, 0.1f, 0.7f), 1, 7);
    r.draw(r.state, flagged(r.ellipse({{10, 34}, {24, 24}}), blur_flag, 1.5f), r.color(0.1f, 0.7f, 0.3f), 0.6f, 13);
    r.draw(r.state, flagged(r.rect({{36, 38}, {22, 20}}), blur_flag, 1.5f), r.color(0.5f, 0.2f, 0.6f), 1, 26);
}

const std::string burned_blur =
    "colour burn of a translucent blur: the GPU unpremultiplies the blurred item's 8-bit pixels";

// A perspective in units (rows x, y and the offset, each with its weight): the top leans
// away and the right side shrinks. Past x + y = -200 the points would lie behind the eye.
const float perspective[9] = {0.9f, 0.05f, 0.003f, -0.08f, 0.85f, 0.002f, 5, 4, 1};
// The perspective moved up and left, off much of what the layer covers unprojected.
const float moved_perspective[9] = {0.9f, 0.05f, 0.003f, -0.08f, 0.85f, 0.002f, -7, -6, 1};
// One whose horizon crosses the frame: points right of x = 44 lie behind it.
const float past_the_horizon[9] = {1, 0, -0.0225f, 0, 1, 0, 0, 0, 1};
// One that puts the whole group behind the eye: looked back at through it, the frame's
// right part would find the group mirrored, which no point in front shows.
const float behind_the_eye[9] = {-1.0322581f, -1.5483871f, -0.0322581f, 0, 1, 0, -65.032258f, -49.548387f, -1.0322581f};

// A threshold's edges are antialiased over blocks of 2 x 2 pixels, which the CPU aligns
// to the layer's bitmap and the GPU to its target: up to about 25 levels, on edges only.
const std::string threshold_edges = "threshold edges: blocks aligned to the CPU's bitmap, to the GPU's target";

// An ellipse and a translucent rectangle drawn as a group over a background, the group
// through the projection style at the alpha and blend mode.
void projected_group(Recording& r, const float* matrix, float alpha = 1, QXBlendMode mode = 0) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
    r.draw(group, r.ellipse({{8, 6}, {40, 36}}), r.color(0.9f, 0.3f, 0.1f));
    r.draw(group, r.rect({{26, 30}, {30, 28}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
    QXDrawingStateAddProjectionStyle(r.state, matrix);
    QXDrawingStateDrawLayer(r.state, group, alpha, mode);
}

// The projected group, recorded optimised, held to the CPU's picture.
TableCase projected(const char* name, const float* matrix, float alpha = 1, QXBlendMode mode = 0) {
    return {.name = name,
            .side = 256,
            .scale = 4,
            .record = [=](Recording& r) { projected_group(r, matrix, alpha, mode); },
            .optimized = true};
}

// The filtered shapes drawn through a recording that keeps the style the call adds, held
// to the CPU's picture (at 256 pixels, scale 4) within the share of edge pixels given.
TableCase styled_shapes(const char* name, void (*add_style)(QXDrawingStateRef), std::string edges_differ_because = {},
                        double edge_share = 0.005) {
    return {.name = name,
            .side = 256,
            .scale = 4,
            .record = [add_style](Recording& r) { filtered_shapes(r, add_style); },
            .edges_differ_because = std::move(edges_differ_because),
            .edge_share = edge_share};
}

// Blurs from narrow to wide, in device pixels of a 256-pixel frame drawn at 4 pixels a
// unit: a layer blurred by the filter, a clip by a blurred ellipse and the shadow style.
// Both renderers draw one Gaussian. A layer blurred by more than 21 pixels here (5.25
// units) is rasterised at a reduced scale and drawn back up, by both renderers through the
// same exact linear weights. Held to the sharp layer blurred in doubles
// (WideBlursFollowTheEnginesGaussian, TheProcessorsWideBlursFollowTheEnginesGaussian), each
// keeps its alpha within 0.2 % and its pixels within two levels at 2 to 48 pixels (the
// processor's within one, the GPU's within one up to 24 pixels, where from four pass pairs
// on, downsampled or not, its passes round once). Every row holds two levels away from
// edges.
enum class BlurredThing { layer, clip, shadow };
TableCase wide_blur_row(BlurredThing thing, int pixels) {
    static const char* const kinds[] = {"layer", "clip", "shadow"};
    static std::deque<std::string> names; // the table keeps the names by pointer
    names.push_back(std::string(kinds[int(thing)]) + " blurred by " + std::to_string(pixels) + " device pixels");
    const float units = float(pixels) / 4;
    TableCase c{.name = names.back().c_str(), .side = 256, .scale = 4};
    switch (thing) {
    case BlurredThing::layer:
        c.record = [units](Recording& r) {
            filtered_shapes(r,
                            [units](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, units, GXRect::null(), 0); });
        };
        c.optimized = true;
        break;
    case BlurredThing::clip:
        c.record = [units](Recording& r) {
            QXDrawingStateClipShape(r.state, flagged(r.ellipse({{10, 8}, {44, 40}}), blur_flag, units), 0);
            two_shapes(r);
        };
        break;
    case BlurredThing::shadow:
        c.record = [units](Recording& r) {
            filtered_shapes(r, [units](QXDrawingStateRef s) {
                QXDrawingStateAddShadowStyle(s, units, GXSize(3, -2), QXColorMake(0.1f, 0.1f, 0.3f, 0.6f), 0, 0);
            });
        };
        break;
    }
    return c;
}

// The filtered shapes recorded optimised under the effect the call adds, which keeps the
// frame on the CPU for the reason given.
// The filtered shapes recorded optimised under a gradient map of their alpha, which each
// shape takes into its fill. A map that rises from transparent steepens the faint coverage
// where a shape's edge runs along a row of pixels: there the renderers' coverage differs by
// a level, and the mapped colours by up to three.
TableCase mapped_shapes(const char* name, const QXColor* colors, bool from_transparent = false,
                        void (*clip)(Recording&) = nullptr) {
    TableCase c{
        .name = name,
        .side = 128,
        .scale = 2,
        .record =
            [colors, clip](Recording& r) {
                if (clip) clip(r);
                filtered_shapes(r, [colors](QXDrawingStateRef s) {
                    QXDrawingStateAddAlphaGradientFilter(s, 3, colors, nullptr, 0);
                });
            },
        .optimized = true,
        .finished =
            [](Contents& contents) {
                using QX::Fill::Gradient;
                bool mapped = false;
                for (const QX::DisplayList::Item* item = contents.root.items; item; item = item->next) {
                    const Gradient* fill = nullptr;
                    if (const auto* path =
                            dynamic_cast<const QX::DisplayList::GenericItem<QX::Coverage::Path, Gradient>*>(item))
                        fill = &path->fill;
                    if (const auto* primitive =
                            dynamic_cast<const QX::DisplayList::GenericItem<QX::Coverage::Primitive, Gradient>*>(item))
                        fill = &primitive->fill;
                    mapped = mapped || (fill && fill->type == Gradient::Type::alpha);
                }
                EXPECT_TRUE(mapped) << "no shape took the gradient map into its fill";
            }};
    if (from_transparent) {
        c.edges_differ_because = "a gradient map turns the edges' coverage differences into colour differences";
        c.edge_share = 0.01;
        c.levels_differ_because = "a gradient map from transparent steepens faint coverage along a flat edge";
        c.levels = 3;
    }
    if (clip) {
        c.edges_differ_because = "the soft mask's edges, rasterised by each renderer, cut the mapped colours";
        c.edge_share = 0.025;
    }
    return c;
}
// The map's colour at alpha 0 transparent, so it paints the shapes alone.
const QXColor fading_stop_colors[3] = {QXColorMake(0.9f, 0.2f, 0.1f, 0), stop_colors[1], stop_colors[2]};

// A glass highlight lit from the upper left over the rim of the alpha, and a glass
// displacement, added as effect styles.
void add_glass_highlight(QXDrawingStateRef s) {
    const QXDisplayListGlassHighlight highlight{3,           0,    QXColorMake(0.9f, 0.95f, 1, 1),
                                                srgb_colors, 0,    {0, 6},
                                                6,           4,    0.6f,
                                                1.2f,        0.6f, 0.3f};
    QXDrawingStateAddStyle(s, 2, &highlight);
}
void add_glass_displacement(QXDrawingStateRef s) {
    const QXDisplayListGlassDisplacement displacement{3, 0, {0, 1}, 0, 2, 0, 0, 0};
    QXDrawingStateAddStyle(s, 3, &displacement);
}

// The filtered shapes recorded optimised under the glass effect the call adds, which the
// recording must keep as a layer's effect, held to the CPU's picture within the share of
// edge pixels given.
TableCase glass_case(const char* name, void (*add_effect)(QXDrawingStateRef), std::string edges_differ_because = {},
                     double edge_share = 0.005) {
    return {.name = name,
            .side = 128,
            .scale = 2,
            .record = [add_effect](Recording& r) { filtered_shapes(r, add_effect); },
            .edges_differ_because = std::move(edges_differ_because),
            .edge_share = edge_share,
            .optimized = true,
            .finished =
                [](Contents& contents) {
                    bool kept = false;
                    for (const QX::DisplayList::Item* item = contents.root.items; item; item = item->next)
                        if (const auto* sub = dynamic_cast<const QX::DisplayList::LayerItem*>(item))
                            kept |= sub->effect.tag() == 2;
                    EXPECT_TRUE(kept) << "the recording drew no layer through the glass effect";
                }};
}

// The pattern image's premultiplied pixels, blue first (the surfaces' and the client
// texture's layout), its colours as the image's; with recolour, the red and blue swapped.
std::vector<uint8_t> pattern_bgra(bool recolour = false) {
    std::vector<uint8_t> bytes = QXGXImageGetImage(pattern_image.get()).premultipliedRGBA8();
    if (!recolour)
        for (size_t i = 0; i < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
    return bytes;
}

// Writes the pixels (32 rows of 32) into the shared surface's memory.
void write_pixels(const QX::XSurface& surface, const std::vector<uint8_t>& pixels) {
    for (uint32_t y = 0; y < 32; ++y)
        std::memcpy(surface.base_address() + surface.bytes_per_row() * y, pixels.data() + size_t(y) * 32 * 4, 32 * 4);
}

// The pattern as a client's texture on the test device, as a shared surface and as an
// engine surface from the process's pool, each made once.
const QX::Vulkan::TextureRef& pattern_texture() {
    static const QX::Vulkan::TextureRef texture(
        gpu()->make_texture(32, 32, VK_FORMAT_B8G8R8A8_UNORM, 80, pattern_bgra(), QX::ColorSpace(0x11)));
    return texture;
}
QX::XSurface& pattern_xsurface() {
    static QX::XSurface* surface = [] {
        QX::XSurface* made = QX::XSurface::create(80, 32, 32, 0);
        write_pixels(*made, pattern_bgra());
        return made;
    }();
    return *surface;
}
QX::Surface& pattern_surface() {
    static QX::Surface* surface = [] {
        QX::Surface* made = QX::SurfacePool::shared().alloc(nullptr, 32, 32, 80, QX::ColorSpace(0x11), 0,
                                                            QX::SurfaceUsage::generic, "pattern", 0, {}, nullptr);
        write_pixels(*made->xsurface(), pattern_bgra());
        return made;
    }();
    return *surface;
}

// The image over the rectangle at (8, 6), 48 by 52, linearly filtered, over a background:
// the pattern drawn from the source given, or (none) from the platform image.
void image_fill_of(Recording& r, std::optional<QXImage> source) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.1f, 0.1f, 0.2f));
    QXFillRef fill = r.fill();
    QXFillSetImage(fill, source.value_or(QXImageMakeGXImage(pattern_image.get())),
                   GXAffineTransform(48, 0, 0, 52, 8, 6), 1, QXColorMake(1, 1, 1, 1), srgb_colors, 0);
    r.draw(r.state, r.rect({{8, 6}, {48, 52}}), fill);
}

// A translucent ellipse and rectangle drawn as a group at the alpha over a background;
// before them the call adds what it wants to the group's state (for each of its items) or
// to the frame's (for the group's layer).
void translucent_group(Recording& r, float alpha, void (*add)(QXDrawingStateRef group, QXDrawingStateRef state)) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
    add(group, r.state);
    r.draw(group, r.ellipse({{6, 8}, {50, 44}}), r.color(0.9f, 0.3f, 0.1f, 0.6f));
    r.draw(group, r.rect({{30, 28}, {26, 30}}), r.color(0.2f, 0.6f, 0.3f, 0.9f));
    QXDrawingStateDrawLayer(r.state, group, alpha, 0);
}

// Two shapes under a soft mask of an ellipse (half transparent at its left) at 80 %, drawn
// through the projection or effect (tag 1 or 2) the call adds to the mask's state; the
// recording must keep it on the mask's clip.
TableCase mask_through(const char* name, unsigned tag, void (*add)(QXDrawingStateRef mask)) {
    return {.name = name,
            .side = 256,
            .scale = 4,
            .record =
                [add](Recording& r) {
                    QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
                    add(mask);
                    QXFillRef fill = r.fill();
                    QXFillSetAxialGradient(fill, GXPoint(8, 0), GXPoint(40, 0), 2, mask_ramp, srgb_colors, nullptr, 0);
                    r.draw(mask, r.ellipse({{8, 8}, {48, 40}}), fill);
                    QXDrawingStateClipLayer(r.state, mask, 0.8f, 0);
                    two_shapes(r);
                },
            .edges_differ_because = ellipse_edges,
            .edge_share = 0.01,
            .optimized = true,
            .finished =
                [tag](Contents& contents) {
                    bool kept = false;
                    for (const QX::DisplayList::Item* item = contents.root.items; item; item = item->next)
                        for (const QX::DisplayList::ClipNode* node = item->clip; node; node = node->parent)
                            if (const auto* m = dynamic_cast<const QX::DisplayList::LayerClip*>(node->clip()))
                                kept |= m->effect.tag() == tag;
                    EXPECT_TRUE(kept) << "the recording drew the mask's layer without its projection or effect";
                }};
}

// The pattern from the source (made when the case is drawn), held to the CPU's picture of
// the pattern's platform image.
TableCase image_source_case(const char* name, QXImage (*source)()) {
    return {.name = name,
            .side = 256,
            .scale = 4,
            .record = [source](Recording& r) { image_fill_of(r, source()); },
            .cpu_reference = [](Recording& r) { image_fill_of(r, std::nullopt); }};
}

// A layer that reads its backdrop, over an opaque and a translucent square: an ellipse and
// a multiplied bar over the copy of what lies under it, the filters run over the whole,
// composited at 0.7 in the blend mode under the clips (filters and clips given to the state
// it is drawn in, after the squares).
void backdrop_reading_layer(Recording& r, const std::function<void(QXDrawingStateRef)>& add_filters = {},
                            QXBlendMode mode = 0) {
    r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.6f, 0.2f));
    r.draw(r.state, r.rect({{24, 24}, {36, 36}}), r.color(0.2f, 0.5f, 0.9f, 0.5f));
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(r.state, 1);
    r.draw(layer, r.ellipse({{10, 10}, {44, 44}}), r.color(0.3f, 0.9f, 0.4f));
    r.draw(layer, r.rect({{4, 30}, {50, 20}}), r.color(0.9f, 0.2f, 0.6f), 1, 1);
    if (add_filters) add_filters(r.state);
    QXDrawingStateDrawLayer(r.state, layer, 0.7f, mode);
}

// The recording gives the filters to the layer that reads its backdrop.
void expect_filtered_backdrop_reader(Contents& contents) {
    for (const QX::DisplayList::Item* item = contents.root.items; item; item = item->next)
        if (const auto* sub = dynamic_cast<const QX::DisplayList::LayerItem*>(item);
            sub && (sub->layer->flags & QX::DisplayList::Layer::needs_bg)) {
            EXPECT_NE(sub->layer->filters, nullptr) << "the filters went to another layer";
            return;
        }
    ADD_FAILURE() << "no layer reads its backdrop";
}

// A layer rasterised at another scale is resampled onto its reader's pixels by the CPU's
// filter and by the device's linear one, which weigh the layer's pixels apart: by a few
// levels, most where the layer's colours change fast.
const std::string resampled = "resampled from another scale by the CPU's filter and the device's linear one";

// A layer of an ellipse and a translucent rectangle over a background, at 0.8 in the blend
// mode, under the clips and filters given to the state after the background; its items lie
// in a space twice its reader's once scale_first_layer has given it the scale.
void twice_scaled_layer(Recording& r, const std::function<void(QXDrawingStateRef)>& around = {}, QXBlendMode mode = 0) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    if (around) around(r.state);
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(r.state, 0);
    r.draw(layer, r.ellipse({{40, 36}, {80, 84}}), r.color(0.9f, 0.3f, 0.1f));
    r.draw(layer, r.rect({{20, 16}, {100, 60}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
    QXDrawingStateDrawLayer(r.state, layer, 0.8f, mode);
}

void scale_first_layer(Contents& contents) {
    for (QX::DisplayList::Item* item = contents.root.items; item; item = item->next)
        if (auto* sub = dynamic_cast<QX::DisplayList::LayerItem*>(item)) {
            sub->layer->scale = 2;
            return;
        }
    ADD_FAILURE() << "the recording kept no layer";
}

// Gives every soft mask of the root's items the scale twice their reader's.
void scale_soft_masks(Contents& contents) {
    bool found = false;
    for (const QX::DisplayList::Item* item = contents.root.items; item; item = item->next)
        for (const QX::DisplayList::ClipNode* node = item->clip; node; node = node->parent)
            if (const auto* mask = dynamic_cast<const QX::DisplayList::LayerClip*>(node->clip())) {
                mask->layer->scale = 2;
                mask->layer->invalidate_caches();
                found = true;
            }
    if (!found) ADD_FAILURE() << "the recording kept no soft mask";
}

// A soft mask whose items lie in a space twice its reader's, over a background: its
// ellipse and translucent square cover the reader's (4, 8, 52, 40) and (30, 2, 30, 30), over
// a faint square from the origin, which keeps the bounds the clip recorded around them.
void twice_scaled_soft_mask(Recording& r, float alpha, int mode, double blur = 0) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
    if (blur > 0) QXDrawingStateAddBlurFilter(mask, blur, GXRect::null(), 0);
    r.draw(mask, r.rect({{0, 0}, {128, 128}}), r.color(0, 0, 0, 0.2f));
    r.draw(mask, r.ellipse({{8, 16}, {104, 80}}), r.color(0, 0, 0, 0.8f));
    r.draw(mask, r.rect({{60, 4}, {60, 60}}), r.color(0, 0, 0, 0.5f));
    QXDrawingStateClipLayer(r.state, mask, alpha, mode);
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.2f, 0.4f, 0.8f));
}

// A soft mask whose layer reads its backdrop (a half-covering rectangle under its ellipse,
// the ellipse multiplied over it) masks an ellipse over a background and a translucent square.
void backdrop_reading_soft_mask(Recording& r, float alpha, int mode) {
    r.draw(r.state, r.rect({{0, 0}, {30, 64}}), r.color(0.95f, 0.9f, 0.8f));
    r.draw(r.state, r.rect({{30, 34}, {30, 26}}), r.color(0.2f, 0.5f, 0.9f, 0.5f));
    QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 1);
    r.draw(mask, r.rect({{10, 10}, {40, 20}}), r.color(0, 0, 0, 0.6f));
    r.draw(mask, r.ellipse({{20, 4}, {40, 40}}), r.color(0, 0, 0, 0.8f), 1, 1);
    QXDrawingStateClipLayer(r.state, mask, alpha, mode);
    r.draw(r.state, r.ellipse({{6, 6}, {52, 52}}), r.color(0.8f, 0.2f, 0.3f, 0.9f));
}

// Six layers nested one in the other over stripes of colour, each holding a shape of its
// own and drawn into its parent at 85 % alpha in a blend mode the program blends (overlay,
// hue, multiply, colour, soft light, luminosity): each level blends what the levels inside
// it left over what its parent drew, so that any rounding of the GPU's apart from the
// processor's adds up through the nesting, and the hue and colour modes, which take the hue
// of a nearly grey level inside, enlarge one level's difference to several. Both renderers
// keep each level in bytes and blend it in one rounding, its alpha within the blend.
void six_nested_blended_layers(Recording& r) {
    colour_stripes(r);
    const QXBlendMode modes[6] = {3, 12, 1, 14, 8, 15};
    QXDrawingStateRef states[7] = {r.state};
    for (int depth = 1; depth <= 6; ++depth) {
        states[depth] = QXDrawingStateBeginLayer(states[depth - 1], 0);
        const double inset = 4.0 * depth;
        const float k = float(depth) / 6;
        r.draw(states[depth],
               depth % 2 ? r.ellipse({{inset, inset}, {64 - 2 * inset, 60 - 2 * inset}})
                         : r.rect({{inset - 2, inset + 3}, {64 - 2 * inset, 58 - 2 * inset}}),
               r.color(0.9f - 0.6f * k, 0.2f + 0.5f * k, 0.3f + 0.4f * (1 - k), 0.75f + 0.04f * float(depth)));
    }
    for (int depth = 6; depth >= 1; --depth)
        QXDrawingStateDrawLayer(states[depth - 1], states[depth], 0.85f, modes[depth - 1]);
}

// A picture of 24 by 24 pixels for the 2-D context to draw: a ramp of colours, half of it
// translucent; or an alpha-only mask of the same ramp, which the context tints with its
// fill colour.
GXImage context_picture(bool alpha_only = false) {
    const size_t side = 24, channels = alpha_only ? 1 : 4;
    std::vector<uint8_t> bytes(side * side * channels);
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
            uint8_t* p = &bytes[(y * side + x) * channels];
            const uint32_t a = y < side / 2 ? 255 : uint32_t(255 - (y - side / 2) * 12);
            if (alpha_only) {
                p[0] = uint8_t(a * x / side + 20);
                continue;
            }
            // Premultiplied, blue first.
            p[0] = uint8_t((40 + x * 8) * a / 255);
            p[1] = uint8_t((200 - y * 6) * a / 255);
            p[2] = uint8_t((60 + (x + y) * 4) * a / 255);
            p[3] = uint8_t(a);
        }
    return GXImage::makeWithBitmap(
        side, side, 8, side * channels, GXColorSpace::sRGB(),
        GXBitmapInfo{alpha_only ? GXImageAlphaInfo::alphaOnly : GXImageAlphaInfo::premultipliedFirst,
                     alpha_only ? GXImageByteOrder::defaultOrder : GXImageByteOrder::little32},
        bytes);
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
        {"image fill in wider primaries than the frame's", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.1f, 0.1f, 0.2f));
             r.draw(r.state, r.rect({{8, 6}, {48, 52}}), image(r, {{8, 6}, {48, 52}}, 1, wide_pattern_image.get()));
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
        {"inverse soft mask",
         256,
         4,
         [](Recording& r) {
             soft_mask(r, 1);
             two_shapes(r);
         },
         {},
         ellipse_edges,
         0.01},
        {"gradient with a translucent stop", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.path(star, false),
                    axial(r, GXPoint(6, 10), GXPoint(58, 50), 0, translucent_stop_colors));
         }},
        {"mesh gradient", 256, 4,
         [](Recording& r) {
             const float positions[] = {4, 4, 60, 8, 20, 60};
             const float colours[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
             QXFillRef fill = r.fill();
             QXFillSetMeshGradient(fill, QXMeshGradientTriangles, positions, colours, 1, 0, {0, 0, 0, 0}, 1, 0);
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), fill);
         }},
        {"blend mode multiply", 256, 4, [](Recording& r) { layer_over_square(r, 1, 0.6f); }},
        {"items in each mode blended with the backdrop",
         256,
         4,
         squares_in_backdrop_modes,
         {},
         {},
         0.005,
         {},
         "saturation: the CPU renderer's 8-bit arithmetic sets a channel's saturation up to three levels away",
         3},
        // Translucent, and partly over a transparent backdrop, where the layer lands as it is.
        {"layer blended with luminosity", 256, 4, [](Recording& r) { layer_over_square(r, 15, 0.7f); }},
        // A nested layer's task is packed beside others: its backdrop is the part of its
        // reader's texture it lands on.
        {"layer blended with multiply inside a translucent layer", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.9f, 0.9f, 0.6f));
             QXDrawingStateRef outer = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(outer, r.rect({{6, 6}, {50, 40}}), r.color(0.2f, 0.7f, 0.9f));
             QXDrawingStateRef inner = QXDrawingStateBeginLayer(outer, 0);
             r.draw(inner, r.rect({{20, 14}, {40, 44}}), r.color(0.9f, 0.4f, 0.1f));
             QXDrawingStateDrawLayer(outer, inner, 0.8f, 1);
             QXDrawingStateDrawLayer(r.state, outer, 0.7f, 0);
         }},
        {"layer blended with colour burn inside an ellipse clip",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{6, 6}, {50, 44}}), 0);
             layer_over_square(r, 7, 0.8f);
         },
         {},
         ellipse_edges,
         0.01},
        {"soft mask at half alpha",
         256,
         4,
         [](Recording& r) {
             soft_mask(r, 0, 0.5f);
             two_shapes(r);
         },
         {},
         ellipse_edges,
         0.01},
        {"inverse soft mask at half alpha over a layer",
         256,
         4,
         [](Recording& r) {
             soft_mask(r, 1, 0.5f);
             layer_over_square(r, 0, 0.7f);
         },
         {},
         ellipse_edges,
         0.01},
        {"radial gradient through a transparent stop, repeated", 256, 4,
         [](Recording& r) {
             const QXColor colors[3] = {QXColorMake(0.9f, 0.7f, 0.1f, 1), QXColorMake(0.1f, 0.2f, 0.9f, 0),
                                        QXColorMake(0.2f, 0.8f, 0.3f, 0.6f)};
             QXFillRef fill = r.fill();
             QXFillSetRadialGradient(fill, GXPoint(30, 30), 0, GXPoint(30, 30), 12, 3, colors, srgb_colors, nullptr, 1);
             r.draw(r.state, r.rect({{2, 2}, {60, 60}}), fill, 0.9f);
         }},
        {"mesh gradient of triangles in a path", 256, 4,
         [](Recording& r) { r.draw(r.state, r.path(star, false), mesh(r, QXMeshGradientTriangles), 0.8f); }},
        // The mesh's target covers the task of the layer it lies in, not the frame.
        {"mesh gradient in a translucent layer", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.2f, 0.3f, 0.5f));
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(group, r.rect({{20, 16}, {40, 44}}), mesh(r, QXMeshGradientTriangles));
             QXDrawingStateDrawLayer(r.state, group, 0.6f, 0);
         }},
        {"mesh gradient of a triangle grid", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), mesh(r, QXMeshGradientTriangleGrid));
         }},
        {"mesh gradient of a vertex grid in an ellipse",
         256,
         4,
         [](Recording& r) {
             const float points[] = {4, 4, 34, 8, 60, 4, 2, 34, 30, 30, 62, 36, 4, 60, 36, 58, 60, 62};
             const float colours[] = {1,    0, 0, 1, 0, 1, 0, 1, 0, 0, 1,    1,    1,    1, 0,    1,    0.5f, 0.5f,
                                      0.5f, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.2f, 0.4f, 0.1f, 1, 0.9f, 0.8f, 0.7f, 1};
             QXFillRef fill = r.fill();
             QXFillSetMeshGradient(fill, QXMeshGradientVertexGrid, points, colours, 9, 3, QXColorMake(0, 0, 0, 0),
                                   srgb_colors, 0);
             r.draw(r.state, r.ellipse({{2, 2}, {60, 60}}), fill);
         },
         {},
         ellipse_edges,
         0.01},
        {"mesh gradient with a translucent colour", 256, 4,
         [](Recording& r) {
             const float positions[] = {4, 4, 60, 8, 20, 60};
             const float colours[] = {1, 0, 0, 1, 0, 1, 0, 0.5f, 0, 0, 1, 1};
             QXFillRef fill = r.fill();
             QXFillSetMeshGradient(fill, QXMeshGradientTriangles, positions, colours, 1, 0, {0, 0, 0, 0}, srgb_colors,
                                   0);
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), fill);
         }},
        {"dashed stroke with round joins",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, stroked(r, star, 3, kQXLineCapRound, kQXLineJoinRound, {9, 4}), r.color(0.2f, 0.5f, 0.9f));
             r.draw(r.state, stroked(r, wave, 2.5, kQXLineCapButt, kQXLineJoinRound, {6, 3, 1, 3}),
                    r.color(0.9f, 0.3f, 0.2f, 0.6f));
         },
         {},
         curved_stroke_edges,
         0.03},
        {"strokes with square caps and miter and bevel joins", 256, 4,
         [](Recording& r) {
             r.draw(r.state, stroked(r, zigzag, 3, kQXLineCapSquare, kQXLineJoinMiter), r.color(0.1f, 0.6f, 0.3f));
             r.draw(r.state, stroked(r, star, 2, kQXLineCapButt, kQXLineJoinBevel), r.color(0.8f, 0.2f, 0.6f, 0.7f));
         }},
        {"hairlines",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, stroked(r, zigzag, 0.25, kQXLineCapButt, kQXLineJoinMiter), r.color(0, 0, 0));
             r.draw(r.state, stroked(r, wave, 0.25, kQXLineCapRound, kQXLineJoinRound), r.color(0.9f, 0.2f, 0.1f));
         },
         {},
         curved_stroke_edges,
         0.02},
        {"strokes with a gradient and an image",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, stroked(r, wave, 6, kQXLineCapRound, kQXLineJoinRound),
                    axial(r, GXPoint(6, 10), GXPoint(58, 50)));
             r.draw(r.state, stroked(r, zigzag, 4, kQXLineCapSquare, kQXLineJoinBevel), image(r, {{0, 0}, {64, 64}}),
                    0.8f);
         },
         {},
         curved_stroke_edges,
         0.02},
        {"a text run",
         256,
         4,
         [](Recording& r) {
             text_run(r, "Quartz jigs", 11, GXPoint(2, 36), r.color(0.1f, 0.1f, 0.2f));
             text_run(r, "fly", 20, GXPoint(10, 8), axial(r, GXPoint(10, 8), GXPoint(50, 28)));
         },
         {},
         glyph_edges,
         0.02},
        wave_object_case("a stroke object", 5, GXAffineTransform::identity()),
        {"small text from glyph masks", 256, 4,
         [](Recording& r) {
             text_run(r, "Quartz jigs", 11, GXPoint(2, 36), r.color(0.1f, 0.1f, 0.2f), quantized_text);
             text_run(r, "fly", 9, GXPoint(10, 8), axial(r, GXPoint(10, 8), GXPoint(50, 28)), quantized_text);
         }},
        {"large text from outlines",
         256,
         4,
         [](Recording& r) { text_run(r, "Qj", 40, GXPoint(2, 50), r.color(0.6f, 0.1f, 0.2f), quantized_text); },
         {},
         glyph_edges,
         0.02},
        {"mixed sizes, translucent, from masks and outlines",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {40, 40}}), r.color(0.9f, 0.8f, 0.3f));
             text_run(r, "AVAWAY", 9, GXPoint(1, 30), r.color(0.1f, 0.2f, 0.7f, 0.6f), quantized_text);
             text_run(r, "ff", 36, GXPoint(28, 4), r.color(0.2f, 0.6f, 0.1f, 0.5f), quantized_text);
             text_run(r, "fly", 14, GXPoint(2, 44), r.color(0.8f, 0.1f, 0.1f), quantized_text);
         },
         {},
         glyph_edges,
         0.02},
        {"small text in a layer at 60 % alpha and inside an ellipse clip", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             text_run(r, "jigs", 12, GXPoint(6, 20), r.color(0, 0.3f, 1), quantized_text, group);
             QXDrawingStateDrawLayer(r.state, group, 0.6f, 0);
             QXDrawingStateClipShape(r.state, r.ellipse({{20, 30}, {40, 30}}), 0);
             text_run(r, "Quartz", 10, GXPoint(18, 40), r.color(0.1f, 0.6f, 0.2f), quantized_text);
         }},
        {"a stroke inside an ellipse clip", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 0);
             r.draw(r.state, stroked(r, star, 4, kQXLineCapSquare, kQXLineJoinMiter), r.color(0.2f, 0.3f, 0.8f, 0.8f));
         }},
        {"a stroke and a text run in a layer blended with screen",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(group, stroked(r, zigzag, 3, kQXLineCapButt, kQXLineJoinBevel), r.color(0, 0.3f, 1));
             QXDrawingStateDrawLayer(r.state, group, 0.7f, 2);
             text_run(r, "jigs", 16, GXPoint(4, 40), r.color(0.1f, 0.8f, 0.3f));
         },
         {},
         glyph_edges,
         0.02},
        {"strokes with triangle caps", 256, 4,
         [](Recording& r) {
             // Each kind in a quarter: a bent line (the triangles' edges slanted across
             // pixels) and a straight one (along them).
             const QXLineCap caps[] = {kQXLineCapOutwardsTriangle, kQXLineCapInwardsTriangle,
                                       kQXLineCapForwardsTriangle, kQXLineCapBackwardsTriangle};
             for (int i = 0; i < 4; ++i) {
                 const double x = 32 * (i % 2), y = 32 * (i / 2);
                 const GXPath lines = qxtest::path_of([&](GXMutablePath& p) {
                     p.moveTo(GXPoint(x + 5, y + 5));
                     p.lineTo(GXPoint(x + 15, y + 12));
                     p.lineTo(GXPoint(x + 27, y + 5));
                     p.moveTo(GXPoint(x + 6, y + 24.5));
                     p.lineTo(GXPoint(x + 20, y + 24.5));
                 });
                 r.draw(r.state, stroked(r, lines, 3, caps[i], kQXLineJoinMiter), r.color(0.2f, 0.4f, 0.9f));
             }
         }},
        {"aliased strokes", 256, 4,
         [](Recording& r) {
             QXShapeRef zig = stroked(r, zigzag, 3, kQXLineCapSquare, kQXLineJoinMiter);
             QXShapeSetAntialiased(zig, false);
             r.draw(r.state, zig, r.color(0.1f, 0.6f, 0.3f));
             QXShapeRef starred = stroked(r, star, 2.5, kQXLineCapButt, kQXLineJoinRound);
             QXShapeSetAntialiased(starred, false);
             r.draw(r.state, starred, r.color(0.8f, 0.2f, 0.6f));
         }},
        {"strokes under a non-uniform scale", 256, 4,
         [](Recording& r) { stretched_strokes(r, GXAffineTransform(2.2, 0, 0, 0.9, 8, 4), stretched_kinds); }},
        {"strokes under a skew", 256, 4,
         [](Recording& r) { stretched_strokes(r, GXAffineTransform(1.1, 0, 0.7, 1.1, 5, 5), stretched_kinds); }},
        {"strokes turned and scaled", 256, 4,
         [](Recording& r) {
             // Turned by 0.45 radians, then scaled by 1.6 across and 0.8 down.
             const double c = std::cos(0.45), s = std::sin(0.45);
             stretched_strokes(r, GXAffineTransform(1.6 * c, 0.8 * s, -1.6 * s, 0.8 * c, 29, 6), stretched_kinds);
         }},
        {"triangle caps under a skew", 256, 4,
         [](Recording& r) {
             stretched_strokes(r, GXAffineTransform(0.9, 0.5, -0.4, 1.2, 22, 6),
                               {{kQXLineCapInwardsTriangle, kQXLineJoinBevel},
                                {kQXLineCapForwardsTriangle, kQXLineJoinRound},
                                {kQXLineCapBackwardsTriangle, kQXLineJoinMiter},
                                {kQXLineCapOutwardsTriangle, kQXLineJoinRound}});
         }},
        wave_object_case("a stroke object under a skew", 4, GXAffineTransform(0.7, 0, 0.3, 0.9, 2, 3)),
        {"dots of subpaths of no length",
         256,
         4,
         [](Recording& r) {
             // A move and a line back to it, a close right after the move, a curve that stays
             // put and a step too short to measure: dots of the caps that draw them. Having no
             // direction, squares stand upright and inwards triangles face the diagonal; a step
             // turns a triangle its way. (The CPU draws no round or square dot for a close, nor
             // turns a square by a step: those cases are left out.)
             const auto dot = [&](GXPoint at, QXLineCap cap, int kind) {
                 const GXPath path = qxtest::path_of([&](GXMutablePath& p) {
                     p.moveTo(at);
                     if (kind == 0) p.lineTo(at);
                     if (kind == 1) p.closeSubpath();
                     if (kind == 2) p.curveTo(at, at, at);
                     if (kind == 3) p.lineTo(GXPoint(at.x + 2e-5, at.y - 2e-5));
                 });
                 r.draw(r.state, stroked(r, path, 8, cap, kQXLineJoinMiter), r.color(0.2f, 0.4f, 0.9f));
             };
             const QXLineCap caps[] = {kQXLineCapInwardsTriangle, kQXLineCapSquare, kQXLineCapRound};
             for (int i = 0; i < 3; ++i)
                 for (int kind = 0; kind < 4; ++kind)
                     if (i == 0 || (kind != 1 && !(i == 1 && kind == 3)))
                         dot(GXPoint(10 + 14.0 * kind, 12 + 20.0 * i), caps[i], kind);
         },
         {},
         ellipse_edges,
         0.01},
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
                 filtered_shapes(r, [&](QXDrawingStateRef s) {
                     QXDrawingStateAddColorMatrixFilter(s, alpha_offset_matrix, 0);
                 });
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
         .levels_differ_because =
             "the GPU's variable blur mixes the levels of a pyramid where the mask is partial, the "
             "processor blurs each pixel by its own sigma: 8 levels apart at most, as measured",
         .levels = 10,
         .optimized = true},
        {.name = "filtered layer under a clip",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.rect({{10, 12}, {40, 30}}), 0);
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0); });
             },
         .optimized = true},
        // The innermost layer spills into the middle one, which keeps its texture (the pass's
        // layer target is one deep); the outer one spills into the frame's pass around it.
        {"spilled layers nested three deep", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
             QXDrawingStateRef outer = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(outer, r.ellipse({{6, 6}, {40, 36}}), r.color(0, 0.3f, 1));
             QXDrawingStateRef middle = QXDrawingStateBeginLayer(outer, 0);
             r.draw(middle, r.rect({{20, 14}, {36, 30}}), r.color(0.1f, 0.9f, 0.2f, 0.6f));
             QXDrawingStateRef inner = QXDrawingStateBeginLayer(middle, 0);
             r.draw(inner, r.ellipse({{28, 24}, {30, 30}}), r.color(0.9f, 0.8f, 0.1f));
             r.draw(inner, r.rect({{24, 40}, {20, 10}}), r.color(0.5f, 0.1f, 0.9f, 0.5f));
             QXDrawingStateDrawLayer(middle, inner, 0.5f, 2);
             QXDrawingStateDrawLayer(outer, middle, 0.7f, 0);
             QXDrawingStateDrawLayer(r.state, outer, 0.8f, 0);
         }},
        // A layer the program blends keeps its texture and reads the frame's colour target
        // between two layers spilled into the same pass.
        {"layer blended with multiply between spilled layers", 256, 4,
         [](Recording& r) {
             layer_over_square(r, 0, 0.6f);
             QXDrawingStateRef multiplied = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(multiplied, r.ellipse({{24, 20}, {36, 36}}), r.color(0.2f, 0.8f, 0.9f));
             QXDrawingStateDrawLayer(r.state, multiplied, 0.8f, 1);
             QXDrawingStateRef last = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(last, r.rect({{8, 40}, {40, 16}}), r.color(0.9f, 0.1f, 0.5f, 0.7f));
             QXDrawingStateDrawLayer(r.state, last, 0.5f, 23);
         }},
        // The soft-masked item is drawn alone and composited into the pass's layer target;
        // the clip around the layer applies to each of its items there.
        {"spilled layer under a clip holding a soft-masked item",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
             QXDrawingStateClipShape(r.state, r.rect({{6, 4}, {50, 52}}), 0);
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(group, r.rect({{4, 30}, {30, 20}}), r.color(0.1f, 0.9f, 0.2f, 0.5f));
             QXDrawingStateRef mask = QXDrawingStateBeginLayer(group, 0);
             r.draw(mask, r.ellipse({{8, 8}, {48, 40}}), r.color(0, 0, 0));
             QXDrawingStateClipLayer(group, mask, 1, 0);
             r.draw(group, r.rect({{12, 10}, {44, 40}}), r.color(0, 0.3f, 1));
             QXDrawingStateDrawLayer(r.state, group, 0.7f, 0);
         },
         {},
         ellipse_edges,
         0.01},
        {"clip by a stroked path", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, stroked(r, zigzag, 6, kQXLineCapSquare, kQXLineJoinMiter), 0);
             two_shapes(r);
         }},
        {"inverse clip by a curved stroke at half alpha",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape2(r.state, stroked(r, wave, 8, kQXLineCapRound, kQXLineJoinRound), 0.5f, 1);
             two_shapes(r);
         },
         {},
         curved_stroke_edges,
         0.02},
        {"clip by a stroke object inside an ellipse clip",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{4, 6}, {52, 50}}), 0);
             QXShapeRef shape = r.shape(QXShapeCreate());
             QXShapeSetStroke(shape, wave_stroke_object(7));
             QXDrawingStateClipShape(r.state, shape, 0);
             two_shapes(r);
         },
         {},
         curved_stroke_edges,
         0.02,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{4, 6}, {52, 50}}), 0);
             QXDrawingStateClipShape(r.state, stroked(r, wave, 7, kQXLineCapRound, kQXLineJoinRound), 0);
             two_shapes(r);
         }},
        {"clip by glyphs",
         256,
         4,
         [](Recording& r) {
             text_clip(r, "Mow", 30, GXPoint(2, 20));
             two_shapes(r);
         },
         {},
         glyph_edges,
         0.02},
        // Clipped by a stroke, a spilled layer's items are masked in the pass's layer target.
        {"spilled layer under a clip by a stroke", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, stroked(r, zigzag, 9, kQXLineCapButt, kQXLineJoinBevel), 0);
             layer_over_square(r, 0, 0.7f);
         }},
        // A stroke clip with no coverage in the frame still sets the mask everywhere: the
        // items under it are hidden, or under its inverse shown whole, whatever mask the
        // items before them left.
        {"clips by a stroke outside the frame after an ellipse clip", 256, 4,
         [](Recording& r) {
             const GXPath far = qxtest::path_of([](GXMutablePath& p) {
                 p.moveTo(GXPoint(100, 10));
                 p.lineTo(GXPoint(140, 50));
             });
             r.draw(r.state, r.rect({{0, 0}, {64, 20}}), r.color(0.2f, 0.2f, 0.3f));
             QXDrawingStateRef a = QXDrawingStateBeginLayer(r.state, 0);
             QXDrawingStateClipShape(a, r.ellipse({{8, 8}, {48, 40}}), 0);
             r.draw(a, r.rect({{0, 40}, {64, 24}}), r.color(0.9f, 0.3f, 0.1f));
             QXDrawingStateDrawLayer(r.state, a, 1, 0);
             QXDrawingStateRef hidden = QXDrawingStateBeginLayer(r.state, 0);
             QXDrawingStateClipShape(hidden, stroked(r, far, 6, kQXLineCapButt, kQXLineJoinMiter), 0);
             r.draw(hidden, r.rect({{0, 0}, {64, 64}}), r.color(0.1f, 0.9f, 0.2f));
             QXDrawingStateDrawLayer(r.state, hidden, 1, 0);
             QXDrawingStateRef shown = QXDrawingStateBeginLayer(r.state, 0);
             QXDrawingStateClipShape(shown, stroked(r, far, 6, kQXLineCapButt, kQXLineJoinMiter), 1);
             r.draw(shown, r.rect({{10, 10}, {30, 24}}), r.color(0.1f, 0.3f, 0.9f, 0.8f));
             QXDrawingStateDrawLayer(r.state, shown, 1, 0);
         }},
        // A particle stroke clips by its stamps' coverage, overlapping stamps adding up by
        // its blend; one without an image lets nothing through.
        {"clip by a particle stroke", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, particle_stroke(r), 0);
             two_shapes(r);
         }},
        {"inverse clip by a particle stroke", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, particle_stroke(r), 1);
             two_shapes(r);
         }},
        {"clip by a particle stroke without an image", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             QXDrawingStateClipShape(r.state, particle_stroke(r, std::nullopt), 0);
             two_shapes(r);
         }},
        {"fills through a turned, stretched particle stroke", 256, 4,
         [](Recording& r) { through_turned_particles(r, 0); }},
        // Magnified stamps fade over many pixels; where the inverse of that smooth partial
        // coverage lets an image through, the CPU's 8-bit clip mask rounds it once more.
        {.name = "fills outside a turned, stretched particle stroke",
         .side = 256,
         .scale = 4,
         .record = [](Recording& r) { through_turned_particles(r, 1); },
         .levels_differ_because = "the CPU rounds the stamps' smooth partial coverage to 8 bits under an image",
         .levels = 3},
        // The clip cuts the blurred result: the blur spreads across the clip's edge from
        // inside and outside alike.
        {.name = "blurred layer under an ellipse clip",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 0);
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0); });
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "colour-matrix layer under a path clip",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.path(star, false), 0);
                 filtered_shapes(r, [&](QXDrawingStateRef s) {
                     QXDrawingStateAddColorMatrixFilter(s, alpha_offset_matrix, 0);
                 });
             },
         .edges_differ_because = colour_filter_edges,
         .edge_share = 0.01,
         .optimized = true},
        // The mask's layer is blurred before it becomes what it hides.
        {.name = "soft mask with a blur",
         .side = 128,
         .scale = 2,
         .record = blurred_soft_mask,
         .filter_differs_because = blur_cut_off,
         .filter_share = 0.01,
         .optimized = true,
         .finished =
             [](Contents& contents) {
                 // The optimising recording gives the blur to the mask's layer itself and
                 // marks the layer as holding alpha alone; here the layer keeps its colour
                 // (the row below keeps the mark): a mask reads only the alpha either way.
                 if (QX::DisplayList::Layer* mask = blurred_mask_layer(contents))
                     mask->flags &= ~uint32_t(QX::DisplayList::Layer::alpha_only);
             }},
        // A blur over the whole frame reads what lies outside it.
        {.name = "blur over the whole frame",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 2, GXRect::null(), 0); });
             },
         .filter_differs_because = blur_cut_off,
         .filter_share = 0.01,
         .optimized = true,
         .finished = [](Contents& contents) { lift_filters(contents.root); }},
        wide_blur_row(BlurredThing::layer, 2),
        wide_blur_row(BlurredThing::layer, 6),
        wide_blur_row(BlurredThing::layer, 12),
        wide_blur_row(BlurredThing::layer, 24),
        wide_blur_row(BlurredThing::layer, 48),
        wide_blur_row(BlurredThing::clip, 2),
        wide_blur_row(BlurredThing::clip, 6),
        wide_blur_row(BlurredThing::clip, 12),
        wide_blur_row(BlurredThing::clip, 24),
        wide_blur_row(BlurredThing::clip, 48),
        wide_blur_row(BlurredThing::shadow, 2),
        wide_blur_row(BlurredThing::shadow, 6),
        wide_blur_row(BlurredThing::shadow, 12),
        wide_blur_row(BlurredThing::shadow, 24),
        wide_blur_row(BlurredThing::shadow, 48),
        {"stroked primitives",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, stroked_primitive(r, 0, {{4, 4}, {24, 20}}, 3), r.color(0.9f, 0.3f, 0.1f));
             r.draw(r.state, stroked_primitive(r, 1, {{34, 4}, {26, 22}}, 4.5),
                    axial(r, GXPoint(34, 4), GXPoint(60, 26)));
             r.draw(r.state, stroked_primitive(r, 2, {{4, 34}, {26, 24}}, 2.5), r.color(0.1f, 0.5f, 0.9f, 0.7f));
             r.draw(r.state, stroked_primitive(r, 3, {{36, 36}, {22, 22}}, 5), r.color(0.2f, 0.7f, 0.3f), 0.6f);
         },
         {},
         stroked_primitive_edges,
         0.015},
        {"clips by stroked primitives",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, stroked_primitive(r, 1, {{6, 6}, {52, 50}}, 14), 0);
             QXDrawingStateClipShape2(r.state, stroked_primitive(r, 3, {{20, 18}, {26, 26}}, 6), 0.5f, 1);
             two_shapes(r);
         },
         {},
         ellipse_edges,
         0.01},
        {"inverse primitives",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, flagged(r.ellipse({{8, 6}, {48, 52}}), inverse_flag), r.color(0.1f, 0.5f, 0.9f), 0.6f);
             QXShapeRef rounded = r.shape(QXShapeCreate());
             QXShapeSetRoundedRect(rounded, {{20, 18}, {30, 26}}, 7, kQXRoundedCornerStyleContinuous);
             r.draw(r.state, flagged(rounded, inverse_flag), axial(r, GXPoint(0, 0), GXPoint(64, 64)), 0.5f);
         },
         {},
         ellipse_edges,
         0.01},
        {"clips by inverse primitives",
         256,
         4,
         [](Recording& r) {
             QXShapeRef rounded = r.shape(QXShapeCreate());
             QXShapeSetRoundedRect(rounded, {{18, 14}, {28, 30}}, 6, kQXRoundedCornerStyleCircular);
             QXDrawingStateClipShape(r.state, flagged(rounded, inverse_flag), 0);
             QXDrawingStateClipShape2(r.state, flagged(r.ellipse({{4, 4}, {56, 56}}), inverse_flag), 0.7f, 1);
             two_shapes(r);
         },
         {},
         ellipse_edges,
         0.01},
        // Translucent corners over a translucent background: each triangle replaces the
        // background under it rather than blending over it, its corners' premultiplied
        // colours interpolated across it.
        {"mesh gradient of translucent triangles over a translucent background", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.9f, 0.9f, 0.2f));
             const float positions[] = {4, 4, 60, 8, 20, 60, 34, 40, 60, 60, 8, 56};
             const float colours[] = {1, 0, 0, 0.2f, 0, 1, 0, 0.6f, 0, 0, 1, 1,
                                      1, 1, 1, 0,    1, 0, 1, 0.5f, 0, 1, 1, 0.8f};
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}),
                    mesh_of(r, QXMeshGradientTriangles, positions, colours, 2, 0, QXColorMake(0, 0, 1, 0.5f)), 0.9f);
         }},
        {"mesh gradient of a translucent triangle grid in a path", 256, 4,
         [](Recording& r) {
             const float grid[] = {4, 4, 32, 2, 60, 6, 6, 58, 30, 36, 60, 60};
             const float colours[] = {1, 0, 0, 0.3f, 0,    1,    0,    1, 0,    0,    1,    0.7f,
                                      1, 1, 0, 0,    0.5f, 0.5f, 0.5f, 1, 0.1f, 0.2f, 0.3f, 0.4f};
             r.draw(r.state, r.path(star, false),
                    mesh_of(r, QXMeshGradientTriangleGrid, grid, colours, 6, 3, QXColorMake(0, 0, 1, 0.5f)));
         }},
        // Patches cut into triangles carry their translucent corners the same way.
        {"mesh gradient of a translucent vertex grid", 256, 4,
         [](Recording& r) {
             const float points[] = {4, 4, 34, 8, 60, 4, 2, 34, 30, 30, 62, 36, 4, 60, 36, 58, 60, 62};
             const float colours[] = {1, 0,    0, 0.4f, 0,    1,    0,    1, 0,    0,    1,    0.2f,
                                      1, 1,    0, 1,    0.5f, 0.5f, 0.5f, 0, 0,    1,    1,    1,
                                      1, 0.6f, 1, 1,    0.2f, 0.4f, 0.1f, 1, 0.9f, 0.8f, 0.7f, 0.5f};
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}),
                    mesh_of(r, QXMeshGradientVertexGrid, points, colours, 9, 3, QXColorMake(0.2f, 0, 0, 0.3f)));
         }},
        // The CPU renderer draws client functions as nothing: these are held to the square's
        // halves drawn as colours. Dithering moves a level at most; clamped to the alpha, it
        // leaves an opaque red or blue as it is.
        {"custom fill that dithers",
         64,
         4,
         [](Recording& r) {
             constexpr uint32_t dither = 1;
             r.draw(r.state, r.rect({{2, 2}, {12, 12}}), halves(r, dither), 0.8f);
         },
         {},
         {},
         0.005,
         [](Recording& r) {
             r.draw(r.state, r.rect({{2, 2}, {6, 12}}), r.color(1, 0, 0), 0.8f);
             r.draw(r.state, r.rect({{8, 2}, {6, 12}}), r.color(0, 0, 1), 0.8f);
         }},
        // A function in linear light: a quarter-grey at half alpha (premultiplied) lands on the
        // sRGB curve, straight colour encoded, and dithered too.
        {"custom fill in linear light that dithers",
         64,
         4,
         [](Recording& r) {
             constexpr uint32_t dither = 1, linear_color = 2;
             r.draw(r.state, r.rect({{2, 2}, {12, 12}}),
                    halves(r, dither | linear_color, {0.125f, 0.125f, 0.125f, 0.5f}, {0, 0.25f, 0, 1}));
         },
         {},
         {},
         0.005,
         [](Recording& r) {
             const float quarter = 1.055f * std::pow(0.25f, 1 / 2.4f) - 0.055f;
             r.draw(r.state, r.rect({{2, 2}, {6, 12}}), r.color(quarter, quarter, quarter, 0.5f));
             r.draw(r.state, r.rect({{8, 2}, {6, 12}}), r.color(0, quarter, 0));
         }},
        {"custom fill in linear light",
         64,
         4,
         [](Recording& r) {
             constexpr uint32_t linear_color = 2;
             r.draw(r.state, r.rect({{2, 2}, {12, 12}}),
                    halves(r, linear_color, {0.5f, 0.25f, 0.01f, 1}, {0, 0, 0.04f, 0.5f}));
         },
         {},
         {},
         0.005,
         [](Recording& r) {
             const auto encode = [](float v) {
                 return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
             };
             r.draw(r.state, r.rect({{2, 2}, {6, 12}}), r.color(encode(0.5f), encode(0.25f), encode(0.01f)));
             r.draw(r.state, r.rect({{8, 2}, {6, 12}}), r.color(0, 0, encode(0.08f), 0.5f));
         }},
        // Strokes wider than their shape overlap themselves across the middle: the inverse
        // leaves all of the stroke out, where the overlap's even-odd cut would show it.
        {"stroked inverse primitives",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, flagged(stroked_primitive(r, 3, {{12, 12}, {10, 10}}, 16), inverse_flag),
                    r.color(0.9f, 0.3f, 0.1f, 0.8f));
         },
         {},
         stroked_primitive_edges,
         0.015},
        {"stroked inverse primitive under an ellipse clip",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{4, 4}, {56, 56}}), 0);
             r.draw(r.state, flagged(stroked_primitive(r, 1, {{38, 36}, {14, 12}}, 12), inverse_flag),
                    axial(r, GXPoint(30, 26), GXPoint(62, 62)), 0.7f);
         },
         {},
         stroked_primitive_edges,
         0.015},
        // Distance-field text is one mask of the run's ramped coverage, made as the CPU makes
        // it: small and large runs alike, in every fill and as a clip.
        {"text drawn as inner, outer and signed distance fields", 256, 4,
         [](Recording& r) {
             distance_text(r, "Qjw", 12, GXPoint(2, 14), 2, 0.08, r.color(0.1f, 0.2f, 0.6f));
             distance_text(r, "fly", 20, GXPoint(4, 36), 3, 0.05, r.color(0.7f, 0.1f, 0.2f, 0.6f));
             distance_text(r, "AW", 26, GXPoint(24, 60), 4, 0.06, axial(r, GXPoint(24, 40), GXPoint(60, 60)));
         }},
        {"distance-field text over a background, translucent and clipped by distance-field text", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.9f, 0.8f, 0.3f));
             distance_text(r, "ww", 16, GXPoint(2, 20), 3, 0.1, r.color(0.1f, 0.5f, 0.2f, 0.5f));
             distance_text(r, "MO", 34, GXPoint(2, 56), 4, 0.05, nullptr, true);
             two_shapes(r);
         }},
        // No font's bitmap strikes are read, so these runs draw their outlines' coverage.
        {"text that may draw colour bitmaps, from masks and outlines",
         256,
         4,
         [](Recording& r) {
             bitmap_run_text(r, "Quartz jigs", 11, GXPoint(2, 36), r.color(0.1f, 0.1f, 0.2f, 0.7f), quantized_text);
             bitmap_run_text(r, "Qj", 30, GXPoint(4, 58), r.color(0.6f, 0.1f, 0.2f), quantized_text);
         },
         {},
         glyph_edges,
         0.02},
        // The blurred mask as the optimising recording leaves it, marked as alpha alone.
        {.name = "soft mask with a blur in an alpha-only layer",
         .side = 128,
         .scale = 2,
         .record = blurred_soft_mask,
         .filter_differs_because = blur_cut_off,
         .filter_share = 0.01,
         .optimized = true,
         .finished =
             [](Contents& contents) {
                 const QX::DisplayList::Layer* mask = blurred_mask_layer(contents);
                 ASSERT_NE(mask, nullptr);
                 EXPECT_TRUE(mask->flags & QX::DisplayList::Layer::alpha_only) << "the mask's layer keeps colour";
             }},
        // A layer that reads its backdrop starts from the pixels under it: its multiply
        // blends with them, and where the backdrop is translucent the copy composited over
        // it adds to its alpha.
        {.name = "layer that reads its backdrop",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.6f, 0.2f));
                 r.draw(r.state, r.rect({{24, 24}, {36, 36}}), r.color(0.2f, 0.5f, 0.9f, 0.5f));
                 QXDrawingStateRef layer = QXDrawingStateBeginLayer(r.state, 1);
                 r.draw(layer, r.ellipse({{10, 10}, {44, 44}}), r.color(0.3f, 0.9f, 0.4f));
                 r.draw(layer, r.rect({{4, 30}, {50, 20}}), r.color(0.9f, 0.2f, 0.6f), 1, 1);
                 QXDrawingStateDrawLayer(r.state, layer, 0.7f, 0);
             },
         .optimized = true},
        // Nested in a translucent layer, packed beside others: the backdrop is what the outer
        // layer has drawn so far, not the frame, and the layer is composited by screen.
        {"layer that reads its backdrop inside a translucent layer", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.9f, 0.9f, 0.6f));
             QXDrawingStateRef outer = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(outer, r.rect({{6, 6}, {50, 40}}), r.color(0.2f, 0.7f, 0.9f, 0.8f));
             QXDrawingStateRef inner = QXDrawingStateBeginLayer(outer, 1);
             r.draw(inner, r.rect({{20, 14}, {40, 44}}), r.color(0.9f, 0.4f, 0.1f), 1, 1);
             QXDrawingStateDrawLayer(outer, inner, 0.8f, 2);
             r.draw(outer, r.ellipse({{30, 30}, {30, 30}}), r.color(0.1f, 0.3f, 0.2f, 0.6f));
             QXDrawingStateDrawLayer(r.state, outer, 0.7f, 0);
         }},
        {"layer that reads its backdrop under a clip", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.6f, 0.2f, 0.6f));
             QXDrawingStateClipShape(r.state, r.ellipse({{6, 6}, {50, 44}}), 0);
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(r.state, 1);
             r.draw(layer, r.rect({{10, 10}, {40, 40}}), r.color(0.3f, 0.9f, 0.4f));
             QXDrawingStateDrawLayer(r.state, layer, 0.7f, 0);
         }},
        // Blurred primitives at a radius the CPU blurs at full resolution and at one it blurs
        // at a reduced resolution; under a clip, the shapes' parts outside it still blur in.
        {"blurred rectangle, rounded rectangle and ellipse",
         256,
         4,
         [](Recording& r) { blurred_shapes(r, 1.5f); },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        {"widely blurred primitives",
         256,
         4,
         [](Recording& r) { blurred_shapes(r, 5); },
         {},
         {},
         0.005,
         {},
         wide_blur,
         9},
        {"blurred primitives under a clip that cuts the blur",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.rect({{6, 10}, {50, 40}}), 0);
             blurred_shapes(r, 1.5f);
         },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        // The pass's area less the blurred ellipse, over what lies under it.
        {"blurred inverse primitive",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 40}}), r.color(0.2f, 0.5f, 0.9f));
             r.draw(r.state, flagged(r.ellipse({{8, 8}, {48, 40}}), blur_flag | inverse_flag, 3),
                    r.color(0.9f, 0.3f, 0.1f, 0.8f), 0.9f);
         },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        {"lines of each cap, width and angle", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, stroked_line(r, {6, 8}, {58, 8}, 4, kQXLineCapButt), r.color(0.9f, 0.3f, 0.1f));
             r.draw(r.state, stroked_line(r, {8, 18}, {56, 40}, 6, kQXLineCapRound), r.color(0.1f, 0.5f, 0.9f, 0.7f));
             r.draw(r.state, stroked_line(r, {10, 58}, {40, 28}, 3.5, kQXLineCapSquare), r.color(0.2f, 0.7f, 0.3f),
                    0.6f);
             r.draw(r.state, stroked_line(r, {52, 20}, {54, 60}, 1.25, kQXLineCapButt),
                    axial(r, GXPoint(52, 20), GXPoint(54, 60)));
         }},
        {"clip by a line", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, stroked_line(r, {6, 50}, {56, 12}, 14, kQXLineCapRound), 0);
             two_shapes(r);
         }},
        // A round cap draws a dot, a square cap an upright square and a butt cap nothing, as
        // the 2-D context strokes a subpath of one point; as a clip too.
        {"lines of no length",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 32}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, stroked_line(r, {12, 12}, {12, 12}, 9, kQXLineCapRound), r.color(0.9f, 0.3f, 0.1f));
             r.draw(r.state, stroked_line(r, {30, 12.5}, {30, 12.5}, 7.5, kQXLineCapSquare),
                    r.color(0.1f, 0.5f, 0.9f, 0.7f));
             r.draw(r.state, stroked_line(r, {48, 12}, {48, 12}, 9, kQXLineCapButt), r.color(0.2f, 0.7f, 0.3f));
             QXDrawingStateRef clipped = QXDrawingStateInit(r.state);
             QXDrawingStateClipShape(clipped, stroked_line(r, {32, 46}, {32, 46}, 24, kQXLineCapRound), 0);
             r.draw(clipped, r.rect({{0, 34}, {64, 30}}), axial(r, GXPoint(10, 34), GXPoint(54, 62)));
             QXDrawingStateDestroy(clipped);
         },
         {},
         ellipse_edges,
         0.01},
        {"inverse line",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, flagged(stroked_line(r, {8, 52}, {54, 14}, 9, kQXLineCapSquare), inverse_flag),
                    r.color(0.9f, 0.3f, 0.1f));
         },
         {},
         "an inverse line's slanted edges: the CPU draws it through a mask bitmap, the GPU through its clip mask (the "
         "same line not inverted agrees to a level)",
         0.008},
        // The sharp primitive is blurred into the mask's alpha, which hides what lies outside.
        {"clips by a blurred rectangle and a blurred ellipse at partial alpha", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, flagged(r.rect({{6, 8}, {40, 36}}), blur_flag, 1.5f), 0);
             QXDrawingStateClipShape2(r.state, flagged(r.ellipse({{14, 10}, {46, 44}}), blur_flag, 1.5f), 0.6f, 0);
             two_shapes(r);
         }},
        // A blur reaching beyond the largest task the device draws leaves the frame to the CPU,
        // rather than a mask without its blurred primitive, which would hide everything.
        {"clip blurred beyond the largest task", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, flagged(r.rect({{6, 8}, {40, 36}}), blur_flag, 3000.0f), 0);
             two_shapes(r);
         },
         "a clip blurred beyond the largest task the device draws"},
        // An inverse one hides what the blurred primitive covers.
        {"clip outside a blurred ellipse at partial alpha", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape2(r.state, flagged(r.ellipse({{12, 10}, {36, 30}}), blur_flag, 1.5f), 0.7f, 1);
             two_shapes(r);
         }},
        // Colours mixed in linear light are mixed so on the device too, then brought to the
        // frame's sRGB: the middles of the triangles come out lighter than mixed in sRGB.
        {"mesh gradient mixed in linear light", 256, 4, [](Recording& r) { mixed_triangles(r, 1); }},
        // Display P3 colours past the sRGB gamut, mixed in linear light across patches: held
        // beyond the frame's gamut until the mix is converted into it.
        {"mesh gradient of Display P3 colours mixed in linear light", 256, 4,
         [](Recording& r) {
             constexpr QXColorSpace display_p3_colors = 3;
             const float colours[] = {1,    0, 0, 1, 0, 1, 0, 1,    0, 0, 1,    1,    1,    1, 0,    1,    0.5f, 0.5f,
                                      0.5f, 1, 0, 1, 1, 1, 1, 0.6f, 1, 1, 0.2f, 0.4f, 0.1f, 1, 0.9f, 0.8f, 0.7f, 1};
             mixed_patches(r, colours, QXColorMake(0.1f, 0.8f, 0.2f, 1), display_p3_colors, 1);
         }},
        // A distance-field run's mask is made in tiles of the pass, each over the run's
        // pixels as far around it as its ramp reaches: the large glyphs cross the seams
        // between tiles both ways without a trace.
        {"text drawn as a signed distance field across the seams of its mask's tiles", 1280, 16,
         [](Recording& r) { distance_text(r, "Wo", 60, GXPoint(2, 10), 4, 0.03, r.color(0.2f, 0.3f, 0.7f, 0.8f)); }},
        // A ramp reaching so far that not even the smallest tile's bitmap stays within
        // bounds is not drawn in part: the frame goes to the CPU before anything is drawn.
        {"text drawn as a distance field reaching too far", 256, 4,
         [](Recording& r) { distance_text(r, "Wo", 30, GXPoint(2, 20), 3, 7, r.color(0.7f, 0.1f, 0.2f)); },
         "no GPU path for a glyph run drawn as a distance field reaching too far"},
        {"clip by text drawn as a distance field reaching too far", 256, 4,
         [](Recording& r) {
             distance_text(r, "Wo", 30, GXPoint(2, 20), 3, 7, nullptr, true);
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.1f, 0.6f, 0.3f));
         },
         "no GPU path for a clip by a glyph run drawn as a distance field reaching too far"},
        // Paths and primitives drawn as distance fields are masks of their ramped coverage,
        // made as the CPU makes them, in every fill and as clips.
        {"paths and primitives drawn as inner, outer and signed distance fields", 256, 4,
         [](Recording& r) {
             r.draw(r.state, in_distance_mode(r.rect({{4, 4}, {26, 20}}, 6), 2, 4), r.color(0.1f, 0.2f, 0.6f));
             r.draw(r.state, in_distance_mode(r.ellipse({{36, 4}, {22, 16}}), 3, 3), r.color(0.7f, 0.1f, 0.2f, 0.6f));
             r.draw(r.state, in_distance_mode(r.path(wave, false), 4, 3), axial(r, GXPoint(6, 6), GXPoint(58, 58)));
             r.draw(r.state, in_distance_mode(stroked_primitive(r, 3, {{8, 36}, {22, 22}}, 4), 4, 2),
                    r.color(0.2f, 0.6f, 0.3f), 0.7f);
             r.draw(r.state,
                    in_distance_mode(stroked_line(r, GXPoint(36, 60), GXPoint(60, 40), 3, kQXLineCapRound), 3, 2),
                    r.color(0.5f, 0.2f, 0.7f));
         }},
        {"distance-field shapes filled with an image and a mesh gradient, under a turn", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, in_distance_mode(r.path(zigzag, true), 2, 3), image(r, {{4, 4}, {56, 56}}));
             const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
             const GXAffineTransform turned =
                 GXAffineTransform::makeTranslation(32, 32).rotatedBy(0.5).translatedBy(-32, -32);
             QXDrawingStateConcatCTM(r.state, &turned);
             r.draw(r.state, in_distance_mode(r.rect({{18, 18}, {28, 28}}, 5), 4, 4), mesh(r, QXMeshGradientTriangles),
                    0.8f);
             QXDrawingStateSetCTM(r.state, &saved);
         }},
        // Inverse ones cover the frame to its edges, with a ramp and with none (the edge's
        // step alone): their masks reach beyond the frame.
        {"inverse and stroked inverse primitives drawn as distance fields", 256, 4,
         [](Recording& r) {
             r.draw(r.state, flagged(in_distance_mode(r.ellipse({{10, 8}, {30, 24}}), 3, 4), inverse_flag, 4),
                    r.color(0.2f, 0.3f, 0.8f, 0.5f));
             r.draw(r.state,
                    flagged(in_distance_mode(stroked_primitive(r, 1, {{30, 30}, {24, 24}}, 6), 2, 2), inverse_flag, 2),
                    axial(r, GXPoint(0, 0), GXPoint(64, 64)), 0.6f);
             r.draw(r.state, flagged(in_distance_mode(r.rect({{4, 40}, {14, 18}}), 4, 0), inverse_flag),
                    r.color(0.7f, 0.2f, 0.1f, 0.4f));
         }},
        {"clips by a distance-field primitive and the inverse of a distance-field path", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, in_distance_mode(r.rect({{6, 6}, {50, 46}}, 10), 4, 5), 0);
             QXDrawingStateClipShape2(r.state, in_distance_mode(r.path(wave, false), 3, 2), 0.8f, 1);
             two_shapes(r);
         }},
        // Rectangles and lines the primitive programs draw: turned, thin, stroked, aliased and
        // inverse, in colours and gradients, under a clip by a turned rectangle.
        {"rectangles and lines through the primitive programs, turned, thin, stroked and aliased", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
             const GXAffineTransform turned = turned_about_middle();
             QXDrawingStateRef clipped = clipped_by_turned_square(r);
             r.draw(clipped, r.rect({{4.3, 6.2}, {30, 20}}), axial(r, GXPoint(4, 6), GXPoint(34, 26)), 0.8f);
             QXDrawingStateDestroy(clipped);
             QXDrawingStateConcatCTM(r.state, &turned);
             r.draw(r.state, stroked_primitive(r, 0, {{36.2, 8.4}, {20, 16}}, 3),
                    axial(r, GXPoint(36, 8), GXPoint(56, 24)));
             r.draw(r.state, r.rect({{10.1, 30}, {0.4, 24}}), r.color(0.1f, 0.2f, 0.6f));
             QXShapeRef aliased = r.rect({{20.5, 34.25}, {14, 9}});
             QXShapeSetAntialiased(aliased, false);
             r.draw(r.state, aliased, r.color(0.7f, 0.1f, 0.2f, 0.7f));
             r.draw(r.state, stroked_line(r, GXPoint(38, 36), GXPoint(60, 58), 0.3, kQXLineCapSquare),
                    r.color(0.2f, 0.5f, 0.1f));
             QXDrawingStateSetCTM(r.state, &saved);
             r.draw(r.state, flagged(r.rect({{40, 40}, {18, 18}}), inverse_flag), r.color(0.3f, 0.2f, 0.1f, 0.3f));
         }},
        // Rectangles and lines the primitive programs fill with images that cover them: an
        // opaque image over a large rectangle (its solid interior copied), over a small one and
        // a line, and at an alpha under a clip by a turned rectangle.
        {"rectangles and lines filled with images through the primitive programs", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, r.rect({{2.3, 3.6}, {40, 36}}), image(r, {{2, 3}, {41, 37}}, 1, opaque_image.get()));
             QXDrawingStateRef clipped = clipped_by_turned_square(r);
             r.draw(clipped, r.rect({{4.3, 40.2}, {30, 20}}), image(r, {{4, 40}, {31, 21}}, 1, opaque_image.get()),
                    0.9f);
             QXDrawingStateDestroy(clipped);
             r.draw(r.state, r.rect({{44.6, 50.1}, {12, 9}}), image(r, {{44, 50}, {13, 10}}, 1, opaque_image.get()));
             r.draw(r.state, stroked_line(r, GXPoint(8, 20), GXPoint(28, 60), 3, kQXLineCapSquare),
                    image(r, {{0, 16}, {32, 48}}, 1, opaque_image.get()));
         }},
        // Curved primitives the programs draw: small circles and an ellipse, rounded
        // rectangles filled with a gradient and an image, stroked circles and rounded
        // rectangles, round caps (one of no length), turned, aliased, inverse and under a clip
        // by a turned rectangle.
        {"rounded rectangles, ellipses and round caps through the primitive programs", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, r.ellipse({{2.3, 3.1}, {0.8, 0.8}}), r.color(0.1f, 0.2f, 0.6f));
             r.draw(r.state, r.ellipse({{4.4, 2.6}, {1.6, 1.6}}), r.color(0.6f, 0.1f, 0.2f));
             r.draw(r.state, r.ellipse({{7.2, 3.6}, {3.1, 3.1}}), r.color(0.2f, 0.5f, 0.1f, 0.8f));
             r.draw(r.state, r.ellipse({{11.7, 2.2}, {7.4, 4.3}}), r.color(0.3f, 0.3f, 0.7f));
             r.draw(r.state, r.rect({{21.3, 2.6}, {18, 12}}, 3.5), axial(r, GXPoint(21, 2), GXPoint(39, 15)));
             r.draw(r.state, r.rect({{41.6, 2.1}, {20, 14}}, 4.2),
                    image(r, {{41, 2}, {21, 15}}, 1, opaque_image.get()));
             r.draw(r.state, stroked_primitive(r, 3, {{3.2, 18.7}, {12, 12}}, 1.3), r.color(0.7f, 0.2f, 0.5f));
             r.draw(r.state, stroked_primitive(r, 1, {{18.4, 18.1}, {16, 12}}, 0.9), r.color(0.1f, 0.4f, 0.4f));
             r.draw(r.state, stroked_line(r, GXPoint(37.2, 20.3), GXPoint(60.1, 29.4), 2.6, kQXLineCapRound),
                    r.color(0.5f, 0.3f, 0.1f));
             r.draw(r.state, stroked_line(r, GXPoint(38.5, 31.2), GXPoint(58.7, 33.9), 0.4, kQXLineCapRound),
                    r.color(0.2f, 0.2f, 0.2f));
             r.draw(r.state, stroked_line(r, GXPoint(8.3, 35.6), GXPoint(8.3, 35.6), 3.4, kQXLineCapRound),
                    r.color(0.8f, 0.4f, 0.1f));
             QXDrawingStateRef clipped = clipped_by_turned_square(r);
             r.draw(clipped, r.ellipse({{2.6, 38.3}, {22, 20}}), r.color(0.2f, 0.6f, 0.8f), 0.7f);
             QXDrawingStateDestroy(clipped);
             const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
             const GXAffineTransform turned = turned_about_middle();
             QXDrawingStateConcatCTM(r.state, &turned);
             r.draw(r.state, r.rect({{30.2, 38.4}, {14, 9}}, 2.5), r.color(0.7f, 0.6f, 0.1f));
             r.draw(r.state, r.ellipse({{47.3, 40.1}, {9, 5.5}}), r.color(0.4f, 0.1f, 0.6f));
             QXShapeRef aliased = r.ellipse({{30.5, 50.25}, {8, 7}});
             QXShapeSetAntialiased(aliased, false);
             r.draw(r.state, aliased, r.color(0.7f, 0.1f, 0.2f, 0.7f));
             QXDrawingStateSetCTM(r.state, &saved);
             r.draw(r.state, flagged(r.ellipse({{44, 46}, {16, 14}}), inverse_flag), r.color(0.3f, 0.2f, 0.1f, 0.3f));
         }},
        {"clips by a rounded rectangle and an ellipse through the primitive programs", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.rect({{3.3, 4.1}, {56, 52}}, 9.5), 0);
             QXDrawingStateClipShape2(r.state, r.ellipse({{12.2, 10.6}, {44, 36}}), 0.6f, 1);
             two_shapes(r);
         }},
        // Mesh gradients fill their targets, which paint the primitives through the programs.
        {"mesh gradients filling rounded rectangles and ellipses through the primitive programs", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, r.rect({{3.4, 4.2}, {30, 26}}, 6.5), mesh(r, QXMeshGradientTriangles));
             r.draw(r.state, r.ellipse({{28.3, 30.6}, {32, 28}}), mesh(r, QXMeshGradientTriangleGrid), 0.8f);
             QXDrawingStateRef clipped = clipped_by_turned_square(r);
             r.draw(clipped, r.rect({{36.2, 3.7}, {24, 20}}), mesh(r, QXMeshGradientTriangles));
             QXDrawingStateDestroy(clipped);
         }},
        // The CPU renderer draws client functions as nothing: held to the shapes drawn in
        // the function's colours, each clipped to its half.
        {"client's function filling a rounded rectangle and an ellipse through the primitive programs",
         64,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{1.3, 1.6}, {13, 6}}, 2.2), halves(r, 0));
             r.draw(r.state, r.ellipse({{2.4, 8.7}, {11, 6.5}}), halves(r, 0), 0.7f);
         },
         {},
         {},
         0.005,
         [](Recording& r) {
             halves_in_colours(r, [&r](QXDrawingStateRef clipped, QXFillRef colour) {
                 r.draw(clipped, r.rect({{1.3, 1.6}, {13, 6}}, 2.2), colour);
                 r.draw(clipped, r.ellipse({{2.4, 8.7}, {11, 6.5}}), colour, 0.7f);
             });
         }},
        {"primitive drawn as a signed distance field across the seams of its mask's tiles", 1280, 16,
         [](Recording& r) {
             r.draw(r.state, in_distance_mode(r.ellipse({{4, 6}, {56, 50}}), 4, 3), r.color(0.2f, 0.3f, 0.7f, 0.8f));
         }},
        {"primitive drawn as a distance field reaching too far", 256, 4,
         [](Recording& r) {
             r.draw(r.state, in_distance_mode(r.rect({{20, 20}, {20, 20}}), 3, 200), r.color(0.7f, 0.1f, 0.2f));
         },
         "no GPU path for a primitive drawn as a distance field reaching too far"},
        // Colours mixed in OKLab are mixed so on the device too (in a half-float target,
        // which holds OKLab's negative axes), then brought out of OKLab into the frame.
        {"mesh gradient mixed in OKLab", 256, 4, [](Recording& r) { mixed_triangles(r, 3); }},
        {"mesh gradient of translucent patches mixed in OKLab", 256, 4,
         [](Recording& r) {
             const float colours[] = {1,    0, 0, 1, 0, 1, 0, 0.4f, 0, 0, 1,    1,    1,    1, 0,    1,    0.5f, 0.5f,
                                      0.5f, 1, 0, 1, 1, 1, 1, 0.6f, 1, 1, 0.2f, 0.4f, 0.1f, 1, 0.9f, 0.8f, 0.7f, 0.3f};
             mixed_patches(r, colours, QXColorMake(0.1f, 0.8f, 0.2f, 0.5f), srgb_colors, 3);
         }},
        // A blurred primitive filled with other than a colour paints its fill through its
        // blurred coverage, as the CPU fills through the blurred shape's mask: each fill kind,
        // at the item's alpha, an inverse one and one blurred wider than the CPU blurs at full
        // resolution.
        {"blurred primitives filled with gradients",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, flagged(r.rect({{6, 6}, {30, 24}}), blur_flag, 1.5f),
                    axial(r, GXPoint(6, 6), GXPoint(36, 30)), 0.8f);
             QXShapeRef rounded = r.shape(QXShapeCreate());
             QXShapeSetRoundedRect(rounded, {{26, 28}, {32, 30}}, 8, kQXRoundedCornerStyleCircular);
             r.draw(r.state, flagged(rounded, blur_flag, 1.5f), radial(r));
         },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        {"blurred primitive filled with an image",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.1f, 0.1f, 0.2f));
             r.draw(r.state, flagged(r.ellipse({{8, 6}, {48, 52}}), blur_flag, 1.5f), image(r, {{0, 0}, {64, 64}}),
                    0.7f);
         },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        {"blurred primitive filled with a mesh gradient",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, flagged(r.rect({{6, 6}, {52, 52}}, 10), blur_flag, 1.5f), mesh(r, QXMeshGradientTriangles),
                    0.9f);
         },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        // The CPU renderer draws client functions as nothing: held to the blurred square
        // drawn in the function's colours, each clipped to its half.
        {"blurred primitive filled with a client's function",
         64,
         4,
         [](Recording& r) {
             r.draw(r.state, flagged(r.rect({{3, 3}, {10, 10}}), blur_flag, 0.8f), halves(r, 0));
         },
         {},
         {},
         0.005,
         [](Recording& r) {
             halves_in_colours(r, [&r](QXDrawingStateRef clipped, QXFillRef colour) {
                 r.draw(clipped, flagged(r.rect({{3, 3}, {10, 10}}), blur_flag, 0.8f), colour);
             });
         },
         narrow_blur,
         4},
        {"blurred inverse primitive filled with a gradient under a clip",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             QXDrawingStateClipShape(r.state, r.rect({{4, 6}, {56, 50}}), 0);
             QXShapeRef rounded = r.shape(QXShapeCreate());
             QXShapeSetRoundedRect(rounded, {{14, 12}, {36, 34}}, 9, kQXRoundedCornerStyleContinuous);
             r.draw(r.state, flagged(rounded, blur_flag | inverse_flag, 2), axial(r, GXPoint(0, 0), GXPoint(64, 64)),
                    0.8f);
         },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        {"widely blurred primitive filled with a gradient",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, flagged(r.ellipse({{12, 10}, {40, 42}}), blur_flag, 5), conic(r));
         },
         {},
         {},
         0.005,
         {},
         wide_blur,
         9},
        // Blurred lines: their stroke's outline blurred, a line of no length's dot too.
        {"blurred lines",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, flagged(stroked_line(r, {8, 10}, {56, 22}, 5, kQXLineCapRound), blur_flag, 1.5f),
                    r.color(0.9f, 0.3f, 0.1f, 0.8f));
             r.draw(r.state, flagged(stroked_line(r, {10, 54}, {40, 30}, 6, kQXLineCapSquare), blur_flag, 1.5f),
                    axial(r, GXPoint(10, 54), GXPoint(40, 30)));
             r.draw(r.state, flagged(stroked_line(r, {50, 46}, {50, 46}, 10, kQXLineCapRound), blur_flag, 1.5f),
                    r.color(0.1f, 0.5f, 0.9f));
         },
         {},
         {},
         0.005,
         {},
         narrow_blur,
         4},
        // A line of no width covers nothing and its inverse everything, as items and clips: the
        // shapes under the normal clip are not drawn, those under the inverse one are.
        {"lines of no width", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, with_line_width(stroked_line(r, {8, 8}, {56, 40}, 4, kQXLineCapRound), 0),
                    r.color(0.9f, 0.3f, 0.1f));
             r.draw(r.state,
                    flagged(with_line_width(stroked_line(r, {8, 40}, {56, 8}, 4, kQXLineCapSquare), 0), inverse_flag),
                    r.color(0.1f, 0.5f, 0.9f, 0.4f));
             for (const QXClipMode mode : {0, 1}) {
                 QXDrawingStateRef clipped = QXDrawingStateInit(r.state);
                 QXDrawingStateClipShape(clipped,
                                         with_line_width(stroked_line(r, {4, 4}, {60, 60}, 8, kQXLineCapButt), 0),
                                         mode);
                 r.draw(clipped, r.ellipse({{10.0 + 24 * mode, 30}, {24, 24}}), r.color(0.2f, 0.7f, 0.3f));
                 QXDrawingStateDestroy(clipped);
             }
         }},
        // Clips by blurred inverse primitives keep what the blurred primitive leaves uncovered,
        // at the clip's alpha; outside one, what it covers.
        {"clip by a blurred inverse ellipse at partial alpha", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape2(r.state, flagged(r.ellipse({{12, 10}, {36, 30}}), blur_flag | inverse_flag, 1.5f),
                                      0.7f, 0);
             two_shapes(r);
         }},
        {"clip outside a blurred inverse rectangle at partial alpha", 256, 4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{2, 2}, {60, 60}}), 0);
             QXDrawingStateClipShape2(r.state, flagged(r.rect({{10, 12}, {38, 34}}), blur_flag | inverse_flag, 2), 0.6f,
                                      1);
             two_shapes(r);
         }},
        // A clip by an inverse stroke wider than its shape keeps nothing of the stroke where it
        // overlaps itself (a cut by the even-odd rule would keep the overlap); at partial alpha
        // after another clip, and outside one, the stroke alone, at partial alpha what the
        // stroke leaves uncovered too.
        {"clip by a stroked inverse primitive",
         256,
         4,
         [](Recording& r) {
             under_stroked_inverse_clip(r, 1, {{12, 12}, {20, 20}}, 12, 1, 0);
         },
         {},
         stroked_primitive_edges,
         0.015},
        {"clip by a stroked inverse primitive at partial alpha after an ellipse clip",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{2, 4}, {60, 56}}), 0);
             under_stroked_inverse_clip(r, 2, {{18, 16}, {20, 20}}, 11, 0.6f, 0);
         },
         {},
         stroked_primitive_edges,
         0.015},
        {"clip outside a stroked inverse primitive",
         256,
         4,
         [](Recording& r) {
             under_stroked_inverse_clip(r, 1, {{16, 16}, {14, 12}}, 12, 1, 1);
         },
         {},
         stroked_primitive_edges,
         0.015},
        {"clip outside a stroked inverse primitive at partial alpha after a rectangle clip",
         256,
         4,
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.rect({{4, 4}, {56, 54}}), 0);
             under_stroked_inverse_clip(r, 1, {{16, 16}, {24, 20}}, 12, 0.6f, 1);
         },
         {},
         stroked_primitive_edges,
         0.015},
        // The mask cuts the filtered result: the blur spreads out of the mask's ellipse and is
        // cut there, and the colour matrix's added alpha shows only where the mask lets it.
        {.name = "blurred layer under a soft mask",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 soft_mask(r, 0);
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0); });
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "colour-matrix layer under an inverse soft mask at half alpha",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 soft_mask(r, 1, 0.5f);
                 filtered_shapes(r, [&](QXDrawingStateRef s) {
                     QXDrawingStateAddColorMatrixFilter(s, alpha_offset_matrix, 0);
                 });
             },
         .edges_differ_because = colour_filter_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "blurred layer under a clip by a blurred ellipse",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, flagged(r.ellipse({{8, 8}, {48, 40}}), blur_flag, 1.5f), 0);
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0); });
             },
         .optimized = true},
        // The program blends the filtered result with the stripes only inside the clip.
        {.name = "blurred layer in multiply under an ellipse clip",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 0);
                 filtered_layer_in_mode(r, 1, [](QXDrawingStateRef s) {
                     QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0);
                 });
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "colour-matrix layer in luminosity under a soft mask",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 soft_mask(r, 0);
                 filtered_layer_in_mode(r, 15, [](QXDrawingStateRef s) {
                     QXDrawingStateAddColorMatrixFilter(s, alpha_offset_matrix, 0);
                 });
             },
         .edges_differ_because = colour_filter_edges,
         .edge_share = 0.01,
         .optimized = true},
        // Nested in a translucent layer under an ellipse clip, which spills into the frame's
        // pass: the layer's clip and the soft mask inside it both cut the blurred result.
        {.name = "blurred layer under a soft mask in a clipped translucent layer",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
                 QXDrawingStateClipShape(r.state, r.ellipse({{4, 6}, {56, 50}}), 0);
                 QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
                 r.draw(group, r.rect({{0, 40}, {64, 24}}), r.color(0.2f, 0.6f, 0.3f));
                 soft_mask(r, 0, 1, group);
                 QXDrawingStateAddBlurFilter(group, 1, GXRect::null(), 0);
                 r.draw(group, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
                 r.draw(group, r.rect({{30, 28}, {22, 24}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
                 QXDrawingStateDrawLayer(r.state, group, 0.7f, 0);
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true},
        // Blurred primitives are blurred first and then cut by the clips around them.
        {.name = "blurred primitives under a soft mask",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 soft_mask(r, 0, 0.8f);
                 blurred_shapes(r, 1.5f);
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .levels_differ_because = narrow_blur,
         .levels = 4},
        {.name = "blurred primitives under a clip by a blurred rectangle",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, flagged(r.rect({{6, 10}, {50, 40}}), blur_flag, 2), 0);
                 blurred_shapes(r, 1.5f);
             },
         .levels_differ_because = narrow_blur,
         .levels = 4},
        // Unclipped, and under a clip: the program blends only inside it.
        // Colour burn divides by the source's colour, which the GPU takes from the blurred
        // item's 8-bit premultiplied pixels: where the blur is translucent and the burn near
        // its limit, a level of those pixels becomes several.
        {.name = "blurred primitives in modes the program blends",
         .side = 256,
         .scale = 4,
         .record = [](Recording& r) { blurred_in_modes(r); },
         .levels_differ_because = burned_blur,
         .levels = 8},
        {.name = "blurred primitives in modes the program blends under a clip",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.path(star, false), 0);
                 blurred_in_modes(r);
             },
         .levels_differ_because = burned_blur,
         .levels = 8},
        // A layer drawn through a projection is resampled bilinearly, fading over its edge
        // pixels into what lies beyond; the clips around it cut the projected result.
        projected("layer through a perspective projection", perspective),
        projected("layer through a perspective projection, multiplied at 60 % alpha", perspective, 0.6f, 1),
        {.name = "layer through a perspective projection under an ellipse clip",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.ellipse({{4, 8}, {52, 44}}), 0);
                 projected_group(r, perspective);
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true},
        projected("layer through a projection whose horizon crosses it", past_the_horizon),
        projected("layer through a projection that puts it behind the eye", behind_the_eye),
        mask_through("soft mask drawn through a projection", 1,
                     [](QXDrawingStateRef mask) { QXDrawingStateAddProjectionStyle(mask, perspective); }),
        mask_through("soft mask drawn through an alpha threshold", 2,
                     [](QXDrawingStateRef mask) {
                         QXDrawingStateAddAlphaThresholdFilter(mask, 0.3f, INFINITY, QXColorMake(0, 0, 0, 1));
                     }),
        // A recording that keeps its styles is drawn through the optimised copy the CPU
        // renderer draws: each kind of style the drawing state adds becomes what it stands
        // for (a projected layer, folded colours, a filtered layer, transformed items, a
        // shadow, a layer drawn through an effect).
        {.name = "items with a projection style",
         .side = 256,
         .scale = 4,
         .record = [](Recording& r) { projected_group(r, perspective); }},
        styled_shapes(
            "items with a colour-matrix style",
            [](QXDrawingStateRef s) { QXDrawingStateAddColorMatrixFilter(s, alpha_offset_matrix, 0); },
            colour_filter_edges, 0.01),
        styled_shapes(
            "items with a hue-rotation style",
            [](QXDrawingStateRef s) { QXDrawingStateAddHueRotationFilter(s, 1.2, 0); }, colour_filter_edges, 0.01),
        styled_shapes("items with a blur style",
                      [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0); }),
        styled_shapes("items with a rotation style",
                      [](QXDrawingStateRef s) { QXDrawingStateAddRotationStyle(s, 0.4, GXPoint(32, 32)); }),
        styled_shapes(
            "items with a shadow style",
            [](QXDrawingStateRef s) {
                QXDrawingStateAddShadowStyle(s, 2, GXSize(3, -2), QXColorMake(0.1f, 0.1f, 0.3f, 0.6f), 0, 0);
            },
            "a shadow is its shape blurred: " + narrow_blur, 0.01),
        styled_shapes("items with an alpha-threshold style",
                      [](QXDrawingStateRef s) {
                          QXDrawingStateAddAlphaThresholdFilter(s, 0.5f, INFINITY, QXColorMake(0.2f, 0.6f, 0.3f, 1));
                      }),
        // A client's texture and the surfaces are read through the device; the CPU renderer
        // draws only platform images, so the pattern's platform image is its reference.
        image_source_case("image fill of a client's texture", [] { return QXImageMakeFRNTexture(&pattern_texture()); }),
        image_source_case("image fill of a shared surface", [] { return QXImageMakeXsurface(&pattern_xsurface()); }),
        image_source_case("image fill of an engine surface", [] { return QXImageMakeQXSurface(&pattern_surface()); }),
        // Effects turn the layer's pixels into its output as the layer is composited; one
        // whose range starts below 0 paints where the layer is transparent too.
        {.name = "layer through a two-sided alpha threshold at 70 % alpha",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 translucent_group(r, 0.7f, [](QXDrawingStateRef group, QXDrawingStateRef) {
                     QXDrawingStateAddAlphaThresholdFilter(group, 0.3f, 0.8f, QXColorMake(0.1f, 0.3f, 0.8f, 1));
                 });
             },
         .edges_differ_because = threshold_edges,
         .edge_share = 0.02,
         .optimized = true},
        {.name = "layer through an alpha threshold that paints where it is transparent",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 filtered_shapes(r, [](QXDrawingStateRef s) {
                     QXDrawingStateAddAlphaThresholdFilter(s, -0.1f, 0.5f, QXColorMake(0.8f, 0.2f, 0.5f, 0.8f));
                 });
             },
         .optimized = true},
        // A group's layer keeps the gradient map as its effect; a shape takes it into its fill.
        {.name = "layer through a gradient map",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 translucent_group(r, 0.8f, [](QXDrawingStateRef, QXDrawingStateRef state) {
                     QXDrawingStateAddAlphaGradientFilter(state, 3, stop_colors, nullptr, 0);
                 });
             },
         .edges_differ_because = "a gradient map turns the edges' coverage differences into colour differences",
         .edge_share = 0.015,
         .optimized = true,
         .finished =
             [](Contents& contents) {
                 const auto* item = dynamic_cast<const QX::DisplayList::LayerItem*>(contents.root.items->next);
                 EXPECT_TRUE(item && item->effect.tag() == 2) << "the group's layer lost its gradient map";
             }},
        // The shape is drawn as its coverage and mapped as it is composited; the map's opaque
        // colour at alpha 0 paints the rest of the clip.
        mapped_shapes("shapes that take a gradient map into their fills", stop_colors),
        mapped_shapes("shapes that take a gradient map from transparent into their fills", fading_stop_colors, true),
        // Under a soft mask the mapped pixels are taken out where the mask hides them.
        mapped_shapes("shapes that take a gradient map into their fills under a soft mask", stop_colors, false,
                      [](Recording& r) { soft_mask(r, 0); }),
        mapped_shapes("shapes that take a gradient map from transparent into their fills under a soft mask",
                      fading_stop_colors, true, [](Recording& r) { soft_mask(r, 0); }),
        // Multiplied over stripes, the mapped pixels are blended by the program after the map.
        [] {
            TableCase c =
                mapped_shapes("shapes that take a gradient map into their fills, multiplied", fading_stop_colors, true);
            c.record = [](Recording& r) {
                colour_stripes(r);
                QXDrawingStateAddAlphaGradientFilter(r.state, 3, fading_stop_colors, nullptr, 0);
                r.draw(r.state, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f), 1, 1);
                r.draw(r.state, r.rect({{30, 28}, {22, 24}}), r.color(0.1f, 0.5f, 0.9f), 0.7f, 1);
            };
            return c;
        }(),
        // The highlight reads around each pixel up to the edges of the layer's pixels; the
        // displacement has no form on the CPU, which composites the layer's pixels as they are.
        glass_case("layer through a glass highlight", add_glass_highlight),
        glass_case("layer through a glass displacement", add_glass_displacement, ellipse_edges, 0.01),
        // The copy of the backdrop is taken out with the rest of the layer where the soft mask
        // hides it, and composited with the program's multiply.
        {"layer that reads its backdrop under a soft mask, multiplied", 256, 4,
         [](Recording& r) {
             QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(mask, r.ellipse({{4, 8}, {52, 40}}), r.color(0, 0, 0, 0.8f));
             QXDrawingStateClipLayer(r.state, mask, 1, 0);
             backdrop_reading_layer(r, {}, 1);
         }},
        // The filters run over the copy of the backdrop and the layer's items together.
        {.name = "saturated layer that reads its backdrop",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 backdrop_reading_layer(r, [](QXDrawingStateRef s) { QXDrawingStateAddSaturationFilter(s, 0.3f, 0); });
             },
         .optimized = true,
         .finished = expect_filtered_backdrop_reader},
        // Blurred unclipped, then composited under the clip. The clip bounds what lies
        // under the layer too, and so the pixels its reader holds: the layer's items
        // beyond them are not blurred in.
        {.name = "blurred layer that reads its backdrop under a clip",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.rect({{6, 6}, {50, 44}}), 0);
                 backdrop_reading_layer(r, [](QXDrawingStateRef s) {
                     QXDrawingStateAddBlurFilter(s, 2, GXRect::null(), 0);
                 });
             },
         .optimized = true,
         .finished = expect_filtered_backdrop_reader},
        // A soft mask's layer that reads its backdrop reveals the item wherever the pixels
        // under it are: the half-transparent square shows the item at half its alpha too.
        // Inside a group, what lies under the mask is what lies under the group.
        {"soft mask whose layer reads its backdrop",
         256,
         4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {30, 64}}), r.color(0.95f, 0.9f, 0.8f));
             r.draw(r.state, r.rect({{30, 34}, {30, 26}}), r.color(0.2f, 0.5f, 0.9f, 0.5f));
             QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 1);
             r.draw(mask, r.ellipse({{36, 4}, {24, 24}}), r.color(0, 0, 0));
             QXDrawingStateClipLayer(r.state, mask, 1, 0);
             r.draw(r.state, r.ellipse({{6, 6}, {52, 52}}), r.color(0.8f, 0.2f, 0.3f, 0.9f));
         },
         {},
         ellipse_edges,
         0.01},
        // The CPU renderer masks both items by what lay under the first.
        {"soft mask whose layer reads its backdrop over two items", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {30, 64}}), r.color(0.95f, 0.9f, 0.8f));
             QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 1);
             r.draw(mask, r.ellipse({{36, 4}, {24, 24}}), r.color(0, 0, 0));
             QXDrawingStateClipLayer(r.state, mask, 1, 0);
             r.draw(r.state, r.rect({{20, 20}, {30, 30}}), r.color(0.1f, 0.6f, 0.3f));
             r.draw(r.state, r.ellipse({{6, 6}, {52, 52}}), r.color(0.8f, 0.2f, 0.3f, 0.9f));
         },
         "no GPU path for a soft mask that reads its backdrop over consecutive items"},
        {"soft mask whose layer reads its backdrop inside a group", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {30, 64}}), r.color(0.95f, 0.9f, 0.8f));
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(group, r.rect({{30, 34}, {30, 26}}), r.color(0.2f, 0.5f, 0.9f, 0.5f));
             QXDrawingStateRef mask = QXDrawingStateBeginLayer(group, 1);
             r.draw(mask, r.ellipse({{36, 4}, {24, 24}}), r.color(0, 0, 0));
             QXDrawingStateClipLayer(group, mask, 1, 0);
             r.draw(group, r.ellipse({{6, 6}, {52, 52}}), r.color(0.8f, 0.2f, 0.3f, 0.9f));
             QXDrawingStateDrawLayer(r.state, group, 0.8f, 0);
         }},
        // In a group the backdrop skips, the layer's backdrop is what lies under the group,
        // without the group's own square; two such groups nested skip both.
        {"layer that reads the backdrop under its group", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.6f, 0.2f));
             QXDrawingStateRef outer = QXDrawingStateBeginLayer(r.state, QX::DisplayList::Layer::ignored_by_needs_bg);
             r.draw(outer, r.rect({{20, 6}, {40, 20}}), r.color(0.1f, 0.3f, 0.8f, 0.7f));
             QXDrawingStateRef group = QXDrawingStateBeginLayer(outer, QX::DisplayList::Layer::ignored_by_needs_bg);
             r.draw(group, r.rect({{24, 24}, {36, 36}}), r.color(0.2f, 0.5f, 0.9f, 0.5f));
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(group, 1);
             r.draw(layer, r.ellipse({{10, 10}, {44, 44}}), r.color(0.3f, 0.9f, 0.4f), 1, 1);
             QXDrawingStateDrawLayer(group, layer, 0.8f, 0);
             QXDrawingStateDrawLayer(outer, group, 0.9f, 0);
             QXDrawingStateDrawLayer(r.state, outer, 0.7f, 0);
         }},
        // A wide blur lets the recording rasterise its layer at a quarter of the frame's
        // scale: the layer is blurred in its own pixels and resampled linearly onto the
        // frame's.
        {.name = "widely blurred layer rasterised at a quarter scale",
         .side = 64,
         .scale = 0.5f,
         .record =
             [](Recording& r) {
                 QXDrawingStateScaleCTM(r.state, 2, 2);
                 filtered_shapes(r,
                                 [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 10.5, GXRect::null(), 0); });
             },
         .levels_differ_because = resampled,
         .levels = 5,
         .optimized = true,
         .finished =
             [](Contents& contents) {
                 for (const QX::DisplayList::Item* item = contents.root.items; item; item = item->next)
                     if (const auto* sub = dynamic_cast<const QX::DisplayList::LayerItem*>(item)) {
                         EXPECT_EQ(sub->layer->scale, 0.25f);
                         return;
                     }
                 ADD_FAILURE() << "the blur made no layer";
             }},
        // An unfiltered layer whose items lie in a space twice its reader's is drawn straight
        // into its reader's pixels, as the CPU renderer draws it, and composited under its
        // clip, which lies in the reader's space.
        {.name = "layer at twice the scale under a clip",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 twice_scaled_layer(r, [&r](QXDrawingStateRef s) {
                     QXDrawingStateClipShape(s, r.rect({{4, 4}, {50, 56}}), 0);
                 });
             },
         .optimized = true,
         .finished = scale_first_layer},
        // Its soft mask lies in its reader's space. The program's multiply resamples a filtered
        // one linearly too.
        {.name = "layer at twice the scale under a soft mask",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 twice_scaled_layer(r, [&r](QXDrawingStateRef s) {
                     QXDrawingStateRef mask = QXDrawingStateBeginLayer(s, 0);
                     r.draw(mask, r.ellipse({{4, 8}, {52, 40}}), r.color(0, 0, 0, 0.8f));
                     r.draw(mask, r.rect({{30, 2}, {30, 30}}), r.color(0, 0, 0, 0.5f));
                     QXDrawingStateClipLayer(s, mask, 1, 0);
                 });
             },
         .optimized = true,
         .finished = scale_first_layer},
        {.name = "blurred layer at twice the scale, multiplied",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 twice_scaled_layer(
                     r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1, GXRect::null(), 0); }, 1);
             },
         .levels_differ_because = resampled,
         .levels = 5,
         .optimized = true,
         .finished = scale_first_layer},
        // A layer inside a soft mask's layer reads what the mask's layer drew before it.
        {"soft mask holding a layer that reads its backdrop", 256, 4,
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(mask, r.rect({{4, 4}, {40, 56}}), r.color(0, 0, 0, 0.6f));
             QXDrawingStateRef reader = QXDrawingStateBeginLayer(mask, 1);
             r.draw(reader, r.rect({{20, 10}, {40, 40}}), r.color(0, 0, 0, 0.5f), 1, 1);
             QXDrawingStateDrawLayer(mask, reader, 1, 0);
             QXDrawingStateClipLayer(r.state, mask, 1, 0);
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.2f, 0.4f, 0.8f));
         }},
        // A filtered layer that reads its backdrop under a soft mask: the mask hides what the
        // filters spread as well.
        {.name = "blurred layer that reads its backdrop under a soft mask",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
                 r.draw(mask, r.ellipse({{4, 8}, {52, 40}}), r.color(0, 0, 0, 0.8f));
                 QXDrawingStateClipLayer(r.state, mask, 1, 0);
                 backdrop_reading_layer(r, [](QXDrawingStateRef s) {
                     QXDrawingStateAddBlurFilter(s, 2, GXRect::null(), 0);
                 });
             },
         .optimized = true,
         .finished = expect_filtered_backdrop_reader},
        // A blurred layer inside an unfiltered layer at twice the scale: its blur reaches as far
        // in the frame's pixels as the CPU's, whose bitmap for it is at the outer layer's scale.
        {.name = "blurred layer inside a layer at twice the scale",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
                 QXDrawingStateRef layer = QXDrawingStateBeginLayer(r.state, 0);
                 r.draw(layer, r.rect({{4, 40}, {50, 12}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
                 QXDrawingStateAddBlurFilter(layer, 3, GXRect::null(), 0);
                 r.draw(layer, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
                 QXDrawingStateDrawLayer(r.state, layer, 0.8f, 0);
             },
         .levels_differ_because = resampled,
         .levels = 5,
         .optimized = true,
         .finished = scale_first_layer},
        // An effect that paints where its layer is transparent paints the whole frame, even
        // when the layer's content lies beyond it.
        {.name = "layer through a threshold that paints where it is transparent, its content beyond the frame",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
                 QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
                 QXDrawingStateAddAlphaThresholdFilter(group, -0.1f, 0.5f, QXColorMake(0.8f, 0.2f, 0.5f, 0.8f));
                 r.draw(group, r.rect({{5000, 10}, {20, 20}}), r.color(0.9f, 0.3f, 0.1f));
                 QXDrawingStateDrawLayer(r.state, group, 0.7f, 0);
             },
         .optimized = true},
        // A projected or effect layer's result goes under the soft masks and blurred clips
        // around it, or is blended by the program inside its clip, as a filtered one's.
        {.name = "layer through a moved perspective projection under a soft mask",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 soft_mask(r, 0);
                 projected_group(r, moved_perspective);
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true},
        {.name = "layer through a perspective projection under a clip by a blurred ellipse",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, flagged(r.ellipse({{8, 8}, {48, 40}}), blur_flag, 1.5f), 0);
                 projected_group(r, perspective);
             },
         .optimized = true},
        {.name = "layer through a perspective projection multiplied under an ellipse clip",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 QXDrawingStateClipShape(r.state, r.ellipse({{4, 8}, {52, 44}}), 0);
                 projected_group(r, perspective, 0.8f, 1);
             },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true},
        // The threshold paints where the layer is transparent too: the mask shows it there.
        {.name = "layer through an alpha threshold under a soft mask",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
                 soft_mask(r, 0);
                 QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
                 r.draw(group, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f, 0.6f));
                 r.draw(group, r.rect({{30, 28}, {22, 24}}), r.color(0.2f, 0.6f, 0.3f, 0.9f));
                 QXDrawingStateAddAlphaThresholdFilter(r.state, -0.1f, 0.7f, QXColorMake(0.1f, 0.3f, 0.8f, 0.9f));
                 QXDrawingStateDrawLayer(r.state, group, 0.8f, 0);
             },
         .edges_differ_because = threshold_edges + "; " + ellipse_edges,
         .edge_share = 0.03,
         .optimized = true,
         .finished =
             [](Contents& contents) {
                 const auto* item = dynamic_cast<const QX::DisplayList::LayerItem*>(contents.root.items->next);
                 EXPECT_TRUE(item && item->effect.tag() == 2) << "the group's layer lost its threshold";
             }},
        mask_through("soft mask drawn through a glass highlight", 2, add_glass_highlight),
        mask_through("soft mask drawn through a glass displacement", 2, add_glass_displacement),
        // A soft mask whose items lie in a space twice its reader's is drawn straight at its
        // reader's scale, as the CPU renderer draws it.
        {.name = "soft mask at twice the scale",
         .side = 256,
         .scale = 4,
         .record = [](Recording& r) { twice_scaled_soft_mask(r, 1, 0); },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true,
         .finished = scale_soft_masks},
        {.name = "inverse translucent soft mask at twice the scale",
         .side = 256,
         .scale = 4,
         .record = [](Recording& r) { twice_scaled_soft_mask(r, 0.6f, 1); },
         .edges_differ_because = ellipse_edges,
         .edge_share = 0.01,
         .optimized = true,
         .finished = scale_soft_masks},
        // Its blur makes a layer inside it.
        {"blurred soft mask at twice the scale", 256, 4, [](Recording& r) { twice_scaled_soft_mask(r, 1, 0, 3); },
         "no GPU path for a soft mask rasterised at another scale that is filtered, drawn through a "
         "projection or an effect, or holds layers",
         .optimized = true, .finished = scale_soft_masks},
        // A root whose items lie in a space twice the frame's is drawn in pixels of its own
        // and resampled, as a filtered one.
        {.name = "root at twice the scale",
         .side = 256,
         .scale = 4,
         .record =
             [](Recording& r) {
                 r.draw(r.state, r.ellipse({{8, 16}, {104, 80}}), r.color(0.9f, 0.3f, 0.1f));
                 r.draw(r.state, r.rect({{40, 32}, {80, 80}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
             },
         .levels_differ_because = resampled,
         .levels = 5,
         .optimized = true,
         .finished = [](Contents& contents) { contents.root.scale = 2; }},
        {.name = "blurred root at twice the scale",
         .side = 128,
         .scale = 2,
         .record =
             [](Recording& r) {
                 QXDrawingStateScaleCTM(r.state, 2, 2);
                 filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 2, GXRect::null(), 0); });
             },
         .filter_differs_because = resampled,
         .filter_share = 0.04,
         .optimized = true,
         .finished =
             [](Contents& contents) {
                 lift_filters(contents.root);
                 contents.root.scale = 2;
             }},
        // The CPU renderer paints a translucent soft mask into a mask of its own, which starts
        // transparent: its layer reads nothing of what lies under the masked item. An
        // inverse one starts opaque: its layer covers all.
        {"translucent soft mask whose layer reads its backdrop", 256, 4,
         [](Recording& r) { backdrop_reading_soft_mask(r, 0.5f, 0); }},
        {"inverse soft mask whose layer reads its backdrop", 256, 4,
         [](Recording& r) { backdrop_reading_soft_mask(r, 0.7f, 1); }},
        // Rounding that drifts through nesting shows away from edges, at any size.
        {"six nested layers blended by the program at 96 px", 96, 1.5f, six_nested_blended_layers},
        {"six nested layers blended by the program at 1024 px", 1024, 16, six_nested_blended_layers},
        // Images the 2-D context's recorder draws: plain, from a part of the picture, tinted
        // masks, rotated and at partial alpha.
        {"image drawn through the 2-D context", 256, 4,
         [](Recording& r) {
             r.through_context([](QXContext2D& c) {
                 c.setFillColor(GXColor::sRGB(0.95, 0.9, 0.8));
                 c.fillRect({0, 0, 64, 64});
                 c.drawImage({8, 10, 44, 40}, context_picture());
             });
         }},
        {"part of an image drawn through the 2-D context", 256, 4,
         [](Recording& r) {
             r.through_context([](QXContext2D& c) {
                 c.drawImageFromRect({6, 6, 50, 50}, context_picture(), {4, 2, 12, 16});
             });
         }},
        {"mask image tinted through the 2-D context", 256, 4,
         [](Recording& r) {
             r.through_context([](QXContext2D& c) {
                 c.setFillColor(GXColor::sRGB(0.8, 0.2, 0.3));
                 c.drawImage({6, 6, 52, 48}, context_picture(true));
             });
         }},
        {"mask image tinted at partial alpha over a colour through the 2-D context",
         256,
         4,
         [](Recording& r) {
             r.through_context([](QXContext2D& c) {
                 c.setFillColor(GXColor::sRGB(0.95, 0.9, 0.8));
                 c.fillRect({0, 0, 64, 64});
                 c.setAlpha(0.6);
                 c.setFillColor(GXColor::sRGB(0.1, 0.3, 0.7));
                 c.drawImage({10, 8, 44, 40}, context_picture(true));
             });
         },
         {},
         {},
         0.005,
         {},
         "the processor paints the tint through the mask into a picture of 8 bits before it composites that at "
         "the alpha: two roundings where the GPU makes one",
         3},
        {"rotated mask image tinted through the 2-D context", 256, 4,
         [](Recording& r) {
             r.through_context([](QXContext2D& c) {
                 c.translateCTM(32, 32);
                 c.rotateCTM(0.4);
                 c.setFillColor(GXColor::sRGB(0.1, 0.3, 0.7));
                 c.drawImage({-20, -18, 40, 36}, context_picture(true));
             });
         }},
        {"rotated translucent image through the 2-D context", 256, 4,
         [](Recording& r) {
             r.through_context([](QXContext2D& c) {
                 c.translateCTM(32, 32);
                 c.rotateCTM(0.4);
                 c.setAlpha(0.7);
                 c.drawImage({-20, -18, 40, 36}, context_picture());
             });
         }},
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
        if (c.finished) c.finished(r.contents());
        const Contents& contents = r.contents();
        const FrameRequest request{c.side, c.side, c.scale};
        const FrameResult drawn = QX::GPURender::render(gpu(), contents, request);
        Recording reference;
        if (c.cpu_reference) {
            c.cpu_reference(reference);
            reference.finish();
        }
        const FrameResult cpu =
            QX::GPURender::render_on_cpu(c.cpu_reference ? reference.contents() : contents, request, {});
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
        const Agreement a = compare(cpu, drawn, c.levels);
        if (!c.filter_differs_because.empty()) {
            std::printf("%-48s on the GPU; beyond two levels: %zu of %zu pixels, worst %d (%s)\n", c.name, a.beyond_two,
                        a.pixels, a.worst, c.filter_differs_because.c_str());
            EXPECT_LE(double(a.beyond_two), c.filter_share * double(a.pixels))
                << "worst difference " << a.worst << " " << c.filter_differs_because;
            continue;
        }
        EXPECT_EQ(a.beyond_two_off_edge, 0u) << "worst difference " << a.worst << " " << c.levels_differ_because;
        std::printf("%-48s on the GPU; beyond two levels: %zu of %zu pixels, worst %d\n", c.name, a.beyond_two,
                    a.pixels, a.worst);
        EXPECT_LE(double(a.beyond_two), c.edge_share * double(a.pixels))
            << "worst difference " << a.worst << " " << c.edges_differ_because;
        // Something was drawn: the picture is not empty.
        EXPECT_TRUE(std::any_of(drawn.pixels.begin(), drawn.pixels.end(), [](uint8_t v) { return v != 0; }));
    }
}

namespace {

// A device of the test's own whose frames all keep one tick and whose collection never
// runs: nothing it keeps ages out between a test's frames (the shared device's collection
// runs once a second, and every frame ages the device's caches as it ends).
constexpr uint32_t unaged_tick = 1000000;
std::unique_ptr<QX::Vulkan::Device> unaged_device() {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (!device) return nullptr;
    device->set_collection_queue([](double, std::function<void()>) {}, [] { return unaged_tick; });
    QX::Vulkan::use_pipeline_descriptions(*device);
    return device;
}

} // namespace

// A glyph's outline is flattened once and serves the later frames from the device's cache.
TEST(GPUDisplayList, GlyphOutlinesComeFromTheDevicesCache) {
    REQUIRE_GPU();
    const std::unique_ptr<QX::Vulkan::Device> device = unaged_device();
    ASSERT_NE(device, nullptr);
    Recording r;
    text_run(r, "Quartz", 11, GXPoint(2, 36), r.color(0.1f, 0.1f, 0.2f));
    r.finish();
    const FrameRequest request{128, 128, 2};
    const QX::GlyphPathCache& cache = *QX::glyph_path_cache(device->engine());
    const FrameResult first = QX::GPURender::render(device.get(), r.contents(), request);
    ASSERT_TRUE(first.on_gpu) << first.fallback_reason;
    const uint64_t misses = cache.misses(), hits = cache.hits();
    const FrameResult second = QX::GPURender::render(device.get(), r.contents(), request);
    EXPECT_EQ(cache.misses(), misses);
    constexpr uint64_t glyphs = 6;
    EXPECT_EQ(cache.hits(), hits + glyphs);
    EXPECT_EQ(second.pixels, first.pixels);
}

// Small text is rasterised into masks once: a second frame of the same text draws from the
// device's masks and rasterises no glyph again.
TEST(GPUDisplayList, GlyphMasksAreRasterisedOnce) {
    REQUIRE_GPU();
    const std::unique_ptr<QX::Vulkan::Device> device = unaged_device();
    ASSERT_NE(device, nullptr);
    Recording r;
    text_run(r, "Quartz", 11, GXPoint(2, 36), r.color(0.1f, 0.1f, 0.2f), quantized_text);
    r.finish();
    const FrameRequest request{128, 128, 2};
    const QX::GlyphMaskCache& masks = *QX::glyph_mask_cache(device->engine());
    const uint64_t before = masks.rasterised();
    const FrameResult first = QX::GPURender::render(device.get(), r.contents(), request);
    ASSERT_TRUE(first.on_gpu) << first.fallback_reason;
    const uint64_t after_first = masks.rasterised();
    EXPECT_GT(after_first, before) << "the first frame makes the glyphs' masks";
    const FrameResult second = QX::GPURender::render(device.get(), r.contents(), request);
    ASSERT_TRUE(second.on_gpu) << second.fallback_reason;
    EXPECT_EQ(masks.rasterised(), after_first);
    EXPECT_EQ(second.pixels, first.pixels);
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

// The GPU's 64 x 64 frame at scale 4 of a square of units 2 to 14 split at x = 8: the
// colour left of the split, the colour right of it and nothing outside, within a level.
void expect_split_square(Recording& r, std::array<int, 4> left, std::array<int, 4> right) {
    const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), FrameRequest{64, 64, 4});
    ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
    ASSERT_EQ(drawn.pixels.size(), size_t(64) * 64 * 4);
    // Units (x, y) up from the bottom land at pixels (4x, 64 - 4y).
    auto expect_pixel = [&](int x, int y, std::array<int, 4> want) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(int(drawn.pixels[(size_t(y) * 64 + x) * 4 + c]), want[c], 1) << x << "," << y << " " << c;
    };
    expect_pixel(16, 32, left);
    expect_pixel(40, 20, right);
    expect_pixel(4, 4, {0, 0, 0, 0});
    expect_pixel(60, 60, {0, 0, 0, 0});
}

// A custom fill's function is drawn through the item's coverage at the item's alpha: a
// client's function, red left of x = 8 and blue right of it, over a square. (The CPU
// renderer draws client functions as nothing, so the pixels are checked here.)
TEST(GPUDisplayList, ACustomFillDrawsItsFunctionThroughTheCoverage) {
    REQUIRE_GPU();
    Recording r;
    r.draw(r.state, r.rect({{2, 2}, {12, 12}}), halves(r, 0), 0.5f);
    r.finish();
    expect_split_square(r, {128, 0, 0, 128}, {0, 0, 128, 128});
}

// Dithering a custom fill moves its pixels: a translucent half of the square drawn with and
// without it differs somewhere, and nowhere by more than a level either side.
TEST(GPUDisplayList, ADitheredCustomFillMovesItsLevelsByOneAtMost) {
    REQUIRE_GPU();
    std::vector<uint8_t> pictures[2];
    for (uint32_t dither : {0u, 1u}) {
        Recording r;
        r.draw(r.state, r.rect({{2, 2}, {12, 12}}), halves(r, dither, {0.3f, 0.2f, 0.1f, 0.6f}, {0, 0, 0.5f, 0.5f}));
        r.finish();
        const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), FrameRequest{64, 64, 4});
        ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
        pictures[dither] = drawn.pixels;
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    size_t moved = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) {
        const int d = int(pictures[1][i]) - int(pictures[0][i]);
        EXPECT_LE(std::abs(d), 1) << "byte " << i;
        moved += d != 0;
    }
    EXPECT_GT(moved, 0u) << "dithering changed no pixel";
}

// A custom filter runs the client's function over its layer, in the recording's units: the
// function keeps the colour left of x = 8 and turns it red right of it. (The CPU renderer
// runs no client's function, so the pixels are checked here.)
TEST(GPUDisplayList, ACustomFilterRunsItsFunctionOverTheLayer) {
    REQUIRE_GPU();
    Recording r(true);
    QXShaderLibraryRef library = QXShaderLibraryCreateWithSource(
        "half4 split(float2 p, half4 c) { return p.x < 8.0 ? c : half4(c.a, 0.0, 0.0, c.a); }\n");
    QXShaderRef shader = QXShaderCreate(library, "split");
    QXShaderLibraryRelease(library);
    constexpr uint32_t colour_type = 1;
    QXDrawingStateAddShaderFilter(r.state, shader, GXSize(0, 0), nullptr, colour_type);
    QXShaderRelease(shader);
    r.draw(r.state, r.rect({{2, 2}, {12, 12}}), r.color(0, 0, 1, 0.5f));
    r.finish();
    expect_split_square(r, {0, 0, 128, 128}, {128, 0, 0, 128});
}

// Offscreen layers get tasks sized to what they draw, not the frame: two small layers in a
// large frame share one small texture (one generation), and a layer nested in one of them
// adds one texture for the generation before. (Multiplied, they keep their tasks rather
// than spill into the pass that reads them.)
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
                QXDrawingStateDrawLayer(group, inner, 0.5f, 1);
            }
            QXDrawingStateDrawLayer(r.state, group, 0.7f, 1);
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

namespace {

// The alpha of the frame's quarter at (u, v), from 0 to 1 across and down the frame.
double quarter_alpha(uint64_t frame, double u, double v) {
    if (frame == 0) return v < 0.5 ? 1.0 : 128.0 / 255;
    return u < 0.5 ? 1.0 : 64.0 / 255;
}

// The particles the engine's generator places for a stroke object, in the recording's units.
struct PlacedParticle {
    QX::Point2f position, axis;
    float alpha, stretch;
    uint64_t frame;
    // What the stroke is drawn under.
    GXAffineTransform transform;
};
std::vector<PlacedParticle> placed_particles(const std::shared_ptr<QXStroke>& stroke) {
    struct Collect final : QX::Stroke::ParticleRenderer {
        std::vector<PlacedParticle> placed;
        void add_particle(QX::Point2f position, QX::Point2f axis, float alpha, float stretch, uint64_t frame) override {
            placed.push_back({position, axis, alpha, stretch, frame});
        }
    } collect;
    const QX::Coverage::CustomStroke coverage = QX::Coverage::CustomStroke::from(stroke, false);
    coverage.generate(collect, GX::Vector{0, 0}, QX::RenderParams{}, QX::AffineTransform(),
                      QX::Rect(-1000, -1000, 2000, 2000));
    return collect.placed;
}

} // namespace

// Particle strokes stamp their image's frames along the stroke: each particle's frame, at its
// place, turned with the stroke when the object turns its images, stretched along the
// stroke, at its alpha. (The pixels are worked out here from the particles the generator
// places, independently of the CPU renderer's particle mask.) A particle stroke without an
// image draws nothing.
TEST(GPUDisplayList, ParticleStrokesStampTheirImagesFrames) {
    REQUIRE_GPU();
    const GXImage image = two_frame_particle_image();
    // Across the top, upright, fading: particles at x = 8, 28 and 48. Up the left, turned
    // with the stroke (the frames' tops face left, their left columns down) and one and a
    // half times as long along it: particles at y = 8 and 32. One particle under a skew,
    // its frame slanted with the drawing, at (40, 20).
    const std::vector<std::pair<std::shared_ptr<QXStroke>, GXAffineTransform>> strokes = {
        {particle_line(image, GXPoint(8, 48), GXPoint(56, 48), 20, 1, {1, 0.25f}, false), {}},
        {particle_line(image, GXPoint(20, 8), GXPoint(20, 40), 24, 1.5f, {1, 1}, true), {}},
        {particle_line(image, GXPoint(0, 20), GXPoint(10, 20), 30, 1, {0.75f, 0.75f}, false),
         GXAffineTransform(1, 0, 0.5, 1, 30, 0)}};
    Recording r;
    std::vector<PlacedParticle> particles;
    for (const auto& [stroke, transform] : strokes) {
        const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
        QXDrawingStateConcatCTM(r.state, &transform);
        QXShapeRef shape = r.shape(QXShapeCreate());
        QXShapeSetStroke(shape, stroke);
        r.draw(r.state, shape, r.color(0, 0, 1));
        QXDrawingStateSetCTM(r.state, &saved);
        for (PlacedParticle p : placed_particles(stroke)) {
            p.transform = transform;
            particles.push_back(p);
        }
    }
    r.finish();
    ASSERT_EQ(particles.size(), 6u);
    // The fixture shows both frames.
    ASSERT_TRUE(std::any_of(particles.begin(), particles.end(), [](const auto& p) { return p.frame == 0; }));
    ASSERT_TRUE(std::any_of(particles.begin(), particles.end(), [](const auto& p) { return p.frame == 1; }));

    const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), FrameRequest{256, 256, 4});
    ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
    ASSERT_EQ(drawn.pixels.size(), size_t(256) * 256 * 4);
    // The blue and alpha levels of the pixel at a point in units (y up from the bottom).
    auto level_at = [&](double x, double y, int channel) {
        const int column = int(std::floor(4 * x)), row = int(std::floor(256 - 4 * y));
        return int(drawn.pixels[(size_t(row) * 256 + size_t(column)) * 4 + size_t(channel)]);
    };
    constexpr double frame_side = 8; // texels, and units at image scale 1
    for (const PlacedParticle& p : particles) {
        // The frame's columns run along `across`, its rows down against the up axis.
        const double ux = p.axis.x, uy = p.axis.y;
        const double ax = uy * p.stretch, ay = -ux * p.stretch;
        for (const double u : {0.25, 0.75})
            for (const double v : {0.25, 0.75}) {
                const GXPoint at = p.transform.apply(
                    GXPoint(p.position.x + ax * (u - 0.5) * frame_side + ux * (0.5 - v) * frame_side,
                            p.position.y + ay * (u - 0.5) * frame_side + uy * (0.5 - v) * frame_side));
                const double x = at.x, y = at.y;
                const int want = int(std::lround(255 * p.alpha * quarter_alpha(p.frame, u, v)));
                SCOPED_TRACE("particle at " + std::to_string(p.position.x) + "," + std::to_string(p.position.y) +
                             " frame " + std::to_string(p.frame) + " quarter " + std::to_string(u) + "," +
                             std::to_string(v));
                EXPECT_NEAR(level_at(x, y, 2), want, 2);
                EXPECT_NEAR(level_at(x, y, 3), want, 2);
                EXPECT_EQ(level_at(x, y, 0), 0);
            }
    }
    // Between the particles and beyond them nothing is drawn.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{18, 48}, {38, 48}, {20, 20}, {56, 20}, {60, 60}})
        EXPECT_EQ(level_at(x, y, 3), 0) << x << "," << y;

    Recording bare;
    QXShapeRef shape = bare.shape(QXShapeCreate());
    QXShapeSetStroke(shape, particle_line(std::nullopt, GXPoint(8, 48), GXPoint(56, 48), 20, 1, {1, 1}, false));
    bare.draw(bare.state, shape, bare.color(0, 0, 1));
    bare.finish();
    const FrameResult none = QX::GPURender::render(gpu(), bare.contents(), FrameRequest{64, 64, 1});
    ASSERT_TRUE(none.on_gpu) << none.fallback_reason;
    EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(), [](uint8_t v) { return v == 0; }));
}

// A particle stroke's image becomes a texture once, in the device's texture cache: a later
// frame of the same drawing, or of a new recording of the same shape, finds it there, makes
// no texture of its own and draws the same pixels.
TEST(GPUDisplayList, ParticleImagesAreMadeOnceInTheTextureCache) {
    std::string reason;
    const std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (!device) GTEST_SKIP() << "no Vulkan device: " << reason;
    // Frames keep tick 0 and collections never run: nothing ages out between the frames.
    device->set_collection_queue([](double, std::function<void()>) {}, [] { return 0u; });
    QX::Vulkan::enable_source_functions(*device);
    QX::Vulkan::use_pipeline_descriptions(*device);
    QX::TextureCaches& caches = QX::Vulkan::DeviceTextureCaches::of(*device).caches();

    const auto stroke =
        particle_line(two_frame_particle_image(), GXPoint(8, 48), GXPoint(56, 48), 20, 1, {1, 0.5f}, false);
    Recording first;
    const QXShapeRef shape = first.shape(QXShapeCreate());
    QXShapeSetStroke(shape, stroke);
    first.draw(first.state, shape, first.color(0, 0, 1));
    first.finish();
    // The image as the item names it, which keys its cache.
    const auto* item = dynamic_cast<const QX::DisplayList::GenericItem<QX::Coverage::CustomStroke, QX::Fill::Color>*>(
        first.contents().root.items);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->coverage.particle_image(), nullptr);
    const QX::TextureCacheKey key{reinterpret_cast<uintptr_t>(item->coverage.particle_image()),
                                  QX::TextureCacheKey::platform_image, std::nullopt};
    auto textures_of = [&] {
        std::vector<const QX::CachedTexture*> made;
        if (const QX::TextureCache* cache = caches.find(key))
            for (const auto& entry : cache->entries()) made.push_back(entry.texture.get());
        return made;
    };
    ASSERT_TRUE(textures_of().empty());

    const FrameRequest request{64, 64, 1};
    const FrameResult drawn = QX::GPURender::render(device.get(), first.contents(), request);
    ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
    ASSERT_TRUE(std::any_of(drawn.pixels.begin(), drawn.pixels.end(), [](uint8_t v) { return v != 0; }));
    const std::vector<const QX::CachedTexture*> made = textures_of();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(caches.size(), 1u);

    Recording again;
    again.draw(again.state, shape, again.color(0, 0, 1));
    again.finish();
    const struct {
        const char* name;
        Recording& recording;
    } later[] = {{"the same drawing", first}, {"a new recording of the shape", again}};
    for (const auto& c : later) {
        SCOPED_TRACE(c.name);
        const FrameResult redrawn = QX::GPURender::render(device.get(), c.recording.contents(), request);
        ASSERT_TRUE(redrawn.on_gpu) << redrawn.fallback_reason;
        EXPECT_EQ(textures_of(), made);
        EXPECT_EQ(caches.size(), 1u);
        EXPECT_EQ(redrawn.pixels, drawn.pixels);
    }
}

// An image wider than a texture may be is cached at a reduced size; its particles keep the
// size of its frames in the stroke's space. Frames of 8 x 4 units, opaque, kept as 2 x 1
// texels: the particle covers its middle, fades over its last texel's half and ends within
// a texel (4 units) of its edge.
TEST(GPUDisplayList, ReducedParticleImagesKeepTheirFramesSize) {
    REQUIRE_GPU();
    const uint32_t width = 16400, height = 4, frames = 2050;
    const GXImage image = GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{},
                                                  std::vector<uint8_t>(size_t(width) * height * 4, 255));
    const auto line = particle_line(image, GXPoint(8, 8), GXPoint(9, 8), 30, 1, {1, 1}, false);
    auto stroke = std::make_shared<QXStrokeAccumulator>(static_cast<const QXStrokeAccumulator&>(*line));
    stroke->setImageCount(frames);
    stroke->commit();
    ASSERT_EQ(placed_particles(stroke).size(), 1u);
    Recording r;
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetStroke(shape, stroke);
    r.draw(r.state, shape, r.color(0, 0, 1));
    r.finish();
    const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), FrameRequest{64, 64, 4});
    ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
    auto alpha_at = [&](double x, double y) {
        const int column = int(std::floor(4 * x)), row = int(std::floor(64 - 4 * y));
        return int(drawn.pixels[(size_t(row) * 64 + size_t(column)) * 4 + 3]);
    };
    EXPECT_GE(alpha_at(8, 8), 240);
    EXPECT_GT(alpha_at(11, 8), 128);
    EXPECT_LT(alpha_at(11, 8), 250);
    EXPECT_EQ(alpha_at(15, 8), 0);
    EXPECT_EQ(alpha_at(8, 13), 0);
}

// The finished recording drawn on the GPU at 128 x 128, scale 2, held to the CPU renderer's
// picture of it as the table's cases are (edges beyond two levels in at most the share, for
// the reason).
FrameResult drawn_as_on_cpu(Recording& r, double edge_share = 0.005, const std::string& edges_differ_because = {}) {
    const FrameRequest request{128, 128, 2};
    const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), request);
    EXPECT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
    const Agreement a = compare(QX::GPURender::render_on_cpu(r.contents(), request, {}), drawn);
    EXPECT_EQ(a.beyond_two_off_edge, 0u) << "worst difference " << a.worst;
    EXPECT_LE(double(a.beyond_two), edge_share * double(a.pixels))
        << "worst difference " << a.worst << " " << edges_differ_because;
    return drawn;
}

// A layer that spills is drawn in its reader's pass and makes no texture of its own, its
// colour filters included; one that holds a spilled layer, that the program blends or that
// is blurred keeps its task.
TEST(GPUDisplayList, SpilledLayersMakeNoTaskTextures) {
    REQUIRE_GPU();
    if (!QX::debug_bool("QX_INLINE_LAYERS").value_or(true)) GTEST_SKIP() << "QX_INLINE_LAYERS turns spilling off";
    const struct {
        const char* name;
        std::function<void(Recording&)> record;
        uint32_t textures;
        bool optimized = false;
    } cases[] = {
        {"a translucent layer", [](Recording& r) { layer_over_square(r, 0, 0.6f); }, 0},
        // The alpha offset keeps the recording from folding the filters into the fills.
        {"layers with a saturation filter and a colour matrix with an alpha offset",
         [](Recording& r) {
             filtered_shapes(r, [](QXDrawingStateRef s) {
                 QXDrawingStateAddSaturationFilter(s, 0.3f, 0);
                 QXDrawingStateAddColorMatrixFilter(s, alpha_offset_matrix, 0);
             });
         },
         0, true},
        {"a blurred layer",
         [](Recording& r) {
             filtered_shapes(r, [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 1.5f, GXRect::null(), 0); });
         },
         1, true},
        {"a layer blended with screen", [](Recording& r) { layer_over_square(r, 2, 0.6f); }, 0},
        {"two layers side by side",
         [](Recording& r) {
             layer_over_square(r, 0, 0.6f);
             layer_over_square(r, 23, 0.5f);
         },
         0},
        {"a layer holding a spilled layer",
         [](Recording& r) {
             QXDrawingStateRef outer = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(outer, r.rect({{0, 0}, {40, 40}}), r.color(1, 0.2f, 0));
             QXDrawingStateRef inner = QXDrawingStateBeginLayer(outer, 0);
             r.draw(inner, r.ellipse({{16, 8}, {44, 44}}), r.color(0, 0.3f, 1));
             QXDrawingStateDrawLayer(outer, inner, 0.5f, 0);
             QXDrawingStateDrawLayer(r.state, outer, 0.8f, 0);
         },
         1},
        {"a layer blended with multiply", [](Recording& r) { layer_over_square(r, 1, 0.6f); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r(c.optimized);
        c.record(r);
        r.finish();
        EXPECT_EQ(drawn_as_on_cpu(r, 0.02, ellipse_edges).task_textures, c.textures);
    }
}

// Mesh gradients are each drawn into a fill target just before they are painted, targets
// being shared by size (each side rounded up to a power of two): hundreds of small ones
// (tiles of 9 or 10 pixels with their margin, none cut by the frame's edge) hold one target,
// whether in the frame's pass, a spilled layer or a layer's task, a large one one more; and
// they paint as the CPU renderer does.
TEST(GPUDisplayList, ManyMeshGradientsShareAFillTargetOfEachSize) {
    REQUIRE_GPU();
    auto tiles = [](Recording& r, QXDrawingStateRef state, int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = from; x < to; ++x)
                r.draw(state, r.rect({{4.0 * x, 4.0 * y}, {3.5, 3.5}}), mesh(r, QXMeshGradientTriangles));
    };
    // Half the tiles in the frame, half in a layer drawn in the mode.
    auto tiles_and_layer = [&](Recording& r, QXBlendMode mode) {
        tiles(r, r.state, 1, 8);
        QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
        tiles(r, group, 8, 16);
        QXDrawingStateDrawLayer(r.state, group, 0.6f, mode);
    };
    const struct {
        const char* name;
        std::function<void(Recording&)> record;
        uint32_t targets;
    } cases[] = {
        {"225 tiles in the frame", [&](Recording& r) { tiles(r, r.state, 1, 16); }, 1},
        {"tiles in the frame and in a spilled layer", [&](Recording& r) { tiles_and_layer(r, 0); }, 1},
        {"tiles in the frame and in a layer blended with multiply", [&](Recording& r) { tiles_and_layer(r, 1); }, 1},
        {"tiles under a mesh over the whole frame",
         [&](Recording& r) {
             tiles(r, r.state, 1, 16);
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), mesh(r, QXMeshGradientTriangleGrid), 0.5f);
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        c.record(r);
        r.finish();
        EXPECT_EQ(drawn_as_on_cpu(r).fill_targets, c.targets);
    }
}

// The colour filters of many layers share their scratch textures by size: forty filtered
// squares of seven sizes (4 to 17 pixels with their margins) hold at most one texture for
// each power of two, and are filtered as the CPU renderer filters them.
TEST(GPUDisplayList, FilteredLayersShareScratchTexturesBySize) {
    REQUIRE_GPU();
    Recording r(true);
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    QXDrawingStateAddColorMatrixFilter(r.state, alpha_offset_matrix, 0);
    for (int i = 0; i < 40; ++i) {
        const double side = 1 + i % 7;
        r.draw(r.state, r.rect({{8.0 * (i % 8) + 0.5, 8.0 * (i / 8) + 0.5}, {side, side}}),
               r.color(0.9f, 0.3f + 0.01f * float(i), 0.1f, 0.8f));
    }
    r.finish();
    const FrameResult drawn = drawn_as_on_cpu(r, 0.01, colour_filter_edges);
    EXPECT_GE(drawn.filter_scratch_textures, 1u);
    EXPECT_LE(drawn.filter_scratch_textures, 4u);
}

// A frame in linear light takes meshes mixed in the sRGB curve, or in OKLab (over the
// frame's own linear light), through a half-float target as well, triangles and patches
// alike, and comes out as the CPU renderer draws it.
TEST(GPUDisplayList, MeshesMixedInAnotherSpaceThanALinearFrameAreConverted) {
    REQUIRE_GPU();
    const float positions[] = {4, 4, 60, 8, 20, 60, 34, 40, 60, 60, 8, 56};
    const float points[] = {4, 4, 34, 8, 60, 4, 2, 34, 30, 30, 62, 36, 4, 60, 36, 58, 60, 62};
    const float colours[] = {1,    0, 0, 1, 0, 1, 0, 1,    0, 0, 1,    1,    1,    1, 0,    1,    0.5f, 0.5f,
                             0.5f, 1, 0, 1, 1, 1, 1, 0.6f, 1, 1, 0.2f, 0.4f, 0.1f, 1, 0.9f, 0.8f, 0.7f, 1};
    constexpr uint32_t mixed_in_srgb_curve = 2, mixed_in_oklab = 3;
    const struct {
        const char* name;
        int32_t type;
        const float* points;
        size_t count, width;
        uint32_t mixed_in;
    } cases[] = {
        {"triangles", QXMeshGradientTriangles, positions, 2, 0, mixed_in_srgb_curve},
        {"vertex grid", QXMeshGradientVertexGrid, points, 9, 3, mixed_in_srgb_curve},
        {"triangles in OKLab", QXMeshGradientTriangles, positions, 2, 0, mixed_in_oklab},
        {"vertex grid in OKLab", QXMeshGradientVertexGrid, points, 9, 3, mixed_in_oklab},
    };
    const FrameRequest request{128, 128, 2, QX::ColorSpace(0x01)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        QXFillRef fill = r.fill();
        QXFillSetMeshGradient(fill, c.type, c.points, colours, c.count, c.width, QXColorMake(0.1f, 0.5f, 0.2f, 1),
                              srgb_colors, c.mixed_in);
        r.draw(r.state, r.rect({{0, 0}, {64, 64}}), fill);
        r.finish();
        const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), request);
        ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
        const Agreement a = compare(QX::GPURender::render_on_cpu(r.contents(), request, {}), drawn);
        EXPECT_EQ(a.beyond_two_off_edge, 0u) << "worst difference " << a.worst;
        EXPECT_LE(double(a.beyond_two), 0.005 * double(a.pixels)) << "worst difference " << a.worst;
    }
}

// A particle finds its own frame however many frames the image holds: in an image of 3001
// frames, each two texels wide and opaque where its index is even and clear where it is
// odd, every particle shows its frame's alpha, those past frame 2048 as well.
TEST(GPUDisplayList, ParticlesFindTheirOwnFramesInAnImageOfManyFrames) {
    REQUIRE_GPU();
    constexpr uint64_t frames = 3001;
    constexpr uint32_t width = 2 * frames, height = 2;
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            std::fill_n(&bytes[(size_t(y) * width + x) * 4], 4, uint8_t((x / 2) % 2 == 0 ? 255 : 0));
    const GXImage image =
        GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, bytes);
    const auto stroke = particle_line(image, GXPoint(4, 16), GXPoint(252, 16), 6, 1, {1, 1}, false, frames);
    Recording r;
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetStroke(shape, stroke);
    r.draw(r.state, shape, r.color(0, 0, 1));
    r.finish();
    const std::vector<PlacedParticle> particles = placed_particles(stroke);
    // The fixture shows frames past 2048 of both kinds.
    auto late = [&](uint64_t parity) {
        return std::any_of(particles.begin(), particles.end(),
                           [&](const PlacedParticle& p) { return p.frame > 2048 && p.frame % 2 == parity; });
    };
    ASSERT_TRUE(late(0) && late(1));

    constexpr uint32_t frame_width = 512, frame_height = 64;
    const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), FrameRequest{frame_width, frame_height, 2});
    ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
    for (const PlacedParticle& p : particles) {
        // The pixel at the particle's centre lies inside its frame's texels (a frame is four
        // pixels across here).
        const auto column = size_t(std::floor(2 * p.position.x)), row = size_t(std::floor(64 - 2 * p.position.y));
        const int alpha = drawn.pixels[(row * frame_width + column) * 4 + 3];
        EXPECT_EQ(alpha, p.frame % 2 == 0 ? 255 : 0) << "frame " << p.frame << " at " << p.position.x;
    }
}

// The device's collection ages the glyph outlines and masks with its other caches: text
// drawn and then left unused for longer than any age limit holds neither.
TEST(GPUDisplayList, TheDevicesCollectionAgesItsGlyphs) {
    REQUIRE_GPU();
    const std::unique_ptr<QX::Vulkan::Device> device = unaged_device();
    ASSERT_NE(device, nullptr);
    Recording r;
    text_run(r, "Quartz", 11, GXPoint(2, 36), r.color(0.1f, 0.1f, 0.2f));
    text_run(r, "jigs", 9, GXPoint(2, 12), r.color(0.1f, 0.1f, 0.2f), quantized_text);
    r.finish();
    const FrameResult drawn = QX::GPURender::render(device.get(), r.contents(), FrameRequest{128, 128, 2});
    ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
    const std::shared_ptr<QX::GlyphPathCache> paths = QX::glyph_path_cache(device->engine());
    const std::shared_ptr<QX::GlyphMaskCache> masks = QX::glyph_mask_cache(device->engine());
    ASSERT_GT(paths->count(), 0u);
    ASSERT_GT(masks->count(), 0u);
    device->prune_caches(false, unaged_tick + 100000);
    EXPECT_EQ(paths->count(), 0u);
    EXPECT_EQ(masks->count(), 0u);
}

// A surface is read again once its pixels change: a shared surface's by what its memory
// holds, an engine surface's once its owner drops its texture. Each frame shows what the
// surface held when it was drawn, as a platform image of those pixels would.
TEST(GPUDisplayList, AChangedSurfaceIsReadAgain) {
    REQUIRE_GPU();
    QX::XSurface* shared = QX::XSurface::create(80, 32, 32, 0);
    QX::Surface* engine = QX::SurfacePool::shared().alloc(nullptr, 32, 32, 80, QX::ColorSpace(0x11), 0,
                                                          QX::SurfaceUsage::generic, "changed", 0, {}, nullptr);
    ASSERT_TRUE(shared && engine && engine->xsurface());
    struct Case {
        const char* name;
        QXImage image;
        std::function<void(const std::vector<uint8_t>&)> write;
    } cases[] = {
        {"shared surface", QXImageMakeXsurface(shared), [&](const auto& pixels) { write_pixels(*shared, pixels); }},
        {"engine surface", QXImageMakeQXSurface(engine),
         [&](const auto& pixels) {
             write_pixels(*engine->xsurface(), pixels);
             engine->invalidate_texture();
         }},
    };
    const FrameRequest request{128, 128, 2};
    for (const Case& c : cases)
        for (const bool recolour : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (recolour ? ", recoloured" : ""));
            const std::vector<uint8_t> pixels = pattern_bgra(recolour);
            c.write(pixels);
            Recording r;
            image_fill_of(r, c.image);
            r.finish();
            const FrameResult drawn = QX::GPURender::render(gpu(), r.contents(), request);
            ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
            const std::unique_ptr<const QXGXImageObject, void (*)(QXGXImageRef)> held(
                QXGXImageCreate(
                    GXImage::makeWithBitmap(32, 32, 8, 32 * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, pixels)),
                QXGXImageRelease);
            Recording reference;
            image_fill_of(reference, QXImageMakeGXImage(held.get()));
            reference.finish();
            const Agreement a = compare(QX::GPURender::render_on_cpu(reference.contents(), request, {}), drawn);
            EXPECT_EQ(a.beyond_two_off_edge, 0u) << "worst difference " << a.worst;
            EXPECT_LE(double(a.beyond_two), 0.005 * double(a.pixels)) << "worst difference " << a.worst;
        }
    QX::SurfacePool::shared().dealloc(engine, nullptr);
    shared->release();
}

namespace {

// The picture blurred in doubles by the engine's Gaussian of sigma pixels, separably, with
// nothing beyond the picture's edges: what a blur that follows the Gaussian exactly draws.
std::vector<uint8_t> gaussian_reference(const std::vector<uint8_t>& pixels, uint32_t side, double sigma) {
    const long reach = QX::Gaussian::reach(sigma);
    const std::vector<double> w = QX::Gaussian::weights(sigma, reach);
    const long n = long(side);
    std::vector<double> rows(pixels.size()), both(pixels.size());
    auto at = [n](long x, long y, int c) { return (size_t(y) * size_t(n) + size_t(x)) * 4 + size_t(c); };
    for (long y = 0; y < n; ++y)
        for (long x = 0; x < n; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (long d = std::max(-reach, -x); d <= std::min(reach, n - 1 - x); ++d)
                    sum += w[size_t(d + reach)] * pixels[at(x + d, y, c)];
                rows[at(x, y, c)] = sum;
            }
    for (long y = 0; y < n; ++y)
        for (long x = 0; x < n; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (long d = std::max(-reach, -y); d <= std::min(reach, n - 1 - y); ++d)
                    sum += w[size_t(d + reach)] * rows[at(x, y + d, c)];
                both[at(x, y, c)] = sum;
            }
    std::vector<uint8_t> out(pixels.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(std::clamp(std::lround(both[i]), 0L, 255L));
    return out;
}

// An ellipse in a layer blurred by 2 to 48 device pixels, drawn by the renderer given (the
// layer rasterised at a reduced scale from 24 on and drawn back up), follows the engine's
// Gaussian: its picture agrees with the sharp layer, as that renderer draws it, blurred in
// doubles, and it keeps that layer's alpha within 0.5 % (0.1 % up to 12 pixels, where a
// blur whose passes each round to whole levels gained 0.2 %). within: the most levels any
// pixel may differ by, 0 for no such bound.
void expect_wide_blurs_follow_the_engines_gaussian(
    const std::function<std::vector<uint8_t>(const Contents&, const FrameRequest&)>& draw, int within = 0) {
    const FrameRequest request{256, 256, 4};
    Recording sharp;
    sharp.draw(sharp.state, sharp.ellipse({{12, 10}, {30, 28}}), sharp.color(0.9f, 0.3f, 0.1f));
    sharp.finish();
    const std::vector<uint8_t> unblurred = draw(sharp.contents(), request);
    ASSERT_EQ(unblurred.size(), size_t(request.width) * request.height * 4);
    for (int pixels : {2, 6, 12, 24, 48}) {
        SCOPED_TRACE(pixels);
        Recording r(true);
        QXDrawingStateAddBlurFilter(r.state, double(pixels) / 4, GXRect::null(), 0);
        r.draw(r.state, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
        r.finish();
        const std::vector<uint8_t> drawn = draw(r.contents(), request);
        ASSERT_EQ(drawn.size(), unblurred.size());
        const std::vector<uint8_t> reference = gaussian_reference(unblurred, request.width, pixels);
        const Agreement a = qxtest::compare_pictures(reference, drawn, request.width, request.height);
        EXPECT_TRUE(a.agrees()) << a.beyond_two << " pixels beyond two levels, " << a.beyond_two_off_edge
                                << " away from edges, worst " << a.worst;
        double reference_alpha = 0, drawn_alpha = 0;
        for (size_t i = 3; i < reference.size(); i += 4) reference_alpha += reference[i], drawn_alpha += drawn[i];
        EXPECT_NEAR(drawn_alpha / reference_alpha, 1, pixels <= 12 ? 0.001 : 0.005);
        if (within > 0) EXPECT_LE(a.worst, within);
        std::printf("blurred by %2d device pixels: beyond two levels %zu of %zu pixels, worst %d, alpha kept %.4f\n",
                    pixels, a.beyond_two, a.pixels, a.worst, drawn_alpha / reference_alpha);
    }
}

} // namespace

// On the GPU, whose blur rounds its passes once from 12 pixels on and runs at a reduced
// scale from 24.
TEST(GPUDisplayList, WideBlursFollowTheEnginesGaussian) {
    REQUIRE_GPU();
    expect_wide_blurs_follow_the_engines_gaussian([](const Contents& contents, const FrameRequest& request) {
        const FrameResult drawn = QX::GPURender::render(gpu(), contents, request);
        EXPECT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
        return drawn.on_gpu ? drawn.pixels : std::vector<uint8_t>{};
    });
}

// On the processor, whose blur averages and interpolates by a cubic from 5.2 pixels on:
// within a level everywhere.
TEST(GPUDisplayList, TheProcessorsWideBlursFollowTheEnginesGaussian) {
    expect_wide_blurs_follow_the_engines_gaussian(
        [](const Contents& contents, const FrameRequest& request) {
            return QX::GPURender::render_on_cpu(contents, request, {}).pixels;
        },
        1);
}
