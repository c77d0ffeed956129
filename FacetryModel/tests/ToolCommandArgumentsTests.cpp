/*
 * Checks the path from raw command-line words to typed values. Words and a grammar go into the
 * Arguments constructor, which splits them into command, input path, keyed values and flags, or
 * throws; the getters then read the kept strings as numbers, booleans, paths, renditions or
 * enumeration cases. Tables pair an input with its result, and SCOPED_TRACE names the row that
 * fails. Error texts are part of what is checked, so rewording a message means changing its row.
 * The state shared between tests is the process's current folder, which one test changes and must
 * put back.
 */
#include <FacetryModel/LenientReadings.h>
#include <FacetryModel/ToolCommand.h>

#include <DKFoundation/DKFileManager.h>

#include <cmath>
#include <unistd.h>

#include "TestSupport.h"

using namespace facetry;
using facetry::testing::thrownError;
using Arguments = ToolCommand::Arguments;
using ArgumentKind = Arguments::ArgumentKind;

namespace {

// A value argument takes the next word, while a signal stands alone as a flag. The command and the
// input path have no entry, because they are found by position.
const Arguments::Grammar exportGrammar = {{"platform", ArgumentKind::value},
                                          {"output-file", ArgumentKind::value},
                                          {"width", ArgumentKind::value},
                                          {"verbose", ArgumentKind::signal}};

// Turns the outcome of parsing into text, so that one comparison catches both a wrong message and
// a missing error: a line that parses gives "(parsed)", which equals none of the expected
// messages.
std::string parseError(const std::vector<std::string>& values, const Arguments::Grammar& grammar = exportGrammar) {
    auto error = thrownError([&] { Arguments parsed(values, grammar); });
    return error ? error->localizedDescription() : "(parsed)";
}

// The absolute form expected of a relative path. The current folder is read at the call, so this
// must run in the same folder as the code it is compared with.
std::string cwdJoined(const std::string& relative) { return DKFileManager::currentDirectoryPath() + "/" + relative; }

} // namespace

// The expected values come from the constructor that takes the parts already split, so the parser
// is not checked against itself.
TEST(ToolCommandArgumentsTest, ParsesInputPathCommandValuesAndFlags) {
    struct Case {
        std::vector<std::string> values;
        Arguments expected;
    };
    // Names are kept without their leading dashes, so a bare "--" parses as a command with an
    // empty name. A relative input path is stored in absolute form.
    const Case cases[] = {
        {{"--export-image"}, Arguments("export-image")},
        {{"/doc.icon", "--export-image", "--platform", "Pocketa", "--verbose"},
         Arguments("export-image", dk::FilePath("/doc.icon"), {{"platform", "Pocketa"}}, {"verbose"})},
        // A value is taken whatever it looks like.
        {{"--export-image", "--output-file", "--width"}, Arguments("export-image", {}, {{"output-file", "--width"}})},
        // Named arguments in any order.
        {{"--x", "--width", "3", "--platform", "Deskara"},
         Arguments("x", {}, {{"width", "3"}, {"platform", "Deskara"}})},
        {{"relative/doc.icon", "--upgrade"}, Arguments("upgrade", dk::FilePath(cwdJoined("relative/doc.icon")))},
        {{"--"}, Arguments("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        // One grammar serves every row although it lists none of the commands: the command word is
        // not looked up in it.
        EXPECT_EQ(Arguments(c.values, exportGrammar), c.expected);
    }
}

TEST(ToolCommandArgumentsTest, EveryParseMessage) {
    struct Case {
        std::vector<std::string> values;
        Arguments::Grammar grammar;
        std::string message;
    };
    // The command may be the first word or follow an input path. When neither place holds a word
    // starting with two dashes, this text is used, even for an empty line.
    const std::string noCommand = "First argument should be a command name starting with \u201C--\u201D";
    const Case cases[] = {
        {{}, exportGrammar, noCommand},
        {{"doc.icon"}, exportGrammar, noCommand},
        {{"doc.icon", "other"}, exportGrammar, noCommand},
        {{"doc.icon", "--export-image", "stray"},
         exportGrammar,
         "Expected argument name at position 3, not \u201Cstray\u201D"},
        {{"--export-image", "--platform", "a", "stray"},
         exportGrammar,
         "Expected argument name at position 4, not \u201Cstray\u201D"},
        {{"--export-image", "--bogus"}, exportGrammar, "Unknown argument \u201C--bogus\u201D"},
        {{"--help", "--platform", "a"}, {}, "Unknown argument \u201C--platform\u201D"},
        {{"--export-image", "--output-file"},
         exportGrammar,
         "Missing required value for \u201Coutput-file\u201D argument"},
        {{"--export-image", "--platform", "a", "--platform", "b"},
         exportGrammar,
         "Multiple values for \u201Cplatform\u201D: \u201Ca\u201D and \u201Cb\u201D"},
        {{"--export-image", "--verbose", "--verbose"},
         exportGrammar,
         "The flag \u201Cverbose\u201D should be passed at most once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        // A repeated value is refused, not settled by the last one winning, and the message quotes
        // both. A repeated flag has no values to quote, hence its own text.
        EXPECT_EQ(parseError(c.values, c.grammar), c.message);
    }
}

// Making a path absolute needs the current folder, which Linux can no longer name once it is
// deleted. Two places that do so are tried: the parser for the input document and a getter for the
// output file.
TEST(ToolCommandArgumentsTest, ARelativePathWithoutACurrentFolderIsAnError) {
    // Read first, since the way back cannot be asked for later.
    const std::string home = DKFileManager::currentDirectoryPath();
    // The process id keeps test runs going on at the same time from deleting each other's folder.
    const std::string gone = DKFileManager::temporaryDirectory() + "/facetry-arguments-" + std::to_string(::getpid());
    DKFileManager::createDirectory(gone, true);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    // A process may delete the folder it stands in. From here to the second chdir there is no
    // current folder to join a relative path to.
    DKFileManager::removeItem(gone);
    auto error = thrownError([] {
        Arguments(std::vector<std::string>{"doc.icon", "--upgrade"}, Arguments::Grammar{});
    });
    // The value is plain text until the getter reads it as a path, so the current folder matters
    // at that call.
    auto getterError = thrownError([] { Arguments("x", {}, {{"output-file", "out.png"}}).requiredOutputFilePath(); });
    // Goes back before looking at the results: a failing ASSERT_TRUE returns at once and would
    // leave later tests of this process in a deleted folder.
    ASSERT_EQ(::chdir(home.c_str()), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Invalid path: doc.icon");
    EXPECT_TRUE(getterError);
}

// commandForArguments takes no grammar, so a command's class can be chosen before its grammar is
// known.
TEST(ToolCommandArgumentsTest, TheHeadLooksNoFurtherThanTheCommandWord) {
    // A full parse would stop at "stray", which stands where an argument name belongs.
    EXPECT_EQ(Arguments::commandForArguments({"doc.icon", "--export-image", "stray", "--bogus"}), "export-image");
    EXPECT_TRUE(thrownError([] { Arguments::commandForArguments({}); }));
}

// Text that is present but not a number still reads as a value. An absent argument is what makes a
// required getter throw and an optional one return nullopt.
TEST(ToolCommandArgumentsTest, GettersReadValuesLeniently) {
    const Arguments arguments("x", {},
                              {{"letters", "abc"},
                               {"padded", " 12abc"},
                               {"exponent", "2.5e2x"},
                               {"yes", "yes"},
                               {"no", "no"},
                               {"output-file", "out.png"},
                               {"output-directory", "/abs/dir"}},
                              {"letters-flag"});
    EXPECT_EQ(arguments.requiredInteger("letters"), 0);
    EXPECT_EQ(arguments.requiredDouble("letters"), 0);
    // Leading space is skipped and reading ends at the first character that cannot continue the
    // number: " 12abc" gives 12, and "2.5e2x" gives 2.5 times 100, which is 250.
    EXPECT_EQ(arguments.requiredInteger("padded"), 12);
    EXPECT_EQ(arguments.requiredDouble("exponent"), 250);
    EXPECT_EQ(arguments.requiredBoolean("yes"), true);
    EXPECT_EQ(arguments.optionalBoolean("no"), false);
    // nullopt keeps an absent argument apart from one that reads as zero, as "letters" does above.
    EXPECT_EQ(arguments.optionalInteger("absent"), std::nullopt);
    EXPECT_EQ(arguments.optionalDouble("absent"), std::nullopt);
    // Callers get an absolute path either way: "out.png" is joined to the current folder,
    // "/abs/dir" stays as it is.
    EXPECT_EQ(arguments.requiredOutputFilePath().absolutePath(), cwdJoined("out.png"));
    EXPECT_EQ(arguments.requiredOutputDirectoryPath().absolutePath(), "/abs/dir");
    // Flags are not values.
    EXPECT_EQ(arguments.optionalArgument("letters-flag"), std::nullopt);
}

// The message puts the dashes back on the name. The output path getter takes no name and reports
// its fixed one, "--output-file".
TEST(ToolCommandArgumentsTest, MissingArgumentsAreNamed) {
    const Arguments arguments("x");
    struct Case {
        // Held as a call to make later, so that the throw happens inside thrownError and not while
        // the table is built.
        std::function<void()> read;
        std::string message;
    };
    // The input document has no argument name to quote, so the text says where it belongs.
    // readInputIcon needs the same path and fails in the same way.
    const std::string missingInput = "Missing required input document path, it should be an unnamed first argument";
    const Case cases[] = {
        {[&] { arguments.requiredArgument("width"); }, "Missing required argument \u201C--width\u201D"},
        {[&] { arguments.requiredDouble("height"); }, "Missing required argument \u201C--height\u201D"},
        {[&] { arguments.requiredOutputFilePath(); }, "Missing required argument \u201C--output-file\u201D"},
        {[&] { arguments.requiredPlatform("platform"); }, "Missing required argument \u201C--platform\u201D"},
        {[&] { arguments.requiredInputIconPath(); }, missingInput},
        {[&] { arguments.readInputIcon(); }, missingInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto error = thrownError(c.read);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), c.message);
        // The domain sets the command's own errors apart from file errors, which carry
        // DKFileErrorDomain.
        EXPECT_EQ(error->domain(), DKFacetryErrorDomain);
    }
}

// Each text is read in three ways that need not agree: "-.25e1" is false, 0 and -2.5, because the
// first two readings meet the point before a digit, while the last takes fraction and exponent.
TEST(ToolCommandArgumentsTest, LenientReadings) {
    struct Case {
        const char* text;
        bool boolean;
        long long integer;
        double number;
    };
    // "  -0001" is true because blanks, sign and zeros are passed over before the 1. Integers out
    // of range stop at LLONG_MAX or LLONG_MIN and do not wrap. The "e" of "3e" has no digits after
    // it and is dropped. "1e999" is too large for a double and reads as 0, not infinity, while its
    // integer reading stops at the "e" with 1. Hexadecimal is not read, so "0x10" gives 0.
    const Case cases[] = {
        {"", false, 0, 0},
        {"YES", true, 0, 0},
        {"true", true, 0, 0},
        {"  -0001", true, -1, -1},
        {"0", false, 0, 0},
        {"maybe", false, 0, 0},
        {"+7.5", true, 7, 7.5},
        {"-.25e1", false, 0, -2.5},
        {"3e", true, 3, 3},
        {"1.5e-2tail", true, 1, 0.015},
        {"inf", false, 0, 0},
        {"nan", false, 0, 0},
        {"0x10", false, 0, 0},
        {"99999999999999999999", true, LLONG_MAX, 1e20},
        {"-99999999999999999999", true, LLONG_MIN, -1e20},
        {"1e999", true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lenientBoolean(c.text), c.boolean);
        EXPECT_EQ(lenientInteger(c.text), c.integer);
        // Allows a difference of a few units in the last place, since a decimal such as 1.5e-2 may
        // be rounded on the way to a double.
        EXPECT_DOUBLE_EQ(lenientDouble(c.text), c.number);
    }
}

// The switch widens the accepted words: "Mono" means lightClear with it and is refused without it,
// while "Dark" gives darkColor in both cases.
TEST(ToolCommandArgumentsTest, RenditionsAcceptAppearanceWordsWhenAsked) {
    struct Case {
        const char* text;
        bool acceptAppearances;
        std::optional<Rendition> expected;
    };
    // nullopt marks a word that must be refused. Case counts, so "dark" fails even with appearance
    // words allowed.
    const Case cases[] = {
        {"Dark", true, Rendition::darkColor},  {"Light", true, Rendition::lightColor},
        {"Mono", true, Rendition::lightClear}, {"TintedDark", true, Rendition::darkTint},
        {"Dark", false, Rendition::darkColor}, {"Mono", false, std::nullopt},
        {"dark", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Arguments arguments("x", {}, {{"rendition", c.text}});
        if (c.expected) {
            EXPECT_EQ(arguments.requiredRendition("rendition", c.acceptAppearances), *c.expected);
        } else {
            auto error = thrownError([&] { arguments.requiredRendition("rendition", c.acceptAppearances); });
            ASSERT_TRUE(error);
            // Just the start is compared, which leaves open what follows it in the message.
            EXPECT_TRUE(error->localizedDescription().starts_with("Unknown rendition name: "));
        }
    }
    EXPECT_EQ(Arguments("x", {}, {{"platform", "Wristal"}}).requiredPlatform("platform"), Platform::Wristal);
}

// The message lists the keys in the map's sorted order, with commas and "or" before the last: the
// map written c, a, b is listed as a, b or c, and a single key stands alone.
TEST(ToolCommandArgumentsTest, EnumeratedValuesMatchKeysAndListThemWhenNot) {
    const std::map<std::string, int> one = {{"a", 1}};
    const std::map<std::string, int> two = {{"b", 2}, {"a", 1}};
    const std::map<std::string, int> three = {{"c", 3}, {"a", 1}, {"b", 2}};
    // Two keys here differ in case alone. Keys sort by character code, so capitals come first:
    // Dark, Light, dark. Ignoring case, "light" still has one match and gives 3.
    const std::map<std::string, int> cased = {{"Dark", 1}, {"dark", 2}, {"Light", 3}};
    struct Case {
        const char* value;
        const std::map<std::string, int>* map;
        bool caseSensative;
        std::variant<int, std::string> expected;
    };
    const std::string unexpected = "Unepxected value for \u201Cmode\u201D argument. Expected one of ";
    const Case cases[] = {
        {"b", &two, true, 2},
        {"B", &two, true, unexpected + "\u201Ca\u201D or \u201Cb\u201D"},
        {"B", &two, false, 2},
        {"z", &one, true, unexpected + "\u201Ca\u201D"},
        {"z", &three, false, unexpected + "\u201Ca\u201D, \u201Cb\u201D or \u201Cc\u201D"},
        {"light", &cased, false, 3},
        // Two keys equal to the value ignoring case leave the choice open.
        {"DARK", &cased, false, unexpected + "\u201CDark\u201D, \u201CLight\u201D or \u201Cdark\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Arguments arguments("x", {}, {{"mode", c.value}});
        // The variant's type says which outcome the row expects: an int is the mapped value, a
        // string the error text.
        if (const int* value = std::get_if<int>(&c.expected)) {
            EXPECT_EQ(arguments.requiredEnumeratedValue("mode", *c.map, c.caseSensative), *value);
        } else {
            auto error = thrownError([&] { arguments.requiredEnumeratedValue("mode", *c.map, c.caseSensative); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->localizedDescription(), std::get<std::string>(c.expected));
        }
    }
}

// This overload has no map: it compares the argument with the identifier that the given function
// makes for each case, here ignoring case.
TEST(ToolCommandArgumentsTest, EnumerationCasesAreFoundByIdentifier) {
    const Arguments arguments("x", {}, {{"platform", "deskara"}});
    const std::vector<Platform> platforms = {Platform::Pocketa, Platform::Deskara, Platform::Wristal};
    const std::function<std::string(const Platform&)> id = [](const Platform& p) {
        return std::string(p.fileNameComponent());
    };
    EXPECT_EQ(arguments.requiredEnumeratedValue("platform", platforms, id, false), Platform::Deskara);
    // One identifier for all the platforms makes the lookup ambiguous. That is a mistake in the
    // calling code, not in the user's line, so the process stops instead of throwing, and
    // EXPECT_DEATH runs the call in a child process.
    const std::function<std::string(const Platform&)> clashing = [](const Platform&) { return std::string("same"); };
    EXPECT_DEATH(arguments.requiredEnumeratedValue("platform", platforms, clashing, false),
                 "Assertion Failure: Multiple values map to: \u201Csame\u201D");
}

// Old positional lines become the named form that the parser reads. A line that fits no known
// shape comes back unchanged.
TEST(ToolCommandArgumentsTest, LegacyCommandLinesAreRewritten) {
    using Line = std::vector<std::string>;
    // Each line starts with the program name, so the input document is at index 1 and the command
    // at index 2. The word lists given to Arguments elsewhere start after the program name.
    struct Case {
        Line line;
        Line expected;
    };
    // The number of words selects the shape. "--upgrade" is rewritten when one word follows,
    // unless that word is "--output-file". "--export-preview" with nine words holds platform,
    // rendition, width, height, scale and output; with twelve, light angle, tint colour and tint
    // strength stand before the output; with eight it is left alone. "--export-build-intermediary"
    // must also be followed by "fully-specialize-for".
    const Case cases[] = {
        {{"tool", "in.icon", "--upgrade", "out.icon"}, {"tool", "in.icon", "--upgrade", "--output-file", "out.icon"}},
        {{"tool", "in.icon", "--upgrade", "--output-file"}, {"tool", "in.icon", "--upgrade", "--output-file"}},
        {{"tool", "in.icon", "--upgrade", "a", "b"}, {"tool", "in.icon", "--upgrade", "a", "b"}},
        {{"tool", "in.icon", "--export-build-intermediary", "fully-specialize-for", "Pocketa", "out"},
         {"tool", "in.icon", "--export-intermediate-representation", "--platform", "Pocketa", "--output-directory",
          "out"}},
        {{"tool", "in.icon", "--export-build-intermediary"}, {"tool", "in.icon", "--export-build-intermediary"}},
        {{"tool", "in.icon", "--export-build-intermediary", "other", "Pocketa", "out"},
         {"tool", "in.icon", "--export-build-intermediary", "other", "Pocketa", "out"}},
        {{"tool", "in.icon", "--export-preview", "Pocketa", "Dark", "16", "32", "2", "out.png"},
         {"tool", "in.icon", "--export-image", "--platform", "Pocketa", "--rendition", "Dark", "--width", "16",
          "--height", "32", "--scale", "2", "--output-file", "out.png"}},
        {{"tool", "in.icon", "--export-preview", "Pocketa", "Dark", "16", "32", "2", "45", "0.5", "0.75", "out.png"},
         {"tool",
          "in.icon",
          "--export-image",
          "--platform",
          "Pocketa",
          "--rendition",
          "Dark",
          "--width",
          "16",
          "--height",
          "32",
          "--scale",
          "2",
          "--light-angle",
          "45",
          "--tint-color",
          "0.5",
          "--tint-strength",
          "0.75",
          "--output-file",
          "out.png"}},
        // With thirteen or more, the tint strength and what follows it are dropped, the last stays the output.
        {{"tool", "in.icon", "--export-preview", "Pocketa", "Dark", "16", "32", "2", "45", "0.5", "0.75", "x",
          "out.png"},
         {"tool", "in.icon", "--export-image", "--platform", "Pocketa", "--rendition", "Dark", "--width", "16",
          "--height", "32", "--scale", "2", "--light-angle", "45", "--tint-color", "0.5", "--output-file", "out.png"}},
        {{"tool", "in.icon", "--export-preview", "Pocketa", "Dark", "16", "32", "out.png"},
         {"tool", "in.icon", "--export-preview", "Pocketa", "Dark", "16", "32", "out.png"}},
        // The command form without an input document is never rewritten.
        {{"tool", "--upgrade", "out.icon", "x"}, {"tool", "--upgrade", "out.icon", "x"}},
        {{"tool", "in.icon"}, {"tool", "in.icon"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        EXPECT_EQ(ToolCommand::translateLegacyArguments(c.line), c.expected);
    }
}
