/*
 * Checks how settings travel from the environment and the user defaults into typed values, and how
 * the engine's switches use them. The lower layer maps a variable name to a defaults key, looks
 * the value up and converts it to a number, text, flag set or byte size. The switch tests then set
 * a variable and call the matching read function, which must pick up the new value each time. The
 * scoped objects holding the variables and defaults therefore have to be alive while the switch is
 * read.
 */
#include "TestSupport.h"

#include "base/Config.h"
#include "base/Switches.h"

#include <gtest/gtest.h>

#include <climits>

using namespace QX;
using qxtest::ScopedDefaults;
using qxtest::ScopedEnv;

TEST(Config, DefaultsKeyDropsUnderscoresAndLowersLaterWords) {
    struct Case {
        const char* name;
        const char* key;
    };
    // The first word keeps its case, which is why NOUNDERSCORE is unchanged. Later words keep a
    // capital at the front and are lowered after it. A doubled underscore counts as one, and a
    // hyphen starts no new word, so "X-Y" ends as "X-y".
    const Case cases[] = {
        {"QX_XML_RECORDER", "QXXmlRecorder"},
        {"QX_FLATNESS", "QXFlatness"},
        {"QX_MAX_GLYPH_MASK_AREA", "QXMaxGlyphMaskArea"},
        {"QX_A1_B2c", "QXA1B2c"},
        {"NOUNDERSCORE", "NOUNDERSCORE"},
        {"QX__DOUBLE", "QXDouble"},
        {"QX_X-Y", "QXX-y"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Config::defaults_key(c.name), c.key);
    }
}

TEST(Config, TypedReadersConvertEachKindOfValue) {
    using V = Config::Value;
    struct Case {
        V value;
        std::optional<int32_t> integer;
        std::optional<float> number;
    };
    // Text is read from its front, so "-17abc" gives -17. Text without a leading number has no
    // integer unless it is a yes or no word, but its float is 0 rather than missing. Real numbers
    // are stricter and convert when the target type holds them exactly: 2.5 has no integer and 0.1
    // no float.
    const Case cases[] = {
        {V(nullptr), std::nullopt, std::nullopt},
        {V(true), 1, std::nullopt},
        {V(false), 0, std::nullopt},
        {V(42), 42, 42.0f},
        {V(2.5), std::nullopt, 2.5f},
        {V(0.1), std::nullopt, std::nullopt},           // not exact as a float
        {V(4294967296.0), std::nullopt, 4294967296.0f}, // beyond 32 bits
        {V("YES"), 1, 0.0f},
        {V("True"), 1, 0.0f},
        {V("no"), 0, 0.0f},
        {V("FALSE"), 0, 0.0f},
        {V("-17abc"), -17, -17.0f},
        {V("+8"), 8, 8.0f},
        {V("x12"), std::nullopt, 0.0f},
        {V(""), std::nullopt, 0.0f},
        {V("0.001"), 0, 0.001f},
        {V::array({1}), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Config::int_value(c.value), c.integer);
        EXPECT_EQ(Config::float_value(c.value), c.number);
        // A bool exists exactly when an integer does and is true for anything but 0, so -17 counts
        // as true and 2.5 as no value.
        EXPECT_EQ(Config::bool_value(c.value).has_value(), c.integer.has_value());
        if (c.integer) {
            EXPECT_EQ(*Config::bool_value(c.value), *c.integer != 0);
        }
    }
    EXPECT_EQ(Config::string_value(V("text")), "text");
    // Long text is cut to 4095 characters rather than refused.
    EXPECT_EQ(Config::string_value(V(std::string(5000, 'a')))->size(), 4095u);
    EXPECT_EQ(Config::string_value(V(1)), std::nullopt);
}

TEST(Config, FlagParserReadsNumbersAndNamedWords) {
    const ConfigFlag table[] = {{0x1, "device"}, {0x2, "shaders"}, {0x100, "allocations"}};
    struct Case {
        const char* text;
        uint64_t flags;
        bool reports_unknown;
    };
    // Commas, semicolons, spaces, tabs and newlines separate words, and case is ignored. Named
    // bits are joined: 0x1, 0x2 and 0x100 make 0x103. Numbers follow the C prefixes, so "017" is
    // octal and gives 15. An unknown word is reported, and the known ones beside it still count.
    const Case cases[] = {
        {"device, shaders;allocations", 0x103, false},
        {"DEVICE\tShaders\n", 0x3, false},
        {"0x10", 0x10, false},
        {"017", 15, false},
        {"12", 12, false},
        {"", 0, false},
        {" ,; ", 0, false},
        {"foo", 0, true},
        {"device foo", 0x1, true},
        {"dev", 0, true}, // names match in full only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_flags(c.text, table), c.flags);
        // Fetching the text also ends the capture, which must happen before the next round starts
        // another.
        const auto printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.find("unknown config flag `") != std::string::npos, c.reports_unknown) << printed;
    }
    testing::internal::CaptureStderr();
    parse_flags("device bogus", table);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown config flag `bogus`\n");

    // Numbers bypass the name table, so -1 turns on all 64 bits. A bool is refused, although
    // int_value would read it as 1.
    EXPECT_EQ(Config::flags_value(Config::Value(-1), table), UINT64_MAX); // sign-extended
    EXPECT_EQ(Config::flags_value(Config::Value(true), table), std::nullopt);
}

TEST(Config, ByteSizesTakeUnitsAndLimits) {
    constexpr int64_t tera = int64_t(1) << 40;
    struct Case {
        const char* text;
        int64_t default_value, min, max;
        int64_t expected;
    };
    // Units are powers of 1024 in either case, so "1.5k" is 1536, and an unknown unit as in "10q"
    // is ignored. Numbers outside the limits move to the nearer one, and "nan" becomes the
    // minimum. Missing text, or text without a number, gives the default.
    const Case cases[] = {
        {"64M", 0, 0, tera, 67108864},
        {"1.5k", 0, 0, tera, 1536},
        {"-5", 0, 7, tera, 7},
        {"2G", 0, 0, int64_t(1) << 30, int64_t(1) << 30},
        {"2g", 0, 0, tera, int64_t(2) << 30},
        {"x", 99, 0, tera, 99},
        {"10q", 0, 0, tera, 10},
        {"1e30", 0, 0, INT64_MAX, INT64_MAX},
        {"nan", 0, 3, tera, 3},
        {nullptr, 5, 0, tera, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        EXPECT_EQ(parse_byte_size(c.text, c.default_value, c.min, c.max), c.expected);
    }
    // The limits apply to text; a value that is already a number passes through even above the
    // maximum of 10.
    EXPECT_EQ(Config::byte_size_value(Config::Value(5000000000LL), 1, 0, 10), 5000000000LL); // not clamped
    EXPECT_EQ(Config::byte_size_value(Config::Value("3k"), 1, 0, tera), 3072);
    EXPECT_EQ(Config::byte_size_value(Config::Value(true), 1, 0, tera), 1);
}

TEST(Config, EnvironmentWinsAndDefaultsNeedPermission) {
    ScopedDefaults defaults;
    // Removes the variable first, so one set on the machine running the tests can't decide the
    // result.
    ScopedEnv unset("QX_TEST_SWITCH", nullptr);
    dk::UserDefaults::setValue("QXTestSwitch", 7, dk::UserDefaults::globalDomain);

    // The second argument is the permission to read the defaults. Without it the stored 7 must
    // stay invisible.
    EXPECT_TRUE(Config::debug_value("QX_TEST_SWITCH", false).is_null());
    EXPECT_EQ(Config::debug_value("QX_TEST_SWITCH", true), 7);

    // The engine's own domain is the last one asked.
    dk::UserDefaults::setValue("QXOtherSwitch", "engine", "com.tessaly.Vantrel");
    EXPECT_EQ(Config::debug_value("QX_OTHER_SWITCH", true), "engine");
    // The engine's own value stays in place, so this shows the application's domain being asked
    // first.
    dk::UserDefaults::setValue("QXOtherSwitch", "app", dk::UserDefaults::currentApplicationDomain());
    EXPECT_EQ(Config::debug_value("QX_OTHER_SWITCH", true), "app");

    // From here the environment beats the 7 that is still stored in the defaults.
    ScopedEnv set("QX_TEST_SWITCH", "");
    EXPECT_EQ(Config::debug_value("QX_TEST_SWITCH", true), ""); // set but empty still counts

    EXPECT_FALSE(Config::read_debugging_defaults_allowed());
    dk::UserDefaults::setValue("QXAllowDebuggingDefaults", "yes", dk::UserDefaults::globalDomain);
    EXPECT_TRUE(Config::read_debugging_defaults_allowed());
    // A stored 0 turns the permission off again, so the key being present isn't enough.
    dk::UserDefaults::setValue("QXAllowDebuggingDefaults", 0, dk::UserDefaults::globalDomain);
    EXPECT_FALSE(Config::read_debugging_defaults_allowed());
}

TEST(Config, PreferencesAskTheApplicationThenEveryApplication) {
    ScopedDefaults defaults;
    EXPECT_EQ(prefs_int("QXMaxSubsurfaceArea"), std::nullopt);
    dk::UserDefaults::setValue("QXMaxSubsurfaceArea", 100, dk::UserDefaults::globalDomain);
    EXPECT_EQ(prefs_int("QXMaxSubsurfaceArea"), 100);
    // The global 100 is still stored, so 250 shows the application winning. It is stored as text
    // and must come back as a number.
    dk::UserDefaults::setValue("QXMaxSubsurfaceArea", "250", dk::UserDefaults::currentApplicationDomain());
    EXPECT_EQ(prefs_int("QXMaxSubsurfaceArea"), 250);
}

TEST(Switches, FlatnessHasAFloorAndADefault) {
    struct Case {
        const char* text;
        float flatness;
    };
    // The default of 0.25 applies just when the variable is unset. "abc" reads as 0 and is then
    // raised to the floor of 0.01, as 0.001 is.
    const Case cases[] = {{nullptr, 0.25f}, {"0.001", 0.01f}, {"abc", 0.01f}, {"0.5", 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        ScopedEnv env("QX_FLATNESS", c.text);
        EXPECT_EQ(read_bezier_flatness(), c.flatness);
    }
}

TEST(Switches, VerboseFlagsComeFromTheirTable) {
    struct Case {
        const char* text;
        uint64_t flags;
    };
    // The names stand for one bit apiece: two names give 0x90 and four give 0x6C. A number such as
    // 0x10 is taken as the bits themselves.
    const Case cases[] = {
        {"device, shaders;allocations", 0x103},
        {"0x10", 0x10},
        {"subsurface-xml texture-cache", 0x90},
        {"glyph-paths-xml,pipeline-ids,surfaces,subsurfaces", 0x6C},
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        ScopedEnv env("QX_VERBOSE", c.text);
        EXPECT_EQ(read_verbose_flags(), c.flags);
    }
    ScopedEnv env("QX_VERBOSE", "foo");
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_verbose_flags(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown config flag `foo`\n");
}

TEST(Switches, DisabledWorkaroundsByBooleanOrName) {
    struct Case {
        const char* text;
        bool jitter_disabled;
        bool other_disabled;
    };
    // A true value disables any workaround asked about, while a list disables the ones it names,
    // ignoring case. False values and an unset variable disable none.
    const Case cases[] = {
        {"yes", true, true},
        {"1", true, true},
        {"Jitter-Glyph-Paths", true, false},
        {"other,\tjitter-glyph-paths\r\n", true, true},
        {"0", false, false},
        {"no", false, false},
        {nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        ScopedEnv env("QX_DISABLE_WORKAROUNDS", c.text);
        const auto list = read_disabled_workarounds();
        // The list can be missing, so it is tested before it is asked.
        EXPECT_EQ(list && list->disables("jitter-glyph-paths"), c.jitter_disabled);
        EXPECT_EQ(list && list->disables("other"), c.other_disabled);
    }
}

TEST(Switches, SignpostLevelsAndGlyphMaskArea) {
    // QX_SIGNPOSTS isn't set for these four, so they see the level the process runs with: 2 is on,
    // while 1, 0 and negative levels are off.
    EXPECT_FALSE(signposts_enabled_for_level(0));
    EXPECT_FALSE(signposts_enabled_for_level(-3));
    EXPECT_FALSE(signposts_enabled_for_level(1));
    EXPECT_TRUE(signposts_enabled_for_level(2));
    {
        // The inner block ends this setting before the next switch is tested.
        ScopedEnv env("QX_SIGNPOSTS", "2");
        EXPECT_EQ(read_signpost_level(), 2);
    }
    {
        ScopedEnv env("QX_MAX_GLYPH_MASK_AREA", nullptr);
        EXPECT_EQ(read_max_cached_glyph_mask_area(), 20000.0);
    }
    ScopedEnv env("QX_MAX_GLYPH_MASK_AREA", "512");
    EXPECT_EQ(read_max_cached_glyph_mask_area(), 512.0);
}

TEST(Switches, DistanceModesFlattenTwiceAsFinely) {
    // Comparing with the process's own flatness keeps the test valid whatever QX_FLATNESS holds.
    // Halving a float of this size is exact, so plain equality works: 0.25 would give 0.125.
    const float base = bezier_flatness();
    EXPECT_EQ(bezier_flatness(RenderingMode::antialiased), base);
    EXPECT_EQ(bezier_flatness(RenderingMode::aliased), base);
    EXPECT_EQ(bezier_flatness(RenderingMode::inner_distance), base / 2);
    EXPECT_EQ(bezier_flatness(RenderingMode::signed_distance), base / 2);
}
