#include <FacetryModel/Arithmetic.h>

#include <cmath>
#include <memory>
#include <mutex>

#include <unicode/unum.h>
#include <unicode/ustring.h>

namespace facetry {

namespace {

// Plain decimal numbers in the user's locale: no grouping, at most one
// fraction digit, lenient reading (a comma separator where the locale has one).
// Made once; formatting and parsing share it under a lock.
class ExpressionFormatter {
public:
    static ExpressionFormatter& shared() {
        static ExpressionFormatter formatter;
        return formatter;
    }

    std::string format(double value) {
        if (!format_) return {};
        std::lock_guard lock(mutex_);
        UErrorCode status = U_ZERO_ERROR;
        UChar buffer[128];
        const int32_t length = unum_formatDouble(format_.get(), value, buffer, 128, nullptr, &status);
        if (U_FAILURE(status) || length > 128) return {};
        char utf8[512];
        int32_t utf8Length = 0;
        u_strToUTF8(utf8, sizeof utf8, &utf8Length, buffer, length, &status);
        if (U_FAILURE(status)) return {};
        return std::string(utf8, static_cast<size_t>(utf8Length));
    }

    std::optional<double> parse(std::string_view text) {
        if (!format_ || text.size() > 256) return std::nullopt;
        std::lock_guard lock(mutex_);
        UErrorCode status = U_ZERO_ERROR;
        UChar buffer[512];
        int32_t length = 0;
        u_strFromUTF8(buffer, 512, &length, text.data(), static_cast<int32_t>(text.size()), &status);
        if (U_FAILURE(status)) return std::nullopt;
        int32_t position = 0;
        const double value = unum_parseDouble(format_.get(), buffer, length, &position, &status);
        if (U_FAILURE(status)) return std::nullopt;
        return value;
    }

private:
    struct Closer {
        void operator()(UNumberFormat* format) const { unum_close(format); }
    };

    ExpressionFormatter() {
        UErrorCode status = U_ZERO_ERROR;
        // A null locale is the user's current one.
        format_.reset(unum_open(UNUM_DECIMAL, nullptr, 0, nullptr, nullptr, &status));
        if (U_FAILURE(status)) {
            format_.reset();
            return;
        }
        unum_setAttribute(format_.get(), UNUM_GROUPING_USED, 0);
        unum_setAttribute(format_.get(), UNUM_MIN_FRACTION_DIGITS, 0);
        unum_setAttribute(format_.get(), UNUM_MAX_FRACTION_DIGITS, 1);
        unum_setAttribute(format_.get(), UNUM_LENIENT_PARSE, 1);
    }

    std::unique_ptr<UNumberFormat, Closer> format_;
    std::mutex mutex_;
};

} // namespace

std::string expressionEvaluatingOneDecimalFormatted(double value) {
    return ExpressionFormatter::shared().format(value);
}

void setExpressionEvaluatingOneDecimalFormatted(double& value, std::string_view text) {
    const auto result = Arithmetic::evaluation(text, value);
    switch (result.outcome) {
    case Arithmetic::Evaluation::Outcome::value: value = result.value; return;
    // Division by zero or overflow: the field keeps what it had.
    case Arithmetic::Evaluation::Outcome::refused: return;
    case Arithmetic::Evaluation::Outcome::unparsable: break;
    }
    const auto number = ExpressionFormatter::shared().parse(text);
    value = number && std::isfinite(*number) ? *number : 0;
}

} // namespace facetry
