/*
 * Finds shipped symbol glyphs by name and draws one into a rect of a graphics context. The glyph
 * is set up in a model, recorded into a temporary display list, and that recording is rendered
 * into the context.
 */
#include <Vantrel/QXSymbol.h>

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayListContents.h>

#include "SymbolGlyphDrawing.h"
#include "displaylist/List.h"
#include "symbols/SymbolDrawing.h"
#include "symbols/SymbolLibrary.h"

#include <DKFoundation/Bundle.h>

namespace {

QX::Symbol::SymbolLibrary& shipped() {
    // Held by a pointer that is not deleted, so the library stays usable while other statics are
    // destroyed at exit.
    static QX::Symbol::SymbolLibrary* library = [] {
        const auto bundle = dk::Bundle::forAddress(reinterpret_cast<const void*>(&QXSymbolShippedNames));
        return new QX::Symbol::SymbolLibrary(bundle ? bundle->resourcePath() + "/Symbols" : std::string());
    }();
    return *library;
}

} // namespace

std::vector<std::string> QXSymbolShippedNames() { return shipped().names(); }

namespace QX::Symbol {

void draw_glyph_in_rect(const VectorGlyph& glyph, QXSymbolRenderingMode mode, const QXColor* colors, size_t colorCount,
                        ::GXContext& context, GXRect rect) {
    Model model;
    model.set_rendering_mode(mode, NAN);
    model.set_glyph(&glyph, NAN);
    model.colors.assign(colors, colors + colorCount);
    const Glyph& info = model.glyph_info();
    const GXSize size = info.size();
    // Written as a negated comparison so that a NaN height is refused along with zero, before it
    // becomes a divisor.
    if (!(size.height > 0) || rect.isEmpty()) return;
    // Glyph space is y down; the context's user space is y up.
    const double k = rect.height() / size.height;
    // The height sets the scale and the width is centred: a 10 by 20 glyph in a 100 by 100 rect
    // gets k 5, is 50 wide and starts 25 in.
    const double x = rect.minX() + (rect.width() - k * size.width) / 2;
    const GXAffineTransform transform(k, 0, 0, -k, x, rect.maxY());
    DisplayList::List list(false);
    DrawingTools tools;
    draw_symbol(list.state(), model, transform, tools);
    DisplayList::Contents* contents = list.move_contents();
    if (!contents) return;
    std::unique_ptr<QXContext2D> drawing = QXContext2D::makeWithGXContext(context);
    QXDisplayListContentsRenderInContext(reinterpret_cast<QXDisplayListContentsRef>(contents), *drawing, nullptr);
    // Moving the contents out of the list made this function their owner, so they are released
    // once rendered.
    contents->release();
}

} // namespace QX::Symbol

bool QXSymbolDrawShipped(const char* name, QXSymbolRenderingMode mode, const QXColor* colors, size_t colorCount,
                         GXContext& context, GXRect rect) {
    if (!name) return false;
    const QX::Symbol::VectorGlyph* glyph = shipped().glyph(name);
    if (!glyph) return false;
    QX::Symbol::draw_glyph_in_rect(*glyph, mode, colors, colorCount, context, rect);
    return true;
}
