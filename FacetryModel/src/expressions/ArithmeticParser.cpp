/*
 * Builds an expression tree from lexemes by recursive descent and computes its value. An additive
 * chain is made of multiplicative chains, whose operands are numbers, parenthesized expressions or
 * signed operands. The parsing steps share one position in the lexeme list and answer null when
 * nothing fits, which ends in none for the whole input. Evaluation walks the finished tree and
 * gives none for division by zero or a result that isn't finite.
 */
#include <FacetryModel/Arithmetic.h>

#include <charconv>
#include <cmath>

namespace facetry::Arithmetic {

namespace {

// Deeper nesting, or longer chains, answer none instead of exhausting the
// stack when the tree is built or evaluated.
constexpr int maximumDepth = 200;
// Grouping from the left makes the tree as deep as the chain is long: 4095 lexemes without blanks
// can hold 2047 operators, and evaluation recurses through each level.
constexpr size_t maximumLexemes = 4096;

// Reads one lexeme list once, from front to back, stepping back only when an attempt fails.
class Parser {
public:
    explicit Parser(const std::vector<Lexeme>& lexemes) : lexemes_(lexemes) {}

    std::optional<Expression> parseWhole() {
        auto expression = additive();
        skipWhitespace();
        // Lexemes left over mean the text as a whole is no expression: "1 2" stops after the 1 and
        // gives none.
        if (!expression || position_ != lexemes_.size()) return std::nullopt;
        return *expression;
    }

private:
    using Node = std::shared_ptr<const Expression>;

    void skipWhitespace() {
        while (position_ < lexemes_.size() && lexemes_[position_].kind == Lexeme::Kind::whitespace) ++position_;
    }
    bool atPunctuation(Punctuation p) const {
        return position_ < lexemes_.size() && lexemes_[position_].kind == Lexeme::Kind::punctuation &&
               lexemes_[position_].punctuation() == p;
    }
    // The operator of the given precedence at the next non-blank lexeme, taken.
    std::optional<BinaryOperator> takeOperator(bool multiplicative) {
        // Kept so that a failed attempt also gives back the blanks it skipped.
        const size_t start = position_;
        skipWhitespace();
        const std::pair<Punctuation, BinaryOperator> candidates[2] = {
            multiplicative ? std::pair{Punctuation::asterisk, BinaryOperator::multiply}
                           : std::pair{Punctuation::plus, BinaryOperator::add},
            multiplicative ? std::pair{Punctuation::slash, BinaryOperator::divide}
                           : std::pair{Punctuation::minus, BinaryOperator::subtract},
        };
        for (const auto& [p, op] : candidates) {
            if (atPunctuation(p)) {
                ++position_;
                return op;
            }
        }
        position_ = start;
        return std::nullopt;
    }

    static Node binary(Node lhs, BinaryOperator op, Node rhs) {
        Expression node;
        node.kind = Expression::Kind::binaryOperation;
        node.binaryOperator = op;
        node.first = std::move(lhs);
        node.second = std::move(rhs);
        return std::make_shared<const Expression>(std::move(node));
    }

    // Operators of one precedence, grouped from the left; the operands of the
    // additive level are multiplicative chains.
    Node chain(bool multiplicative) {
        // For "2+3*4" the additive chain reads 2, takes the plus, and gets 3*4 as one operand from
        // the multiplicative chain, which makes 14.
        auto next = [&] { return multiplicative ? operand() : chain(true); };
        Node lhs = next();
        if (!lhs) return nullptr;
        while (auto op = takeOperator(multiplicative)) {
            Node rhs = next();
            // An operator without a right operand fails the whole chain, so "1+" gives none.
            if (!rhs) return nullptr;
            // The tree so far becomes the left operand: "10-5-3" is (10-5)-3, which is 2.
            lhs = binary(lhs, *op, rhs);
        }
        return lhs;
    }
    Node additive() { return chain(false); }

    // Blanks are skipped here, before the operand, and not inside unary. The three attempts start
    // at the same lexeme, as a failed one leaves the position where it was.
    Node operand() {
        skipWhitespace();
        if (auto number = literal()) return number;
        if (auto body = parenthesized()) return body;
        return unary();
    }

    Node literal() {
        if (position_ >= lexemes_.size() || lexemes_[position_].kind != Lexeme::Kind::number) return nullptr;
        const std::string& text = lexemes_[position_].text;
        Expression node;
        node.kind = Expression::Kind::literal;
        // Locale-independent and correctly rounded; too many digits give an
        // infinity, which evaluation refuses.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), node.literal);
        // from_chars leaves its target untouched when the number is out of range, so the infinity
        // must be stored explicitly.
        if (result.ec == std::errc::result_out_of_range) node.literal = HUGE_VAL;
        ++position_;
        return std::make_shared<const Expression>(std::move(node));
    }

    Node parenthesized() {
        if (!atPunctuation(Punctuation::openParen)) return nullptr;
        // Depth counts open parentheses only, so the 201st nested one is refused.
        if (depth_ >= maximumDepth) return nullptr;
        const size_t start = position_;
        ++position_;
        ++depth_;
        Node body = additive();
        // Lowered before any return, so that parentheses side by side, as in "(1)+(2)", don't add
        // up.
        --depth_;
        skipWhitespace();
        if (!body || !atPunctuation(Punctuation::closeParen)) {
            position_ = start;
            return nullptr;
        }
        ++position_;
        Expression node;
        node.kind = Expression::Kind::parenthesized;
        node.first = std::move(body);
        return std::make_shared<const Expression>(std::move(node));
    }

    // A sign touching a number or an opening parenthesis; no second sign.
    Node unary() {
        const bool plus = atPunctuation(Punctuation::plus);
        if (!plus && !atPunctuation(Punctuation::minus)) return nullptr;
        const size_t start = position_;
        ++position_;
        // No blanks are skipped after the sign: "-5" and "3 - -5" parse, while "- 5" and "--5"
        // give none.
        Node operand = literal();
        if (!operand) operand = parenthesized();
        if (!operand) {
            position_ = start;
            return nullptr;
        }
        Expression node;
        node.kind = Expression::Kind::unaryOperation;
        node.unaryOperator = plus ? UnaryOperator::plus : UnaryOperator::minus;
        node.first = std::move(operand);
        return std::make_shared<const Expression>(std::move(node));
    }

    // Held by reference, so the list must outlive the parser.
    const std::vector<Lexeme>& lexemes_;
    // Index of the next unread lexeme; it equals the size of the list at the end.
    size_t position_ = 0;
    int depth_ = 0;
};

} // namespace

std::optional<Expression> parse(const std::vector<Lexeme>& lexemes) {
    if (lexemes.size() > maximumLexemes) return std::nullopt;
    return Parser(lexemes).parseWhole();
}

// Works from the leaves up, and a none in any operand makes the whole expression none.
std::optional<double> Expression::value() const {
    std::optional<double> result;
    switch (kind) {
    case Kind::literal: result = literal; break;
    case Kind::parenthesized: result = first->value(); break;
    case Kind::unaryOperation:
        result = first->value();
        if (result && unaryOperator == UnaryOperator::minus) result = -*result;
        break;
    case Kind::binaryOperation: {
        const auto lhs = first->value();
        const auto rhs = second->value();
        if (!lhs || !rhs) return std::nullopt;
        switch (binaryOperator) {
        case BinaryOperator::add: result = *lhs + *rhs; break;
        case BinaryOperator::subtract: result = *lhs - *rhs; break;
        case BinaryOperator::multiply: result = *lhs * *rhs; break;
        case BinaryOperator::divide:
            // Catches minus zero as well, since it compares equal to 0.
            if (*rhs == 0) return std::nullopt;
            result = *lhs / *rhs;
            break;
        }
        break;
    }
    }
    // Tested at each level, so an overflow inside a subexpression isn't hidden further up: 1
    // divided by an infinite product gives none, not 0.
    if (!result || !std::isfinite(*result)) return std::nullopt;
    return result;
}

} // namespace facetry::Arithmetic
