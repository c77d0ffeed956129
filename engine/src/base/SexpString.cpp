#include "base/SexpString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace QX {

void SexpString::start_line() {
    if (!text_.empty()) text_ += '\n';
    text_.append(static_cast<size_t>(depth_) * 2, ' ');
    column_ = static_cast<size_t>(depth_) * 2;
}

void SexpString::push(const char* name) {
    start_line();
    text_ += '(';
    text_ += name;
    column_ += 1 + std::char_traits<char>::length(name);
    ++depth_;
    force_line_ = false;
}

void SexpString::pop() {
    text_ += ')';
    ++column_;
    if (depth_ > 0) --depth_;
}

void SexpString::printf(bool new_line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char* formatted = nullptr;
    const int length = vasprintf(&formatted, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    if (new_line || force_line_ || column_ + static_cast<size_t>(length) >= 79) {
        start_line();
    } else {
        text_ += ' ';
        ++column_;
    }
    text_.append(formatted, static_cast<size_t>(length));
    column_ += static_cast<size_t>(length);
    force_line_ = false;
    std::free(formatted);
}

} // namespace QX
