#pragma once

// Symbol files the symbol tests share: a 40-point drawing with one layer, a square in its
// middle or in its top left corner.

#include <string>

namespace qxtest {

// A 40-point symbol file whose one layer is the rectangle (its attributes).
inline std::string one_rect_symbol_file(const std::string& rect) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome multicolor hierarchical palette"><rect )" +
           rect + R"(/></g>
</svg>)";
}

inline const std::string square_file_text = one_rect_symbol_file(R"(x="10" y="10" width="20" height="20")");
inline const std::string corner_file_text = one_rect_symbol_file(R"(x="2" y="2" width="12" height="12")");
inline const char* const square_file = square_file_text.c_str();
inline const char* const corner_file = corner_file_text.c_str();

} // namespace qxtest
