#pragma once

// Reading options taken from the options dictionary of SCXDocumentCreateFromData.

#include <memory>
#include <optional>

#include <DKFoundation/DKBase.h>

#include "attributes/SVGAttributeMap.h"

namespace scalvex {

struct SVGReaderOptions {
    SVGAttributeMap* variables = nullptr;
    bool strict = false;
    DKURLRef workingDir = nullptr;
    int32_t securityLevel = 0;
    bool showPlaceholder = true;
    int32_t baseProfile = 0;
    int32_t preferredColorSpace = 0;

    SVGReaderOptions();
    SVGReaderOptions(const SVGReaderOptions&) = delete;
    SVGReaderOptions& operator=(const SVGReaderOptions&) = delete;
    ~SVGReaderOptions();
};

// None for a missing or empty dictionary.
std::unique_ptr<SVGReaderOptions> CreateReadOptions(DKDictionaryRef options);

} // namespace scalvex
