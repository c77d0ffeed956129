/*
 * Renders each .svg file in the folder named by the PROBE environment variable into a 200 by 200
 * PNG beside it, and skips when the variable is unset. The file's bytes are read into an
 * SVGDocument, which is drawn over white in a new bitmap. Nothing is asserted about the result: a
 * document that can't be read leaves a plain white image.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <DKFoundation/DKError.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>
#include "DrawingSupport.h"
#include "Scalvex/SCXDraw.h"
#include "TestSupport.h"
#include "document/SVGDocument.h"
namespace fs = std::filesystem;
TEST(ZzProbe, Render) {
    const char* dir = getenv("PROBE");
    if (!dir) GTEST_SKIP();
    for (auto& e : fs::directory_iterator(dir)) {
        // Output such as "a.svg.out.png" has the extension ".png", so a later run passes over it.
        if (e.path().extension() != ".svg") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(DKDataCreate(bytes.data(), (DKIndex)bytes.size()));
        scalvex::SVGReaderOptions options;
        options.securityLevel = 1;
        options.workingDir = DKURLCreateWithFileSystemPath(e.path().parent_path().string().c_str(), true);
        auto* object = new scalvex::SVGDocument();
        DKRef<SCXDocumentRef> document;
        if (object->read(data.get(), &options)) {
            object->validateSizes();
            document = DKRef<SCXDocumentRef>::adopt(scalvex::RefFromObject<SCXDocumentRef>(object));
        } else object->release();
        size_t width = 200, height = 200;
        auto context = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
        context->setFillColor(GXColor::sRGB(1,1,1,1)); context->fillRect(GXRect(0,0,200,200));
        if (document) {
            double cw = 0, ch = 0;
            SCXDocumentGetCanvasSize(document.get(), &cw, &ch);
            // Each axis is scaled on its own: a 100 by 50 canvas gets factors 2 and 4.
            if (cw > 0 && ch > 0) context->scaleCTM(width / cw, height / ch);
            GXContextDrawSVGDocument(context.get(), document.get());
        }
        auto png = GXImageEncodePNG(context->makeImage());
        std::ofstream(e.path().string() + ".out.png", std::ios::binary).write((const char*)png.data(), png.size());
    }
}
