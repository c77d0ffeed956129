/*
 * Exercises a JSON codec in both directions, along with the Base64 decoder and the text writer
 * beside it. The small value types at the top nest inside one another, so a single decode or
 * encode of a Document runs through keyed containers, arrays, optionals, string forms and byte
 * strings, and a fault at the bottom has a long coding path to report. The error tests share one
 * shape: make the call, record a failure if it returns, then inspect the code, path or wording of
 * the caught DKError. Later tests hold containers and decoders across other calls, to check that
 * they keep pointing at their own value and path.
 */
#include <DKFoundation/Base64.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// A value stored as one string, refusing unknown text with its own error.
struct Severity {
    enum Kind { warning, error } kind;
    std::string encodedString() const { return kind == warning ? "warning" : "error"; }
    // Matching is exact. The error thrown for other text carries no coding path and reaches the
    // caller unchanged, which StringFormsPassTheirOwnErrorsOn checks.
    static Severity fromEncodedString(const std::string& text) {
        if (text == "warning") return {warning};
        if (text == "error") return {error};
        throw DKError::make("A Severity must be one of “warning” or “error”.");
    }
    bool operator==(const Severity&) const = default;
};

// A keyed value in which both members are required. Equality is memberwise, so a Shadow whose
// opacity is NaN is not equal to itself.
struct Shadow {
    std::string kind;
    double opacity = 0;

    static Shadow decode(const dk::Decoder& decoder) {
        auto container = decoder.keyedContainer();
        Shadow shadow;
        shadow.kind = container.decode<std::string>("kind");
        // The kind is checked before opacity is read, so an unknown kind is the fault reported
        // even when opacity is bad as well. The error is made by the container from the key, which
        // puts "kind" at the end of the path, as in layers[0].shadow.kind.
        if (shadow.kind != "neutral" && shadow.kind != "layer-color") {
            throw container.dataCorruptedError("kind", "Unknown shadow kind " + shadow.kind + ".");
        }
        shadow.opacity = container.decode<double>("opacity");
        return shadow;
    }
    void encode(dk::Encoder& encoder) const {
        auto container = encoder.keyedContainer();
        container.encode(kind, "kind");
        container.encode(opacity, "opacity");
    }
    bool operator==(const Shadow&) const = default;
};

// Only the name is required. Encoding leaves out whatever holds its default, and decoding puts the
// same default back, so the two functions must agree on the defaults for a round trip to compare
// equal.
struct Layer {
    std::string name;
    std::optional<Shadow> shadow;
    std::vector<Severity> severities;
    std::uint8_t count = 0;

    static Layer decode(const dk::Decoder& decoder) {
        auto container = decoder.keyedContainer();
        Layer layer;
        layer.name = container.decode<std::string>("name");
        // An absent shadow gives nullopt, but one that is present and malformed still throws; it
        // is not treated as missing.
        layer.shadow = container.decodeIfPresent<Shadow>("shadow");
        layer.severities =
            container.decodeIfPresent<std::vector<Severity>>("severities").value_or(std::vector<Severity>{});
        // The 8-bit type is what makes 256, -1 and 1.5 faults: the number must fit the requested
        // integer type exactly and is neither wrapped nor rounded.
        layer.count = container.decodeIfPresent<std::uint8_t>("count").value_or(0);
        return layer;
    }
    void encode(dk::Encoder& encoder) const {
        auto container = encoder.keyedContainer();
        container.encode(name, "name");
        container.encodeIfPresent(shadow, "shadow");
        // An empty list writes no member at all, and decode turns the missing member back into an
        // empty vector.
        if (!severities.empty()) container.encode(severities, "severities");
        if (count) container.encode(count, "count");
    }
    bool operator==(const Layer&) const = default;
};

// The root value of most tests. Layers must be present, while missing assets decode as an empty
// map; encoding writes both members even when they are empty. Each asset's bytes travel as one
// Base64 string and not as an array of numbers.
struct Document {
    std::vector<Layer> layers;
    std::map<std::string, std::vector<std::uint8_t>> assets;

    static Document decode(const dk::Decoder& decoder) {
        auto container = decoder.keyedContainer();
        // Braced initialisers are evaluated left to right, so a fault in layers is reported before
        // assets is looked at.
        return {container.decode<std::vector<Layer>>("layers"),
                container.decodeIfPresent<std::map<std::string, std::vector<std::uint8_t>>>("assets").value_or(
                    std::map<std::string, std::vector<std::uint8_t>>{})};
    }
    void encode(dk::Encoder& encoder) const {
        auto container = encoder.keyedContainer();
        container.encode(layers, "layers");
        container.encode(assets, "assets");
    }
    bool operator==(const Document&) const = default;
};

// Two numbers stored as a two-element array.
struct Pair {
    int first = 0, second = 0;
    // Each decode call takes the next element, so the order of these two calls decides which
    // number is first. Elements after the second are not looked at.
    static Pair decode(const dk::Decoder& decoder) {
        auto array = decoder.unkeyedContainer();
        Pair pair;
        pair.first = array.decode<int>();
        pair.second = array.decode<int>();
        return pair;
    }
};

} // namespace

TEST(JSONDecoding, FaultsCarryTheirKindAndCodingPath) {
    struct Case {
        const char* json;
        DKCodingErrorCode code;
        const char* path;
        const char* description;
    };
    // A missing key is reported at the object that lacks it, as in layers[1], because there is no
    // value to point at; a null or wrongly typed value is reported at its own path, as in
    // layers[0].name. Keys join with dots and are not escaped, so the asset "a.png" reads
    // assets.a.png. In the last row the raw string leaves \n to the JSON parser, so the Base64
    // decoder receives a real line break after QUJD.
    const Case cases[] = {
        {R"([])", DKCodingTypeMismatchError, "", "Expected an object but found an array."},
        {R"({})", DKCodingKeyNotFoundError, "", "No value associated with key “layers”."},
        {R"({"layers": null})", DKCodingValueNotFoundError, "layers", "Expected an array but found null."},
        {R"({"layers": {}})", DKCodingTypeMismatchError, "layers", "Expected an array but found an object."},
        {R"({"layers": [{"name": "a"}, {}]})", DKCodingKeyNotFoundError, "layers[1]",
         "No value associated with key “name”."},
        {R"({"layers": [{"name": null}]})", DKCodingValueNotFoundError, "layers[0].name",
         "Expected a string but found null."},
        {R"({"layers": [{"name": 3}]})", DKCodingTypeMismatchError, "layers[0].name",
         "Expected a string but found a number."},
        {R"({"layers": [{"name": "a", "shadow": {"kind": "neutral", "opacity": "1"}}]})", DKCodingTypeMismatchError,
         "layers[0].shadow.opacity", "Expected a number but found a string."},
        {R"({"layers": [{"name": "a", "shadow": {"kind": "blue", "opacity": 1}}]})", DKCodingDataCorruptedError,
         "layers[0].shadow.kind", "Unknown shadow kind blue."},
        {R"({"layers": [{"name": "a", "shadow": {"opacity": 1}}]})", DKCodingKeyNotFoundError, "layers[0].shadow",
         "No value associated with key “kind”."},
        {R"({"layers": [{"name": "a", "count": 256}]})", DKCodingDataCorruptedError, "layers[0].count",
         "The number 256 does not fit in the integer type."},
        {R"({"layers": [{"name": "a", "count": -1}]})", DKCodingDataCorruptedError, "layers[0].count",
         "The number -1 does not fit in the integer type."},
        {R"({"layers": [{"name": "a", "count": 1.5}]})", DKCodingDataCorruptedError, "layers[0].count",
         "The number 1.5 does not fit in the integer type."},
        {R"({"layers": [{"name": "a", "severities": [true]}]})", DKCodingTypeMismatchError, "layers[0].severities[0]",
         "Expected a string but found a Boolean."},
        {R"({"layers": [], "assets": {"a.png": "AB=C"}})", DKCodingDataCorruptedError, "assets.a.png",
         "The string is not valid Base64."},
        {R"({"layers": [], "assets": {"a.png": "QUJD\n"}})", DKCodingDataCorruptedError, "assets.a.png",
         "The string is not valid Base64."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            dk::decodeJSONData<Document>(c.json);
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "decoded";
        } catch (const DKError& error) {
            EXPECT_EQ(error.domain(), DKCodingErrorDomain);
            EXPECT_EQ(dk::codingErrorCode(error), c.code);
            EXPECT_EQ(dk::describeCodingPath(dk::codingPath(error)), c.path);
            EXPECT_EQ(dk::codingDebugDescription(error), c.description);
        }
    }
}

TEST(JSONDecoding, ErrorsDescribeThemselvesWithThePath) {
    try {
        dk::decodeJSONData<Document>(R"({"layers": [{"name": 3}]})");
        FAIL();
    } catch (const DKError& error) {
        EXPECT_EQ(error.localizedDescription(), "Expected a string but found a number. (at “layers[0].name”)");
        EXPECT_EQ(dk::codingPath(error),
                  (dk::CodingPath{dk::CodingKey::key("layers"), dk::CodingKey::index(0), dk::CodingKey::key("name")}));
    }
    // An error from another source has no coding code, and the result then tests as false.
    EXPECT_FALSE(dk::codingErrorCode(DKError::make("other")));
}

// Errors find their value again from the top of the document: past siblings nested far
// deeper than any stack would hold, from decoders that outlived the ones they came from,
// and below the path a decoder was started at.
TEST(JSONDecoding, ErrorsFindTheirValueAnywhereInTheDocument) {
    // A member nested as deep as text may nest, before the values the errors are about.
    const std::string deep =
        std::string(dk::maximumJSONNestingDepth - 1, '[') + std::string(dk::maximumJSONNestingDepth - 1, ']');
    // The deep member has one bracket pair fewer than the limit because the enclosing object takes
    // up one level itself, so the text reaches the permitted depth without passing it.
    const nlohmann::json document =
        dk::parseJSONData(R"({"a": )" + deep + R"(, "b": [{"c": 1}, {"long key past the short-string size": "x"}]})");
    // Returns the path of the error the body throws, or "no error" if it throws none, which then
    // fails the comparison with the expected path.
    auto errorPath = [](const auto& body) {
        try {
            body();
        } catch (const DKError& error) {
            return dk::describeCodingPath(dk::codingPath(error));
        }
        return std::string("no error");
    };
    // The Decoder and the keyed container are temporaries that are gone after this statement,
    // while kept goes on being used below.
    const dk::UnkeyedDecoder kept = dk::Decoder(document).keyedContainer().nestedUnkeyedContainer("b");
    // Reading advances an unkeyed decoder, so each check works on a copy and begins again at b[0].
    EXPECT_EQ(errorPath([&] { dk::UnkeyedDecoder(kept).nestedKeyedContainer().decode<std::string>("c"); }), "b[0].c");
    EXPECT_EQ(errorPath([&] {
                  auto array = kept;
                  array.nextDecoder();
                  array.nestedKeyedContainer().decode<int>("long key past the short-string size");
              }),
              "b[1].long key past the short-string size");
    EXPECT_EQ(errorPath([&] {
                  auto array = kept;
                  // Only the exception ends this loop. The array has two elements, so the third
                  // call throws, at index 2.
                  for (;;) array.nextDecoder();
              }),
              "b[2]");
    // The starting path need not match where the value sits: this is b[0] in the document, yet
    // errors below it begin with outer[4].
    const dk::Decoder started(document["b"][0], {dk::CodingKey::key("outer"), dk::CodingKey::index(4)});
    EXPECT_EQ(errorPath([&] { started.keyedContainer().decode<bool>("c"); }), "outer[4].c");
    // The object has no member "d"; the path is built from the key given, whether or not a value
    // is there.
    EXPECT_EQ(errorPath([&] { throw started.keyedContainer().dataCorruptedError("d", "bad"); }), "outer[4].d");
}

TEST(JSONDecoding, TextThatIsNotJSONIsDataCorrupted) {
    // Numbers beyond a double's range fail in the parser wherever they stand,
    // even in a member nobody reads; every such fault is the codec's own error.
    const std::string unclosed(100000, '[');
    // The texts cover empty input, unfinished or malformed syntax, a UTF-8 sequence cut short
    // after its lead byte, numbers out of range and 100,000 open brackets, which must end in an
    // ordinary error and not exhaust the stack.
    for (std::string text :
         {std::string(""), std::string("{"), std::string("{\"a\": 1,}"), std::string("\"caf\xC3\""), std::string("nul"),
          std::string("1e400"), std::string("{\"groups\": [], \"ignored\": [-1e400]}"), unclosed}) {
        SCOPED_TRACE(text.substr(0, 40));
        try {
            dk::parseJSONData(text);
            ADD_FAILURE();
        } catch (const DKError& error) {
            EXPECT_EQ(dk::codingErrorCode(error), DKCodingDataCorruptedError);
            // Parsing fails before any value is decoded, so there is no path to report.
            EXPECT_TRUE(dk::codingPath(error).empty());
        }
    }
}

TEST(JSONDecoding, ParseErrorsQuoteNeitherTheInputNorTheParser) {
    // The three texts fail for different reasons: a number out of range, a broken literal and a
    // byte that is not valid UTF-8. The description must stay free of the text around the fault in
    // each case.
    for (const char* text : {"{\"secret-token\": 1e400}", "{\"secret-token\": tru}", "[\"secret-token\"\xFF]"}) {
        SCOPED_TRACE(text);
        try {
            dk::decodeJSONData<std::map<std::string, double>>(text);
            ADD_FAILURE();
        } catch (const DKError& error) {
            const std::string description = error.localizedDescription();
            EXPECT_EQ(description.find("secret"), std::string::npos) << description;
            // The JSON library starts its own exception messages with this prefix, so finding it
            // would mean that its wording had leaked through.
            EXPECT_EQ(description.find("json.exception"), std::string::npos) << description;
            EXPECT_EQ(description.find("1e400"), std::string::npos) << description;
            EXPECT_NE(description.find("not valid JSON"), std::string::npos) << description;
        }
    }
}

TEST(JSONDecoding, ArraysEndWithValueNotFoundAtTheMissingIndex) {
    try {
        dk::decodeJSONData<std::vector<Pair>>("[[1, 2], [3]]");
        FAIL();
    } catch (const DKError& error) {
        EXPECT_EQ(dk::codingErrorCode(error), DKCodingValueNotFoundError);
        // The second pair holds one element, so reading its second number fails at index 1, the
        // position just past the end.
        EXPECT_EQ(dk::describeCodingPath(dk::codingPath(error)), "[1][1]");
    }
}

TEST(JSONDecoding, StringFormsPassTheirOwnErrorsOn) {
    EXPECT_EQ(dk::decodeJSONData<Severity>("\"error\""), Severity{Severity::error});
    try {
        dk::decodeJSONData<Severity>("\"fatal\"");
        FAIL();
    } catch (const DKError& error) {
        // The domain is the one DKError::make gives, not the coding domain, which shows that the
        // error was not wrapped on its way out.
        EXPECT_EQ(error.domain(), DKFacetryErrorDomain);
        EXPECT_EQ(error.localizedDescription(), "A Severity must be one of “warning” or “error”.");
    }
}

TEST(JSONDecoding, OptionalsAndNumberConversions) {
    auto d = dk::parseJSONData(R"({"a": null, "b": 2, "c": 2.0, "d": 9007199254740993, "e": 1e300, "f": -1})");
    dk::Decoder decoder(d);
    auto c = decoder.keyedContainer();
    EXPECT_EQ(c.decodeIfPresent<int>("a"), std::nullopt);
    // A missing key and an explicit null give the same result here.
    EXPECT_EQ(c.decodeIfPresent<int>("missing"), std::nullopt);
    EXPECT_TRUE(c.decodeNil("a"));
    EXPECT_EQ(c.decode<std::optional<int>>("a"), std::nullopt);
    // A number written with a fraction part still converts when its value is whole; 1.5 is refused
    // in the table of faults.
    EXPECT_EQ(c.decode<int>("c"), 2);
    EXPECT_EQ(c.decode<double>("b"), 2.0);
    // This is 2^53 + 1, the first positive integer a double cannot hold; passing through one would
    // give 9007199254740992.
    EXPECT_EQ(c.decode<std::int64_t>("d"), 9007199254740993); // integers are not routed through doubles
    EXPECT_EQ(c.decode<std::uint64_t>("d"), 9007199254740993u);
    EXPECT_EQ(c.decode<double>("e"), 1e300);
    // 1e300 is finite as a double but far above the largest float, about 3.4e38, so narrowing
    // throws and does not give infinity.
    EXPECT_THROW(c.decode<float>("e"), DKError);
    EXPECT_THROW(c.decode<std::uint32_t>("f"), DKError);
    EXPECT_THROW(c.decode<std::int64_t>("e"), DKError);
    EXPECT_EQ(c.allKeys(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST(JSONEncoding, RoundTripsThroughText) {
    // The first layer fills every member, while the second holds only defaults and so writes just
    // its name. The bytes FF 00 3E encode as /wA+, which uses both of the non-alphanumeric Base64
    // characters, and the empty asset must come back as an empty vector.
    Document document{{Layer{"front/back", Shadow{"neutral", 0.5}, {Severity{Severity::warning}}, 3},
                       Layer{"é", std::nullopt, {}, 0}},
                      {{"a.png", {0xFF, 0x00, 0x3E}}, {"b.png", {}}}};
    std::string text = dk::jsonData(document, true, false);
    EXPECT_EQ(dk::decodeJSONData<Document>(text), document);
    // The slash must be written as it is, not as \/, which JSON would also allow.
    EXPECT_NE(text.find("\"front/back\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(JSONEncoding, BytesAreStandardBase64) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* base64;
    };
    // One leftover byte takes two padding characters and two take one. FB FF BF splits into the
    // six-bit values 62, 63, 62, 63, giving +/+/ and so telling the standard alphabet from the
    // URL-safe one.
    const Case cases[] = {
        {{}, ""}, {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"}, {{0xFB, 0xFF, 0xBF}, "+/+/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base64);
        EXPECT_EQ(dk::encodeJSONValue(c.bytes), nlohmann::ordered_json(c.base64));
        EXPECT_EQ(dk::decodeJSONValue<std::vector<std::uint8_t>>(nlohmann::json(c.base64)), c.bytes);
    }
}

TEST(Base64, DecodesWholeAndShortGroupsAndRefusesWhatNoEncoderWrites) {
    struct Case {
        const char* text;
        dk::Base64Padding padding;
        // nullopt means the text is refused. An empty vector is a success, as for the empty text.
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    using enum dk::Base64Padding;
    // Four characters make three bytes. A last group of three makes two bytes and one of two makes
    // a single byte, so TWFuTWE gives five bytes, while a lone last character carries only six
    // bits and is refused even where padding is optional.
    const Case cases[] = {
        {"", required, std::vector<std::uint8_t>{}},
        {"TWFu", required, std::vector<std::uint8_t>{'M', 'a', 'n'}},
        {"TWFuTWE=", required, std::vector<std::uint8_t>{'M', 'a', 'n', 'M', 'a'}},
        {"TWFuTQ==", required, std::vector<std::uint8_t>{'M', 'a', 'n', 'M'}},
        {"TWFuTWE", optional, std::vector<std::uint8_t>{'M', 'a', 'n', 'M', 'a'}},
        {"TWFuTQ", optional, std::vector<std::uint8_t>{'M', 'a', 'n', 'M'}},
        {"+/+/", required, std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}},
        {"TWFuTWE", required, std::nullopt}, // padding left out where it is required
        {"TWFuT", optional, std::nullopt},   // one character cannot make a byte
        {"TW=u", required, std::nullopt},    // padding inside
        {"TW u", required, std::nullopt},    // a space
        {"TWF\xC3", required, std::nullopt}, // a byte beyond ASCII
        {"TWF-", required, std::nullopt},    // the URL-safe alphabet's
        {"TWFuTW-", optional, std::nullopt}, // in a short last group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dk::base64Decode(c.text, c.padding), c.bytes);
    }
}

TEST(JSONEncoding, MembersKeepTheirOrderAndHeldContainersStayValid) {
    nlohmann::ordered_json root;
    dk::Encoder encoder(root);
    auto object = encoder.keyedContainer();
    // Creating the nested container already claims the member's place, so z comes first in the
    // output although its elements are added later.
    auto list = object.nestedUnkeyedContainer("z");
    object.encode(1, "b");
    auto inner = object.nestedKeyedContainer("a");
    // Adding members after the nested containers were made moves the parent's storage.
    for (int i = 0; i < 40; ++i) object.encode(i, "k" + std::to_string(i));
    list.encode(std::string("x"));
    inner.encode(true, "t");
    object.encode(2, "b"); // in place
    list.encodeNil();
    EXPECT_EQ(list.count(), 2u);

    std::string text = DKJSONWriter::write(root);
    // The comparison stops after 35 characters, just before the brace that closes "a", because the
    // forty k members follow. It shows b still in second place with its new value 2.
    EXPECT_EQ(text.substr(0, 35), R"({"z":["x",null],"b":2,"a":{"t":true)");
}

TEST(JSONEncoding, EncodersHeldDeepInGrowingContainersKeepTheirNodeAndPath) {
    nlohmann::ordered_json root;
    dk::Encoder encoder(root);
    auto layers = encoder.keyedContainer().nestedUnkeyedContainer("layers");
    auto first = layers.nestedKeyedContainer();
    auto position = first.nestedKeyedContainer("position");
    // The array and the first element's object both grow well past their first storage.
    for (int i = 0; i < 100; ++i) layers.nestedKeyedContainer().encode(i, "n");
    for (int i = 0; i < 30; ++i) first.encode(std::vector<int>{i, i + 1}, "k" + std::to_string(i));
    position.encode(1.5, "scale");
    first.encode(std::string("Sun"), "k3"); // in place, after the growth

    ASSERT_EQ(root["layers"].size(), 101u);
    EXPECT_EQ(root["layers"][100]["n"], 99);
    const auto& member = root["layers"][0];
    EXPECT_EQ(member["position"]["scale"], 1.5);
    EXPECT_EQ(member["k29"], nlohmann::ordered_json({29, 30}));
    EXPECT_EQ(member["k3"], "Sun");
    // Members stand in the order position, k0, k1, k2, k3, so offset 4 is k3: rewriting it neither
    // moved it nor added a second one.
    EXPECT_EQ(std::next(member.begin(), 4).key(), "k3");
    try {
        // The path has to come out whole through a container made before all the growth, including
        // index 0 for the first element.
        position.encode(NAN, "x");
        FAIL();
    } catch (const DKError& error) {
        EXPECT_EQ(dk::describeCodingPath(dk::codingPath(error)), "layers[0].position.x");
    }
}

TEST(JSONEncoding, NonFiniteNumbersAreRefusedWithTheirPath) {
    // JSON has no way to write NaN or infinity, so the value must be refused while the tree is
    // being built, before any text exists.
    Document document{{Layer{"a", Shadow{"neutral", NAN}, {}, 0}}, {}};
    try {
        dk::encodeJSONValue(document);
        FAIL();
    } catch (const DKError& error) {
        EXPECT_EQ(dk::codingErrorCode(error), DKCodingInvalidValueError);
        EXPECT_EQ(dk::describeCodingPath(dk::codingPath(error)), "layers[0].shadow.opacity");
    }
    EXPECT_THROW(dk::encodeJSONValue(std::numeric_limits<float>::infinity()), DKError);
}

TEST(JSONEncoding, RefusalsBelowAStartingPathNameIt) {
    nlohmann::ordered_json root;
    dk::Encoder encoder(root, {dk::CodingKey::key("icon")});
    auto object = encoder.keyedContainer();
    object.encode(1, "a");
    try {
        object.nestedUnkeyedContainer("b").encode(INFINITY);
        FAIL();
    } catch (const DKError& error) {
        // The starting key comes first, and the index is that of the element being added: the list
        // is still empty, so the refused number would have been element 0.
        EXPECT_EQ(dk::describeCodingPath(dk::codingPath(error)), "icon.b[0]");
    }
}

TEST(JSONEncoding, FloatsWriteTheirOwnShortestForm) {
    // Widened to double, 0.1f is 0.10000000149011612, so the short form appears only if the value
    // is still treated as a float when its digits are chosen. A whole float such as 1.0f is
    // written without a fraction part.
    EXPECT_EQ(DKJSONWriter::write(dk::encodeJSONValue(0.1f)), "0.1");
    EXPECT_EQ(DKJSONWriter::write(dk::encodeJSONValue(std::vector<float>{1.0f, 0.3f})), "[1,0.3]");
}
