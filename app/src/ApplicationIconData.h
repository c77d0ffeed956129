#pragma once

// The launcher icon's SVG text, built into the program from share/icons.

#include <string_view>

namespace facetry {

std::string_view applicationIconSVG();

} // namespace facetry
