#pragma once

// The indented s-expression text of debug descriptions: groups start on a fresh line
// indented two spaces per open group, tokens follow on the same line until it would
// reach column 79.

#include <cstdarg>
#include <string>

namespace QX {

class SexpString {
public:
    // A line feed (unless the text is empty) and the indentation of the open groups.
    void newline();
    // A new line, "(" and the name; one level deeper.
    void push(const char* name);
    // ")" and one level up.
    void pop();
    // One token: after a space on the current line, or on a new line when asked or when
    // the line would reach column 79.
    void print(bool new_line, const std::string& token);
    void printf(bool new_line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vprintf(bool new_line, const char* format, va_list arguments);
    const std::string& text() const { return text_; }
    uint64_t depth() const { return depth_; }

private:
    std::string text_;
    uint64_t depth_ = 0;
    uint64_t column_ = 0;
};

} // namespace QX
