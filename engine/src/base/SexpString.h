#pragma once

// The indented s-expression text of debug descriptions: groups start on a fresh line
// indented two spaces per open group (up to a limit, so that the text of deep nesting
// grows with its depth, not its square), tokens follow on the same line until it would
// reach column 79.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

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
    // The number (from 1) of an object printed wherever it is referred to, and whether this
    // is its first mention: such an object is written out once and named after that.
    std::pair<uint64_t, bool> shared_number(const void* object);

    // Groups nested deeper than this are indented no further.
    static constexpr uint64_t max_indented_depth = 32;

private:
    std::unordered_map<const void*, uint64_t> shared_;
    std::string text_;
    uint64_t depth_ = 0;
    uint64_t column_ = 0;
};

} // namespace QX
