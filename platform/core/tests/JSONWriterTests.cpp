/*
 * Holds DKJSONWriter to its exact output, compact and pretty, and to the error it throws for
 * values JSON cannot represent. Expected texts are complete literals, so a change in spacing,
 * escaping, number form or member order fails a case. Doubles are also parsed back with
 * nlohmann::json to show that no precision is lost, and a refused value must come with the path
 * from the root to the offending spot.
 */
#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/DKJSONWriter.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using nlohmann::ordered_json;

namespace {

// The newline option stays at its default, so texts expected from these options end with the last
// bracket or scalar.
DKJSONWritingOptions pretty(bool sorted = false, bool escapeSlashes = true) {
    DKJSONWritingOptions options;
    options.prettyPrinted = true;
    options.sortedKeys = sorted;
    options.escapeSlashes = escapeSlashes;
    return options;
}

// Layout and key order rest on the defaults: no added spaces or line breaks, and members in the
// order the value holds them.
DKJSONWritingOptions compact(bool escapeSlashes = true) {
    DKJSONWritingOptions options;
    options.escapeSlashes = escapeSlashes;
    return options;
}

} // namespace

TEST(JSONWriter, WritesEachFormExactly) {
    struct Case {
        const char* name;
        ordered_json value;
        DKJSONWritingOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {"integers", ordered_json::array({0, -7, 9007199254740993LL, 18446744073709551615ULL}), compact(),
         "[0,-7,9007199254740993,18446744073709551615]"},
        {"doubles", ordered_json::array({1.0, 0.5, -2.0, 1e-05, 0.1, 1e21, 123456.789, -0.0}), compact(),
         "[1,0.5,-2,1e-05,0.1,1e+21,123456.789,-0]"},
        {"insertion order", ordered_json{{"b", 1}, {"a", 2}}, compact(), R"({"b":1,"a":2})"},
        {"sorted bytewise",
         ordered_json{{"b", 1}, {"a", 2}, {"B", 3}, {"\xC3\xA9", 4}, {"a-b", 5}, {"a-specializations", 6}},
         [] {
             // Keys compare as bytes, not by language: "B" (0x42) comes before "a" (0x61), "a"
             // before the longer "a-b" it begins, and the key starting with 0xC3 comes last
             // although it was inserted fourth.
             auto o = compact();
             o.sortedKeys = true;
             return o;
         }(),
         R"({"B":3,"a":2,"a-b":5,"a-specializations":6,"b":1,")"
         "\xC3\xA9"
         R"(":4})"},
        {"slash escaped", ordered_json("a/b"), compact(true), R"("a\/b")"},
        {"slash bare", ordered_json("a/b"), compact(false), R"("a/b")"},
        {"slash in key", ordered_json{{"x/y", "/"}}, compact(true), R"({"x\/y":"\/"})"},
        {"controls", ordered_json(std::string("q\"b\\\b\f\n\r\t\x01\x1f\x7f", 12)), compact(),
         R"("q\"b\\\b\f\n\r\t\u0001\u001f)"
         "\x7f"
         R"(")"},
        {"unicode as bytes", ordered_json("caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8"), compact(),
         "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8\""},
        {"scalars", ordered_json::array({nullptr, true, false, ""}), compact(), R"([null,true,false,""])"},
        {"empty containers pretty", ordered_json{{"a", ordered_json::array()}, {"b", ordered_json::object()}}, pretty(),
         "{\n  \"a\" : [],\n  \"b\" : {}\n}"},
        {"nested pretty sorted",
         ordered_json{{"groups", ordered_json::array({ordered_json{{"name", "x"}, {"layers", ordered_json::array()}}})},
                      {"fill", "automatic"},
                      {"list", ordered_json::array({1, ordered_json::array({2}), ordered_json::object()})}},
         pretty(true),
         "{\n"
         "  \"fill\" : \"automatic\",\n"
         "  \"groups\" : [\n"
         "    {\n"
         "      \"layers\" : [],\n"
         "      \"name\" : \"x\"\n"
         "    }\n"
         "  ],\n"
         "  \"list\" : [\n"
         "    1,\n"
         "    [\n"
         "      2\n"
         "    ],\n"
         "    {}\n"
         "  ]\n"
         "}"},
        {"top-level empty array pretty", ordered_json::array(), pretty(), "[]"},
        {"top-level scalar pretty", ordered_json(0.5), pretty(), "0.5"},
        {"many members sorted",
         [] {
             // Members go in from "t": 19 down to "a": 0, the exact reverse of the expected text,
             // so output in insertion order cannot pass.
             ordered_json object = ordered_json::object();
             for (int i = 19; i >= 0; --i) object[std::string(1, char('a' + i))] = i;
             return object;
         }(),
         [] {
             auto o = compact();
             o.sortedKeys = true;
             return o;
         }(),
         R"({"a":0,"b":1,"c":2,"d":3,"e":4,"f":5,"g":6,"h":7,"i":8,"j":9,"k":10,"l":11,"m":12,"n":13,"o":14,"p":15,)"
         R"("q":16,"r":17,"s":18,"t":19})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DKJSONWriter::write(c.value, c.options), c.expected);
    }
}

TEST(JSONWriter, DoublesReadBackExactly) {
    // The list reaches both ends of the range: 5e-324 is the smallest positive double and
    // 1.7976931348623157e308 the largest finite one.
    for (double value : {0.1, 1.0 / 3.0, 1e-05, 5e-324, 1.7976931348623157e308, 2.5e-8, 123456789012.5}) {
        SCOPED_TRACE(value);
        std::string text = DKJSONWriter::write(ordered_json(value));
        // An exponent follows the shortest digits directly: 1e-05, not 1.0e-05.
        EXPECT_EQ(text.find(".0e"), std::string::npos);
        EXPECT_FALSE(text.ends_with(".0"));
        // This compares exactly, without tolerance, so 1.0 / 3.0 passes only if enough digits were
        // written to identify that one double.
        EXPECT_EQ(nlohmann::json::parse(text).get<double>(), value);
    }
}

TEST(JSONWriter, AppendsOneNewlineWhenAsked) {
    DKJSONWritingOptions options = pretty(true);
    options.appendNewline = true;
    // The newline follows the whole value, even an empty array that takes a single line.
    EXPECT_EQ(DKJSONWriter::write(ordered_json::array(), options), "[]\n");
    // The unordered value type writes its own (sorted) order just the same.
    EXPECT_EQ(DKJSONWriter::write(nlohmann::json{{"b", 1}, {"a", "/"}}, options),
              "{\n  \"a\" : \"\\/\",\n  \"b\" : 1\n}\n");
    // jsonData lays its text out as pretty does. Its first flag goes with the final newline, and
    // its second decides whether "a/b" is written with an escaped slash.
    EXPECT_EQ(dk::jsonData(std::map<std::string, std::string>{}, true), "{}\n");
    EXPECT_EQ(dk::jsonData(std::vector<std::string>{"a/b"}, false, true), "[\n  \"a\\/b\"\n]");
    EXPECT_EQ(dk::jsonData(std::vector<std::string>{"a/b"}, false, false), "[\n  \"a/b\"\n]");
}

TEST(JSONWriter, RefusesWhatJSONCannotHoldNamingWhere) {
    struct Case {
        const char* name;
        ordered_json value;
        const char* path;
    };
    // Paths join member names with dots and put array indexes in brackets. In the last case "a"
    // and b[0] are finished before the fault, so their steps must be gone again when b[1].d.e is
    // reported. A broken key is itself the last step of its path, with its raw byte kept.
    const Case cases[] = {
        {"nan", ordered_json{{"a", ordered_json::array({1, std::nan("")})}}, "a[1]"},
        {"infinity", ordered_json::array({-std::numeric_limits<double>::infinity()}), "[0]"},
        {"broken UTF-8 value", ordered_json{{"k", "\xC3"}}, "k"},
        {"broken UTF-8 key", ordered_json{{"ok", ordered_json{{"\xFF", 1}}}}, "ok.\xFF"},
        {"binary", ordered_json{{"b", ordered_json::binary({1, 2})}}, "b"},
        {"deep, after siblings written",
         ordered_json{{"a", ordered_json{{"x", 1}}},
                      {"b", ordered_json::array(
                                {ordered_json{{"c", 1}}, ordered_json{{"d", ordered_json{{"e", "\xC3"}}}}})}},
         "b[1].d.e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DKJSONWriter::write(c.value, pretty());
            // Reached only if write returns, which would mean the value was accepted.
            ADD_FAILURE() << "written";
        } catch (const DKError& error) {
            EXPECT_EQ(dk::codingErrorCode(error), DKCodingInvalidValueError);
            EXPECT_EQ(dk::describeCodingPath(dk::codingPath(error)), c.path);
        }
    }
}
