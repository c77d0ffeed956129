// What the SVG framework's profile is learnt from (scripts/train-svg-profile):
// each document named is read as a file, a few times as reading is what the
// profile is kept for, then drawn once onto a bitmap 64 pixels on its longer
// side, so that drawing is learnt as a path taken too and not laid aside.
// Prints how many documents it read and drew.
//
//   bench_svg_profile_training <file.svg>...

#include <DKFoundation/DKBase.h>
#include <GXGraphics/GXContext.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDocumentEditing.h>
#include <Scalvex/SCXDraw.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kReadings = 4;
constexpr double kSide = 64;

// Read as a file at the level that lets references beside it load, as a
// desktop tool opening it would.
DKRef<SCXDocumentRef> readFile(const char* path, DKDictionaryRef options) {
    DKRef<DKURLRef> url = DKRef<DKURLRef>::adopt(DKURLCreateWithFileSystemPath(path, false));
    return DKRef<SCXDocumentRef>::adopt(url ? SCXDocumentCreateFromURL(url.get(), options) : nullptr);
}

bool draw(SCXDocumentRef document) {
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    if (!(width > 0 && height > 0)) return false;
    const double scale = kSide / std::max(width, height);
    const int pixelsWide = std::max(1, int(width * scale)), pixelsHigh = std::max(1, int(height * scale));
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(pixelsWide, pixelsHigh, GXColorSpace::sRGB());
    context->scaleCTM(double(pixelsWide) / width, double(pixelsHigh) / height);
    GXContextDrawSVGDocument(context.get(), document);
    context->flush();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    DKRef<DKNumberRef> level = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(1));
    DKTypeRef keys[] = {SCXDocumentOptionSecurityLevelKey};
    DKTypeRef values[] = {level.get()};
    DKRef<DKDictionaryRef> options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 1));
    int read = 0, drawn = 0;
    for (int i = 1; i < argc; ++i) {
        DKRef<SCXDocumentRef> document;
        for (int reading = 0; reading < kReadings; ++reading) document = readFile(argv[i], options.get());
        if (!document) continue;
        ++read;
        drawn += draw(document.get());
    }
    std::printf("%d documents read, %d drawn, of %d\n", read, drawn, argc - 1);
    return read > 0 ? 0 : 1;
}
