// System colour names: their strings, JSON form, resolution per appearance, the
// light-scheme constants, and the names recognised from desktop colours.

#include <set>

#include "ValueTestSupport.h"

using namespace facetry;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;
using facetry::testing::failureOf;
using facetry::testing::readingFailure;
using Name = IconColor::SystemColorName;

namespace {

struct NameRow {
    Name name;
    const char* text;
    const char* displayName;
    const char* catalogName;
    const char* caseName;
    const IconColor& (*constant)();
    // The toolkit's standard hue of the case.
    const char* hueName;
};

const NameRow nameRows[] = {
    {Name::systemRed, "system-red", "System Red", "systemRedColor", "systemRed", &IconColor::systemRed, "red"},
    {Name::systemGreen, "system-green", "System Green", "systemGreenColor", "systemGreen", &IconColor::systemGreen,
     "green"},
    {Name::systemBlue, "system-blue", "System Blue", "systemBlueColor", "systemBlue", &IconColor::systemBlue, "blue"},
    {Name::systemOrange, "system-orange", "System Orange", "systemOrangeColor", "systemOrange",
     &IconColor::systemOrange, "orange"},
    {Name::systemYellow, "system-yellow", "System Yellow", "systemYellowColor", "systemYellow",
     &IconColor::systemYellow, "yellow"},
    {Name::systemBrown, "system-brown", "System Brown", "systemBrownColor", "systemBrown", &IconColor::systemBrown,
     "brown"},
    {Name::systemPink, "system-pink", "System Pink", "systemPinkColor", "systemPink", &IconColor::systemPink, "pink"},
    {Name::systemPurple, "system-purple", "System Purple", "systemPurpleColor", "systemPurple",
     &IconColor::systemPurple, "purple"},
    {Name::systemGray, "system-gray", "System Gray", "systemGrayColor", "systemGray", &IconColor::systemGray, "gray"},
    {Name::systemTeal, "system-teal", "System Teal", "systemTealColor", "systemTeal", &IconColor::systemTeal, "teal"},
    {Name::systemIndigo, "system-indigo", "System Indigo", "systemIndigoColor", "systemIndigo",
     &IconColor::systemIndigo, "indigo"},
    {Name::systemMint, "system-mint", "System Mint", "systemMintColor", "systemMint", &IconColor::systemMint, "mint"},
    {Name::systemCyan, "system-cyan", "System Cyan", "systemCyanColor", "systemCyan", &IconColor::systemCyan, "cyan"},
};

} // namespace

TEST(SystemColorTest, NamesInCaseOrder) {
    ASSERT_EQ(Name::allCases().size(), std::size(nameRows));
    for (size_t i = 0; i < std::size(nameRows); ++i) {
        const NameRow& row = nameRows[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Name::allCases()[i], row.name);
        EXPECT_EQ(row.name.stringRepresentation(), row.text);
        EXPECT_EQ(row.name.displayName(), row.displayName);
        EXPECT_EQ(row.name.catalogName(), row.catalogName);
        EXPECT_EQ(Name::fromStringRepresentation(row.text), row.name);
        EXPECT_EQ(encodedText(row.name), "{\"" + std::string(row.caseName) + "\":{}}");
        EXPECT_EQ(decodedFrom<Name>(encodedText(row.name)), row.name);
    }
    for (const char* text : {"System-red", " system-red", "system-red ", "systemRed", "red", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(failureOf([&] { Name::fromStringRepresentation(text); }), "Unknown color name: " + std::string(text));
    }
}

TEST(SystemColorTest, JSONNeedsExactlyOneKnownKey) {
    EXPECT_EQ(decodedFrom<Name>(R"({"systemTeal":{},"comment":1})"), Name::systemTeal);
    EXPECT_EQ(decodedFrom<Name>(R"({"systemTeal":{"ignored":true}})"), Name::systemTeal);
    struct Case {
        const char* json;
        const char* failure;
    };
    const Case cases[] = {
        {"{}", "coding:typeMismatch"},
        {R"({"comment":{}})", "coding:typeMismatch"},
        {R"({"systemTeal":{},"systemRed":{}})", "coding:typeMismatch"},
        {R"({"systemTeal":1})", "coding:typeMismatch"},
        {R"("system-teal")", "coding:typeMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readingFailure<Name>(c.json), c.failure);
    }
    auto error = facetry::testing::thrownError([] { decodedFrom<Name>(R"({"systemTeal":{},"systemRed":{}})"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(dk::codingDebugDescription(*error), "Invalid number of keys found, expected one.");
}

TEST(SystemColorTest, LightAndDarkAppearances) {
    std::set<std::string> lightColors;
    for (const NameRow& row : nameRows) {
        SCOPED_TRACE(row.text);
        const GXColor light = row.name.resolve(Appearance::light);
        const GXColor dark = row.name.resolve(Appearance::dark);
        EXPECT_EQ(row.name.resolve(Appearance::base), light);
        EXPECT_EQ(row.name.resolve(Appearance::tinted), dark);
        EXPECT_NE(light, dark);
        // Dark variants are the lighter ones, so that they read on dark plates.
        EXPECT_GT(IconColor::fromGXColor(dark)->luminance(), IconColor::fromGXColor(light)->luminance());
        for (double component : light.components()) {
            EXPECT_GE(component, 0.0);
            EXPECT_LE(component, 1.0);
        }
        lightColors.insert(IconColor::fromGXColor(light)->stringRepresentation());
    }
    // Thirteen different hues.
    EXPECT_EQ(lightColors.size(), std::size(nameRows));
}

TEST(SystemColorTest, ConstantsAreTheLightSchemeHues) {
    for (const NameRow& row : nameRows) {
        SCOPED_TRACE(row.text);
        const IconColor& constant = row.constant();
        EXPECT_EQ(&constant, &row.constant());
        // The same visible colour as the name in the light appearance, kept in
        // the extended range.
        EXPECT_EQ(constant.kind(), IconColor::Kind::extendedSRGB);
        const auto resolved = IconColor::fromGXColor(row.name.resolve(Appearance::light));
        EXPECT_EQ(*constant.storedRGBAComponents(), *resolved->storedRGBAComponents());
    }
}

TEST(SystemColorTest, EveryNameRoundTripsThroughItsDesktopColours) {
    for (const NameRow& row : nameRows) {
        SCOPED_TRACE(row.text);
        const auto hue = DKColor::standardHue(row.hueName);
        const auto system = DKColor::systemColor(row.catalogName);
        ASSERT_TRUE(hue && system);
        EXPECT_EQ(row.name.standardHue(), *hue);
        EXPECT_EQ(row.name.systemColor(), *system);
        // Both desktop colours of a case name it, and nothing else.
        EXPECT_EQ(Name::fromDKColor(*hue), row.name);
        EXPECT_EQ(Name::fromDKColor(*system), row.name);

        // The name resolves as the desktop's system colour does.
        EXPECT_EQ(row.name.resolve(Appearance::light), system->resolved(DKAppearance::light));
        EXPECT_EQ(row.name.resolve(Appearance::dark), system->resolved(DKAppearance::dark));
        // The constant is the standard hue resolved for the light scheme.
        EXPECT_EQ(row.constant(), IconColor::fromResolvingInLightAppearance(*hue));

        // Components are never compared: a fixed colour drawing exactly as the hue
        // or the system colour names no case.
        EXPECT_EQ(Name::fromDKColor(row.constant().dkColor()), std::nullopt);
        EXPECT_EQ(Name::fromDKColor(DKColor(system->resolved(DKAppearance::light))), std::nullopt);

        // The text form reads the name as the light colour; written again, it
        // keeps its components and no longer names the hue.
        const IconColor named = IconColor::fromStringRepresentation("named:" + std::string(row.text));
        EXPECT_EQ(named, IconColor::fromGXColor(row.name.resolve(Appearance::light)));
        const std::string written = named.stringRepresentation();
        EXPECT_EQ(IconColor::fromStringRepresentation(written).stringRepresentation(), written);
        // And the JSON form of the name comes back as the name.
        EXPECT_EQ(decodedFrom<Name>(encodedText(row.name)), row.name);
    }
    EXPECT_EQ(Name::fromDKColor(*DKColor::standardHue("red")), Name::systemRed);
    EXPECT_EQ(Name::fromDKColor(*DKColor::systemColor("systemCyanColor")), Name::systemCyan);
    EXPECT_EQ(Name::fromDKColor(DKColor(GXColor::sRGB(0.1, 0.2, 0.3, 1))), std::nullopt);
}
