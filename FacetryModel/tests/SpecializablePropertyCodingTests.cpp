/*
 * Checks how a property with per-slot values is written to JSON and read back. Saving goes from
 * the property to a snapshot and then to one of two keys: the singular key for a lone base value,
 * the plural key for a list of slots. Loading decodes a snapshot and applies it to a property that
 * already has its default, so the default does not travel in the JSON. The remaining tests cover
 * coding errors, snapshot shapes, pasting a value into another slot, and null as a real value.
 */
#include <FacetryModel/SpecializableProperty.h>

#include <DKFoundation/DKJSONValueCoding.h>

#include "SpecializationTestSupport.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::codingErrorOf;

namespace {

using Opacity = SpecializableProperty<double>;
using Snapshot = Opacity::Snapshot;

using facetry::testing::specialization::slot;

// An owner that saves one property under "opacity" / "opacity-specializations".
std::string save(const Opacity& property) {
    // The ordered JSON type keeps keys in the order they were added, so the result can be compared
    // as exact text. The encoder fills this object, which must outlive it.
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    dk::Encoder encoder(root);
    dk::KeyedEncoder object = encoder.keyedContainer();
    encodeSpecializableProperty(object, property.snapshot(), "opacity", "opacity-specializations");
    return DKJSONWriter::write(root);
}

std::optional<Snapshot> readSnapshot(std::string_view text) {
    const nlohmann::json json = dk::parseJSONData(text);
    return decodeSpecializableProperty<double>(dk::Decoder(json).keyedContainer(), "opacity",
                                               "opacity-specializations");
}

// Loading applies the snapshot to a property built with the owner's default.
Opacity load(std::string_view text) {
    // 1.0 is also the default in the cases of the writing test, so a round trip there can compare
    // whole properties. With no snapshot the property is returned as built.
    Opacity property(1.0);
    if (auto snapshot = readSnapshot(text)) snapshot->apply(property);
    return property;
}

} // namespace

TEST(SpecializablePropertyCodingTest, WritesTheFormOfEachShape) {
    struct Case {
        const char* name;
        Opacity property;
        const char* json;
    };
    // A list is written as soon as an entry lies outside the base slot, even for a single dark
    // value. Within an entry an axis at base is left out, so the square case has an idiom but no
    // appearance. No entries give an empty object: the default 1.0 is not saved.
    const Case cases[] = {
        {"no entries", Opacity(1.0), "{}"},
        {"base only", Opacity({{SpecializationSlot::base(), 0.5}}, 1.0), R"({"opacity":0.5})"},
        {"dark only", Opacity({{SpecializationSlot::dark(), 0.5}}, 1.0),
         R"({"opacity-specializations":[{"value":0.5,"appearance":"dark"}]})"},
        {"base and dark", Opacity({{SpecializationSlot::base(), 1.0}, {SpecializationSlot::dark(), 0.25}}, 1.0),
         R"({"opacity-specializations":[{"value":1},{"value":0.25,"appearance":"dark"}]})"},
        {"both axes", Opacity({{slot(Idiom::Wristal, Appearance::dark), 0.75}}, 1.0),
         R"({"opacity-specializations":[{"value":0.75,"idiom":"Wristal","appearance":"dark"}]})"},
        {"idiom only", Opacity({{slot(Idiom::square, Appearance::base), 0.1}}, 1.0),
         R"({"opacity-specializations":[{"value":0.1,"idiom":"square"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save(c.property), c.json);
        // What we write reads back to the same entries.
        EXPECT_EQ(load(save(c.property)), c.property);
    }
}

TEST(SpecializablePropertyCodingTest, ReadsHandWrittenDocuments) {
    struct Case {
        const char* name;
        const char* json;
        std::vector<Opacity::Specialization> expected;
    };
    // When the singular key is present, the unknown idiom in the plural list raises no error. For
    // a repeated slot the last value stays: dark 0.1 then dark 0.9 leaves a single dark 0.9. The
    // expected lists are in slot order, whatever order the JSON had.
    const Case cases[] = {
        {"neither key", R"({"other":1})", {}},
        {"universal", R"({"opacity":0.5})", {{SpecializationSlot::base(), 0.5}}},
        {"singular wins over a malformed plural",
         R"({"opacity":0.5,"opacity-specializations":[{"idiom":"nowhere"}]})",
         {{SpecializationSlot::base(), 0.5}}},
        {"unsorted list comes out sorted",
         R"({"opacity-specializations":[{"value":0.3,"idiom":"Pocketa","appearance":"dark"},
                                         {"value":0.2,"appearance":"tinted"},{"value":0.1}]})",
         {{SpecializationSlot::base(), 0.1},
          {SpecializationSlot::tinted(), 0.2},
          {slot(Idiom::Pocketa, Appearance::dark), 0.3}}},
        {"the later duplicate wins",
         R"({"opacity-specializations":[{"value":0.1,"appearance":"dark"},{"value":0.9,"appearance":"dark"}]})",
         {{SpecializationSlot::dark(), 0.9}}},
        {"null and base axes mean base",
         R"({"opacity-specializations":[{"value":0.4,"idiom":null,"appearance":"base"}]})",
         {{SpecializationSlot::base(), 0.4}}},
        {"localisation keys are ignored",
         R"({"opacity-specializations":[{"value":0.4,"idiom":"square","localization":"fr","languageDirection":1}]})",
         {{slot(Idiom::square, Appearance::base), 0.4}}},
        {"empty list clears", R"({"opacity-specializations":[]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Opacity property = load(c.json);
        EXPECT_EQ(property.specializations(), c.expected);
        EXPECT_EQ(property.defaultValue(), 1.0);
    }
}

TEST(SpecializablePropertyCodingTest, MalformedEntriesFailWithTheReadersErrors) {
    struct Case {
        const char* json;
        std::optional<DKCodingErrorCode> expected;
    };
    // Stored names count here, not file names: Pocketa-or-Deskara is the file name of square and
    // Default that of light, so both are corrupted data. An entry without a value is a missing
    // key, while null under the singular key is a missing value, because a plain double has no
    // null. The last case is well formed and expects no error.
    const Case cases[] = {
        {R"({"opacity":null})", DKCodingValueNotFoundError},
        {R"({"opacity":"0.5"})", DKCodingTypeMismatchError},
        {R"({"opacity-specializations":[{"appearance":"dark"}]})", DKCodingKeyNotFoundError},
        {R"({"opacity-specializations":[{"value":1,"idiom":"Pocketa-or-Deskara"}]})", DKCodingDataCorruptedError},
        {R"({"opacity-specializations":[{"value":1,"appearance":"Default"}]})", DKCodingDataCorruptedError},
        {R"({"opacity-specializations":{"value":1}})", DKCodingTypeMismatchError},
        {R"({"opacity-specializations":[{"value":1,"idiom":"square"}]})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(codingErrorOf([&] { readSnapshot(c.json); }), c.expected);
    }
    // The error says where in the document the fault is.
    auto error = facetry::testing::thrownError(
        [] { readSnapshot(R"({"opacity-specializations":[{"value":1},{"value":1,"idiom":"x"}]})"); });
    ASSERT_TRUE(error);
    // List positions count from zero, so [1] is the second entry; the first one is valid.
    EXPECT_EQ(dk::describeCodingPath(dk::codingPath(*error)), "opacity-specializations[1].idiom");
}

TEST(SpecializablePropertyCodingTest, SnapshotsOfEachShape) {
    EXPECT_EQ(Opacity(1.0).snapshot(), std::nullopt);

    const auto universal = Opacity({{SpecializationSlot::base(), 0.5}}, 1.0).snapshot();
    ASSERT_TRUE(universal);
    EXPECT_TRUE(universal->isUniversal());
    EXPECT_EQ(universal->specializationsCount(), 1u);

    // An empty list still yields a snapshot, unlike a property with no entries, whose snapshot is
    // nullopt.
    const auto empty = readSnapshot(R"({"opacity-specializations":[]})");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->isUniversal());
    EXPECT_EQ(empty->specializationsCount(), 0u);

    // A universal snapshot leaves exactly one base entry, whatever was there.
    Opacity several({{SpecializationSlot::base(), 0.1}, {SpecializationSlot::dark(), 0.2}}, 0.7);
    Snapshot::universal(0.9).apply(several);
    EXPECT_EQ(several, Opacity({{SpecializationSlot::base(), 0.9}}, 0.7));
}

TEST(SpecializablePropertyCodingTest, PastingTheFirstValueIntoAnotherSlot) {
    // The first entry of the snapshot is the one pasted: 0.3 is taken and 0.6 ignored. Its own
    // slot, Pocketa dark, is dropped in favour of the slot the caller names.
    const auto copied = Snapshot::specialized(
        {{slot(Idiom::Pocketa, Appearance::dark), 0.3}, {slot(Idiom::Wristal, Appearance::base), 0.6}});
    Opacity target(1.0);
    copied.applyFirstSpecialization(target, SpecializationSlot::tinted());
    EXPECT_EQ(target.specializations(), (std::vector<Opacity::Specialization>{{SpecializationSlot::tinted(), 0.3}}));

    Snapshot::specialized({}).applyFirstSpecialization(target, SpecializationSlot::base());
    EXPECT_EQ(target.specializations().size(), 1u);

    Snapshot::universal(0.4).applyFirstSpecialization(target, SpecializationSlot::dark());
    EXPECT_EQ(target.explicitValue(SpecializationSlot::dark()), 0.4);
}

TEST(SpecializablePropertyCodingTest, OptionalValuesWriteNullUnderTheSingularKey) {
    using ImageName = SpecializableProperty<std::optional<std::string>>;
    // An entry whose value is nullopt differs from no entry: it is written as null, and the
    // default a.png is not put in its place.
    const ImageName noImage({{SpecializationSlot::base(), std::nullopt}}, std::string("a.png"));
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    dk::Encoder encoder(root);
    dk::KeyedEncoder object = encoder.keyedContainer();
    encodeSpecializableProperty(object, noImage.snapshot(), "image-name", "image-name-specializations");
    EXPECT_EQ(DKJSONWriter::write(root), R"({"image-name":null})");

    const nlohmann::json json = dk::parseJSONData(R"({"image-name":null})");
    const auto snapshot = decodeSpecializableProperty<std::optional<std::string>>(dk::Decoder(json).keyedContainer(),
                                                                                  "image-name",
                                                                                  "image-name-specializations");
    ASSERT_TRUE(snapshot);
    // Three levels are told apart: a snapshot exists, it has a universal value, and that value is
    // nullopt. Without the dereference the next check would test the middle level.
    ASSERT_TRUE(snapshot->universalValue());
    EXPECT_EQ(*snapshot->universalValue(), std::nullopt);
}
