/*
 * Checks the arithmetic that number fields accept, from the bare evaluator up to the field
 * functions that format and store a value. The evaluator is tried on its own and then with a
 * current value that a leading operator can continue from. Two kinds of failure are kept apart:
 * text that is no expression, and an expression whose result is refused. The field tests at the
 * end depend on that difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include <DKFoundation/Locale.h>
#include <FacetryModel/Arithmetic.h>

namespace facetry {
namespace {

// An empty expected value means that the text must give no result.
struct Case {
    std::string text;
    std::optional<double> expected;
};

// The caller passes the evaluation to run, so the same loop serves tests with and without a
// current value.
void expectEvaluations(const std::vector<Case>& cases,
                       const std::function<std::optional<double>(const std::string&)>& run) {
    for (const Case& c : cases) {
        // The quotes make empty text and surrounding spaces visible in a failure.
        SCOPED_TRACE("\"" + c.text + "\"");
        const auto result = run(c.text);
        // Once this passes, an expected value implies a result, so the dereference below has
        // something to read. On failure it leaves this helper, skipping the remaining rows, but
        // the calling test goes on.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(*result, *c.expected);
        }
    }
}

TEST(ArithmeticTest, PrecedenceSignsAndParentheses) {
    expectEvaluations(
        {
            {"2*45", 90},
            {"(100-12)/2", 44},
            {"1+2*3", 7},
            {"2*3+4*5", 26},
            {"1.5+2", 3.5},
            {"2*-3", -6},
            {"2 - -3", 5},
            {"2 -3", -1},
            {"-(2+3)", -5},
            {"((2))", 2},
            {"  7  ", 7},
            {"+5", 5},
            {"-5", -5},
            {"12.25", 12.25},
            {"0.1+0.2", 0.1 + 0.2},
            {"\t3\n*\u00a02", 6},
            {"(1 + 2) * (3 - 1)", 6},
        },
        [](const std::string& text) { return Arithmetic::evaluate(text); });
}

// The rows are chosen so that grouping from the right would show: 10 - (2 - 3) is 11 instead of 5,
// 8 / (4 / 2) is 4 instead of 1, and 6 / (2 * 3) is 1 instead of 9.
TEST(ArithmeticTest, OperatorsOfEqualPrecedenceGroupFromTheLeft) {
    expectEvaluations(
        {
            {"10 - 2 - 3", 5},
            {"8 / 4 / 2", 1},
            {"6 - 2 + 1", 5},
            {"6/2*3", 9},
            {"10 - 2 * 3 - 1", 3},
            {"100 / 10 * 2 - 5 - 5", 10},
        },
        [](const std::string& text) { return Arithmetic::evaluate(text); });
}

// A sign must touch what it applies to, and a decimal point needs digits on both sides. In the
// last row each factor of 300 nines fits in a double, but their product, near 1e600, does not.
TEST(ArithmeticTest, TextThatIsNoExpressionAndRefusedResultsGiveNoValue) {
    expectEvaluations(
        {
            // Not an expression.
            {"", std::nullopt},
            {"1.", std::nullopt},
            {".5", std::nullopt},
            {"1e3", std::nullopt},
            {"2^3", std::nullopt},
            {"3(2)", std::nullopt},
            {"1 2", std::nullopt},
            {"- 5", std::nullopt},
            {"--5", std::nullopt},
            {"+-5", std::nullopt},
            {"(1", std::nullopt},
            {"1)", std::nullopt},
            {"2*", std::nullopt},
            {"abc", std::nullopt},
            {"\u0663", std::nullopt} /* Arabic-Indic three */,
            {"1,5", std::nullopt},
            // Refused results.
            {"1/0", std::nullopt},
            {"0/0", std::nullopt},
            {"-1/(2-2)", std::nullopt},
            {std::string(400, '9'), std::nullopt},
            {std::string(300, '9') + "*" + std::string(300, '9'), std::nullopt},
        },
        [](const std::string& text) { return Arithmetic::evaluate(text); });
    // Both texts give no value, so only the outcome tells a division by zero from an unfinished
    // expression.
    EXPECT_EQ(Arithmetic::evaluation("1/0").outcome, Arithmetic::Evaluation::Outcome::refused);
    EXPECT_EQ(Arithmetic::evaluation("1/").outcome, Arithmetic::Evaluation::Outcome::unparsable);
}

TEST(ArithmeticTest, DeepOrLongInputAnswersNoneWithoutExhaustingTheStack) {
    // This text and the chain below are each 200001 characters long, one nested and one flat, to
    // cover both ways a parser could recurse too far.
    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_FALSE(Arithmetic::evaluate(deep));
    std::string longChain = "1";
    for (int k = 0; k < 100000; ++k) longChain += "+1";
    EXPECT_FALSE(Arithmetic::evaluate(longChain));
    // Moderate nesting must still work, so the limit cannot simply be set very low.
    EXPECT_EQ(Arithmetic::evaluate(std::string(50, '(') + "4" + std::string(50, ')')), 4);

    // Pasted text far beyond any expression is refused before it is read, whatever it holds.
    for (const std::string& pasted : {std::string(1 << 20, '1'), std::string(1 << 20, ' '), longChain}) {
        EXPECT_FALSE(Arithmetic::tokenize(pasted));
        // Refused text gives no value even when a current value is supplied; it does not fall back
        // to 10.
        EXPECT_FALSE(Arithmetic::evaluate(pasted, 10));
    }
    // The maximum length itself is allowed and one character more is not.
    const std::string longest(Arithmetic::maximumExpressionLength, '7');
    EXPECT_TRUE(Arithmetic::tokenize(longest));
    EXPECT_FALSE(Arithmetic::tokenize(longest + "7"));
}

// A leading +, * or / continues from the current value, so "+5" gives 15. A leading minus is read
// as a sign instead: "-5" replaces the value with -5, and "-3*2" gives -6. Empty text returns the
// current value.
TEST(ArithmeticTest, TheCurrentValueIsTheImplicitFirstOperand) {
    const double ten = 10;
    expectEvaluations(
        {
            {"+5", 15},
            {"*2", 20},
            {"/4", 2.5},
            {"-5", -5},
            {"-3*2", -6},
            {"5", 5},
            {"1+2", 3},
            {"", 10},
            {"- 5", std::nullopt},
            {"* 2 - 3", 17}, // (10 x 2) - 3, grouped from the left
            {"+5 - 3", 12},  // the operator that joins the current value decides
            {"/0", std::nullopt},
        },
        [&](const std::string& text) { return Arithmetic::evaluate(text, ten); });
    // Exponent notation cannot be combined: the text stands alone.
    EXPECT_EQ(Arithmetic::evaluate("+1", 1e-05), 1);
    EXPECT_EQ(Arithmetic::evaluate("+1", -2.5), -1.5);
    EXPECT_EQ(Arithmetic::evaluate("*2", 100000), 200000);
}

// Whole numbers keep ".0", and a small value such as 1e-05 is written with an exponent.
TEST(ArithmeticTest, ShortestDecimalTextKeepsAFractionAndReadsBack) {
    const std::pair<double, const char*> cases[] = {
        {10, "10.0"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {100000, "100000.0"}, {1e-05, "1e-05"}, {0, "0.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Arithmetic::shortestDecimalText(value), text);
}

TEST(OneDecimalFieldTest, ZeroShowsWithoutASign) {
    dk::Locale::Scoped english("en_US");
    const std::pair<double, const char*> cases[] = {
        {-0.0, "0"}, {0.0, "0"}, {-0.04, "0"}, {-0.01, "0"}, {-0.06, "-0.1"}, {-1e-300, "0"}, {-2.0, "-2"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(expressionEvaluatingOneDecimalFormatted(value), shown) << value;
    // Declared after the English scope, this one is destroyed first, so the two unwind in the
    // right order.
    dk::Locale::Scoped german("de_DE");
    EXPECT_EQ(expressionEvaluatingOneDecimalFormatted(-0.0), "0");
    EXPECT_EQ(expressionEvaluatingOneDecimalFormatted(-0.5), "-0,5");
}

TEST(OneDecimalFieldTest, ShowsOneFractionDigitAndEvaluatesWrittenText) {
    // Field text follows the user's locale; fix it here.
    dk::Locale::Scoped english("en_US");
    EXPECT_EQ(expressionEvaluatingOneDecimalFormatted(2.0), "2");
    // 2.25 is exact in binary, so this is a true tie, and it goes to the even digit 2 and not up
    // to 2.3.
    EXPECT_EQ(expressionEvaluatingOneDecimalFormatted(2.25f), "2.2");
    EXPECT_EQ(expressionEvaluatingOneDecimalFormatted(-0.5), "-0.5");

    struct FieldCase {
        double current;
        std::string text;
        double expected;
    };
    // Text that cannot be parsed sets the field to 0, unlike a refused result, which keeps 10.
    const FieldCase cases[] = {
        {10, "-5", -5},
        {10, "+5", 15},
        {10, "", 10},
        {10, "abc", 0},
        {10, "*2", 20},
        // A refused result leaves the field as it was.
        {10, "/0", 10},
        {10, "1/(1-1)", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The setter changes its argument in place, so each row works on its own copy.
        double value = c.current;
        setExpressionEvaluatingOneDecimalFormatted(value, c.text);
        EXPECT_DOUBLE_EQ(value, c.expected);
    }
    // The field functions must accept a float as well as a double.
    float single = 1.5f;
    setExpressionEvaluatingOneDecimalFormatted(single, "*3");
    EXPECT_FLOAT_EQ(single, 4.5f);
}

} // namespace
} // namespace facetry
