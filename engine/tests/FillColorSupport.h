#pragma once

// A fill colour from its components, in no particular space and without headroom.

#include "color/FillColor.h"

namespace qxtest {

inline QX::Fill::Color fill_rgba(float r, float g, float b, float a = 1) {
    return QX::Fill::Color{QX::half(r), QX::half(g), QX::half(b), QX::half(a), QX::half(0.0f), QX::half(0.0f), {}};
}

} // namespace qxtest
