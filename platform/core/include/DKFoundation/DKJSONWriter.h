#pragma once

// Our own JSON text writer. Bytes that other programs or later runs read go
// through it, so that each format gets the exact form it needs:
//
// - pretty printing: two-space indentation, one member or element per line,
//   `"key" : value` (one space on each side of the colon), empty containers as
//   `[]` and `{}`; without it the text is compact (`{"a":1,"b":[]}`);
// - sorted keys: object members in byte order of their keys, at every level;
//   otherwise in the order the value holds them (insertion order for ordered_json);
// - slashes written as `\/` or bare;
// - integers as integers, doubles in their shortest round-trip form without a
//   trailing ".0" (1.0 is written 1, 1e-05 as 1e-05);
// - strings with `"` and `\` escaped, control characters as \b \f \n \r \t or
//   \u00XX, everything else (non-ASCII included) as its UTF-8 bytes.
//
// Writing refuses, with a DKCodingInvalidValueError naming the coding path, a
// non-finite number, a string or key that is not valid UTF-8, and binary values.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKCodingError.h"

#include <nlohmann/json_fwd.hpp>
#include <string>

struct DK_FOUNDATION_EXPORT DKJSONWritingOptions {
    bool prettyPrinted = false;
    bool sortedKeys = false;
    bool escapeSlashes = true;
    // One line feed after the text.
    bool appendNewline = false;
};

class DK_FOUNDATION_EXPORT DKJSONWriter {
public:
    static std::string write(const nlohmann::ordered_json& value, const DKJSONWritingOptions& options = {});
    static std::string write(const nlohmann::json& value, const DKJSONWritingOptions& options = {});
};
