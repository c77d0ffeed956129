// The heap a parsed SVG document holds: reads the 1,000 assets of the large generated
// document (a few kilobytes each), keeps every document, and prints the bytes in use per
// document after reading and after drawing each once, as the window draws every layer's
// picture. Each asset is read twice, as an application reads it: once for a look at it
// that is let go at once, and once to keep, so blocks a thread keeps from a document it
// let go are counted where they end up. Heap in use is the allocator's own count, so
// nothing here is timed.
//
//   bench_svg_memory

#include <malloc.h>

#include <cstdio>
#include <vector>

#include <DKFoundation/DKBase.h>
#include <GXGraphics/GXContext.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>

#include "LargeComposition.h"

namespace {

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

SCXDocumentRef readDocument(const facetry::AssetFile::Data& bytes) {
    DKDataRef data = DKDataCreate(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<DKIndex>(bytes.size()));
    SCXDocumentRef document = SCXDocumentCreateFromData(data, nullptr);
    DKRelease(data);
    return document;
}

} // namespace

int main() {
    constexpr int kCount = bench::kLargeGroupCount * bench::kLargeLayersPerGroup;
    std::vector<facetry::AssetFile::Data> files;
    size_t fileBytes = 0;
    for (int index = 0; index < kCount; ++index) {
        files.push_back(bench::largeCompositionSVG(index));
        fileBytes += files.back().size();
    }
    // One document read and drawn first, so what the process sets up once is not counted.
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(64, 64, GXColorSpace::sRGB());
    if (SCXDocumentRef warm = readDocument(files[0])) {
        GXContextDrawSVGDocument(context.get(), warm);
        SCXDocumentRelease(warm);
    }
    malloc_trim(0);

    const size_t before = heapInUse();
    std::vector<SCXDocumentRef> documents;
    for (const facetry::AssetFile::Data& file : files) {
        if (SCXDocumentRef glance = readDocument(file)) SCXDocumentRelease(glance);
        documents.push_back(readDocument(file));
    }
    const size_t read = heapInUse();
    for (SCXDocumentRef document : documents) {
        context->saveGState();
        context->scaleCTM(0.25, 0.25);
        GXContextDrawSVGDocument(context.get(), document);
        context->restoreGState();
    }
    const size_t drawn = heapInUse();
    for (SCXDocumentRef document : documents)
        if (document) SCXDocumentRelease(document);

    std::printf("%d documents, %.0f bytes of SVG each\n", kCount, double(fileBytes) / kCount);
    std::printf("held per document after reading: %.0f bytes\n", double(read - before) / kCount);
    std::printf("held per document after drawing: %.0f bytes\n", double(drawn - before) / kCount);
    std::printf("all documents after drawing: %.1f MB\n", double(drawn - before) / (1 << 20));
    return 0;
}
