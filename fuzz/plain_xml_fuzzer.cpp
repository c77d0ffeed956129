// Holds the plain XML reader to libxml2 on arbitrary bytes: a document the
// plain reader reads must be one libxml2 reads too, to the very same tree.
// Declining is always allowed, so only what the plain reader accepts is
// compared; a disagreement stops the run with the first difference found.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/SVGPlainXML.h"
#include "reader/SVGXMLParsing.h"
#include "reader/XMLTreeComparison.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // libxml2 reads a length that fits an int, and so does ReadXMLMemory.
    if (size == 0 || size > INT_MAX) return 0;
    const char* text = reinterpret_cast<const char*>(bytes);
    scalvex::XMLTreePtr plain = scalvex::ReadPlainXML(text, size);
    if (!plain) return 0;
    scalvex::XMLTreePtr library = scalvex::ReadXMLMemoryWithLibrary(text, static_cast<int>(size));
    if (!library) {
        std::fprintf(stderr, "plain_xml_fuzzer: read plainly, refused by libxml2\n");
        std::abort();
    }
    const std::string difference = scalvex::XMLTreeDifference(*plain, *library);
    if (!difference.empty()) {
        std::fprintf(stderr, "plain_xml_fuzzer: plain tree against libxml2's: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
