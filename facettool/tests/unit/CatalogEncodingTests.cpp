// Manifest bytes and the conversion of model colours and fills into catalog values.

#include "catalog/CatalogDiagnostics.h"
#include "catalog/CatalogEncoding.h"

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace facetry;
using namespace facetry::AssetCatalog;

namespace {

// Built from the iterator range, so the length comes from the byte vector and a zero byte would
// not end the text early. Comparing strings also makes a failed expectation print readable JSON.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

// Components become text with three decimals, rounded to the nearest: 0.9995 gives "1.000" and
// 0.0004 gives "0.000". Values outside 0 to 1 keep their sign and size, so 1.25 stays "1.250". The
// gray spaces carry a single "white" component beside alpha instead of red, green and blue.
TEST(CatalogEncoding, ColoursKeepTheirSpaceAndStoredComponentsWithThreeDecimals) {
    struct Case {
        IconColor color;
        std::string space;
        std::map<std::string, std::string> components;
    };
    const Case cases[] = {
        {IconColor::sRGB(0.5, 0.25, 1, 1),
         "srgb",
         {{"red", "0.500"}, {"green", "0.250"}, {"blue", "1.000"}, {"alpha", "1.000"}}},
        // Extended components are neither clamped nor converted.
        {IconColor::extendedSRGB(1.25, -0.1, 0.0004, 0.5),
         "extended-srgb",
         {{"red", "1.250"}, {"green", "-0.100"}, {"blue", "0.000"}, {"alpha", "0.500"}}},
        {IconColor::displayP3(0.1, 0.2, 0.3, 0.4),
         "display-p3",
         {{"red", "0.100"}, {"green", "0.200"}, {"blue", "0.300"}, {"alpha", "0.400"}}},
        {IconColor::gray(0.9995, 1), "gray-gamma-22", {{"white", "1.000"}, {"alpha", "1.000"}}},
        {IconColor::extendedGray(-0.5, 0.25), "extended-gray", {{"white", "-0.500"}, {"alpha", "0.250"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        const IconComponentColor color = catalogColor(c.color);
        EXPECT_EQ(color.colorSpace, c.space);
        EXPECT_EQ(color.components, c.components);
        // A converted colour is described by its space and components, so the two other ways to
        // specify one must stay unset.
        EXPECT_FALSE(color.platform);
        EXPECT_FALSE(color.reference);
    }
}

// The comparison is byte for byte, so it also fixes the indentation and the spaces around each
// colon. The idiom and the info block are not set here and come from the defaults of the manifest
// types.
TEST(CatalogEncoding, AColourSetManifestListsComponentsSortedAndEndsInOneLineFeed) {
    ColorSetJSON manifest;
    manifest.colors.push_back({catalogColor(IconColor::sRGB(0.5, 0.25, 1, 1))});
    // The components are given as red, green, blue, alpha and come out as alpha, blue, green, red.
    // The raw string ends right after the line break that follows the last brace, which stands for
    // the one line feed at the end.
    EXPECT_EQ(text(encodeCatalogJSON(manifest)), R"({
  "colors" : [
    {
      "color" : {
        "color-space" : "srgb",
        "components" : {
          "alpha" : "1.000",
          "blue" : "1.000",
          "green" : "0.250",
          "red" : "0.500"
        }
      },
      "idiom" : "universal"
    }
  ],
  "info" : {
    "author" : "anvilry",
    "version" : 1
  }
}
)");
}

// A catalog manifest leaves out "properties" altogether until there is something to put in it;
// setting providesNamespace brings the object in after "info", in key order.
TEST(CatalogEncoding, RootAndNamespaceManifests) {
    EXPECT_EQ(text(encodeCatalogJSON(CatalogJSON{})), "{\n  \"info\" : {\n    \"author\" : \"anvilry\",\n"
                                                      "    \"version\" : 1\n  }\n}\n");
    CatalogJSON namespaceManifest;
    namespaceManifest.providesNamespace = true;
    EXPECT_EQ(text(encodeCatalogJSON(namespaceManifest)),
              "{\n  \"info\" : {\n    \"author\" : \"anvilry\",\n    \"version\" : 1\n  },\n"
              "  \"properties\" : {\n    \"provides-namespace\" : true\n  }\n}\n");
}

// Image sets differ from the root manifest above: their "properties" object is written even when
// it is empty. The two absent optionals of the image entry leave no key behind, not a null.
TEST(CatalogEncoding, AnImageSetWithoutPropertiesWritesAnEmptyObject) {
    ImageSetJSON manifest;
    manifest.images.push_back({"image.png", "universal", std::nullopt, std::nullopt});
    EXPECT_EQ(text(encodeCatalogJSON(manifest)), R"({
  "images" : [
    {
      "filename" : "image.png",
      "idiom" : "universal"
    }
  ],
  "info" : {
    "author" : "anvilry",
    "version" : 1
  },
  "properties" : {}
}
)");
}

// The tables are filled by hand, so this covers the lookup alone and not the making of sets. White
// and black have no entry on purpose: a gradient fill refers to its gradient set and must not name
// the colours inside it.
TEST(CatalogEncoding, FillsNameTheirSetByKindAlone) {
    const IconColor red = IconColor::sRGB(1, 0, 0, 1);
    const IconFill linear = IconFill::linearGradient(red, IconColor::white());
    SetNameTables tables;
    tables.colorNames.emplace(ValueKey(red), IconComponentColorName::named("Sun_Assets/Color-1"));
    // The key is the whole fill, not its first colour, so this entry is found by a fill of the
    // same kind, colours and orientation.
    tables.gradientNames.emplace(ValueKey(linear), IconComponentGradientName::named("Sun_Assets/Gradient-1"));
    tables.gradientNames.emplace(ValueKey(IconFill::systemDark()),
                                 IconComponentGradientName::named("Sun_Assets/Gradient-2"));

    struct Case {
        const char* label;
        IconFill fill;
        std::string type;
        std::optional<std::string> color;
        std::optional<std::string> gradient;
    };
    const Case cases[] = {
        {"none", IconFill::none(), "none", std::nullopt, std::nullopt},
        {"automatic", IconFill::automatic(), "automatic", std::nullopt, std::nullopt},
        // A solid fill's secondary colour and orientation play no part.
        {"solid", IconFill(IconFill::Kind::solid, red, IconColor::black(), IconFill::Orientation::leftToRight()),
         "solid", "Sun_Assets/Color-1", std::nullopt},
        {"linear", linear, "gradient", std::nullopt, "Sun_Assets/Gradient-1"},
        // Looked up as itself, not as the gradient it stands for.
        {"system dark", IconFill::systemDark(), "gradient", std::nullopt, "Sun_Assets/Gradient-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const IconComponentFill fill = catalogFill(c.fill, tables);
        EXPECT_EQ(fill.type, c.type);
        // Comparing optionals checks presence and name together: a solid fill that also named a
        // gradient would fail on the next line. The types are checked under a condition because an
        // absent reference must not be dereferenced.
        EXPECT_EQ(fill.color ? std::optional(fill.color->name) : std::nullopt, c.color);
        EXPECT_EQ(fill.gradient ? std::optional(fill.gradient->name) : std::nullopt, c.gradient);
        if (fill.color) {
            EXPECT_EQ(fill.color->type, "color-set");
        }
        if (fill.gradient) {
            EXPECT_EQ(fill.gradient->type, "icon-stack-gradient");
        }
    }

    // The "/" of every reference name is escaped in the bytes.
    LayerJSON layer;
    // Layer properties are stored as slot entries, and the base slot is written out as
    // "unspecified" for appearance, idiom and localization.
    layer.fill.emplace_back(catalogFill(IconFill::solid(red), tables), SpecializationSlot::base());
    const std::string manifest = text(encodeCatalogJSON(layer));
    EXPECT_NE(manifest.find(R"("name" : "Sun_Assets\/Color-1")"), std::string::npos) << manifest;
    // The needle holds exact line breaks and indentation, so it proves the nesting and the key
    // order as well: the three slot keys come before "value".
    EXPECT_NE(manifest.find("\"fill\" : [\n      {\n        \"prismary-appearance\" : \"unspecified\",\n"
                            "        \"prismary-idiom\" : \"unspecified\",\n"
                            "        \"prismary-localization\" : \"unspecified\",\n"
                            "        \"value\" : {\n          \"color\" : {"),
              std::string::npos)
        << manifest;
}

// Keys decide whether two colours share a set. Zero and minus zero are equal numbers with
// different bits, so a key made from raw bits would give one colour two sets. The colour space
// counts too, even where the components are the same.
TEST(CatalogEncoding, ColoursThatTheModelCallsEqualShareOneKey) {
    EXPECT_EQ(ValueKey(IconColor::sRGB(0, 0.5, 1, 1)), ValueKey(IconColor::sRGB(-0.0, 0.5, 1, 1)));
    EXPECT_NE(ValueKey(IconColor::sRGB(0, 0.5, 1, 1)), ValueKey(IconColor::extendedSRGB(0, 0.5, 1, 1)));
    EXPECT_NE(ValueKey(IconColor::gray(1, 1)), ValueKey(IconColor::extendedGray(1, 1)));
    // Fills compare over kind, both colours and the orientation.
    const IconColor red = IconColor::sRGB(1, 0, 0, 1);
    // The two gradients differ in orientation alone, since the default one does not run from left
    // to right.
    EXPECT_NE(ValueKey(IconFill::linearGradient(red, IconColor::white())),
              ValueKey(IconFill::linearGradient(red, IconColor::white(), IconFill::Orientation::leftToRight())));
    EXPECT_NE(ValueKey(IconFill::systemLight()), ValueKey(IconFill::systemLightChicletGradient()));
    // A not-a-number component still finds the set made for its colour.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself under ==, so a key that relied on plain comparison of doubles would
    // miss its own table entry.
    EXPECT_EQ(ValueKey(IconColor::sRGB(nan, 0, 0, 1)), ValueKey(IconColor::sRGB(nan, 0, 0, 1)));
}

// JSON has no notation for infinity. The encoder has to throw a DKError, because writing something
// in its place would give a damaged or misleading manifest.
TEST(CatalogEncoding, ANumberJSONCannotHoldFailsTheManifest) {
    LayerJSON layer;
    layer.frame.emplace_back(IconComponentFrame{0, 0, std::numeric_limits<double>::infinity(), 10},
                             SpecializationSlot::base());
    EXPECT_THROW(encodeCatalogJSON(layer), DKError);
}

// The three fills cover no reference, a colour reference and a gradient reference, so absent
// optionals must survive the trip just as set ones do.
TEST(CatalogEncoding, FillAndImageReferencesReadBackAsWritten) {
    const IconComponentFill fills[] = {
        {std::nullopt, std::nullopt, "automatic"},
        {IconComponentColorName::named("A_Assets/Color-1"), std::nullopt, "solid"},
        {std::nullopt, IconComponentGradientName::named("A_Assets/Gradient-3"), "gradient"},
    };
    for (const auto& fill : fills) {
        SCOPED_TRACE(fill.type);
        EXPECT_EQ(dk::decodeJSONData<IconComponentFill>(text(encodeCatalogJSON(fill))), fill);
    }
    const auto image = IconComponentImageName::named("A_Assets/logo");
    EXPECT_EQ(dk::decodeJSONData<IconComponentImageName>(text(encodeCatalogJSON(image))), image);

    // A key that is always written is required when reading.
    EXPECT_THROW(dk::decodeJSONData<IconComponentFill>(R"({"color": null})"), DKError);
    // A type and a name are not enough for an image reference to be read; the fill above fails in
    // the same way for want of its type.
    EXPECT_THROW(dk::decodeJSONData<IconComponentImageName>(R"({"type": "image-set", "name": "x"})"), DKError);
}

// Five empty groups are enough to make the model report at least one problem, with an error at the
// front. Without an error in the list, the change of severity would go untested.
TEST(CatalogDiagnostics, InternalFeaturesReportErrorsAsWarningsAndKeepEverythingElse) {
    IconComposition::GroupList groups;
    for (int i = 0; i < 5; ++i) groups.push_back(IconComposition::Group::make());
    const auto composition = IconComposition::make(groups);

    // With internal features off, the list must be exactly what the model reports.
    const auto publicList = exportDiagnostics(*composition, false);
    ASSERT_FALSE(publicList.empty());
    EXPECT_EQ(publicList, diagnostics(*composition));
    EXPECT_EQ(publicList.front().severity, Diagnostic::Severity::error);

    const auto internalList = exportDiagnostics(*composition, true);
    // Stops the test on a size mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(internalList.size(), publicList.size());
    for (size_t i = 0; i < internalList.size(); ++i) {
        // A copy of the public diagnostic with at most its severity changed, so a difference in
        // any other compared field, or in the order, fails the comparison.
        auto expected = publicList[i];
        if (expected.severity == Diagnostic::Severity::error) expected.severity = Diagnostic::Severity::warning;
        EXPECT_EQ(internalList[i], expected);
    }
}
