/*
 * Checks the text a document is written as, and how it reaches its target. The helpers turn two
 * flags into an options dictionary, write into a data object and hand back a string, so most
 * expectations are whole documents compared byte by byte. Documents come either from the editing
 * calls or from SVG text read through test::readDocument. The later tests write to data and to
 * file URLs, and include the targets that have to fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "Scalvex/SCXDocumentEditing.h"
#include "Scalvex/SCXNodeEditing.h"
#include "Scalvex/SCXValueEditing.h"
#include "TestSupport.h"

using namespace scalvex;

namespace {

// With both flags off the output is indented and carries its headers.
struct WriteFlags {
    bool packed = false;
    bool omitHeaders = false;
};

// A flag that is off leaves its key out of the dictionary, so the writer's default applies. The
// returned guard takes over the reference from the create call.
DKRef<DKDictionaryRef> writeOptions(WriteFlags flags) {
    DKMutableDictionaryRef options = DKDictionaryCreateMutable();
    if (flags.packed) DKDictionarySetValue(options, kSCXPacked, kDKBooleanTrue);
    if (flags.omitHeaders) DKDictionarySetValue(options, kSCXOmitHeaders, kDKBooleanTrue);
    return DKRef<DKDictionaryRef>::adopt(options);
}

// A failed write gives "<not written>", which matches no expected document, so the failure shows
// up in the comparison.
std::string write(SCXDocumentRef document, WriteFlags flags = {}) {
    DKRef<DKDictionaryRef> options = writeOptions(flags);
    DKMutableDataRef data = DKDataCreateMutable();
    bool written = SCXDocumentWriteToData(document, data, options.get());
    std::string text = written ? std::string(reinterpret_cast<const char*>(DKDataGetBytePtr(data)),
                                             static_cast<size_t>(DKDataGetLength(data)))
                               : "<not written>";
    // The string above copied the bytes by their length, so the data can go before it is returned.
    DKRelease(data);
    return text;
}

// Failing to read and failing to write give different marker texts, which tells the two apart in a
// test's output.
std::string writeRead(const std::string& svgText, WriteFlags flags) {
    DKRef<SCXDocumentRef> document = test::readDocument(svgText);
    if (!document) return "<not read>";
    return write(document.get(), flags);
}

// This line opens the output under every combination of flags; omitting the headers does not
// remove it.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

} // namespace

TEST(Writing, HeadersIndentationAndPacking) {
    DKRef<SCXDocumentRef> document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreate(100, 50));
    SCXNodeRef root = SCXDocumentGetRootNode(document.get());
    // The view box equals the document's size of 100 by 50, so the expected root carries a viewBox
    // and no width or height.
    SCXRootNodeSetViewbox(root, GXRect(0, 0, 100, 50));
    SCXNodeRef group = SCXNodeCreateGroupNode();
    SCXNodeRef rect = SCXShapeNodeCreate(SCXAtomFromCString("rect"));
    // The last two numbers are the corner radii; being zero, they do not appear in the output.
    SCXShapeNodeSetRectGeometry(rect, 10, 20, 30, 40, 0, 0);
    SCXNodeAddChild(group, rect);
    SCXNodeAddChild(root, group);
    SCXNodeSetCStringIdentifier(group, "layer");
    // The tree holds its own references to the nodes added to it, so those from the create calls
    // are given up here. The root came from a get call and is not released.
    SCXNodeRelease(rect);
    SCXNodeRelease(group);

    struct Case {
        WriteFlags flags;
        std::string expected;
    };
    // Omitting the headers drops the generator comment, the DOCTYPE and both xmlns attributes.
    // Packing removes the line breaks and the indentation of one space per level, except for the
    // breaks after the XML declaration and at the very end. The attributes of the rect come out in
    // alphabetical order, not in the order they were set.
    const Case cases[] = {
        {{},
         std::string(kDeclaration) +
             "<!--Generator: Tessaly Native Scalvex 341-->\n"
             "<!DOCTYPE svg\nPUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n       "
             "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
             "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
             "viewBox=\"0 0 100 50\">\n"
             " <g id=\"layer\">\n"
             "  <rect height=\"40\" width=\"30\" x=\"10\" y=\"20\"/>\n"
             " </g>\n"
             "</svg>\n"},
        {{.packed = false, .omitHeaders = true},
         std::string(kDeclaration) + "<svg version=\"1.1\" viewBox=\"0 0 100 50\">\n"
                                     " <g id=\"layer\">\n"
                                     "  <rect height=\"40\" width=\"30\" x=\"10\" y=\"20\"/>\n"
                                     " </g>\n"
                                     "</svg>\n"},
        {{.packed = true, .omitHeaders = false},
         std::string(kDeclaration) +
             "<!--Generator: Tessaly Native Scalvex 341--><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
             "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\"><svg version=\"1.1\" "
             "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
             "viewBox=\"0 0 100 50\"><g id=\"layer\"><rect height=\"40\" width=\"30\" x=\"10\" y=\"20\"/></g></svg>\n"},
        {{.packed = true, .omitHeaders = true},
         std::string(kDeclaration) +
             "<svg version=\"1.1\" viewBox=\"0 0 100 50\"><g id=\"layer\"><rect height=\"40\" width=\"30\" x=\"10\" "
             "y=\"20\"/></g></svg>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // One document serves all four cases, so writing it must not change it.
        EXPECT_EQ(write(document.get(), c.flags), c.expected);
    }
}

// Read SVG text, written back packed without headers: what each construct becomes.
TEST(Writing, ConstructsAsText) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Without headers the root has no xmlns attributes, so every expected text can share this
    // start.
    const std::string head = std::string(kDeclaration) + "<svg version=\"1.1\" ";
    // Values that say nothing new are left out: a size equal to the view box, a cy of 50%, an fx
    // equal to cx. Zero x1, y1 and y2 go too, but a zero x2 has to stay, because SVG's default of
    // 100% would tilt a vertical gradient. A style sheet moves into defs with its declarations
    // sorted, and its values also appear on the rect it matches. A rect gets x and y of 0 even
    // when the input gave none.
    const Case cases[] = {
        {"view box equal to the size", test::svg("", "width=\"100\" height=\"50\" viewBox=\"0 0 100 50\""),
         head + "viewBox=\"0 0 100 50\"/>\n"},
        {"view box scaled", test::svg("", "width=\"100\" height=\"50\" viewBox=\"0 0 200 100\""),
         head + "width=\"100\" height=\"50\" viewBox=\"0 0 200 100\"/>\n"},
        {"default gradients",
         test::svg("<defs><linearGradient id=\"l\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"><stop offset=\"0.5\" "
                   "stop-color=\"#123456\" stop-opacity=\"0.25\"/></linearGradient><radialGradient id=\"r\"/></defs>",
                   "viewBox=\"0 0 10 10\""),
         head +
             "viewBox=\"0 0 10 10\"><defs><linearGradient id=\"l\" x2=\"1\"><stop offset=\"0.5\" "
             "stop-color=\"#123456\" stop-opacity=\"0.25\"/></linearGradient><radialGradient id=\"r\"/></defs></svg>\n"},
        {"vertical gradient keeps its zero x2",
         test::svg("<defs><linearGradient id=\"v\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"/></defs>",
                   "viewBox=\"0 0 10 10\""),
         head + "viewBox=\"0 0 10 10\"><defs><linearGradient id=\"v\" x2=\"0\" y2=\"1\"/></defs></svg>\n"},
        {"radial gradient with focus and units",
         test::svg("<defs><radialGradient id=\"r\" cx=\"10\" cy=\"50%\" fx=\"10\" fy=\"20\" r=\"5\" "
                   "gradientUnits=\"userSpaceOnUse\" spreadMethod=\"reflect\"/></defs>",
                   "viewBox=\"0 0 10 10\""),
         head + "viewBox=\"0 0 10 10\"><defs><radialGradient id=\"r\" cx=\"10\" fy=\"20\" r=\"5\" "
                "gradientUnits=\"userSpaceOnUse\" spreadMethod=\"reflect\"/></defs></svg>\n"},
        {"style rules in attribute order",
         test::svg("<style>.a{stroke:red;fill:blue}</style><rect class=\"a\" width=\"1\" height=\"2\"/>",
                   "viewBox=\"0 0 10 10\""),
         head + "viewBox=\"0 0 10 10\"><defs><style>.a{fill:blue;stroke:red;}</style></defs>"
                "<rect class=\"a\" fill=\"blue\" height=\"2\" stroke=\"red\" width=\"1\" x=\"0\" y=\"0\"/></svg>\n"},
        {"shapes from their geometry",
         test::svg("<circle cx=\"1\" cy=\"2\" r=\"3\"/><ellipse cx=\"1\" cy=\"2\" rx=\"3\" ry=\"4\"/>"
                   "<line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\"/><polyline points=\"1,2 3,4\"/>"
                   "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" rx=\"0.5\"/><path d=\"M 1 2 L 3 4 z\"/>",
                   "viewBox=\"0 0 10 10\""),
         head + "viewBox=\"0 0 10 10\"><circle cx=\"1\" cy=\"2\" r=\"3\"/><ellipse cx=\"1\" cy=\"2\" rx=\"3\" "
                "ry=\"4\"/><line x1=\"1\" x2=\"3\" y1=\"2\" y2=\"4\"/><polyline points=\"1 2 3 4\"/><rect "
                "height=\"4\" rx=\"0.5\" width=\"3\" x=\"1\" y=\"2\"/><path d=\"M1 2L3 4z\"/></svg>\n"},
        {"text escaped", test::svg("<text x=\"1\" y=\"2\">a &lt; b &amp; c</text>", "viewBox=\"0 0 10 10\""),
         head + "viewBox=\"0 0 10 10\"><text x=\"1\" y=\"2\">a &lt; b &amp; c</text></svg>\n"},
        {"clip paths kept",
         test::svg("<defs><clipPath id=\"c\"><rect width=\"5\" height=\"5\"/></clipPath></defs>"
                   "<g clip-path=\"url(#c)\"/>",
                   "viewBox=\"0 0 10 10\""),
         head + "viewBox=\"0 0 10 10\"><defs><clipPath id=\"c\"><rect height=\"5\" width=\"5\" x=\"0\" y=\"0\"/>"
                "</clipPath></defs><g clip-path=\"url(#c)\"/></svg>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Packed output without headers keeps each expected text down to the construct under test.
        EXPECT_EQ(writeRead(c.input, {.packed = true, .omitHeaders = true}), c.expected);
    }
}

TEST(Writing, SizeFromContentCommentsAndTargets) {
    // A size of zero by zero leaves the writer to take the view box from the content: the rect at
    // 10, 20 measuring 30 by 40 gives "0 0 30 40", its size without its position.
    DKRef<SCXDocumentRef> document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreate(0, 0));
    SCXNodeRef root = SCXDocumentGetRootNode(document.get());
    SCXNodeRef rect = SCXShapeNodeCreate(SCXAtomFromCString("rect"));
    SCXShapeNodeSetRectGeometry(rect, 10, 20, 30, 40, 0, 0);
    // The comment belongs to the rect and is written just before its element.
    SCXNodeSetCStringComment(rect, "box");
    SCXNodeAddChild(root, rect);
    SCXNodeRelease(rect);
    const std::string expected = std::string(kDeclaration) +
                                 "<svg version=\"1.1\" viewBox=\"0 0 30 40\"><!--box--><rect height=\"40\" "
                                 "width=\"30\" x=\"10\" y=\"20\"/></svg>\n";
    EXPECT_EQ(write(document.get(), {.packed = true, .omitHeaders = true}), expected);

    // A node with an empty name is left out, and the elements around it stay whole.
    SCXNodeRef group = SCXNodeCreateGroupNode();
    DKRef<DKStringRef> empty = DKRef<DKStringRef>::adopt(DKStringCreateWithCString(""));
    SCXNodeRef nameless = SCXNodeCreate(empty.get());
    // The group's one child is left out, so the group has to close as "<g/>", just as an empty one
    // would.
    SCXNodeAddChild(group, nameless);
    SCXNodeAddChild(root, group);
    std::string withNameless = write(document.get(), {.packed = true, .omitHeaders = true});
    // Comparing the end alone keeps the root's view box out of this check.
    EXPECT_TRUE(withNameless.ends_with("<!--box--><rect height=\"40\" width=\"30\" x=\"10\" y=\"20\"/><g/></svg>\n"))
        << withNameless;
    // The rect is at index 0 and the group at 1. Taking the group out again makes the document
    // match the expected text for the writes below.
    SCXNodeRemoveChildAtIndex(root, 1);
    SCXNodeRelease(nameless);
    SCXNodeRelease(group);

    // Writing into data that holds bytes appends after them.
    DKRef<DKDictionaryRef> options = writeOptions({.packed = true, .omitHeaders = true});
    DKMutableDataRef data = DKDataCreateMutable();
    DKDataAppendBytes(data, reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_TRUE(SCXDocumentWriteToData(document.get(), data, options.get()));
    // The string is built from pointer and length, since the data's bytes are not a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DKDataGetBytePtr(data)), DKDataGetLength(data)),
              "abc" + expected);
    DKRelease(data);

    // A file URL is written and reads back; a folder that does not exist fails.
    std::filesystem::path file = std::filesystem::temp_directory_path() / "scalvex-writer-test.svg";
    DKRef<DKURLRef> url = DKRef<DKURLRef>::adopt(DKURLCreateWithFileSystemPath(file.c_str(), false));
    EXPECT_TRUE(SCXDocumentWriteToURL(document.get(), url.get(), options.get()));
    DKRef<SCXDocumentRef> reread = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromURL(url.get(), nullptr));
    ASSERT_TRUE(reread);
    // Comments are not read.
    std::string uncommented = expected;
    // "<!--box-->" is ten characters long: four to open, three of text, three to close.
    uncommented.erase(uncommented.find("<!--box-->"), 10);
    // The view box worked out from the content was written to the file, so the document read back
    // gives the same text apart from the comment.
    EXPECT_EQ(write(reread.get(), {.packed = true, .omitHeaders = true}), uncommented);
    std::filesystem::remove(file);
    DKRef<DKURLRef> missing = DKRef<DKURLRef>::adopt(
        DKURLCreateWithFileSystemPath((file.parent_path() / "no-such-folder" / "x.svg").c_str(), false));
    EXPECT_FALSE(SCXDocumentWriteToURL(document.get(), missing.get(), options.get()));
    // A null URL or null data makes the call return false.
    EXPECT_FALSE(SCXDocumentWriteToURL(document.get(), nullptr, options.get()));
    EXPECT_FALSE(SCXDocumentWriteToData(document.get(), nullptr, options.get()));
}

TEST(Writing, FilesAreReplacedWhole) {
    // The new text is written beside the target and renamed over it: the
    // folder ends with the target alone, and a target that cannot be written
    // leaves what was there.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("scalvex-write-" + std::to_string(::getpid()));
    // The process number in the folder's name keeps test runs going on at the same time out of
    // each other's files, which the count of entries below relies on.
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "icon.svg";
    { std::ofstream(target) << "old contents that are longer than the new document will be"; }
    DKRef<SCXDocumentRef> document =
        test::readDocument(test::svg("<rect width='2' height='2'/>", "width='4' height='4'"));
    // The guard returned here lives until the end of the full expression, so the URL taken from it
    // with get() stays valid during the write call.
    auto urlOf = [](const std::filesystem::path& path) {
        return DKRef<DKURLRef>::adopt(DKURLCreateWithCString(("file://" + path.string()).c_str(), nullptr));
    };
    // Null options mean the defaults, as an empty dictionary would.
    ASSERT_TRUE(SCXDocumentWriteToURL(document.get(), urlOf(target).get(), nullptr));
    std::ifstream in(target);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("old contents"), std::string::npos);
    EXPECT_NE(written.find("<rect"), std::string::npos);
    // One entry means that no temporary file was left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // The parent folder does not exist and the writer does not create it, so the call fails.
    EXPECT_FALSE(SCXDocumentWriteToURL(document.get(), urlOf(folder / "missing" / "icon.svg").get(), nullptr));
    // A file cannot be renamed over a directory, so this write fails at its last step at the
    // latest, and the directory has to survive.
    std::filesystem::create_directories(folder / "taken");
    EXPECT_FALSE(SCXDocumentWriteToURL(document.get(), urlOf(folder / "taken").get(), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    std::filesystem::remove_all(folder);
}
