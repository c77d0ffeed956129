#include <FacetryModel/Arithmetic.h>

#include <charconv>
#include <cmath>

namespace facetry::Arithmetic {

namespace {

// Above this magnitude not every integer is a double, and the text switches to
// exponent notation; below the lower bound it does too.
constexpr double largestPlainMagnitude = 9007199254740992.0; // 2^53
constexpr double smallestPlainMagnitude = 1e-4;

Evaluation evaluated(const Expression& expression) {
    if (auto value = expression.value()) return {Evaluation::Outcome::value, *value};
    return {Evaluation::Outcome::refused, 0};
}

// The operator that joins the leftmost operand to what follows it.
std::optional<BinaryOperator> leadingOperator(const Expression& root) {
    if (root.kind != Expression::Kind::binaryOperation) return std::nullopt;
    const Expression* node = &root;
    while (node->first->kind == Expression::Kind::binaryOperation) node = node->first.get();
    return node->binaryOperator;
}

std::optional<Expression> parsed(std::string_view text) {
    auto lexemes = tokenize(text);
    if (!lexemes) return std::nullopt;
    return parse(*lexemes);
}

} // namespace

std::string shortestDecimalText(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    char buffer[64];
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= smallestPlainMagnitude && magnitude < largestPlainMagnitude);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

Evaluation evaluation(std::string_view text) {
    if (auto expression = parsed(text)) return evaluated(*expression);
    return {};
}

Evaluation evaluation(std::string_view text, double implicitFirstOperand) {
    // Operators group from the left, so "10.0 +5 - 3" is (10 + 5) - 3: what
    // matters is the operator joining the current value, and a "-" there is
    // the sign of the text's own first operand.
    if (text.size() > maximumExpressionLength) return {};
    const std::string combined = shortestDecimalText(implicitFirstOperand) + " " + std::string(text);
    if (auto expression = parsed(combined)) {
        if (leadingOperator(*expression) != BinaryOperator::subtract) return evaluated(*expression);
    }
    return evaluation(text);
}

std::optional<double> evaluate(std::string_view text) { return evaluation(text).optionalValue(); }

std::optional<double> evaluate(std::string_view text, double implicitFirstOperand) {
    return evaluation(text, implicitFirstOperand).optionalValue();
}

} // namespace facetry::Arithmetic
