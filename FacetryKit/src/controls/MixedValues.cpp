/*
 * Lets one control edit several bound values at once. Reading goes through uniformValue, which
 * yields a common value or none, and none is shown as an empty text or a mixed state. Writing goes
 * to each binding: typed text is parsed against that binding's value, scrubbing shifts all by one
 * amount, and a toggle sets all alike.
 */
#include <FacetryKit/MixedValues.h>

#include <FacetryModel/Arithmetic.h>

#include <DKFoundation/Locale.h>

#include <cmath>

namespace facetry {

NumberTextFormatter NumberTextFormatter::expressionEvaluatingOneDecimal() {
    return {[](double value) { return expressionEvaluatingOneDecimalFormatted(value); },
            [](std::string_view text, double current) -> std::optional<double> {
                const auto result = Arithmetic::evaluation(text, current);
                switch (result.outcome) {
                case Arithmetic::Evaluation::Outcome::value: return result.value;
                // Refused text ends here, whereas unparsable text gets a second chance as a plain
                // decimal in the locale's format.
                case Arithmetic::Evaluation::Outcome::refused: return std::nullopt;
                case Arithmetic::Evaluation::Outcome::unparsable: break;
                }
                // A typo must not zero the value: text that reads as no number keeps it.
                const auto number = dk::Locale::parsedDecimal(text);
                if (number && std::isfinite(*number)) return number;
                return std::nullopt;
            }};
}

std::string MultiNumericTextField::prompt() const { return commonValue() ? "" : mixedPrompt; }

dk::Binding<std::string> MultiNumericTextField::text() const {
    // The closures hold their own copies, so the returned binding does not refer back to this
    // field.
    const auto values = values_;
    const auto formatter = formatter_;
    return dk::Binding<std::string>(
        [values, formatter] {
            const auto common = uniformValue(currentValues(*values));
            return common ? formatter.format(*common) : std::string();
        },
        [values, formatter](std::string text) {
            for (const auto& binding : *values) {
                // Passing each binding's own value lets relative input resolve separately for
                // each. Text that does not parse leaves the binding untouched.
                if (const auto parsed = formatter.parse(text, binding.value())) binding.setValue(*parsed);
            }
        });
}

dk::Binding<double> MultiNumericTextField::scrubbableValue() const {
    const auto values = values_;
    return dk::Binding<double>([values] { return values->empty() ? 0.0 : values->front().value(); },
                               [values](double scrubbed) {
                                   if (values->empty()) return;
                                   // Computed before the loop because the loop overwrites the
                                   // first value. With 10 and 30, scrubbing to 12 gives a delta of
                                   // 2 and results of 12 and 32, so differences between the values
                                   // survive.
                                   const double delta = scrubbed - values->front().value();
                                   for (const auto& binding : *values) binding.setValue(binding.value() + delta);
                               });
}

MultiToggle::State MultiToggle::state() const {
    const auto common = uniformValue(currentValues(values_));
    if (!common) return State::mixed;
    return *common ? State::on : State::off;
}

void MultiToggle::set(bool on) const {
    for (const auto& binding : values_) binding.setValue(on);
}

} // namespace facetry
