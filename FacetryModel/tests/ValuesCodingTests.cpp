// JSON forms, names and equality of the small setting values, blend modes,
// positions and shadows.

#include <cmath>
#include <unordered_set>

#include <FacetryModel/SpecializableProperty.h>

#include "ValueTestSupport.h"

using namespace facetry;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;
using facetry::testing::readingFailure;

namespace {

// Choice-list failures are compared as the bare message, whereas the other reading failures in
// these tests appear as "coding:" plus a kind. The match is exact, down to the curly quotes and
// the "or" before the last choice, so adding or renaming a case means editing this text too.
const char* const lightingError = "A Lighting must be one of \u201Cindividual\u201D or \u201Ccombined\u201D.";
const char* const blendModeError =
    "A BlendMode must be one of \u201Cnormal\u201D, \u201Cplus-lighter\u201D, \u201Cplus-darker\u201D, "
    "\u201Coverlay\u201D, \u201Cmultiply\u201D, \u201Csoft-light\u201D, \u201Chard-light\u201D, \u201Cdarken\u201D, "
    "\u201Clighten\u201D or \u201Cscreen\u201D.";

} // namespace

TEST(SmallValuesTest, AssetMirroringForms) {
    struct Case {
        IconAssetMirroring value;
        const char* json;
    };
    // Three states must survive a round trip: unset writes an empty object, while true and false
    // each write the key.
    const Case cases[] = {{{std::nullopt}, "{}"},
                          {{true}, R"({"mirrorable":true})"},
                          {{false}, R"({"mirrorable":false})"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(encodedText(c.value), c.json);
        EXPECT_EQ(decodedFrom<IconAssetMirroring>(c.json), c.value);
    }
    // An explicit null reads the same as a missing key, so it gives the unset value and does not
    // fail.
    EXPECT_EQ(decodedFrom<IconAssetMirroring>(R"({"mirrorable":null})"), IconAssetMirroring{});
    // Reading is strict about types: the number 1 is not taken for true, and a bare boolean is not
    // taken for the object around it.
    EXPECT_EQ(readingFailure<IconAssetMirroring>(R"({"mirrorable":1})"), "coding:typeMismatch");
    EXPECT_EQ(readingFailure<IconAssetMirroring>("true"), "coding:typeMismatch");

    // An explicit value wins over the inherited one in both directions.
    EXPECT_FALSE(IconAssetMirroring{false}.effectiveIsMirrorable(true));
    EXPECT_TRUE(IconAssetMirroring{true}.effectiveIsMirrorable(false));
    EXPECT_TRUE(IconAssetMirroring{}.effectiveIsMirrorable(true));
    // Unset follows the inherited value while false overrides it, so the two must never compare
    // equal.
    EXPECT_NE(IconAssetMirroring{}, IconAssetMirroring{false});
    // This asks for more than the hash contract, which allows unequal values to collide. A hash
    // that mapped unset and false to one number would be legal but would fail here.
    EXPECT_NE(std::hash<IconAssetMirroring>()({}), std::hash<IconAssetMirroring>()({false}));
}

TEST(SmallValuesTest, BlurMaterialForms) {
    struct Case {
        IconBlurMaterial written;
        const char* json;
        IconBlurMaterial readBack;
    };
    // A bare number means enabled at that strength and null means disabled, so an enabled blur of
    // strength 0 has to write 0 and not null. The last two rows read the same null text, which
    // ties initial() to being equal to {false, 0.5}.
    const Case cases[] = {
        {{true, 0.8}, "0.8", {true, 0.8}},
        {{true, 0}, "0", {true, 0}},
        // A disabled blur forgets its strength on the way through the file.
        {{false, 0.8}, "null", {false, 0.5}},
        {IconBlurMaterial::zero(), "null", IconBlurMaterial::initial()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(encodedText(c.written), c.json);
        EXPECT_EQ(decodedFrom<IconBlurMaterial>(c.json), c.readBack);
    }
    EXPECT_EQ(readingFailure<IconBlurMaterial>(R"("0.5")"), "coding:typeMismatch");
    EXPECT_EQ(readingFailure<IconBlurMaterial>("{}"), "coding:typeMismatch");
    // Reading does not clamp: a negative strength is kept as it stands.
    EXPECT_EQ(decodedFrom<IconBlurMaterial>("-3"), IconBlurMaterial(true, -3));

    // Enabled at 0 and disabled both have an effective strength of 0, yet they stay unequal
    // because the enabled flag counts in the comparison. Comparing effective strengths alone would
    // merge them.
    const IconBlurMaterial enabledZero = decodedFrom<IconBlurMaterial>("0");
    EXPECT_EQ(enabledZero.effectiveStrength(), 0.0);
    EXPECT_EQ(IconBlurMaterial::zero().effectiveStrength(), 0.0);
    EXPECT_NE(enabledZero, IconBlurMaterial::zero());
    EXPECT_EQ(IconBlurMaterial(false, 0.7).effectiveStrength(), 0.0);
    EXPECT_EQ(IconBlurMaterial::fromFloatLiteral(0.3), IconBlurMaterial(true, 0.3));
    // 0.0 and -0.0 compare equal but differ in their sign bit, so a hash over the raw bits would
    // give equal values different hashes.
    EXPECT_EQ(std::hash<IconBlurMaterial>()({true, 0.0}), std::hash<IconBlurMaterial>()({true, -0.0}));
}

TEST(SmallValuesTest, TranslucencyForms) {
    EXPECT_EQ(encodedText(IconTranslucency::initial()), R"({"enabled":true,"value":0.5})");
    // Members may come in either order, an unknown member is ignored, and a value above 1 is kept
    // without clamping.
    EXPECT_EQ(decodedFrom<IconTranslucency>(R"({"value":1.5,"enabled":false,"extra":[]})"),
              IconTranslucency(false, 1.5));
    struct Case {
        const char* json;
        const char* failure;
    };
    // Both members are required, with no default standing in for a missing one. The bare number
    // that a blur accepts is a type mismatch here.
    const Case cases[] = {
        {R"({"enabled":true})", "coding:keyNotFound"},
        {R"({"value":0.5})", "coding:keyNotFound"},
        {R"({"enabled":1,"value":0.5})", "coding:typeMismatch"},
        {"0.5", "coding:typeMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readingFailure<IconTranslucency>(c.json), c.failure);
    }
}

TEST(SmallValuesTest, LightingNamesAndErrors) {
    // A further case added to the type stops the test here, as a reminder to give it a display
    // name check below.
    ASSERT_EQ(IconLighting::allCases().size(), 2u);
    EXPECT_EQ(IconLighting(IconLighting::individual).displayName(), "Individual");
    EXPECT_EQ(IconLighting(IconLighting::combined).displayName(), "Combined");
    // The stored form is the codable string in JSON quotes, and reading it back must give the same
    // case.
    for (IconLighting lighting : IconLighting::allCases()) {
        const std::string json = encodedText(lighting);
        EXPECT_EQ(json, "\"" + std::string(lighting.codableString()) + "\"");
        EXPECT_EQ(decodedFrom<IconLighting>(json), lighting);
    }
    struct Case {
        const char* json;
        const char* failure;
    };
    // Strings match exactly: a capital letter, a leading space or an empty string all end in the
    // choice list. A value that is no string fails earlier with a coding error, and null is told
    // apart from a wrong type.
    const Case cases[] = {
        {R"("Combined")", lightingError}, {R"(" combined")", lightingError}, {R"("")", lightingError},
        {"1", "coding:typeMismatch"},     {"null", "coding:valueNotFound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readingFailure<IconLighting>(c.json), c.failure);
    }
}

TEST(BlendModeTest, StoredStringsAndNames) {
    struct Case {
        IconBlendMode mode;
        const char* stored;
        const char* name;
    };
    // Row order matters: the loop compares row i with entry i of allCases(), so a new mode must be
    // inserted at its place in that list.
    const Case cases[] = {
        {IconBlendMode::normal, "normal", "Normal"},
        {IconBlendMode::plusLighter, "plus-lighter", "Plus Lighter"},
        {IconBlendMode::plusDarker, "plus-darker", "Plus Darker"},
        {IconBlendMode::overlay, "overlay", "Overlay"},
        {IconBlendMode::multiply, "multiply", "Multiply"},
        {IconBlendMode::softLight, "soft-light", "Soft Light"},
        {IconBlendMode::hardLight, "hard-light", "Hard Light"},
        {IconBlendMode::darken, "darken", "Darken"},
        {IconBlendMode::lighten, "lighten", "Lighten"},
        {IconBlendMode::screen, "screen", "Screen"},
    };
    // ASSERT rather than EXPECT, since the loop indexes allCases() by table position and would run
    // past its end if the list were shorter than the table.
    ASSERT_EQ(IconBlendMode::allCases().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(IconBlendMode::allCases()[i], c.mode);
        EXPECT_EQ(c.mode.codableString(), c.stored);
        EXPECT_EQ(c.mode.name(), c.name);
        EXPECT_EQ(encodedText(c.mode), "\"" + std::string(c.stored) + "\"");
        EXPECT_EQ(decodedFrom<IconBlendMode>(encodedText(c.mode)), c.mode);
    }
}

TEST(BlendModeTest, UnknownStringsFailWithTheChoiceList) {
    struct Case {
        const char* json;
        const char* failure;
    };
    // Only the stored spelling is accepted. The display name "Normal" fails, and so does an
    // underscore in place of the hyphen.
    const Case cases[] = {
        {R"("Normal")", blendModeError},
        {R"(" normal")", blendModeError},
        {R"("plus_lighter")", blendModeError},
        {"0", "coding:typeMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readingFailure<IconBlendMode>(c.json), c.failure);
    }
}

TEST(BlendModeTest, MenuGroupsHoldEveryCaseOnce) {
    std::vector<IconBlendMode> flattened;
    std::vector<size_t> sizes;
    // Sizes are recorded beside the flattened list because flattening loses the group borders:
    // moving a mode from the end of one group to the start of the next would leave the flat order
    // unchanged.
    for (const auto& group : IconBlendMode::displayOrderedGroups()) {
        sizes.push_back(group.size());
        flattened.insert(flattened.end(), group.begin(), group.end());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 3, 3, 3}));
    // These are ten different modes, so equality with the flattened groups rules out both a
    // missing and a repeated one. The menu order is not that of allCases().
    const std::vector<IconBlendMode> expected = {IconBlendMode::normal,      IconBlendMode::darken,
                                                 IconBlendMode::multiply,    IconBlendMode::plusDarker,
                                                 IconBlendMode::lighten,     IconBlendMode::screen,
                                                 IconBlendMode::plusLighter, IconBlendMode::overlay,
                                                 IconBlendMode::softLight,   IconBlendMode::hardLight};
    EXPECT_EQ(flattened, expected);
}

TEST(PositionTest, WritesOnlyPointsAndScale) {
    // Whole numbers are written without a decimal point, and the translation comes before the
    // scale.
    EXPECT_EQ(encodedText(IconPosition::zero()), R"({"translation-in-points":[0,0],"scale":1})");
    EXPECT_EQ(encodedText(IconPosition({512, -256.5}, 2)), R"({"translation-in-points":[512,-256.5],"scale":2})");
}

TEST(PositionTest, ReadsCurrentAndOlderKeys) {
    struct Case {
        const char* json;
        IconPosition expected;
    };
    // Relative translations are multiplied by 1024 to give points: 0.5 becomes 512 and -0.25
    // becomes -256. When several keys are present, "relative-translation" wins over "translation",
    // and either wins over "translation-in-points", so the current key has the lowest precedence.
    const Case cases[] = {
        {R"({"translation-in-points":[3,-4],"scale":0.5})", {{3, -4}, 0.5}},
        {R"({"relative-translation":[0.5,-0.25],"scale":2})", {{512, -256}, 2}},
        {R"({"translation":{"x":10,"y":20},"scale":1})", {{10, 20}, 1}},
        {R"({"relative-translation":[0,0],"translation-in-points":[5,5],"scale":1})", {{0, 0}, 1}},
        {R"({"translation":{"x":1,"y":2},"translation-in-points":[5,5],"scale":1})", {{1, 2}, 1}},
        // A malformed lower-precedence key is never looked at.
        {R"({"relative-translation":[1,1],"translation":"bad","scale":1})", {{1024, 1024}, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodedFrom<IconPosition>(c.json), c.expected);
    }
    // An older document is rewritten in the current form.
    EXPECT_EQ(encodedText(decodedFrom<IconPosition>(R"({"relative-translation":[0.5,-0.25],"scale":2})")),
              R"({"translation-in-points":[512,-256],"scale":2})");
}

TEST(PositionTest, MissingOrMalformedMembersFail) {
    struct Case {
        const char* json;
        const char* failure;
    };
    // The scale and one of the translation keys are required. An array that ends too soon reports
    // a missing value, whereas an object without "y" reports a missing key.
    const Case cases[] = {
        {R"({"translation-in-points":[1,2]})", "coding:keyNotFound"},
        {R"({"scale":1})", "coding:keyNotFound"},
        {R"({"translation-in-points":[1],"scale":1})", "coding:valueNotFound"},
        {R"({"translation":{"x":1},"scale":1})", "coding:keyNotFound"},
        {R"({"translation-in-points":{"x":1,"y":2},"scale":1})", "coding:typeMismatch"},
        {"[0,0,1]", "coding:typeMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readingFailure<IconPosition>(c.json), c.failure);
    }
}

TEST(ShadowTest, KindsAndForms) {
    struct Case {
        IconShadow::Kind kind;
        const char* stored;
        const char* displayName;
    };
    // Stored and shown names are separate: "layer-color" is shown as "Chromatic" and "none" as
    // "Off". The rows follow the order of allCases(), which the loop checks by index.
    const Case cases[] = {
        {IconShadow::Kind::automatic, "automatic", "Automatic"},
        {IconShadow::Kind::neutral, "neutral", "Neutral"},
        {IconShadow::Kind::layerColor, "layer-color", "Chromatic"},
        {IconShadow::Kind::none, "none", "Off"},
    };
    // The sizes must agree before the loop uses the table's index on allCases().
    ASSERT_EQ(IconShadow::Kind::allCases().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(IconShadow::Kind::allCases()[i], c.kind);
        EXPECT_EQ(c.kind.displayName(), c.displayName);
        const IconShadow shadow(c.kind, 0.25);
        const std::string json = encodedText(shadow);
        EXPECT_EQ(json, R"({"kind":")" + std::string(c.stored) + R"(","opacity":0.25})");
        EXPECT_EQ(decodedFrom<IconShadow>(json), shadow);
    }
    EXPECT_EQ(encodedText(IconShadow::initial()), R"({"kind":"neutral","opacity":0.5})");
}

TEST(ShadowTest, ReadingFailures) {
    struct Case {
        const char* json;
        const char* failure;
    };
    // An unknown kind gives a plain data-corrupted error, not a list of choices as for lighting
    // and blend modes. The lowercased display name "chromatic" is refused as well, since only
    // "layer-color" is stored.
    const Case cases[] = {
        {R"({"kind":"Neutral","opacity":0.5})", "coding:dataCorrupted"},
        {R"({"kind":"chromatic","opacity":0.5})", "coding:dataCorrupted"},
        {R"({"kind":"neutral"})", "coding:keyNotFound"},
        {R"({"opacity":0.5})", "coding:keyNotFound"},
        {R"({"kind":1,"opacity":0.5})", "coding:typeMismatch"},
        {R"({"kind":"neutral","opacity":"0.5"})", "coding:typeMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readingFailure<IconShadow>(c.json), c.failure);
    }
}

TEST(ShadowTest, EqualShadowsHashAlike) {
    // The two "none" shadows differ only in the sign of their zero opacity, so they must fall
    // together and leave two entries out of three. That needs equality and hash to agree on 0.0
    // and -0.0.
    const std::unordered_set<IconShadow> set = {IconShadow(IconShadow::Kind::none, 0.0),
                                                IconShadow(IconShadow::Kind::none, -0.0), IconShadow::initial()};
    EXPECT_EQ(set.size(), 2u);
    // Both have an opacity of 0.5, so the kind alone must make them unequal.
    EXPECT_NE(IconShadow(IconShadow::Kind::automatic, 0.5), IconShadow::initial());
}

TEST(ValueDescriptionTest, SpecialisationsDescribeValuesByTheirJSON) {
    struct Case {
        std::string description;
        const char* expected;
    };
    // A disabled blur describes itself as null, so its strength of 0.2 does not show. The fill
    // keeps the JSON quotes around its string, while the color gives the bare text.
    const Case cases[] = {
        {IconShadow::initial().description(), R"({"kind":"neutral","opacity":0.5})"},
        {IconPosition::zero().description(), R"({"translation-in-points":[0,0],"scale":1})"},
        {IconBlurMaterial(false, 0.2).description(), "null"},
        {IconAssetMirroring{true}.description(), R"({"mirrorable":true})"},
        {IconFill::none().description(), R"("none")"},
        {IconColor::white().description(), "extended-gray:1.00000,1.00000"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.description, c.expected);

    // A specialization reads as slot, " = ", then the value's JSON. The slot's part is taken from
    // its own description, so its wording is not fixed here.
    const SpecializableProperty<IconShadow>::Specialization entry{SpecializationSlot::dark(), IconShadow::initial()};
    EXPECT_EQ(entry.description(), SpecializationSlot::dark().description() + R"( = {"kind":"neutral","opacity":0.5})");
    // A value JSON cannot hold still describes itself, without throwing.
    EXPECT_EQ(IconTranslucency(true, std::nan("")).description().rfind("Encoding error: ", 0), 0u);
}
