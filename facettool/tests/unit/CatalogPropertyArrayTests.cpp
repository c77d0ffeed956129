// Specialisable properties restated as per-slot arrays, and the folder-name sanitiser.

#include "catalog/CatalogFileNames.h"
#include "catalog/PropertyArrays.h"

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <gtest/gtest.h>

using namespace facetry;
using namespace facetry::AssetCatalog;

namespace {

// One array entry in a form that is easy to list. The values are compared exactly, without a
// tolerance, so expected numbers must be ones that pass through the code unchanged.
struct Entry {
    std::string idiom;
    std::string appearance;
    double value;
    bool operator==(const Entry&) const = default;
};
// Lets GoogleTest print entries as text when a comparison of vectors fails.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "(" << e.idiom << ", " << e.appearance << ") " << e.value;
}

// Turns an array of any value type into entries, with the given function reducing each value to a
// double. Idiom and appearance are dereferenced unchecked, so every entry must have both. The
// localization is checked here because Entry has no field for it.
template <typename T, typename Value>
std::vector<Entry> entries(const PropertyArray<T>& array, Value value) {
    std::vector<Entry> result;
    for (const auto& entry : array) {
        EXPECT_EQ(entry.localization, "unspecified");
        result.push_back({*entry.idiom, *entry.appearance, value(entry.value)});
    }
    return result;
}
std::vector<Entry> entries(const PropertyArray<double>& array) {
    return entries(array, [](double v) { return v; });
}

const SpecializationSlot wristalBase(Idiom::Wristal, Appearance::base);
const SpecializationSlot wristalDark(Idiom::Wristal, Appearance::dark);
const SpecializationSlot baseDark(Idiom::base, Appearance::dark);

} // namespace

// The array opens with the base slot. It holds the default 0.5 as long as that slot has no
// explicit value; once 0.75 is set there, it replaces the default and 0.5 no longer appears.
TEST(CatalogPropertyArrays, PlainArraysPutTheDefaultFirstUnlessTheBaseSlotIsExplicit) {
    SpecializableProperty<double> plain(0.5);
    EXPECT_EQ(entries(serializedSpecializations(plain)), (std::vector<Entry>{{"unspecified", "unspecified", 0.5}}));

    SpecializableProperty<double> explicitBase(0.5);
    explicitBase.setExplicitValue(0.25, wristalDark);
    explicitBase.setExplicitValue(0.75, SpecializationSlot::base());
    EXPECT_EQ(entries(serializedSpecializations(explicitBase)),
              (std::vector<Entry>{{"unspecified", "unspecified", 0.75}, {"Wristal", "dark", 0.25}}));

    // Display order: idiom first (base, square, Pocketa, Deskara, Wristal), then appearance.
    SpecializableProperty<double> many(1);
    // The values are numbered by their expected position and set in reverse, so an array in order
    // of insertion would not pass.
    many.setExplicitValue(5, SpecializationSlot(Idiom::Wristal, Appearance::light));
    many.setExplicitValue(4, SpecializationSlot(Idiom::Deskara, Appearance::tinted));
    many.setExplicitValue(3, SpecializationSlot(Idiom::square, Appearance::dark));
    many.setExplicitValue(2, SpecializationSlot(Idiom::base, Appearance::tinted));
    EXPECT_EQ(entries(serializedSpecializations(many)), (std::vector<Entry>{{"unspecified", "unspecified", 1},
                                                                            {"unspecified", "tinted", 2},
                                                                            {"square", "dark", 3},
                                                                            {"Deskara", "tinted", 4},
                                                                            {"Wristal", "light", 5}}));
}

// Opacity and the hidden flag share one array, in which hidden means 0. The slots cross the idioms
// of both properties with their appearances, so two explicit slots give four entries. Neither
// property sets dark Wristal, yet it needs its own 0: the flag for dark hides it, and without the
// entry the 0.5 for Wristal could apply.
TEST(CatalogPropertyArrays, OpacityCombinesTheSlotsOfOpacityAndHiddenFlag) {
    SpecializableProperty<double> opacity(0.8);
    opacity.setExplicitValue(0.5, wristalBase);
    SpecializableProperty<bool> hidden(false);
    hidden.setExplicitValue(true, baseDark);
    EXPECT_EQ(entries(serializedOpacity(opacity, hidden)), (std::vector<Entry>{{"unspecified", "unspecified", 0.8},
                                                                               {"unspecified", "dark", 0},
                                                                               {"Wristal", "unspecified", 0.5},
                                                                               {"Wristal", "dark", 0}}));
    // Nothing specialised: the base slot alone, hidden or not.
    EXPECT_EQ(entries(serializedOpacity(SpecializableProperty<double>(0.3), SpecializableProperty<bool>(true))),
              (std::vector<Entry>{{"unspecified", "unspecified", 0}}));
}

// A disabled effect is written as strength 0 whatever number it holds: (false, 0.7) gives 0 and
// (true, 0.4) gives 0.4.
TEST(CatalogPropertyArrays, DisabledMaterialAndTranslucencyWriteZero) {
    SpecializableProperty<IconBlurMaterial> material(IconBlurMaterial(false, 0.7));
    material.setExplicitValue(IconBlurMaterial(true, 0.4), wristalBase);
    EXPECT_EQ(entries(serializedSpecializations(material, catalogMaterialStrength)),
              (std::vector<Entry>{{"unspecified", "unspecified", 0}, {"Wristal", "unspecified", 0.4}}));

    SpecializableProperty<IconTranslucency> translucency(IconTranslucency(true, 0.6));
    translucency.setExplicitValue(IconTranslucency(false, 0.9), baseDark);
    // The converted translucency is optional, and value() throws on an empty one. This proves that
    // a disabled translucency is written as the number 0 and not left empty.
    EXPECT_EQ(entries(serializedSpecializations(translucency, catalogTranslucency),
                      [](const std::optional<double>& v) { return v.value(); }),
              (std::vector<Entry>{{"unspecified", "unspecified", 0.6}, {"unspecified", "dark", 0}}));
}

// Both platform choices must give the same two sizes, 1024 for the base slot and 1088 for Wristal.
TEST(CatalogPropertyArrays, CanvasSizeListsTheRoundCanvasWhateverTheSquaresDo) {
    for (const auto& platforms : {SupportedPlatforms::defaultValue(), SupportedPlatforms::unifiedSquares()}) {
        const auto sizes = serializedCanvasSize(platforms);
        // Has to stop the test on failure, since the heights below are read by index.
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(entries(sizes, [](const IconComponentSize& s) { return s.width; }),
                  (std::vector<Entry>{{"unspecified", "unspecified", 1024}, {"Wristal", "unspecified", 1088}}));
        EXPECT_EQ(sizes[0].value.height, 1024);
        EXPECT_EQ(sizes[1].value.height, 1088);
    }
}

// The plain arrays above hold at least a base entry; frames have no such default, so a layer with
// nothing to place gives an empty array.
TEST(CatalogPropertyArrays, ALayerWithoutContentHasNoFrames) {
    const auto layer = IconComposition::Layer::make("Empty");
    EXPECT_TRUE(serializedFrames(*layer).empty());
}

TEST(CatalogFileNames, SanitisingKeepsASafeAlphabetOneCharacterForOne) {
    struct Case {
        const char* name;
        const char* stem;
    };
    // The unit of replacement is the character as a reader sees it, not the byte or code point, so
    // the "_" count follows what is visible. In the last case the literal is split because the hex
    // escape would otherwise swallow the "b" that follows.
    const Case cases[] = {
        {"Logo-1_a.b c", "Logo-1_a.b c"},
        {"Gr\u00FC\u00DFe 1", "Gr__e 1"},
        // A letter with a combining mark is one character.
        {"Cafe\u0301", "Caf_"},
        {"A/B", "A_B"},
        {"../..", ".._.."},
        {"a:b\tc", "a_b_c"},
        // A carriage return with its line feed is one character.
        {"x\r\ny", "x_y"},
        // A flag is two code points and one character.
        {"\U0001F1EB\U0001F1F7!", "__"},
        // Damaged UTF-8 cannot slip through as raw bytes.
        {"a\xFF"
         "b",
         "a_b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitizedFileNameStem(c.name), c.stem);
    }
}

// The calls share one set of used names, so their order matters. Names are compared after
// sanitising: "L/go" and "L:go" both become "L_go", and the second gets the counter. An empty name
// becomes "_".
TEST(CatalogFileNames, TakenNamesGetACounterBeforeTheExtension) {
    UsedFileNames used;
    const std::pair<const char*, const char*> calls[] = {
        {"Logo", "Logo.imageset"},
        {"Logo", "Logo 2.imageset"},
        {"Logo", "Logo 3.imageset"},
        // Names compare exactly, case included; a different extension is a different name.
        {"logo", "logo.imageset"},
        {"L/go", "L_go.imageset"},
        {"L:go", "L_go 2.imageset"},
        {"", "_.imageset"},
    };
    for (const auto& [name, expected] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(uniqueSanitizedFileName(name, "imageset", used), expected);
    }
    EXPECT_EQ(uniqueSanitizedFileName("Logo", "iconstackgroup", used), "Logo.iconstackgroup");
    // The last argument replaces an empty name, here "Layer" instead of "_".
    EXPECT_EQ(uniqueSanitizedFileName("", "iconstacklayer", used, "Layer"), "Layer.iconstacklayer");
    // Names are remembered in full, with counter and extension.
    EXPECT_TRUE(used.contains("Logo 3.imageset"));
}

// The counter tries the next number until a name is free. "Front 2" is taken literally, so the
// second "Front" goes on to 3. The literal "Front 3" then finds its own name gone and becomes
// "Front 3 2", and the next "Front" gets 4.
TEST(CatalogFileNames, ANameTakenLiterallyIsSkippedByTheCounter) {
    UsedFileNames used;
    const std::pair<const char*, const char*> calls[] = {
        {"Front 2", "Front 2.iconstackgroup"}, {"Front", "Front.iconstackgroup"},
        {"Front", "Front 3.iconstackgroup"},   {"Front 3", "Front 3 2.iconstackgroup"},
        {"Front", "Front 4.iconstackgroup"},
    };
    for (const auto& [name, expected] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(uniqueSanitizedFileName(name, "iconstackgroup", used), expected);
    }
    // Thousands of equal names each find their number at once.
    for (int i = 0; i < 5000; ++i) uniqueSanitizedFileName("Shape", "iconstacklayer", used);
    // The loop used "Shape" and then "Shape 2" up to "Shape 5000", which leaves 5001.
    EXPECT_EQ(uniqueSanitizedFileName("Shape", "iconstacklayer", used), "Shape 5001.iconstacklayer");
}

// The limit of 255 bytes covers the whole entry name. ".iconstacklayer" takes 15 bytes, which
// leaves 240 for the stem; a counter such as " 2" takes two more from the letters, which leaves
// 238. The extension and counter are kept whole and the name gives way.
TEST(CatalogFileNames, LongNamesAreCutShortSoThatEveryEntryFitsTheFileSystem) {
    UsedFileNames used;
    const std::string longName(300, 'L');
    const std::string sharedStart = std::string(260, 'L') + " tail";
    // 241 letters and ".iconstacklayer" make the longest name a folder may have, 255 bytes.
    const std::string fitted(240, 'L');
    const std::pair<std::string, std::string> calls[] = {
        {longName, fitted + ".iconstacklayer"},
        {longName, std::string(238, 'L') + " 2.iconstacklayer"},
        // A different name that starts alike meets the cut name and takes a counter too.
        {sharedStart, std::string(238, 'L') + " 3.iconstacklayer"},
        {"Short", "Short.iconstacklayer"},
        {std::string(240, 'S'), std::string(240, 'S') + ".iconstacklayer"},
        // Non-ASCII characters become one "_" each, so the cut counts characters as bytes.
        {std::string(150, 'x') + std::string(100, 'e') + "\u0301",
         std::string(150, 'x') + std::string(90, 'e') + ".iconstacklayer"},
    };
    for (const auto& [name, expected] : calls) {
        SCOPED_TRACE(name.size());
        const std::string given = uniqueSanitizedFileName(name, "iconstacklayer", used);
        EXPECT_EQ(given, expected);
        EXPECT_LE(given.size(), 255u);
    }
    // Runs the counter into three digits, where the stem has to shrink again: " 100" takes four
    // bytes and leaves room for 236 letters.
    for (int i = 0; i < 200; ++i) EXPECT_LE(uniqueSanitizedFileName(longName, "iconstacklayer", used).size(), 255u);
}
