#pragma once

// The small arithmetic that numeric fields accept instead of plain numbers:
// 2*45, (100-12)/2, or +10 to add to the current value. Operators of equal
// precedence group from the left (10-2-3 is 5, 8/4/2 is 1); multiplication and
// division bind tighter than addition and subtraction; a sign must touch its
// operand. Division by zero, overflow and other non-finite results are refused:
// they never become a value.

#include <FacetryModel/FacetryModelExport.h>

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facetry::Arithmetic {

// ---- Lexing --------------------------------------------------------------------

enum class Punctuation : char {
    plus = '+',
    minus = '-',
    asterisk = '*',
    slash = '/',
    carot = '^',
    openParen = '(',
    closeParen = ')',
};
FACETRY_MODEL_EXPORT std::optional<Punctuation> punctuation(std::string_view text);

struct FACETRY_MODEL_EXPORT Lexeme {
    enum class Kind { number, punctuation, whitespace };
    Kind kind;
    std::string text; // the digits, the punctuation character or the blank run
    Punctuation punctuation() const { return static_cast<Punctuation>(text.front()); }
    bool operator==(const Lexeme&) const = default;
};

// The longest text that may hold an expression, in bytes: far more than a field
// shows, and little enough that pasted text of any size costs next to nothing.
inline constexpr std::size_t maximumExpressionLength = 16384;

// Numbers are ASCII digits with at most one inner point (12.5; not 1. nor .5);
// blanks are Unicode whitespace, line breaks included. None when any other
// character occurs, and for text longer than maximumExpressionLength, which is
// refused before it is read.
FACETRY_MODEL_EXPORT std::optional<std::vector<Lexeme>> tokenize(std::string_view text);

// ---- Expressions ---------------------------------------------------------------

enum class UnaryOperator { plus, minus };
enum class BinaryOperator { add, subtract, multiply, divide };

struct FACETRY_MODEL_EXPORT Expression {
    enum class Kind { literal, unaryOperation, binaryOperation, parenthesized };

    Kind kind = Kind::literal;
    double literal = 0;
    UnaryOperator unaryOperator = UnaryOperator::plus;
    BinaryOperator binaryOperator = BinaryOperator::add;
    // The left operand of a binary operation, the operand of a sign, the body of parentheses.
    std::shared_ptr<const Expression> first;
    // The right operand of a binary operation.
    std::shared_ptr<const Expression> second;

    // None when the result, or any step towards it, is not a finite number.
    std::optional<double> value() const;
};

// None when the lexemes do not form one whole expression, or nest deeper than
// the parser follows.
FACETRY_MODEL_EXPORT std::optional<Expression> parse(const std::vector<Lexeme>& lexemes);

// ---- Evaluating text -----------------------------------------------------------

// What became of a text: a value, no expression at all, or an expression whose
// result is refused.
struct FACETRY_MODEL_EXPORT Evaluation {
    enum class Outcome { value, unparsable, refused };
    Outcome outcome = Outcome::unparsable;
    double value = 0;

    std::optional<double> optionalValue() const {
        return outcome == Outcome::value ? std::optional<double>(value) : std::nullopt;
    }
};

FACETRY_MODEL_EXPORT Evaluation evaluation(std::string_view text);
// The current value is the implicit first operand: "+5" adds five and "*2"
// doubles, while a leading "-" is a sign ("-5" is minus five). Text that cannot
// follow the current value stands alone ("5", "1+2"); empty text keeps it.
FACETRY_MODEL_EXPORT Evaluation evaluation(std::string_view text, double implicitFirstOperand);

FACETRY_MODEL_EXPORT std::optional<double> evaluate(std::string_view text);
FACETRY_MODEL_EXPORT std::optional<double> evaluate(std::string_view text, double implicitFirstOperand);

// The shortest text that reads back as the same number; integral values keep a
// ".0", tiny and huge magnitudes use exponent notation.
FACETRY_MODEL_EXPORT std::string shortestDecimalText(double value);

} // namespace facetry::Arithmetic

namespace facetry {

// The text a numeric field shows and accepts: the value with at most one
// fraction digit in the user's locale; a written text is evaluated with the
// value as implicit first operand, else read as a locale-formatted number, else
// gives 0. A refused result (division by zero, overflow) leaves the value as it was.
FACETRY_MODEL_EXPORT std::string expressionEvaluatingOneDecimalFormatted(double value);
FACETRY_MODEL_EXPORT void setExpressionEvaluatingOneDecimalFormatted(double& value, std::string_view text);

template <std::floating_point Floating>
std::string expressionEvaluatingOneDecimalFormatted(Floating value) {
    return expressionEvaluatingOneDecimalFormatted(static_cast<double>(value));
}
template <std::floating_point Floating>
void setExpressionEvaluatingOneDecimalFormatted(Floating& value, std::string_view text) {
    double edited = static_cast<double>(value);
    setExpressionEvaluatingOneDecimalFormatted(edited, text);
    value = static_cast<Floating>(edited);
}

} // namespace facetry
