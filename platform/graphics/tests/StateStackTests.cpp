// Restoring a graphics state puts back its transform, clip and line style, however
// the saves and the changes between them interleave, for drawings through Cairo
// and for those straight into the pixels alike.

#include "ContextProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Draws what each part of the state shows in: Cairo's stroke (a blend mode keeps it
// Cairo's) with its line width and dashes, a fill straight into the pixels, and a
// filled rectangle that shows the clip, all under the transform.
void drawUnderState(GXContext& c) {
    c.setBlendMode(GXBlendMode::multiply);
    c.setStrokeColor(GXColor::sRGB(0.9, 0.1, 0.1));
    GXMutablePath zigzag;
    zigzag.addLines(std::vector<GXPoint>{{4, 4}, {30, 20}, {8, 40}, {50, 50}});
    c.beginPath();
    c.addPath(zigzag.copy());
    c.strokePath();
    c.setBlendMode(GXBlendMode::normal);
    c.setFillColor(GXColor::sRGB(0.1, 0.3, 0.9, 0.6));
    c.fillEllipseInRect({10, 12, 23, 17});
    c.setFillColor(GXColor::sRGB(0.2, 0.8, 0.2, 0.3));
    c.fillRect({-100, -100, 300, 300});
}

struct Sequence {
    const char* name;
    std::function<void(GXContext&)> saveChangeRestore;
    std::function<void(GXContext&)> expected;
};

const double dashes[] = {3, 2};

// Three saves, each under a transform more, and a clip in the innermost.
void clipUnderThreeSaves(GXContext& c) {
    c.saveGState();
    c.translateCTM(3, 3);
    c.saveGState();
    c.rotateCTM(0.2);
    c.saveGState();
    c.clipToRect({0, 0, 30, 30});
}

} // namespace

TEST(StateStack, RestoresPutBackTransformClipAndLineStyle) {
    const std::vector<Sequence> sequences = {
        {"transforms changed in nested saves",
         [](GXContext& c) {
             c.saveGState();
             c.translateCTM(7, 3);
             c.rotateCTM(0.3);
             c.saveGState();
             c.scaleCTM(2, 2);
             c.restoreGState();
             c.restoreGState();
         },
         [](GXContext&) {}},
        {"a clip in a save made after the transform changed",
         [](GXContext& c) {
             c.translateCTM(5, 5);
             c.saveGState();
             c.clipToRect({0, 0, 20, 20});
             c.restoreGState();
         },
         [](GXContext& c) { c.translateCTM(5, 5); }},
        {"the line style changed and put back",
         [](GXContext& c) {
             c.saveGState();
             c.setLineWidth(9);
             c.setLineDash(1, dashes);
             c.setLineCap(GXLineCap::round);
             c.setLineJoin(GXLineJoin::bevel);
             c.setMiterLimit(2);
             c.restoreGState();
         },
         [](GXContext&) {}},
        {"three saves under three transforms, then a clip",
         [](GXContext& c) {
             clipUnderThreeSaves(c);
             c.scaleCTM(1.5, 1.5);
             c.restoreGState();
         },
         [](GXContext& c) {
             c.translateCTM(3, 3);
             c.rotateCTM(0.2);
         }},
        {"three saves under three transforms, a clip, all restored",
         [](GXContext& c) {
             clipUnderThreeSaves(c);
             c.restoreGState();
             c.restoreGState();
             c.restoreGState();
         },
         [](GXContext&) {}},
        {"a clip and a line width kept under a restored save",
         [](GXContext& c) {
             c.saveGState();
             c.clipToRect({2, 2, 40, 40});
             c.setLineWidth(6);
             c.translateCTM(3, 3);
             c.saveGState();
             c.setLineWidth(4);
             c.translateCTM(1, 1);
             c.clipToRect({0, 0, 10, 10});
             c.restoreGState();
         },
         [](GXContext& c) {
             c.clipToRect({2, 2, 40, 40});
             c.setLineWidth(6);
             c.translateCTM(3, 3);
         }},
        {"a transparency layer in a save",
         [](GXContext& c) {
             c.saveGState();
             c.translateCTM(4, 4);
             c.setAlpha(0.5);
             c.beginTransparencyLayer();
             c.fillRect({0, 0, 9, 9});
             c.endTransparencyLayer();
             c.restoreGState();
         },
         [](GXContext& c) {
             c.translateCTM(4, 4);
             c.setAlpha(0.5);
             c.beginTransparencyLayer();
             c.fillRect({0, 0, 9, 9});
             c.endTransparencyLayer();
             c.setAlpha(1);
             c.translateCTM(-4, -4);
         }},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        auto restored = makeSRGBContext(64, 64), direct = makeSRGBContext(64, 64);
        sequence.saveChangeRestore(*restored);
        drawUnderState(*restored);
        sequence.expected(*direct);
        drawUnderState(*direct);
        EXPECT_EQ(bytesDifferingBeyond(*restored, *direct, 0), 0u);
    }
}
