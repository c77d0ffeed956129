#pragma once

#include <string>

namespace facetry {

// The shortest decimal that reads back as the same double, with at least one
// fractional digit for whole numbers: 1024 gives "1024.0", 512.5 "512.5".
std::string shortestDecimalWithFraction(double value);

} // namespace facetry
