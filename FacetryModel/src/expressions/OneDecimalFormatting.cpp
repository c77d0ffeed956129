#include <FacetryModel/Arithmetic.h>

#include <cmath>

#include <DKFoundation/Locale.h>

namespace facetry {

std::string expressionEvaluatingOneDecimalFormatted(double value) {
    // A negative value that rounds to zero (minus zero itself, -0.04) shows as zero: "-0" in a
    // field reads as a value of its own.
    if (std::signbit(value) && dk::Locale::formattedDecimal(-value, 1) == dk::Locale::formattedDecimal(0.0, 1)) {
        value = 0.0;
    }
    // Plain decimals in the user's locale, at most one fraction digit.
    return dk::Locale::formattedDecimal(value, 1).value_or("");
}

void setExpressionEvaluatingOneDecimalFormatted(double& value, std::string_view text) {
    const auto result = Arithmetic::evaluation(text, value);
    switch (result.outcome) {
    case Arithmetic::Evaluation::Outcome::value: value = result.value; return;
    // Division by zero or overflow: the field keeps what it had.
    case Arithmetic::Evaluation::Outcome::refused: return;
    case Arithmetic::Evaluation::Outcome::unparsable: break;
    }
    const auto number = dk::Locale::parsedDecimal(text);
    value = number && std::isfinite(*number) ? *number : 0;
}

} // namespace facetry
