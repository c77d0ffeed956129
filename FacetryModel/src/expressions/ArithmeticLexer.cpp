/*
 * Splits expression text into whitespace, number and punctuation lexemes. Blanks are kept, so the
 * lexemes joined together give back the input, and the parser can tell whether a sign touches its
 * operand. Numbers carry no sign. Text that is too long, or a character that starts no lexeme,
 * gives none for the whole input.
 */
#include <FacetryModel/Arithmetic.h>

#include <DKFoundation/Locale.h>

namespace facetry::Arithmetic {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t digitRun(std::string_view text, size_t from) {
    size_t end = from;
    while (end < text.size() && isDigit(text[end])) ++end;
    return end - from;
}

// The length in bytes of the run of whitespace code points at `from`; 0 when
// none starts there. Invalid UTF-8 is no whitespace.
size_t whitespaceRun(std::string_view text, size_t from) {
    return dk::Locale::whiteSpacePrefixLength(text.substr(from));
}

} // namespace

std::optional<Punctuation> punctuation(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    switch (text.front()) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '^':
    case '(':
    // The cast requires each Punctuation enumerator to have the code of its character.
    case ')': return static_cast<Punctuation>(text.front());
    default: return std::nullopt;
    }
}

std::optional<std::vector<Lexeme>> tokenize(std::string_view text) {
    if (text.size() > maximumExpressionLength) return std::nullopt;
    std::vector<Lexeme> lexemes;
    size_t position = 0;
    while (position < text.size()) {
        if (const size_t blank = whitespaceRun(text, position)) {
            lexemes.push_back({Lexeme::Kind::whitespace, std::string(text.substr(position, blank))});
            position += blank;
            continue;
        }
        // Each branch consumes at least one byte, so the loop ends.
        if (const size_t whole = digitRun(text, position)) {
            size_t length = whole;
            // A point counts only between digits.
            if (position + whole < text.size() && text[position + whole] == '.') {
                // For "12.5", whole is 2 and fraction is 1, so length is 4. For "12." the number
                // is "12" and the point then fails the whole text, as does the leading point of
                // ".5".
                if (const size_t fraction = digitRun(text, position + whole + 1)) length = whole + 1 + fraction;
            }
            lexemes.push_back({Lexeme::Kind::number, std::string(text.substr(position, length))});
            position += length;
            continue;
        }
        if (punctuation(text.substr(position, 1))) {
            lexemes.push_back({Lexeme::Kind::punctuation, std::string(text.substr(position, 1))});
            position += 1;
            continue;
        }
        return std::nullopt;
    }
    return lexemes;
}

} // namespace facetry::Arithmetic
