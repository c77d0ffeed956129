// Fills: constants, equality and the JSON form with its errors.

#include <unordered_set>

#include "ValueTestSupport.h"

using namespace facetry;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;
using facetry::testing::readingFailure;

namespace {

// The two colours differ in colour space and in alpha as well as in components, so a swapped pair,
// a lost space or a dropped alpha changes the result.
const IconColor red = IconColor::sRGB(1, 0, 0, 1);
const IconColor blue = IconColor::displayP3(0, 0, 1, 0.5);
// These spell out the two colours above as the writer does, with five decimals for each component,
// so 0.5 becomes 0.50000. They must be kept in step with the constants.
const char* const redText = "srgb:1.00000,0.00000,0.00000,1.00000";
const char* const blueText = "display-p3:0.00000,0.00000,1.00000,0.50000";

const char* const fillChoiceError =
    "A fill should be one of: \u201Corientation\u201D, \u201Csolid\u201D, \u201Clinear-gradient\u201D or "
    "\u201Cautomatic-gradient\u201D";

// Takes the text by value because it is edited in place and then returned.
std::string json(std::string text) {
    // Lets the tables write colours by name.
    for (auto [name, value] : {std::pair{"$red", redText}, std::pair{"$blue", blueText}}) {
        // Searches from the start again after each replacement until the name is gone. This ends
        // because the inserted colour texts contain neither name. A template with `$red` twice, as
        // in the three-colour failure case, gets both replaced.
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, std::string_view(name).size(), value);
    }
    return text;
}

} // namespace

TEST(FillTest, KindsAndConstants) {
    const std::vector<std::string_view> names = {
        "None", "Automatic", "Solid", "Standard Gradient", "Custom Gradient", "System Light", "System Dark"};
    // The loop below indexes `allCases()` by the length of `names`, so the test has to stop here
    // if the lengths differ.
    ASSERT_EQ(IconFill::Kind::allCases().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // Each kind's numeric value must equal its position in the list, from 0 for None to 6 for
        // System Dark.
        EXPECT_EQ(int(IconFill::Kind::allCases()[i]), int(i));
        EXPECT_EQ(IconFill::Kind::allCases()[i].displayName(), names[i]);
    }

    EXPECT_EQ(IconFill::defaultPrimaryColor(), IconColor::systemBlue());
    EXPECT_EQ(IconFill::defaultSecondaryColor(), IconColor::systemMint());
    const IconFill::Orientation vertical = IconFill::Orientation::defaultOrientation();
    // The gradient runs along the middle, x 0.5, from y 0 to y 1. Since this equals `topToBottom`,
    // y grows downwards.
    EXPECT_EQ(vertical.start, GXPoint(0.5, 0));
    EXPECT_EQ(vertical.stop, GXPoint(0.5, 1));
    EXPECT_EQ(IconFill::Orientation::topToBottom(), vertical);
    EXPECT_EQ(IconFill::Orientation::leftToRight(), IconFill::Orientation({0, 0.5}, {1, 0.5}));

    struct Named {
        const IconFill& fill;
        IconFill::Kind kind;
    };
    const Named named[] = {{IconFill::none(), IconFill::Kind::none},
                           {IconFill::automatic(), IconFill::Kind::automatic},
                           {IconFill::systemLight(), IconFill::Kind::systemLight},
                           {IconFill::systemDark(), IconFill::Kind::systemDark}};
    for (const Named& n : named) {
        // Kinds that use no colours still carry the default colours and orientation. Equality
        // compares these unused fields too, so a constant with other leftovers would not equal the
        // same kind built elsewhere.
        EXPECT_EQ(n.fill,
                  IconFill(n.kind, IconFill::defaultPrimaryColor(), IconFill::defaultSecondaryColor(), vertical));
    }
    // A default-constructed fill is automatic, not none.
    EXPECT_EQ(IconFill(), IconFill::automatic());
}

TEST(FillTest, PlateGradientsAreExactGrays) {
    struct Case {
        const IconFill& fill;
        const IconFill::LinearGradientStops& stops;
        // Gray levels at the two ends, given as exact fractions: 49/255 is about 0.192 and 20/255
        // about 0.078.
        double top;
        double bottom;
    };
    const Case cases[] = {
        {IconFill::systemLightChicletGradient(), IconFill::systemLightChicletGradientStops(), 1.0, 0.925},
        {IconFill::systemDarkChicletGradient(), IconFill::systemDarkChicletGradientStops(), 49 / 255.0, 20 / 255.0},
        {IconFill::systemMonoChicletGradient(), IconFill::systemMonoChicletGradientStops(), 176 / 255.0, 129 / 255.0},
    };
    for (const Case& c : cases) {
        // The cases have no names, but their top values differ, so the top value identifies the
        // failing one.
        SCOPED_TRACE(c.top);
        EXPECT_EQ(c.stops.primaryColor, IconColor::gray(c.top, 1));
        EXPECT_EQ(c.stops.secondaryColor, IconColor::gray(c.bottom, 1));
        EXPECT_EQ(c.fill, IconFill::linearGradient(c.stops.primaryColor, c.stops.secondaryColor));
        EXPECT_EQ(c.fill.orientation, IconFill::Orientation::defaultOrientation());
    }
    // 0.925 times 255 is 235.875, which would round to 236, while 236/255 is about 0.92549. The
    // check makes sure the stop holds 0.925 itself and not the nearest 8-bit level.
    EXPECT_NE(IconFill::systemLightChicletGradientStops().secondaryColor, IconColor::gray(236 / 255.0, 1));
}

TEST(FillTest, EqualityComparesEveryField) {
    const IconFill solid = IconFill::solid(red);
    // `solid` fills the fields it does not use with the defaults, which is why the fully
    // spelled-out fill is equal.
    EXPECT_EQ(solid, IconFill(IconFill::Kind::solid, red, IconFill::defaultSecondaryColor(),
                              IconFill::Orientation::defaultOrientation()));
    // `with` returns a changed copy, so `solid` stays the same reference value for each of these
    // checks. The secondary colour and the orientation count although a solid fill does not use
    // them.
    EXPECT_NE(solid, solid.with(&IconFill::secondaryColor, blue));
    EXPECT_NE(solid, solid.with(&IconFill::orientation, IconFill::Orientation::leftToRight()));
    EXPECT_NE(solid, solid.with(&IconFill::kind, IconFill::Kind(IconFill::Kind::automaticGradient)));
    // The components are the same but the colour space is not, and that alone makes the fills
    // unequal.
    EXPECT_NE(solid, IconFill::solid(IconColor::extendedSRGB(1, 0, 0, 1)));

    // 0.0 and -0.0 compare equal as numbers but have different bits, so a hash taken from the raw
    // bits would break the rule that equal fills have equal hashes.
    IconFill zeroX = IconFill::linearGradient(red, blue, IconFill::Orientation({0, 0}, {1, 1}));
    IconFill negativeZeroX = IconFill::linearGradient(red, blue, IconFill::Orientation({-0.0, 0}, {1, 1}));
    EXPECT_EQ(zeroX, negativeZeroX);
    const std::unordered_set<IconFill> set = {zeroX, negativeZeroX, solid, IconFill::solid(red)};
    // Four fills go in and two remain: the zero pair collapses into one and the two red solids
    // into another.
    EXPECT_EQ(set.size(), 2u);
}

TEST(FillTest, WritesOneFormPerKind) {
    struct Case {
        IconFill fill;
        std::string json;
    };
    // Plain kinds are written as a word, the others as an object keyed by kind, with one colour
    // for solid and automatic gradient and an array of two for linear. The orientation is added
    // only for gradients, and only when it differs from the default.
    const Case cases[] = {
        {IconFill::none(), R"("none")"},
        {IconFill::automatic(), R"("automatic")"},
        {IconFill::systemLight(), R"("system-light")"},
        {IconFill::systemDark(), R"("system-dark")"},
        // Colours and orientation that the plain kinds do not use are not written.
        {IconFill::none().with(&IconFill::primaryColor, red), R"("none")"},
        {IconFill::solid(red).with(&IconFill::orientation, IconFill::Orientation::leftToRight()),
         json(R"({"solid":"$red"})")},
        {IconFill::automaticGradient(red), json(R"({"automatic-gradient":"$red"})")},
        {IconFill::automaticGradient(red, IconFill::Orientation({0, 0}, {1, 1})),
         json(R"({"automatic-gradient":"$red","orientation":{"start":{"x":0,"y":0},"stop":{"x":1,"y":1}}})")},
        {IconFill::linearGradient(red, blue), json(R"({"linear-gradient":["$red","$blue"]})")},
        {IconFill::linearGradient(red, blue, IconFill::Orientation::leftToRight()),
         json(
             R"({"linear-gradient":["$red","$blue"],"orientation":{"start":{"x":0,"y":0.5},"stop":{"x":1,"y":0.5}}})")},
        // Only an exactly default orientation is left out.
        {IconFill::linearGradient(red, blue, IconFill::Orientation({0.5, 0}, {0.5, 0.999})),
         json(
             R"({"linear-gradient":["$red","$blue"],"orientation":{"start":{"x":0.5,"y":0},"stop":{"x":0.5,"y":0.999}}})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The comparison is on the exact text, so it also fixes the key order and the number
        // format, such as 0 and not 0.0.
        EXPECT_EQ(encodedText(c.fill), c.json);
    }
}

TEST(FillTest, ReadsEveryForm) {
    struct Case {
        std::string json;
        IconFill expected;
    };
    // Reading accepts more than writing produces. A bare null reads as none, although none is
    // written as a word, and a null orientation counts as the default. With `solid` present, an
    // orientation of 7 causes no error because it is not looked at. A named system colour is
    // resolved for the light appearance and becomes a fixed colour.
    const Case cases[] = {
        {"null", IconFill::none()},
        {R"("none")", IconFill::none()},
        {R"("automatic")", IconFill::automatic()},
        {R"("system-light")", IconFill::systemLight()},
        {R"("system-dark")", IconFill::systemDark()},
        {json(R"({"solid":"$red"})"), IconFill::solid(red)},
        // The first key in precedence order wins; the others are not read.
        {json(R"({"solid":"$red","linear-gradient":["$red","$blue"],"orientation":7})"), IconFill::solid(red)},
        {json(R"({"automatic-gradient":"$blue","linear-gradient":[]})"), IconFill::automaticGradient(blue)},
        {json(R"({"automatic-gradient":"$blue","orientation":null})"), IconFill::automaticGradient(blue)},
        {json(R"({"automatic-gradient":"$blue","orientation":{"start":{"x":0,"y":0},"stop":{"x":1,"y":1}}})"),
         IconFill::automaticGradient(blue, IconFill::Orientation({0, 0}, {1, 1}))},
        {json(R"({"linear-gradient":["$red","$blue"]})"), IconFill::linearGradient(red, blue)},
        {json(R"({"linear-gradient":["$blue","$red"],"orientation":{"start":{"x":0,"y":0.5},"stop":{"x":1,"y":0.5}}})"),
         IconFill::linearGradient(blue, red, IconFill::Orientation::leftToRight())},
        {json(R"({"linear-gradient":["named:system-blue","gray:0.5,1"]})"),
         IconFill::linearGradient(
             *IconColor::fromGXColor(
                 IconColor::SystemColorName(IconColor::SystemColorName::systemBlue).resolve(Appearance::light)),
             IconColor::gray(0.5, 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodedFrom<IconFill>(c.json), c.expected);
    }
    // What is read from an automatic gradient writes back the same.
    const std::string automatic = json(R"({"automatic-gradient":"$red"})");
    // Starts from the text, so it checks that reading adds nothing, such as a default orientation,
    // that would show up when written again.
    EXPECT_EQ(encodedText(decodedFrom<IconFill>(automatic)), automatic);
}

TEST(FillTest, ReadingFailures) {
    struct Case {
        std::string json;
        // Holds either the reader's full message or, for the general decoding errors, `coding:`
        // followed by the kind of error.
        std::string failure;
    };
    // The colour count must be exactly two, so zero, one and three all fail alike. A word of the
    // right JSON type but not known gets the list of choices, while a number or an array gets a
    // type mismatch. Words are case sensitive: `None` is the display name and is refused here,
    // while `none` is read. An orientation without its `stop` fails as a missing key and does not
    // fall back to the default.
    const Case cases[] = {
        {json(R"({"linear-gradient":["$red","$blue","$red"]})"), "Linear gradients require exactly 2 colors"},
        {json(R"({"linear-gradient":[]})"), "Linear gradients require exactly 2 colors"},
        {json(R"({"linear-gradient":["$red"]})"), "Linear gradients require exactly 2 colors"},
        {R"({"orientation":{"start":{"x":0,"y":0},"stop":{"x":1,"y":1}}})", fillChoiceError},
        {"{}", fillChoiceError},
        {R"("gradient")", fillChoiceError},
        {R"("None")", fillChoiceError},
        {"3", "coding:typeMismatch"},
        {"[]", "coding:typeMismatch"},
        {R"({"solid":5})", "coding:typeMismatch"},
        {R"({"solid":"srgb:1,0,0"})", "Expected four comma separated color components from \"1,0,0\""},
        {R"({"solid":"cmyk:0,0,0,1"})", "Invalid color space: cmyk"},
        {json(R"({"linear-gradient":"$red"})"), "coding:typeMismatch"},
        {json(R"({"automatic-gradient":"$red","orientation":{"start":{"x":0,"y":0}}})"), "coding:keyNotFound"},
        {json(R"({"linear-gradient":["$red","$blue"],"orientation":[0,1]})"), "coding:typeMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readingFailure<IconFill>(c.json), c.failure);
    }
}

TEST(FillTest, EveryFillSurvivesTheFile) {
    // The gray of 1.25 tries a component above 1, and the mono gradient tries levels that five
    // decimals cannot hold exactly: 176/255 is 0.690196..., written as 0.69020.
    const IconFill fills[] = {
        IconFill::none(),
        IconFill::systemDark(),
        IconFill::solid(IconColor::extendedGray(1.25, 1)),
        IconFill::automaticGradient(blue, IconFill::Orientation({0.1, 0.2}, {0.3, 0.4})),
        IconFill::systemMonoChicletGradient(),
        IconFill::linearGradient(IconColor::systemRed(), IconColor::clear(), IconFill::Orientation::leftToRight()),
    };
    for (const IconFill& fill : fills) {
        SCOPED_TRACE(encodedText(fill));
        const IconFill read = decodedFrom<IconFill>(encodedText(fill));
        // Colours go through five decimals, so compare what is written again.
        EXPECT_EQ(encodedText(read), encodedText(fill));
        // Kind and orientation are not rounded by the colour text, so they must come back exactly
        // equal, including points such as 0.1 and 0.2. Fills that do not write an orientation get
        // the default when read, which is what those in this list hold.
        EXPECT_EQ(read.kind, fill.kind);
        EXPECT_EQ(read.orientation, fill.orientation);
    }
}
