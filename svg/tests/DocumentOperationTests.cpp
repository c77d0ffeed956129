/*
 * Checks operations on whole documents: the limits of the tiny-ps profile, refusing a node cycle,
 * reading from and writing to paths, and the preferred colour space. Profile cases are built as
 * text by two helpers and either handed to the checker after reading or checked by the reader
 * itself when an option asks for it. Tests that look for a message run their statement in a child
 * process, whose error output and exit code are matched, so the environment variable they set
 * never reaches the other tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Scalvex/SCXDocumentEditing.h"
#include "Scalvex/SCXNodeEditing.h"
#include "Scalvex/SCXValueEditing.h"
#include "TestSupport.h"
#include "log/SVGUtilities.h"
#include "operations/SVGDocumentOperations.h"

using namespace scalvex;

namespace {

// The base that the profile cases vary. It adds no title, so a body without one breaks the
// profile. The wrong-version case searches this text for the quoted 1.2, so that spelling must
// stay.
std::string tinyPS(const std::string& body, const std::string& rootAttributes = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.2\" baseProfile=\"tiny-ps\" viewBox=\"0 0 10 10\" " +
           rootAttributes + ">" + body + "</svg>";
}

// Pads a document with a comment to exactly `size` bytes.
std::string padded(std::string text, size_t size) {
    const std::string open = "<!--", close = "-->";
    // The sizes are unsigned, so the text must be at least 7 bytes shorter than the target, 4 for
    // the opening and 3 for the closing mark; otherwise the subtraction wraps. A text of 300 bytes
    // padded to 32000 gets 31693 fillers.
    size_t fill = size - text.size() - open.size() - close.size();
    // Inserted before the last closing tag, the comment stays inside the root and after the title.
    // The filler is a letter because XML comments may not contain a double dash.
    return text.insert(text.rfind("</svg>"), open + std::string(fill, 'x') + close);
}

// Text that cannot be read counts as failing too, so an expected failure needs well-formed markup
// to prove anything about the profile.
bool passesProfile(const std::string& text) {
    DKRef<SCXDocumentRef> document = test::readDocument(text);
    if (!document) return false;
    // The length is passed separately because the size limit concerns the bytes as written, which
    // the tree does not keep.
    return CheckProfileSettings(test::rootOf(document), text.size());
}

} // namespace

// Most cases change one thing in the conforming document, so a failure points at a single rule.
// The limits are tested on both sides: 32000 bytes and a title of 64 pass, one more of either
// fails.
TEST(ProfileCheck, RulesInOrder) {
    const std::string shape = "<rect width=\"5\" height=\"5\" fill=\"red\"/>";
    const std::string title = "<title>Icon</title>";
    struct Case {
        const char* name;
        std::string text;
        bool passes;
    };
    const Case cases[] = {
        {"conforming", tinyPS(title + shape), true},
        {"exactly 32000 bytes", padded(tinyPS(title + shape), 32000), true},
        {"32001 bytes", padded(tinyPS(title + shape), 32001), false},
        {"wrong version",
         [&] {
             std::string text = tinyPS(title + shape);
             // The 5 is the length of the quoted 1.2, quotes included. The lambda's deduced return
             // type is a plain string, so the reference that replace returns is copied before the
             // local goes away.
             return text.replace(text.find("\"1.2\""), 5, "\"1.1\"");
         }(),
         false},
        {"no title", tinyPS(shape), false},
        {"two titles", tinyPS(title + title + shape), false},
        {"64-byte title", tinyPS("<title>" + std::string(64, 't') + "</title>" + shape), true},
        {"65-byte title", tinyPS("<title>" + std::string(65, 't') + "</title>" + shape), false},
        {"empty description", tinyPS(title + "<desc></desc>" + shape), false},
        {"description", tinyPS(title + "<desc>d</desc>" + shape), true},
        {"switch", tinyPS(title + "<switch/>" + shape), false},
        {"zoomAndPan magnify", tinyPS(title + shape, "zoomAndPan=\"magnify\""), false},
        {"zoomAndPan disable", tinyPS(title + shape, "zoomAndPan=\"disable\""), true},
        // The root's default fill and stroke count as two colours.
        {"only the root's colours", tinyPS(title + "<rect width=\"5\" height=\"5\"/>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passesProfile(c.text), c.passes);
    }
}

TEST(ProfileCheck, FailureNamesTheAttribute) {
    // In this style the child starts the test binary anew instead of continuing from a fork, so it
    // begins with fresh library state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SCALVEX_VERBOSE", "", 1);
            passesProfile(tinyPS("<title>Icon</title><g zoomAndPan=\"magnify\"/>"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "SVG Tiny P/S profile requires that if attribute : zoomAndPan is present it needs to have the value: disable");
}

TEST(DocumentEditing, CycleRefusedWithWarning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the checks on the tree: 0 only if inner took no child and outer got no
    // parent. The warning alone would not show that the tree was left unchanged.
    EXPECT_EXIT(
        {
            setenv("SCALVEX_VERBOSE", "", 1);
            SCXNodeRef outer = SCXNodeCreateGroupNode();
            SCXNodeRef inner = SCXNodeCreateGroupNode();
            SCXNodeAddChild(outer, inner);
            SCXNodeAddChild(inner, outer);
            std::exit(SCXNodeGetChildCount(inner) == 0 && SCXNodeGetParent(outer) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Warning: attempted to add a node to itself, causing a cycle\\. Ignoring\\.");
}

TEST(DocumentEditing, ReadingFromPaths) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / "scalvex-path-read.svg";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is read.
    std::ofstream(file) << test::svg("<rect width=\"5\" height=\"5\"/>", "width=\"20\" height=\"10\"");
    struct Case {
        std::string path;
        bool reads;
    };
    const Case cases[] = {
        {file.string(), true},
        {"file://" + file.string(), true},
        {(file.parent_path() / "no-such-file.svg").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SVGRef<SVGDocument> document = SVGRef<SVGDocument>::adopt(new SVGDocument());
        EXPECT_EQ(ReadDocumentFromPath(document.get(), c.path.c_str(), nullptr), c.reads);
        if (c.reads) {
            // The size written above shows that the content was read, not just that the call
            // reported success.
            EXPECT_EQ(document->canvasSize(), GXSize(20, 10));
        }
    }

    // The working directory, which lets relative references load, comes only
    // with a security level of 1 or more.
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE(level);
        SVGReaderOptions options;
        options.securityLevel = level;
        SVGRef<SVGDocument> document = SVGRef<SVGDocument>::adopt(new SVGDocument());
        ASSERT_TRUE(ReadDocumentFromPath(document.get(), file.c_str(), &options));
        EXPECT_EQ(document->rootNode()->workingDir() != nullptr, level == 1);
    }

    // Written to a path and read back.
    SVGRef<SVGDocument> document = SVGRef<SVGDocument>::adopt(new SVGDocument());
    ASSERT_TRUE(ReadDocumentFromPath(document.get(), file.c_str(), nullptr));
    std::filesystem::path copy = file.parent_path() / "scalvex-path-write.svg";
    EXPECT_TRUE(WriteDocument(document.get(), copy.c_str(), nullptr));
    SVGRef<SVGDocument> reread = SVGRef<SVGDocument>::adopt(new SVGDocument());
    EXPECT_TRUE(ReadDocumentFromPath(reread.get(), copy.c_str(), nullptr));
    // The single child is the rectangle, so the shape survived the round trip.
    EXPECT_EQ(reread->rootNode()->children().size(), 1u);
    std::filesystem::remove(copy);
    std::filesystem::remove(file);
}

TEST(ProfileCheck, AskedForByTheReadingOptions) {
    int64_t one = 1;
    DKRef<DKNumberRef> profile = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(one));
    DKTypeRef keys[] = {SCXDocumentOptionBaseProfileKey};
    DKTypeRef values[] = {profile.get()};
    // Keys and values are parallel arrays, and the last argument is the number of pairs.
    DKRef<DKDictionaryRef> options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 1));
    const std::string shape = "<rect width=\"5\" height=\"5\" fill=\"red\"/>";
    EXPECT_TRUE(test::readDocument(tinyPS("<title>Icon</title>" + shape), options.get()));
    // A broken profile makes the whole read fail; the caller gets no document.
    EXPECT_FALSE(test::readDocument(tinyPS(shape), options.get()));
    // Without the option nothing is checked.
    EXPECT_TRUE(test::readDocument(tinyPS(shape)));
}

TEST(DocumentEditing, PreferredColorSpaceRefusesUntagged) {
    DKRef<SCXDocumentRef> document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreate(1, 1));
    SCXDocumentSetPreferredColorSpace(document.get(), kSCXColorSpaceDisplayP3);
    // Refused without an error: the space set just before remains.
    SCXDocumentSetPreferredColorSpace(document.get(), kSCXColorSpaceUntagged);
    EXPECT_EQ(SCXDocumentGetPreferredColorSpace(document.get()), kSCXColorSpaceDisplayP3);
    DKRef<SCXPaintRef> paint =
        DKRef<SCXPaintRef>::adopt(SCXPaintCreateWithColor(SCXColorCreateWithRGBA(kSCXColorSpaceUntagged, 1, 0, 0, 1)));
    // An untagged colour is reported in the document's preferred space, which is why that space
    // may not itself be untagged.
    EXPECT_EQ(SCXDocumentGetColorOfPaint(document.get(), paint.get()).colorSpace, kSCXColorSpaceDisplayP3);
}
