#pragma once

// Numbers as the engine's debug text writes them: the same digits whatever locale the
// process runs in, so descriptions and their tests compare as text.

#include <charconv>
#include <initializer_list>
#include <string>

namespace QX {

// Numbers as printf's "%g" prints them in the C locale, whatever the process's locale.
inline std::string format_g(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// "[v0 v1; v2 v3; ...]": pairs separated by "; ".
inline std::string format_pairs(std::initializer_list<double> values) {
    std::string text = "[";
    size_t index = 0;
    for (double value : values) {
        if (index > 0) text += index % 2 == 0 ? "; " : " ";
        text += format_g(value);
        ++index;
    }
    return text + "]";
}

} // namespace QX
