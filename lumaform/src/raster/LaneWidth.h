#pragma once

// Whether the pixel passes work eight pixels at a time: where the processor has
// 256-bit vectors, unless turned off. Both widths give the same bytes, which tests
// check by turning the wider one off.

namespace lmf {

bool eightLanes();
void allowEightLanes(bool allowed);

} // namespace lmf
