#pragma once

// Readings of command-line and environment texts that never fail: leading white space is
// skipped, the longest readable prefix counts and the rest is ignored; text that does not
// begin with a number reads as 0.

#include <FacetryModel/FacetryModelExport.h>

#include <string_view>

namespace facetry {

// True when, after white space, an optional sign and any zeros, the next character is
// "Y", "y", "T", "t" or a digit from 1 to 9: "YES", "true" and "1" are true; "no", "0",
// "maybe" and the empty text are false.
FACETRY_MODEL_EXPORT bool lenientBoolean(std::string_view text);
// An optional sign and decimal digits; a value beyond the range of long long saturates.
FACETRY_MODEL_EXPORT long long lenientInteger(std::string_view text);
// An optional sign, digits, an optional fraction and an optional exponent ("inf" and "nan"
// are not numbers here). A value beyond the range of double reads as 0, so that it fails a
// command's range checks instead of reaching its work as an infinity.
FACETRY_MODEL_EXPORT double lenientDouble(std::string_view text);

} // namespace facetry
