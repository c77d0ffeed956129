#pragma once

// Values of the render model come from documents: a share, an opacity or a
// strength is read into 0...1, and one that is not a number counts as 0.

namespace lmf {

inline double unitInterval(double value) { return value > 0 ? (value < 1 ? value : 1) : 0; }

} // namespace lmf
