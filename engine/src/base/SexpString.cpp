/*
 * Builds nested debug text in one growing string, tracking the open depth and the current column
 * to decide where tokens wrap. Formatted output funnels into print, which chooses between a space
 * and a fresh line; push starts a line of its own and pop stays on the current one.
 */
#include "base/SexpString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace QX {

namespace {

// Tokens wrap before they would reach this column.
constexpr uint64_t wrap_column = 79;

} // namespace

void SexpString::newline() {
    if (!text_.empty()) text_ += '\n';
    const uint64_t indent = 2 * std::min(depth_, max_indented_depth);
    text_.append(indent, ' ');
    column_ = indent;
}

void SexpString::push(const char* name) {
    newline();
    text_ += '(';
    text_ += name;
    ++depth_;
    column_ += std::char_traits<char>::length(name) + 1;
}

void SexpString::pop() {
    if (depth_ > 0) --depth_;
    text_ += ')';
    ++column_;
}

void SexpString::print(bool new_line, const std::string& token) {
    const uint64_t n = token.size();
    if (text_.empty()) {
        text_ += token;
        column_ += n;
    } else if (!new_line && (column_ == 0 || column_ + n < wrap_column)) {
        text_ += ' ';
        text_ += token;
        column_ += 1 + n;
    } else {
        newline();
        text_ += token;
        column_ += n;
    }
}

// emplace leaves a known object's entry alone, so it keeps its first number; a new one gets the
// old size plus one.
std::pair<uint64_t, bool> SexpString::shared_number(const void* object) {
    const auto [found, first] = shared_.emplace(object, shared_.size() + 1);
    return {found->second, first};
}

void SexpString::vprintf(bool new_line, const char* format, va_list arguments) {
    char* formatted = nullptr;
    const int length = vasprintf(&formatted, format, arguments);
    // On failure the buffer pointer is not usable, so nothing is printed or freed.
    if (length < 0) return;
    print(new_line, std::string(formatted, static_cast<size_t>(length)));
    std::free(formatted);
}

void SexpString::printf(bool new_line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintf(new_line, format, arguments);
    va_end(arguments);
}

} // namespace QX
