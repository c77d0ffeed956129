#include "presentation/FrameRendering.h"

#include "cpu/Context.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"

namespace QX::Presentation {

void fill_replacing(::GXContext& context, const GXRect& rect, const std::array<float, 4>& c) {
    const double a = c[3];
    context.saveGState();
    context.setBlendMode(GXBlendMode::copy);
    context.setFillColor(a > 0 ? GXColor::sRGB(c[0] / a, c[1] / a, c[2] / a, a) : GXColor::sRGB(0, 0, 0, 0));
    context.fillRect(rect);
    context.restoreGState();
}

void render_contents(const DisplayList::Contents* contents, ::GXContext& context) {
    if (!contents || contents->root.empty()) return;
    QX::GXContext engine(context, ColorSpace(0x11), 1);
    DisplayList::render(*contents, engine);
}

void render_frame(const DisplayList::Contents* contents, FrameSurface& surface, int initial_state,
                  const std::array<float, 4>& clear, const GXAffineTransform* recorded_for) {
    ::GXContext& bitmap = surface.bitmap();
    const double height = surface.height();
    if (initial_state == 2) fill_replacing(bitmap, GXRect(0, 0, surface.width(), height), clear);
    bitmap.saveGState();
    bitmap.translateCTM(0, height);
    bitmap.scaleCTM(1, -1);
    if (recorded_for) bitmap.concatCTM(*recorded_for);
    render_contents(contents, bitmap);
    bitmap.restoreGState();
    surface.finish();
}

} // namespace QX::Presentation
