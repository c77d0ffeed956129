#pragma once

// Controls that edit one property of several selected members at once. When
// the members' values are not all equal the control shows a mixed state instead
// of a value; an edit writes every member.

#include <FacetryKit/FacetryKitExport.h>

#include <DKInterface/Binding.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facetry {

// The first element when every element equals it; none for an empty range or
// as soon as one differs (so a NaN among two or more numbers is mixed).
template <typename Range>
auto uniformValue(const Range& range) -> std::optional<std::decay_t<decltype(*std::begin(range))>> {
    auto it = std::begin(range);
    const auto end = std::end(range);
    if (it == end) return std::nullopt;
    const auto& first = *it;
    for (++it; it != end; ++it) {
        if (!(*it == first)) return std::nullopt;
    }
    return first;
}

// The current values of bindings, in order.
template <typename T>
std::vector<T> currentValues(const std::vector<dk::Binding<T>>& bindings) {
    std::vector<T> values;
    values.reserve(bindings.size());
    for (const auto& binding : bindings) values.push_back(binding.value());
    return values;
}

// How a number field shows a number and reads a typed text back. `parse` reads
// the text against the number it is written into; none leaves that number as it was.
struct FACETRY_KIT_EXPORT NumberTextFormatter {
    std::function<std::string(double)> format;
    std::function<std::optional<double>(std::string_view text, double current)> parse;

    // At most one fraction digit in the user's locale; a typed text is an
    // arithmetic expression with the current value as implicit first operand
    // ("+5" adds five), else a plain number in the user's locale. Text that is
    // neither, and results that are refused (division by zero), keep the value.
    static NumberTextFormatter expressionEvaluatingOneDecimal();
};

// The number field of the inspectors over several numbers.
class FACETRY_KIT_EXPORT MultiNumericTextField {
public:
    static constexpr const char* mixedPrompt = "--";

    MultiNumericTextField(std::vector<dk::Binding<double>> values, NumberTextFormatter formatter)
        : values_(std::make_shared<const std::vector<dk::Binding<double>>>(std::move(values))),
          formatter_(std::move(formatter)) {}

    std::optional<double> commonValue() const { return uniformValue(currentValues(*values_)); }
    // "--" when there is no common value (mixed, or no bindings), else empty.
    std::string prompt() const;
    // The text binding the buffered field edits: the common value formatted
    // (empty when mixed); writing parses the text against each member's own
    // value, so "+2" moves every member by two and "15" sets them all to 15.
    dk::Binding<std::string> text() const;
    // The value dragging and the arrow keys change: the first member's value (0
    // without members); writing moves every member by the same amount, keeping
    // their differences.
    dk::Binding<double> scrubbableValue() const;

private:
    // Shared by the bindings made of them: a field over every layer of a large document
    // makes several, and copies of a binding per member would cost what the field does.
    std::shared_ptr<const std::vector<dk::Binding<double>>> values_;
    NumberTextFormatter formatter_;
};

// A switch over several Boolean bindings: on, off or mixed.
class FACETRY_KIT_EXPORT MultiToggle {
public:
    enum class State { off, on, mixed };
    static constexpr const char* multipleTitle = "Multiple";

    explicit MultiToggle(std::vector<dk::Binding<bool>> values) : values_(std::move(values)) {}

    // Mixed also when there are no bindings.
    State state() const;
    // Whether the row shows "Multiple" before the switch.
    bool showsMultiple() const { return state() == State::mixed; }
    void set(bool on) const;

private:
    std::vector<dk::Binding<bool>> values_;
};

// A picker over several selections: the common value's title, or "Multiple".
template <typename Value>
class MultiPicker {
public:
    static constexpr const char* multipleTitle = "Multiple";

    MultiPicker(std::vector<dk::Binding<Value>> selections, std::function<std::string(const Value&)> title)
        : selections_(std::move(selections)), title_(std::move(title)) {}

    std::optional<Value> commonValue() const { return uniformValue(currentValues(selections_)); }
    // The current-value label and whether it stands for a mixed selection (shown
    // in the secondary style while the picker is enabled).
    std::string valueTitle() const {
        const auto common = commonValue();
        return common ? title_(*common) : multipleTitle;
    }
    bool isMixed() const { return !commonValue(); }
    void choose(const Value& value) const {
        for (const auto& selection : selections_) selection.setValue(value);
    }

private:
    std::vector<dk::Binding<Value>> selections_;
    std::function<std::string(const Value&)> title_;
};

} // namespace facetry
