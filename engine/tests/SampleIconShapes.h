#pragma once

// The sample icon's shapes in its 1024-point canvas, for tests that record or draw it, and
// the icon as an application draws it through the 2-D context.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>

#include <GXGraphics/GXPath.h>

namespace qxtest {

// The near or far hill.
inline GXPath sample_hill(double base, double dip, double rise, double tail) {
    GXMutablePath path;
    path.moveTo({0, base});
    path.curveTo({180, dip}, {360, dip}, {540, rise});
    path.curveTo({700, rise + 90}, {860, dip + 40}, {1024, tail});
    path.lineTo({1024, 1024});
    path.lineTo({0, 1024});
    path.closeSubpath();
    return path.copy();
}

// The lens: a ring made of two circles, filled even-odd.
inline GXPath sample_lens_ring() {
    GXMutablePath path;
    path.addEllipseInRect({{20, 20}, {480, 480}});
    path.addEllipseInRect({{130, 130}, {260, 260}});
    return path.copy();
}

// The rounded canvas clipping everything, the sky, two hills and the sun, and the lens
// ring in a layer at 70 % alpha.
inline void draw_sample_icon(QXContext2D& c) {
    GXMutablePath canvas;
    canvas.addRoundedRect({{0, 0}, {1024, 1024}}, 225, 225);
    c.clipToPath(canvas.copy());
    c.setFillColor(GXColor::sRGB(0.25, 0.55, 0.95));
    c.fillRect({{0, 0}, {1024, 1024}});
    c.setFillColor(GXColor::sRGB(0x5f / 255.0, 0xd1 / 255.0, 0x8b / 255.0));
    c.drawPath(QXPathDrawingMode::fill, sample_hill(700, 560, 660, 620));
    c.setFillColor(GXColor::sRGB(0x2f / 255.0, 0xae / 255.0, 0x6e / 255.0));
    c.drawPath(QXPathDrawingMode::fill, sample_hill(820, 700, 820, 760));
    c.saveGState();
    c.translateCTM(152, 142);
    c.setFillColor(GXColor::sRGB(1, 0xc2 / 255.0, 0x33 / 255.0));
    GXMutablePath sun;
    sun.addEllipseInRect({{10, 10}, {400, 400}});
    c.drawPath(QXPathDrawingMode::fill, sun.copy());
    c.restoreGState();
    c.setAlpha(0.7);
    c.beginTransparencyLayer();
    c.translateCTM(362, 392);
    c.setFillColor(GXColor::sRGB(0x9c / 255.0, 0xc3 / 255.0, 1));
    c.drawPath(QXPathDrawingMode::evenOddFill, sample_lens_ring());
    c.endTransparencyLayer();
}

// The sample icon recorded as an application records it: through a display list's 2-D context.
inline QXDisplayListContentsRef record_sample_icon() {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXContext2D* context = QXDisplayListBeginGXContext(list, 1, 0);
    draw_sample_icon(*context);
    QXDisplayListEndGXContext(list);
    QXDisplayListContentsRef recorded = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return recorded;
}

} // namespace qxtest
