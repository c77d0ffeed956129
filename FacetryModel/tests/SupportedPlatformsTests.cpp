/*
 * Covers the set of platforms a document supports, from its choices and JSON forms to the preview
 * sizes and geometry that follow from it. The set has two halves, squares for Pocketa and Deskara
 * and circles for Wristal, and each is either shared or unique with a flag per platform. Most of
 * the rules below turn on that difference. The four constants are the common inputs, and the tests
 * run tables of cases against them, with errors caught and examined by code or message.
 */
#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/SupportedPlatforms.h>

#include "TestSupport.h"

using namespace facetry;
using facetry::testing::codingErrorOf;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;
using facetry::testing::thrownError;

namespace {
using Squares = SupportedPlatforms::Squares;
using Circles = SupportedPlatforms::Circles;
using P = Platform;

// A half with its flags off supports nothing, so this value has no platform at all and leaves the
// lookups below without an answer.
const SupportedPlatforms none{Squares::makeUnique(false, false), Circles::makeUnique(false)};
const SupportedPlatforms deskaraOnly = SupportedPlatforms::only(Platform::Deskara);
const SupportedPlatforms wristalOnly = SupportedPlatforms::only(Platform::Wristal);
const SupportedPlatforms everything{Squares::makeUnique(true, true), Circles::makeShared()};
} // namespace

TEST(SupportedPlatformsTest, PlatformsOfferedAndStandIns) {
    struct Case {
        const char* name;
        SupportedPlatforms value;
        std::vector<Platform> selectable;
        std::optional<Platform> nearestPocketa, nearestDeskara, nearestWristal, workspace;
    };
    const Case cases[] = {
        {"default",
         SupportedPlatforms::defaultValue(),
         {P::Pocketa, P::Wristal},
         P::Pocketa,
         P::Deskara,
         P::Wristal,
         P::Deskara},
        {"unified squares",
         SupportedPlatforms::unifiedSquares(),
         {P::Pocketa},
         P::Pocketa,
         P::Deskara,
         P::Pocketa,
         P::Deskara},
        {"Deskara only", deskaraOnly, {P::Deskara}, P::Deskara, P::Deskara, P::Deskara, P::Deskara},
        {"Wristal only", wristalOnly, {P::Wristal}, P::Wristal, P::Wristal, P::Wristal, P::Wristal},
        {"everything",
         everything,
         {P::Pocketa, P::Deskara, P::Wristal},
         P::Pocketa,
         P::Deskara,
         P::Wristal,
         P::Deskara},
        {"Pocketa only",
         SupportedPlatforms::only(P::Pocketa),
         {P::Pocketa},
         P::Pocketa,
         P::Pocketa,
         P::Pocketa,
         P::Pocketa},
        {"nothing", none, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.selectablePlatforms(), c.selectable);
        EXPECT_EQ(c.value.nearestValidPlatform(P::Pocketa), c.nearestPocketa);
        EXPECT_EQ(c.value.nearestValidPlatform(P::Deskara), c.nearestDeskara);
        EXPECT_EQ(c.value.nearestValidPlatform(P::Wristal), c.nearestWristal);
        EXPECT_EQ(c.value.platformForWorkspacePreviews(), c.workspace);
    }
    // While the squares are shared, either platform is shown under the joint name; once they are
    // unique, each has its own.
    EXPECT_EQ(SupportedPlatforms::defaultValue().displayName(P::Deskara), "Pocketa, Deskara");
    EXPECT_EQ(SupportedPlatforms::defaultValue().displayName(P::Pocketa), "Pocketa, Deskara");
    EXPECT_EQ(everything.displayName(P::Deskara), "Deskara");
    EXPECT_EQ(everything.displayName(P::Wristal), "Wristal");
    EXPECT_EQ(Squares::makeShared().fallbackPlatform(), P::Pocketa);
    EXPECT_EQ(Squares::makeUnique(false, true).fallbackPlatform(), P::Deskara);
    EXPECT_EQ(Circles::makeUnique(false).fallbackPlatform(), std::nullopt);
}

TEST(SupportedPlatformsTest, InferredFromTheIdiomsADocumentSpecialises) {
    struct Case {
        std::set<Idiom> idioms;
        SupportedPlatforms expected;
    };
    const SupportedPlatforms unique{Squares::makeUnique(true, true), Circles::makeUnique(true)};
    // Base, square and Wristal entries fit the default. One entry for Pocketa or Deskara is enough
    // to split the squares, and the result then enables all three platforms, not just the one
    // named: Pocketa alone still yields both squares and the circle.
    const Case cases[] = {
        {{}, SupportedPlatforms::defaultValue()},
        {{Idiom::base, Idiom::square, Idiom::Wristal}, SupportedPlatforms::defaultValue()},
        {{Idiom::Pocketa}, unique},
        {{Idiom::Deskara, Idiom::Wristal}, unique},
    };
    for (const Case& c : cases) {
        // The sizes 0, 3, 1 and 2 are all different, so the number identifies the failing case.
        SCOPED_TRACE(c.idioms.size());
        EXPECT_EQ(SupportedPlatforms::inferred(c.idioms), c.expected);
    }
}

TEST(SupportedPlatformsTest, EqualityIgnoresTheFlagsOfSharedHalves) {
    // The flags are set by hand here to differ from those of a plain shared half. They must affect
    // neither equality nor the hash, or equal values could land in different buckets of a hash
    // table.
    const SupportedPlatforms a{{Squares::shared, true, false}, Circles::makeShared()};
    const SupportedPlatforms b{Squares::makeShared(), Circles::makeShared()};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SupportedPlatforms>()(a), std::hash<SupportedPlatforms>()(b));
    EXPECT_NE(SupportedPlatforms::only(P::Pocketa), SupportedPlatforms::only(P::Deskara));
}

TEST(SupportedPlatformsTest, JSONRoundTrips) {
    struct Case {
        const char* name;
        SupportedPlatforms value;
        const char* json;
    };
    // A half without platforms is left out altogether, so a value that supports nothing becomes an
    // empty object, and a missing key reads back as an empty unique half. Keys are written with
    // circles first, and the text is compared exactly.
    const Case cases[] = {
        {"default", SupportedPlatforms::defaultValue(), R"({"circles":["Wristal"],"squares":"shared"})"},
        {"nothing", none, "{}"},
        {"shared circles", {Squares::makeUnique(false, false), Circles::makeShared()}, R"({"circles":"shared"})"},
        {"both squares",
         {Squares::makeUnique(true, true), Circles::makeUnique(false)},
         R"({"squares":["Pocketa","Deskara"]})"},
        {"Deskara", deskaraOnly, R"({"squares":["Deskara"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodedText(c.value), c.json);
        EXPECT_EQ(decodedFrom<SupportedPlatforms>(c.json), c.value);
    }
}

TEST(SupportedPlatformsTest, ReadsHandWrittenForms) {
    struct Case {
        const char* json;
        SupportedPlatforms expected;
    };
    // These forms are only read, because encoding would not reproduce them. An empty list means
    // the same as a missing key, repeated platforms and their order make no difference, and
    // unknown keys are ignored.
    const Case cases[] = {
        {R"({"squares":[],"circles":"shared"})", {Squares::makeUnique(false, false), Circles::makeShared()}},
        {R"({"squares":["Deskara","Pocketa","Deskara"]})",
         {Squares::makeUnique(true, true), Circles::makeUnique(false)}},
        {R"({"circles":[],"squares":"shared"})", SupportedPlatforms::unifiedSquares()},
        {R"({"circles":["Wristal"],"other":1})", SupportedPlatforms::uniqueWristal()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodedFrom<SupportedPlatforms>(c.json), c.expected);
    }
}

TEST(SupportedPlatformsTest, RejectsMalformedHalves) {
    struct Case {
        const char* json;
        std::string message;                     // the suite's own error, or
        std::optional<DKCodingErrorCode> coding; // the reader's
    };
    // A real platform in the wrong half, such as Wristal among the squares, gives the suite's own
    // error, while an unknown name such as Vitrea fails earlier as a type mismatch. Null is not
    // the same as a missing key: it is an error, whereas a missing half is accepted.
    const Case cases[] = {
        {R"({"squares":["Wristal"]})", "Invalid encoding of supported platforms - unknown platform values.", {}},
        {R"({"circles":["Pocketa"]})", "Invalid encoding of supported platforms - unknown platform values.", {}},
        {R"({"squares":"unique"})", "Invalid encoding of supported platforms: \u201Cunique\u201D)", {}},
        {R"({"squares":["Pocketa","Vitrea"]})", "", DKCodingTypeMismatchError},
        {R"({"circles":true})", "", DKCodingTypeMismatchError},
        {R"({"circles":null})", "", DKCodingValueNotFoundError},
        {R"(["Wristal"])", "", DKCodingTypeMismatchError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto error = thrownError([&] { decodedFrom<SupportedPlatforms>(c.json); });
        // Stops the test here if nothing was thrown, since the checks below dereference the error.
        ASSERT_TRUE(error);
        if (c.coding) {
            EXPECT_EQ(dk::codingErrorCode(*error), c.coding);
        } else {
            EXPECT_EQ(error->domain(), DKFacetryErrorDomain);
            EXPECT_EQ(error->localizedDescription(), c.message);
        }
    }
}

TEST(SupportedPlatformsTest, CirclesOnTheirOwn) {
    // On its own a half is written as an object with one key naming its case, unlike the bare
    // string or list it becomes inside the whole set.
    EXPECT_EQ(encodedText(Circles::makeUnique(true)), R"({"unique":{"Wristal":true}})");
    EXPECT_EQ(encodedText(Circles::makeShared()), R"({"shared":{}})");
    EXPECT_EQ(decodedFrom<Circles>(R"({"unique":{"Wristal":false}})"), Circles::makeUnique(false));
    EXPECT_EQ(decodedFrom<Circles>(R"({"shared":{}})"), Circles::makeShared());

    struct Case {
        const char* json;
        DKCodingErrorCode expected;
    };
    // The number of keys is what counts first: none or two give a type mismatch. A single unknown
    // key is corrupted data, and a known key without its Wristal flag is a missing key.
    const Case cases[] = {
        {"{}", DKCodingTypeMismatchError},
        {R"({"shared":{},"unique":{"Wristal":true}})", DKCodingTypeMismatchError},
        {R"({"unique":{}})", DKCodingKeyNotFoundError},
        {R"({"both":{}})", DKCodingDataCorruptedError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(codingErrorOf([&] { decodedFrom<Circles>(c.json); }), c.expected);
    }
    auto error = thrownError([] { decodedFrom<Circles>("{}"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(dk::codingDebugDescription(*error), "Invalid number of keys found, expected one.");
}

TEST(ConstrainedPlatformTest, PreviewSizeLists) {
    struct Case {
        Platform platform;
        SupportedPlatforms supported;
        size_t count;
        RasterSize first;
    };
    // With shared squares, Pocketa's list covers both platforms: 9 Deskara sizes and 15 Pocketa
    // sizes make 24, and the first is Deskara's 512. Sharing the circles or not leaves Wristal's
    // list at 19.
    const Case cases[] = {
        {P::Pocketa, everything, 15, RasterSize::square(83.5, 2)},
        {P::Deskara, everything, 9, RasterSize::square(512, 1)},
        {P::Wristal, everything, 19, RasterSize::square(129, 2)},
        {P::Pocketa, SupportedPlatforms::defaultValue(), 24, RasterSize::square(512, 1)},
        {P::Wristal, SupportedPlatforms::defaultValue(), 19, RasterSize::square(129, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform.rawValue());
        const ConstrainedPlatform constrained(c.platform, c.supported);
        EXPECT_EQ(constrained.suggestedPreviewSizes().size(), c.count);
        EXPECT_EQ(constrained.suggestedPreviewSizes().front(), c.first);
        // The full list is the hero size followed by the suggestions, hence one more entry.
        const auto all = constrained.allValidPreviewSizes();
        EXPECT_EQ(all.size(), c.count + 1);
        EXPECT_EQ(all.front(), constrained.heroPreviewSize());
    }
    EXPECT_EQ(ConstrainedPlatform(P::Wristal, everything).heroPreviewSize(), RasterSize::square(1088, 1));
    EXPECT_EQ(ConstrainedPlatform(P::Deskara, everything).heroPreviewSize(), RasterSize::square(1024, 1));
    const auto& pocketa = ConstrainedPlatform(P::Pocketa, everything).suggestedPreviewSizes();
    // The order is by falling point size and then rising scale, not by pixels: 64 at 2 is 128
    // pixels wide and still precedes 64 at 3, which is 192.
    EXPECT_EQ(std::vector<RasterSize>(pocketa.begin(), pocketa.begin() + 7),
              (std::vector<RasterSize>{RasterSize::square(83.5, 2), RasterSize::square(76, 2),
                                       RasterSize::square(68, 2), RasterSize::square(64, 2), RasterSize::square(64, 3),
                                       RasterSize::square(60, 2), RasterSize::square(60, 3)}));
}

TEST(ConstrainedPlatformTest, ClosestValidSizeComparesPixelWidths) {
    struct Case {
        const char* name;
        Platform platform;
        RasterSize requested;
        RasterSize expected;
    };
    // Width in pixels is points times scale, so 30 at 2 and 20 at 3 are both 60 and match exactly.
    // A request for 30 at 3 is 90 pixels and settles on 46 at 2, which is 92. A listed size is
    // returned as it is, but 128 by 64 at 2 is not listed and goes to 256 at 1, which has the same
    // 256 pixel width; the height plays no part. The hero size is a candidate too, so 8000 pixels
    // ends at 1088.
    const Case cases[] = {
        {"pixels beat points", P::Pocketa, RasterSize::square(30, 2), RasterSize::square(20, 3)},
        {"ties keep the earlier", P::Wristal, RasterSize::square(30, 3), RasterSize::square(46, 2)},
        {"listed sizes stay", P::Deskara, RasterSize::square(128, 2), RasterSize::square(128, 2)},
        {"height alone differs", P::Deskara, RasterSize({128, 64}, 2), RasterSize::square(256, 1)},
        {"huge goes to the hero", P::Wristal, RasterSize::square(4000, 2), RasterSize::square(1088, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConstrainedPlatform(c.platform, everything).closestValidSize(c.requested), c.expected);
    }
}

TEST(GeometryResolutionContextTest, Lookups) {
    // The same Wristal slot goes into both lookups, so the outsets of 32 and 0 come from the
    // platform argument or the kind of lookup, not from the slot. Without a localization argument
    // the base one is used.
    const SpecializationSlot slot(Idiom::Wristal, Appearance::light);
    const auto logical = GeometryResolutionContext::logicalGeometryLookup(slot, P::Wristal);
    EXPECT_EQ(logical.localization, Localization::base());
    EXPECT_EQ(logical.chicletOutset(), GXSize(32, 32));
    const auto visual = GeometryResolutionContext::visualAndLogicalGeometryLookup(slot, P::Pocketa,
                                                                                  Localization::language(
                                                                                      Localization::LanguageID("fr")));
    EXPECT_EQ(visual.localization.codableString(), "fr");
    EXPECT_EQ(visual.chicletOutset(), GXSize(0, 0));
}
