#pragma once

// A display list of many kinds of draws, every draw a state of its own: primitives filled
// by colours and gradients (a rectangle, rounded rectangles, ellipses), a path by the
// even-odd rule, line strokes of square and round caps and miter and bevel joins, and a
// layer at 70 % alpha holding an ellipse and text from glyph masks. The generic pipeline
// tests draw it on devices that have not drawn it, and so does the benchmark of a first
// frame of new states.

#include "RecordingFixtures.h"
#include "ShapeRecording.h"
#include "render/gpu/DisplayListGPU.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXPath.h>

#include <functional>
#include <vector>

namespace qxtest {

namespace mixed_states {

using Recording = ShapeRecording;

inline const QXColor stops[3] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.2f, 0.8f, 0.3f, 0.6f),
                                 QXColorMake(0.1f, 0.3f, 0.9f, 1)};
constexpr QXColorSpace srgb_colors = 1;

inline QXShapeRef stroked(Recording& r, const GXPath& path, double width, QXLineCap cap, QXLineJoin join) {
    QXShapeRef shape = r.shape(QXShapeCreate());
    QXShapeSetStrokedPath(shape, r.value(path), nullptr, width, cap, join, 10, 0, nullptr, 0);
    return shape;
}

inline void text(Recording& r, QXDrawingStateRef state, const char* line, double size, GXPoint at, QXFillRef fill) {
    with_text(r, state, line, size, at, 0, [&](QXShapeRef shape) { r.draw(state, shape, fill); });
}

} // namespace mixed_states

// Records the scene, in a square of 64 units.
inline void record_mixed_states(ShapeRecording& r) {
    using namespace mixed_states;
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.92f, 0.85f));
    // Primitives: a rectangle, rounded rectangles and ellipses by colours and gradients.
    r.draw(r.state, r.rect({{3.5, 4}, {20, 14}}), r.color(0.8f, 0.1f, 0.3f));
    r.draw(r.state, r.rect({{26, 4}, {18, 16}}, 5), r.color(0.1f, 0.7f, 0.9f, 0.6f));
    r.draw(r.state, r.ellipse({{46, 3}, {15, 18}}), r.color(0.95f, 0.8f, 0.2f), 0.7f);
    QXFillRef axial = r.fill();
    QXFillSetAxialGradient(axial, GXPoint(4, 22), GXPoint(30, 40), 3, stops, srgb_colors, nullptr, 0);
    r.draw(r.state, r.ellipse({{4, 22}, {26, 18}}), axial);
    QXFillRef radial = r.fill();
    QXFillSetRadialGradient(radial, GXPoint(44, 30), 2, GXPoint(46, 32), 14, 3, stops, srgb_colors, nullptr, 0);
    r.draw(r.state, r.rect({{34, 22}, {26, 18}}, 4), radial);
    // A path by the even-odd rule.
    const GXPath star = path_of([](GXMutablePath& p) {
        p.moveTo(GXPoint(12, 44));
        p.lineTo(GXPoint(20, 62));
        p.lineTo(GXPoint(4, 50));
        p.lineTo(GXPoint(22, 50));
        p.lineTo(GXPoint(6, 62));
        p.closeSubpath();
    });
    r.draw(r.state, r.path(star, true), r.color(0.3f, 0.2f, 0.7f, 0.8f));
    // Strokes of several caps and joins.
    const GXPath zigzag = path_of([](GXMutablePath& p) {
        p.moveTo(GXPoint(26, 46));
        p.lineTo(GXPoint(32, 60));
        p.lineTo(GXPoint(38, 46));
        p.lineTo(GXPoint(44, 60));
    });
    r.draw(r.state, stroked(r, zigzag, 2.5, kQXLineCapSquare, kQXLineJoinMiter), r.color(0.1f, 0.5f, 0.2f));
    r.draw(r.state, stroked(r, zigzag, 1.5, kQXLineCapRound, kQXLineJoinBevel), r.color(0.9f, 0.4f, 0.1f, 0.7f));
    // A layer of a shape and text at 70 % alpha.
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(r.state, 0);
    r.draw(layer, r.ellipse({{46, 42}, {16, 20}}), r.color(0.2f, 0.3f, 0.8f));
    text(r, layer, "Ag", 9, GXPoint(46, 46), r.color(1, 1, 1));
    QXDrawingStateDrawLayer(r.state, layer, 0.7f, 0);
}

// The frame it is drawn in: 128 pixels square, two a unit.
inline const QX::GPURender::FrameRequest mixed_states_request{128, 128, 2};

} // namespace qxtest
