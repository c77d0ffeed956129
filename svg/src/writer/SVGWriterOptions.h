#pragma once

// How the writer lays out its text.

#include <memory>

#include <DKFoundation/DKBase.h>

namespace scalvex {

struct SVGWriterOptions {
    bool strict = false;
    // No indentation or line breaks.
    bool packed = false;
    // No generator comment, no document type declaration, no namespace declarations.
    bool omitHeaders = false;
};

// Options from a writing options dictionary ("kSCXPacked", "kSCXOmitHeaders",
// booleans); none for a null or empty dictionary.
std::unique_ptr<SVGWriterOptions> CreateWriteOptions(DKDictionaryRef options);

} // namespace scalvex
