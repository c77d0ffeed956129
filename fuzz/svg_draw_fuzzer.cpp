// Feeds arbitrary bytes to the SVG reader and draws what it reads into a small
// bitmap, so the renderer (masks, patterns, filters, text) meets hostile
// documents too: every input must finish within the drawing work budget.

#include <GXGraphics/GXContext.h>
#include <Scalvex/Scalvex.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    DKDataRef data = DKDataCreate(bytes, static_cast<DKIndex>(size));
    SCXDocumentRef document = SCXDocumentCreateFromData(data, nullptr);
    if (document) {
        std::unique_ptr<GXContext> context = GXContext::makeBitmap(64, 64, GXColorSpace::sRGB());
        if (context) GXContextDrawSVGDocument(context.get(), document);
        SCXDocumentRelease(document);
    }
    DKRelease(data);
    return 0;
}
