// The symbol-file reader on arbitrary bytes: a file is read into a glyph or refused with a
// reason, and a glyph read is drawn at a small size in each rendering mode, recorded into
// a display list and rasterised into a bitmap, as a symbol layer draws it on the processor.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXSymbolAnimator.h>

#include <DKFoundation/DKBase.h>
#include <GXGraphics/GXContext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr double kSide = 24;

QXColor resolve(void*, QXSymbolStyle, const char*) { return QXColor{0.2f, 0.4f, 0.8f, 1}; }

void draw(QXSymbolAnimatorRef animator, QXSymbolRenderingMode mode) {
    const GXSize size(kSide, kSide);
    QXSymbolUpdateRef update = QXSymbolAnimatorBeginUpdate(animator, mode, nullptr, &size, 0);
    (void)QXSymbolUpdateBoundingRect(update);
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXSymbolUpdateDrawWithStyleResolver(update, QXDisplayListGetState(list), 1, resolve, nullptr);
    QXSymbolAnimatorEndUpdate(animator, update);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    if (!contents) return;
    std::unique_ptr<GXContext> bitmap = GXContext::makeBitmap(size_t(kSide), size_t(kSide), GXColorSpace::sRGB());
    QXDisplayListContentsRenderInContext(contents, *QXContext2D::makeWithGXContext(*bitmap), nullptr);
    QXDisplayListContentsRelease(contents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DKStringRef error = nullptr;
    QXSymbolGlyphRef glyph = QXSymbolGlyphCreateWithData(data, size, &error);
    if (!glyph) {
        // A refused file always says why.
        if (!error) std::abort();
        DKRelease(error);
        return 0;
    }
    if (error) std::abort();
    QXSymbolAnimatorRef animator = QXSymbolAnimatorCreate();
    QXSymbolAnimatorSetGlyph(animator, glyph);
    (void)QXSymbolAnimatorGetAlignmentRect(animator);
    for (QXSymbolRenderingMode mode : {kQXSymbolRenderingModeMonochrome, kQXSymbolRenderingModeMulticolor,
                                       kQXSymbolRenderingModeHierarchical, kQXSymbolRenderingModePalette})
        draw(animator, mode);
    QXSymbolAnimatorRelease(animator);
    QXSymbolGlyphRelease(glyph);
    return 0;
}
