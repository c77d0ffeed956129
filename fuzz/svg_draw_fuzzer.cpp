// Feeds arbitrary bytes to the SVG reader and draws what it reads into a small
// bitmap, so the renderer (masks, patterns, filters, text) meets hostile
// documents too: every input must finish within the drawing work budget.

#include <GXGraphics/GXContext.h>
#include <Scalvex/Scalvex.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "draw/SVGDrawBudget.h"

namespace {

constexpr size_t kSide = 64;
// This build runs unoptimised under the address and undefined-behaviour
// sanitizers and coverage counting, some forty times slower than a release
// build: the drawing's work budget shrinks alike, so a document that spends it
// ends within seconds here, as it would in the application, instead of
// tripping the fuzzer's 30 s timeout.
constexpr double kInstrumentedWorkScale = 1.0 / 64;

void draw(const uint8_t* bytes, size_t size) {
    DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(DKDataCreate(bytes, static_cast<DKIndex>(size)));
    DKRef<SCXDocumentRef> document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(data.get(), nullptr));
    if (!document) return;
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(kSide, kSide, GXColorSpace::sRGB());
    if (!context) return;
    // The drawing below shares this budget instead of opening its own.
    scalvex::SVGDrawBudget::Scope budget(double(kSide * kSide), kInstrumentedWorkScale);
    GXContextDrawSVGDocument(context.get(), document.get());
}

} // namespace

// The font configuration lives for the whole process, and fontconfig links a
// pattern to its elements by an offset rather than a pointer, so the leak
// checker takes the elements of a live pattern (the configuration's font
// rejection rule) for a leak. Loading the configuration once here, with leak
// tracking paused, keeps that false report out of every later check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const char text[] =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><text y="8" font-size="8">a</text></svg>)";
    __lsan_disable();
    draw(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    __lsan_enable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    draw(bytes, size);
    return 0;
}
