// Our reader of JSON text must take exactly what the JSON library's own parser takes and
// give the same values, number kinds included: stored documents were read by that parser
// before, and the decoders tell integers, unsigned integers and doubles apart.

#include <DKFoundation/DKJSONValueCoding.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Equal values of the same JSON kinds all the way down; doubles bit for bit.
bool sameValue(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case nlohmann::json::value_t::number_float: {
        const double x = a.get<double>(), y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case nlohmann::json::value_t::array:
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    case nlohmann::json::value_t::object: {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
            if (it.key() != other.key() || !sameValue(it.value(), other.value())) return false;
        return true;
    }
    default: return a == b;
    }
}

std::optional<nlohmann::json> libraryParse(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> ourParse(const std::string& text) {
    try {
        return dk::parseJSONData(text);
    } catch (const DKError& error) {
        EXPECT_EQ(dk::codingErrorCode(error), DKCodingDataCorruptedError);
        return std::nullopt;
    }
}

void expectSameReading(const std::string& text) {
    const auto ours = ourParse(text);
    const auto theirs = libraryParse(text);
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << (ours ? "we took " : "we refused ") << text;
    if (ours) EXPECT_TRUE(sameValue(*ours, *theirs)) << text << " read as " << ours->dump();
}

} // namespace

TEST(JSONReading, TakesAndRefusesWhatTheLibraryParserDoes) {
    const char* const texts[] = {
        // numbers: kinds, limits, forms the grammar refuses
        "0", "-0", "1", "-1", "0.0", "-0.0", "1e2", "1E+2", "1e-2", "12.5e-3", "18446744073709551615",
        "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "9223372036854775808", "1e308", "1e309",
        "-1e400", "1e-400", "4.9e-324", "2.2250738585072011e-308", "0.1", "123456789012345678901234", "01", "-", "+1",
        "1.", ".5", "1e", "1e+", "--1", "0x10", "NaN", "Infinity", "1.5.2",
        // literals and whitespace
        "true", "false", "null", "tru", "nulll", " \t\r\n[ ] ", "\f1", "[1,]", "[,1]", "[1 2]", "", " ",
        // strings: escapes, surrogates, control characters, UTF-8
        R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0041\u00e9\u20AC")", R"("\ud83d\ude00")", R"("\ud83d")",
        R"("\ude00")", R"("\ud83d\u0041")", R"("\u12")", R"("\x")", "\"a\x01\"", "\"a\x7f\"", "\"\\u0000\"",
        "\"caf\xC3\xA9\"", "\"caf\xC3\"", "\"\xE0\x80\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
        "\"\xF0\x9F\x98\x80\"", "\"\xFF\"", "\"unclosed",
        // objects: duplicate keys, keys that are not strings, separators
        R"({"a": 1, "b": [true, null], "a": {"c": 2}})", R"({"a" 1})", R"({1: 2})", R"({"a": 1,})", R"({,})",
        R"({"a": 1 "b": 2})", R"({})", R"({"":0})", R"([[[]], {}, [{}]])", "[1] 2", "{\"a\": 1}}",
        // a byte-order mark opens the text or not at all
        "\xEF\xBB\xBF{}", "\xEF\xBB{}", " \xEF\xBB\xBF{}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        expectSameReading(text);
    }
}

TEST(JSONReading, AgreesWithTheLibraryParserOnRandomText) {
    // Pieces that make mostly well-formed text and, mixed at random, every kind of fault.
    const std::vector<std::string> pieces = {
        "{",  "}",     "[",    "]",    ",",    ":", "\"k\"", "\"\\u00e9\"", "\"\\n",    "\"",   "1",
        "-0", "2.5e3", "1e99", "true", "null", " ", "\n",    "\\",          "\xC3\xA9", "\xC3", "18446744073709551616",
        "e",  "."};
    std::mt19937 random(33);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = 1 + int(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        expectSameReading(text);
        if (testing::Test::HasFailure()) break;
    }
}

std::string nested(std::size_t depth, const std::string& inner = "1") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"a\":" : "[";
    text += inner;
    for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
    return text;
}

TEST(JSONReading, ReadsNestingUpToTheLimitAndRefusesDeeperWhereTheLimitIsPassed) {
    const nlohmann::json value = dk::parseJSONData(nested(dk::maximumJSONNestingDepth));
    const nlohmann::json* inner = &value;
    for (std::size_t i = 0; i < dk::maximumJSONNestingDepth; ++i) inner = i % 2 ? &(*inner)["a"] : &(*inner)[0];
    EXPECT_EQ(*inner, 1);

    // One level more, with or without the rest of the text: refused at the level that
    // passes the limit, so a huge text is never read to its end.
    for (const std::string& text :
         {nested(dk::maximumJSONNestingDepth + 1), std::string(std::size_t(1) << 24, '[') + "not even read"}) {
        SCOPED_TRACE(text.substr(0, 16));
        try {
            dk::parseJSONData(text);
            ADD_FAILURE() << "took " << text.size() << " bytes";
        } catch (const DKError& error) {
            EXPECT_EQ(dk::codingErrorCode(error), DKCodingDataCorruptedError);
            EXPECT_NE(error.localizedDescription().find("nested more than 512 deep"), std::string::npos)
                << error.localizedDescription();
        }
    }
}

namespace {

struct OnlyA {
    bool a = false;
    static OnlyA decode(const dk::Decoder& decoder) { return {decoder.keyedContainer().decode<bool>("a")}; }
};

} // namespace

TEST(JSONReading, FreesUnreadMembersNestedAsDeepAsAllowed) {
    // The outer object, the levels made here and the innermost empty array: the limit exactly.
    const std::string deep = nested(dk::maximumJSONNestingDepth - 2, "[]");
    EXPECT_TRUE(dk::decodeJSONData<OnlyA>(R"({"deep": )" + deep + R"(, "a": true, "more": [1, "x", {}]})").a);
}
