/*
 * Collects the bytes of a file or a provider into one data object and hands it to the document's
 * read; writing goes through an SVGWriter made for the call. A path becomes a URL, a URL becomes
 * data, and the data is parsed, each step returning false if the one before gave nothing. Both
 * byte loops use a page-sized buffer and stop at the first read of zero bytes.
 */
#include "operations/SVGDocumentOperations.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "writer/SVGWriter.h"

namespace scalvex {
namespace {

size_t pageSize() {
    // Asked of the system once and kept for later calls; sysconf gives -1 on failure, and 4096
    // then stands in so that the buffer is not empty.
    static const size_t size = [] {
        long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<size_t>(value) : size_t(4096);
    }();
    return size;
}

} // namespace

// The caller owns the returned data and must release it. An empty file gives empty data, not null.
DKDataRef CreateDKDataWithContentsOfURL(DKURLRef url) {
    if (!url || !DKURLIsFileURL(url)) return nullptr;
    DKStringRef path = DKURLCopyFileSystemPath(url);
    if (!path) return nullptr;
    FILE* file = std::fopen(DKStringGetCStringPtr(path), "rb");
    // Released only after fopen, since the C string belongs to the path object.
    DKRelease(path);
    if (!file) return nullptr;
    DKMutableDataRef data = DKDataCreateMutable();
    std::vector<uint8_t> chunk(pageSize());
    for (;;) {
        size_t count = std::fread(chunk.data(), 1, chunk.size(), file);
        if (count == 0) break;
        // Only count bytes are valid: with 4096-byte pages, a 10000-byte file arrives as 4096,
        // 4096 and 1808.
        DKDataAppendBytes(data, chunk.data(), static_cast<DKIndex>(count));
    }
    std::fclose(file);
    return data;
}

bool ReadDocumentFromURL(SVGDocument* document, DKURLRef url, SVGReaderOptions* options) {
    if (!document || !url) return false;
    SVGReaderOptions defaults;
    SVGReaderOptions* used = options ? options : &defaults;
    // The options hold a reference to their folder, so the old one is released before it is
    // replaced. Clearing the pointer keeps a released folder from staying behind below level 1.
    // The caller's options are changed even when the file then cannot be opened.
    if (used->workingDir) DKRelease(used->workingDir);
    used->workingDir = nullptr;
    if (used->securityLevel >= 1) used->workingDir = DKURLCreateCopyDeletingLastPathComponent(url);
    DKDataRef data = CreateDKDataWithContentsOfURL(url);
    if (!data) return false;
    bool result = document->read(data, used);
    DKRelease(data);
    return result;
}

bool ReadDocumentFromDataProvider(SVGDocument* document, const SCXDataProvider& provider,
                                  const SVGReaderOptions* options) {
    if (!document || !provider.getBytes) return false;
    // Rewinding is optional; without it, reading starts wherever the provider stands.
    if (provider.rewind) provider.rewind(provider.info);
    DKRef<DKMutableDataRef> data = DKRef<DKMutableDataRef>::adopt(DKDataCreateMutable());
    std::vector<uint8_t> chunk(pageSize());
    for (;;) {
        size_t count = provider.getBytes(provider.info, chunk.data(), chunk.size());
        if (count == 0) break;
        // A provider that claims more than the buffer holds is believed only as far as the buffer goes.
        DKDataAppendBytes(data.get(), chunk.data(), static_cast<DKIndex>(std::min(count, chunk.size())));
    }
    return document->read(data.get(), options);
}

bool ReadDocumentFromPath(SVGDocument* document, const char* path, SVGReaderOptions* options) {
    if (!document || !path) return false;
    std::string text = path;
    if (text.rfind("file://", 0) != 0) text = "file://" + text;
    DKURLRef url = DKURLCreateWithCString(text.c_str(), nullptr);
    if (!url) return false;
    bool result = ReadDocumentFromURL(document, url, options);
    DKRelease(url);
    return result;
}

// The three overloads differ only in the target given to the writer. Just the document is checked
// for null here; target and options are passed on as they are.
bool WriteDocument(const SVGDocument* document, const char* path, const SVGWriterOptions* options) {
    if (!document) return false;
    return SVGWriter(options).write(document->rootNode(), path, document->namedStyles());
}

bool WriteDocument(const SVGDocument* document, DKMutableDataRef data, const SVGWriterOptions* options) {
    if (!document) return false;
    return SVGWriter(options).write(document->rootNode(), data, document->namedStyles());
}

bool WriteDocument(const SVGDocument* document, DKURLRef url, const SVGWriterOptions* options) {
    if (!document) return false;
    return SVGWriter(options).write(document->rootNode(), url, document->namedStyles());
}

} // namespace scalvex
