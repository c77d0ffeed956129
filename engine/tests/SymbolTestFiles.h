#pragma once

// Symbol files the symbol tests share: a 40-point drawing with one layer, a square in its
// middle or in its top left corner.

namespace qxtest {

inline const char* const square_file =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome multicolor hierarchical palette"><rect x="10" y="10" width="20" height="20"/></g>
</svg>)";

inline const char* const corner_file =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome multicolor hierarchical palette"><rect x="2" y="2" width="12" height="12"/></g>
</svg>)";

} // namespace qxtest
