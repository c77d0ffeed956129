#pragma once

// The indented s-expression text of debug descriptions.

#include <string>

namespace QX {

class SexpString {
public:
    // Starts a new line indented two spaces per level, "(" and the name; one level deeper.
    void push(const char* name);
    // ")" and one level up.
    void pop();
    // On a new line when asked, when a new line is forced, or when the text would reach
    // column 79; otherwise after one space.
    void printf(bool new_line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void force_new_line() { force_line_ = true; }

    const std::string& text() const { return text_; }

private:
    void start_line();

    std::string text_;
    int depth_ = 0;
    size_t column_ = 0;
    bool force_line_ = false;
};

} // namespace QX
