/*
 * Checks the text that the logger and the debug prints write. Log lines are tested in child
 * processes: each child sets or clears SCALVEX_VERBOSE before its first log call, triggers
 * messages, and exits with code 0, and the parent matches the child's stderr against a pattern.
 * The patterns are anchored at both ends, so an extra or repeated line fails as surely as a
 * missing one. The debug prints need no child, as they go to stdout and are captured in the test
 * process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "log/SVGUtilities.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGMask.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"

using namespace scalvex;

// The verbose switch is decided once per process, so each case runs in a child
// process of its own (the "threadsafe" style re-executes the test binary).
class Logging : public ::testing::Test {
protected:
    // gtest restores its flags after each test, so the style has to be set again before every
    // case.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// With the variable unset, log() leaves no trace, the first error() prints the hint in place of
// its own text, and the second error() adds nothing.
TEST_F(Logging, QuietProcessPrintsTheHintOnceAndNothingElse) {
    EXPECT_EXIT(
        {
            unsetenv("SCALVEX_VERBOSE");
            SVGUtilities::log("first warning");
            SVGUtilities::error("an error");
            SVGUtilities::error("another error");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Scalvex has logged an error\\. Set environment variable \"SCALVEX_VERBOSE\" to learn more\\.\n$");
}

// The value set here is empty: being present is what turns the output on, not what the variable
// holds.
TEST_F(Logging, VerboseProcessPrintsEveryLine) {
    EXPECT_EXIT(
        {
            setenv("SCALVEX_VERBOSE", "", 1);
            SVGUtilities::log("careful %d", 1);
            SVGUtilities::error("broken %s", "thing");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^Scalvex Warning: careful 1\nScalvex Error: broken thing\n$");
}

// The limit applies to the formatted message alone. Of 2000 characters 1023 remain, while the
// prefix and the newline are still written in full.
TEST_F(Logging, LongMessagesAreCut) {
    EXPECT_EXIT(
        {
            setenv("SCALVEX_VERBOSE", "1", 1);
            std::string message(2000, 'm');
            SVGUtilities::error("%s", message.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^Scalvex Error: m{1023}\n$");
}

// Each line is used as a regular expression, so literal parentheses and full stops in it need
// escaping.
TEST_F(Logging, ReaderAndFrameworkMessages) {
    struct Case {
        void (*action)();
        const char* line;
    };
    // The last two rows call gxPath() because those warnings come from building the path. "C 1 1 2
    // 2" parses although it has two points where a cubic curve takes three. The bare "L" is
    // reported by ParseCommandList itself.
    const Case cases[] = {
        {[] { test::readDocument("<nope/>"); },
         "Scalvex Error: Reader: Error on line 0: Root XML node does not have \"SVG\" type\n"},
        {[] { test::readDocument("<svg"); },
         "Scalvex Error: Reader: Error on line 0: Failed to parse with xmlReadMemory\n"},
        {[] { test::readDocument(test::svg("<g id=\"g\"><use href=\"#g\"/></g>")); },
         "Scalvex Error: Cyclical dependency found when trying to resolve use definition:  with g\\(g\\)\n"},
        {[] { test::readDocument(test::svg("<pattern id='p' width='wide'/>")); },
         "Scalvex Error: Failed to parse width for node name \"pattern\"\n"},
        {[] { test::readDocument(test::svg("<filter id='f' x='left'/>")); },
         "Scalvex Error: SVGFilter: Attribute parse error: x\n"},
        {[] { test::readDocument(test::svg("<image width='1' height='1' xlink:href=''/>")); },
         "Scalvex Error: Failed to parse xlink:href for node name \"svg\"\n"},
        {[] { SVGParser::ParseCommandList("M 0 0 L"); },
         "Scalvex Error: Failed to parse SVGVectors list for command: L\n"},
        {[] { SVGRef<SVGPath>::adopt(SVGParser::ParseCommandList("M0 0 C 1 1 2 2"))->gxPath(); },
         "Scalvex Warning: C/c command was given the wrong number of points\\.\n"},
        {[] { SVGRef<SVGPath>::adopt(SVGParser::ParseCommandList("M0 0Z 5"))->gxPath(); },
         "Scalvex Warning: Unhandled operator '5'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The re-executed child runs this test from the top until it reaches its own row, so
        // anything that logs outside the statement would show up in the matched output.
        EXPECT_EXIT(
            {
                setenv("SCALVEX_VERBOSE", "1", 1);
                c.action();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), std::string("^") + c.line + "$");
    }
}

// The debug prints of masks and images, which a developer reads when a
// picture comes out wrong.
TEST(DebugPrint, MaskAndImageDescribeThemselves) {
    // Both unit attributes are set to the opposite of their SVG defaults, which is what makes the
    // print add "[non default]".
    DKRef<SCXDocumentRef> document = test::readDocument(test::svg(
        "<mask id='m' maskUnits='userSpaceOnUse' maskContentUnits='objectBoundingBox'><rect width='1' height='1'/></mask>"
        "<image width='30' height='20'/>"));
    SVGRootNode* root = test::rootOf(document);
    // The mask stands first in the source, yet children()[0] is the image: the mask is reached
    // through the definitions instead.
    auto* mask = dynamic_cast<SVGMask*>(root->findDefinitionNode("m"));
    ASSERT_NE(mask, nullptr);
    auto* image = dynamic_cast<SVGImage*>(root->children()[0]);
    ASSERT_NE(image, nullptr);

    testing::internal::CaptureStdout();
    mask->printWithNodeToMask(image);
    std::string printed = testing::internal::GetCapturedStdout();
    // Each fragment is searched for separately, so neither their order nor the text between them
    // is fixed. The box 0 0 30 20 follows from the image's size and its missing x and y.
    for (const char* expected : {"\nNodeToMask:", "ImageNode: Size: {30.00, 20.00} Viewbox: {{0, 0}, {0, 0}}\n",
                                 "Node to mask bounding box: 0 0 30 20\n\n", "Node: mask \n",
                                 "maskUnits: userSpaceOnUse : true [non default]\n",
                                 "maskContentUnits: objectBoundingBox : true [non default]\n", "\nMasking Nodes: "})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << " in " << printed;
}
