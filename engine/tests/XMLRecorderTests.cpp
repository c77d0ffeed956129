// The debug recorder: what drawing calls write into a display list's description, the
// switches that install it, frames that cannot be written, and exported images.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXDisplayListPredicate.h>
#include <Vantrel/QXXMLRecorder.h>

#include "RecordingTestSupport.h"
#include "TestSupport.h"
#include "recorder/Recorder.h"
#include "xml/XMLDocument.h"

#include <DKFoundation/DKFileManager.h>
#include <GXGraphics/GXImage.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qxtest::InstalledRecorder;

// Whether xmllint reads the text as well-formed XML.
bool well_formed(const std::string& xml) {
    // mkstemp writes the chosen name over the X characters, so the path has to be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/qx-recorder-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const bool written = write(fd, xml.data(), xml.size()) == ssize_t(xml.size());
    close(fd);
    // The command runs only when the whole text was written. A missing xmllint also gives a
    // non-zero status, so the result is then false and the calling test fails; nothing is skipped.
    const bool ok = written && std::system(("xmllint --noout " + std::string(path) + " 2>/dev/null").c_str()) == 0;
    std::remove(path);
    return ok;
}

// Records one red 10 by 10 square whose left edge is at x and hands its contents to the caller,
// who has to release them. Whether they carry a description depends on a recorder being installed
// when this is called.
QXDisplayListContentsRef record_square(float x) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXShapeRef shape = QXShapeCreateRect({{x, 0}, {10, 10}}, 0);
    QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDrawingStateDrawShape(state, shape, fill, 1, 0);
    // The shape and fill are released before the contents are taken, so the recorded list cannot
    // depend on these references.
    QXShapeRelease(shape);
    QXFillRelease(fill);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

} // namespace

TEST(XMLRecorder, DrawingCallsDescribeTheDisplayList) {
    // Has to exist before anything is recorded: contents made without it have no description to
    // read back.
    InstalledRecorder recorder;
    QXDisplayListContentsRef nested = record_square(0);
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // Each matrix is concatenated on its own and writes its own element, named for what it does:
    // {2, 0, 0, 2, 0, 0} becomes scale 2, and {0, 1, -1, 0, 0, 0}, with cosine 0 and sine 1,
    // becomes a rotation of 90 deg.
    const GXAffineTransform identity{1, 0, 0, 1, 0, 0}, doubling{2, 0, 0, 2, 0, 0}, quarter_turn{0, 1, -1, 0, 0, 0};
    QXDrawingStateConcatCTM(state, &identity);
    QXDrawingStateConcatCTM(state, &doubling);
    QXDrawingStateConcatCTM(state, &quarter_turn);
    QXDrawingStateTranslateCTM(state, 5, 6);
    // The first copied state is given number 1, which is why copy-state and the later draws
    // through it refer to #1.
    QXDrawingStateRef copy = QXDrawingStateInit(state);
    QXShapeRef shape = QXShapeCreateEllipse({{0, 0}, {4, 4}});
    QXFillRef fill = QXFillCreateColor(QXColorMake(0, 1, 0, 1), 1);
    // The only clip in this list, so the inverse clip mode found later comes from this call.
    QXDrawingStateClipShape2(copy, shape, 0.5f, 1);
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(copy, 0x4);
    QXDrawingStateDrawShape(layer, shape, fill, 0.25f, 0);
    QXDrawingStateDrawLayer(copy, layer, 0.5f, 0);
    // The same contents are drawn twice. The first draw writes the nested description in full, the
    // second only an empty element with the same number, @1, and the state it was drawn through,
    // #1.
    QXDrawingStateDrawDisplayList2(copy, nested, 1);
    QXDrawingStateDrawDisplayList2(copy, nested, 1);
    QXDrawingStateDestroy(copy);
    QXShapeRelease(shape);
    QXFillRelease(fill);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);

    const std::string xml = qxtest::take_text(QXDisplayListContentsXMLDescription(contents));
    EXPECT_TRUE(well_formed(xml)) << xml;
    auto has = [&](const char* text) { return xml.find(text) != std::string::npos; };
    EXPECT_TRUE(has("<transform scale=\"2\"/>")) << xml;
    EXPECT_TRUE(has("<transform rotation=\"90 deg\"/>")) << xml;
    EXPECT_TRUE(has("<transform translation=\"5 6\"/>")) << xml;
    EXPECT_FALSE(has("matrix=")) << xml; // the identity wrote nothing
    EXPECT_TRUE(has("<copy-state to=\"#1\"/>")) << xml;
    EXPECT_TRUE(has("color-space=\"linear\"")) << xml;
    EXPECT_TRUE(has("clip-mode=\"inverse\"")) << xml;
    // The nested list is copied once, then named by its number.
    EXPECT_TRUE(has("<display-list id=\"@1\" state=\"#1\"/>")) << xml;
    // The dictionary is a second text form of the same tree; a children key shows that the
    // recorded elements reached it.
    EXPECT_TRUE(qxtest::take_text(QXDisplayListContentsXMLDictionary(contents, 0)).find("\"children\"") !=
                std::string::npos);
    QXDisplayListContentsRelease(contents);
    QXDisplayListContentsRelease(nested);
}

TEST(XMLRecorder, InterpolationRecordsBothEnds) {
    InstalledRecorder recorder;
    QXDisplayListContentsRef from = record_square(0), to = record_square(20);
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDisplayListInterpolatorDrawInState(interpolator, QXDisplayListGetState(list), 0.5f);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    const std::string xml = qxtest::take_text(QXDisplayListContentsXMLDescription(contents));
    EXPECT_TRUE(well_formed(xml)) << xml;
    EXPECT_NE(xml.find("<interpolation amount=\"0.5\""), std::string::npos) << xml;
    // Numbers are given as documents are brought in: from comes first and gets @1, to gets @2. A
    // shared number would mean that the two ends were taken for the same document.
    EXPECT_NE(xml.find("<from id=\"@1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<to id=\"@2\""), std::string::npos) << xml;
    QXDisplayListContentsRelease(contents);
    QXDisplayListRelease(list);
    QXDisplayListInterpolatorRelease(interpolator);
    QXDisplayListContentsRelease(from);
    QXDisplayListContentsRelease(to);
}

TEST(XMLRecorder, FilteredAndRewrittenCopiesDescribeTheirStyle) {
    InstalledRecorder recorder;
    QXDisplayListContentsRef source = record_square(0);
    const QXColor red = QXColorMake(1, 0, 0, 1), blue = QXColorMake(0, 0, 1, 1);

    // Red, and not blue single-colour content: the red square passes.
    QXDisplayListPredicateRef blue_only = QXDisplayListPredicateCreate();
    // Conditions on one predicate have to hold together. For the red square the blue test fails,
    // the inversion turns that into a match, and the outer predicate's red test holds too, so the
    // square is kept.
    QXDisplayListPredicateAddConditionWithFillColor(blue_only, blue, 1);
    QXDisplayListPredicateAddCondition(blue_only, 0);
    QXDisplayListPredicateAddCondition(blue_only, 7); // matches everything: nothing to describe
    QXDisplayListPredicateSetInvertsResult(blue_only, true);
    QXDisplayListPredicateRef predicate = QXDisplayListPredicateCreate();
    QXDisplayListPredicateAddConditionWithFillColor(predicate, red, 1);
    QXDisplayListPredicateAddPredicate(predicate, blue_only);
    QXDisplayListTransformRef transform = QXDisplayListTransformCreate();
    QXDisplayListTransformAddColorReplacement(transform, red, blue, 1);
    // With no source colour given, only the to attribute is written.
    QXDisplayListTransformAddColorReplacementTo(transform, red, 1);
    const GXFont font = GXFont::named("DejaVu Sans", 1);
    QXDisplayListTransformAddFontInterpolation(transform, font, 0.5f, 0x5);
    // The font's file path differs between machines, so the expected element is put together from
    // the font at hand. The flags 0x5 passed above show up as the centre alignment and the packed
    // runs.
    const std::string mix_fonts =
        "<mix-fonts to-font=\"" + font.filePath() + "\" value=\"0.5\" align=\"center\" pack-runs=\"true\"/>";

    struct Case {
        const char* name;
        // Made while the table is built, from the same source; the loop releases each copy after
        // its checks.
        QXDisplayListContentsRef copy;
        // The style is expected as one run of text, and so is the list it worked on. That list
        // still shows the red square in the transform case, because the description holds the
        // input and the rule, not the rewritten colours.
        std::vector<std::string> expected;
    } cases[] = {
        {"predicate",
         QXDisplayListPredicateCopyFilteredDisplayList(predicate, source),
         {"<predicate-style><color color=\"rgb(1, 0, 0)\"/><predicate inverts-result=\"true\">"
          "<color color=\"rgb(0, 0, 1)\"/><monochrome/></predicate></predicate-style>",
          "<display-list id=\"@1\"><draw rect=\"0 0 10 10\" color=\"rgb(1, 0, 0)\"/></display-list>"}},
        {"transform",
         QXDisplayListTransformCopyApplyingToDisplayList(transform, source),
         {"<transform-style><color from=\"rgb(1, 0, 0)\" to=\"rgb(0, 0, 1)\"/><color to=\"rgb(1, 0, 0)\"/>" +
              mix_fonts + "</transform-style>",
          "<display-list id=\"@1\"><draw rect=\"0 0 10 10\" color=\"rgb(1, 0, 0)\"/></display-list>"}},
    };
    for (const Case& c : cases) {
        const std::string xml = qxtest::take_text(QXDisplayListContentsXMLDescription(c.copy));
        EXPECT_TRUE(well_formed(xml)) << c.name << "\n" << xml;
        // Compared without the layout's line breaks and indentation.
        const std::string flat = std::regex_replace(xml, std::regex("\n *"), "");
        for (const std::string& text : c.expected)
            EXPECT_NE(flat.find(text), std::string::npos) << c.name << "\n" << xml;
        // The style comes before the list it shaped.
        EXPECT_LT(flat.find("-style>"), flat.find("<display-list id=")) << c.name << "\n" << xml;
        QXDisplayListContentsRelease(c.copy);
    }
    QXDisplayListTransformRelease(transform);
    QXDisplayListPredicateRelease(predicate);
    QXDisplayListPredicateRelease(blue_only);
    QXDisplayListContentsRelease(source);
}

TEST(XMLRecorder, CopiesOfUndescribedContentsHaveNoDescription) {
    // No recorder is installed in this test, so the source has no description and neither copy can
    // refer to one.
    QXDisplayListContentsRef source = record_square(0);
    QXDisplayListPredicateRef predicate = QXDisplayListPredicateCreate();
    QXDisplayListTransformRef transform = QXDisplayListTransformCreate();
    QXDisplayListContentsRef filtered = QXDisplayListPredicateCopyFilteredDisplayList(predicate, source);
    QXDisplayListContentsRef rewritten = QXDisplayListTransformCopyApplyingToDisplayList(transform, source);
    EXPECT_EQ(QXDisplayListContentsXMLDescription(filtered), nullptr);
    EXPECT_EQ(QXDisplayListContentsXMLDescription(rewritten), nullptr);
    QXDisplayListContentsRelease(filtered);
    QXDisplayListContentsRelease(rewritten);
    QXDisplayListTransformRelease(transform);
    QXDisplayListPredicateRelease(predicate);
    QXDisplayListContentsRelease(source);
}

TEST(XMLRecorder, ContentsRecordedWithoutTheRecorderHaveNoDescription) {
    QXDisplayListContentsRef contents = record_square(0);
    EXPECT_EQ(QXDisplayListContentsXMLDescription(contents), nullptr);
    // Both text forms answer null, not an empty text, so callers have to test for it before use.
    EXPECT_EQ(QXDisplayListContentsXMLDictionary(contents, 0), nullptr);
    QXDisplayListContentsRelease(contents);
}

TEST(XMLRecorder, SwitchesFromTheEnvironment) {
    struct Case {
        // A null entry stands for a variable that is not set. The recorder value 1 installs
        // without enabling, 2 does both, and 0 gives the same result as no variable.
        const char *recorder, *flags;
        bool installed, enabled;
        // Flag words are separated by spaces and their bits combined: rounded and exact-floats
        // together give 6, hide-uuids gives 1.
        uint32_t export_flags;
    } cases[] = {
        {nullptr, nullptr, false, false, 0},
        {"0", nullptr, false, false, 0},
        {"1", "rounded exact-floats", true, false, 6},
        {"2", "hide-uuids", true, true, 1},
    };
    for (const Case& c : cases) {
        // Both variables have to be in place before the settings are read, and the objects last
        // for one pass of the loop.
        qxtest::ScopedEnv recorder("QX_XML_RECORDER", c.recorder);
        qxtest::ScopedEnv flags("QX_XML_FLAGS", c.flags);
        std::ostringstream out;
        const QX::Recorder::Settings s = QX::Recorder::read_settings(false, out);
        EXPECT_EQ(s.installed, c.installed) << (c.recorder ? c.recorder : "none");
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.export_flags, c.export_flags);
        EXPECT_FALSE(s.log_file); // only for builds with internal diagnostics
    }
}

TEST(XMLRecorder, FrameThatCannotBeWrittenIsDropped) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qx-frames-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // its path is used as if it were a folder.
    std::ofstream(root / "plain-file") << "not a folder";
    QX::XML::Document document;
    document.push("draw");
    document.pop();
    QX::Recorder::Frame frame{"DKLayer", &document, 10, 10};

    QX::Recorder::Settings s;
    // Two ways for a log path to fail: its folder does not exist, or its parent is an ordinary
    // file. In both cases the call reports false, makes no file and does not fall back to the
    // output stream.
    for (const std::filesystem::path& log : {root / "missing" / "frames.txt", root / "plain-file" / "frames.txt"}) {
        s.log_file = log.string();
        std::ostringstream out;
        EXPECT_FALSE(QX::Recorder::write_frame(s, frame, document, out)) << log;
        EXPECT_FALSE(std::filesystem::exists(log));
        EXPECT_TRUE(out.str().empty());
    }
    s.log_file = (root / "frames.txt").string();
    std::ostringstream out;
    EXPECT_TRUE(QX::Recorder::write_frame(s, frame, document, out));
    // The second call has to append. If it overwrote the log, only one header would be found
    // below.
    EXPECT_TRUE(QX::Recorder::write_frame(s, frame, document, out));
    std::ifstream written(*s.log_file);
    // The extra brackets round the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("** DKLayer"), 0u);
    const size_t second = text.find("** DKLayer", 1);
    ASSERT_NE(second, std::string::npos);
    // One frame is cut out, from its XML declaration up to the next header. The whole log is not
    // one XML document, as it has a header line and a root element for each frame.
    const size_t xml_start = text.find("<?xml");
    EXPECT_TRUE(well_formed(text.substr(xml_start, second - xml_start))) << text;

    // Without a log file the frame goes to the output stream.
    s.log_file.reset();
    std::ostringstream shown;
    EXPECT_TRUE(QX::Recorder::write_frame(s, frame, document, shown));
    EXPECT_NE(shown.str().find("frame at time"), std::string::npos);
    std::filesystem::remove_all(root);
}

TEST(XMLRecorder, ImagesExportOncePerIdentifier) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qx-images-" + std::to_string(getpid()));
    // Two rows of two pixels at four bytes each: 2 * 4 gives the 8 bytes per row passed below, and
    // two rows make 16 bytes.
    std::vector<uint8_t> pixels(4 * 4, 255);
    const GXImage image = GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(), GXBitmapInfo{}, std::move(pixels));
    QX::Recorder::Settings off;
    EXPECT_FALSE(QX::Recorder::export_image(off, image, 7));

    QX::Recorder::Settings s;
    s.export_flags = QX::Recorder::image_data;
    // Neither this folder nor its parent exists yet, so the export has to make both before it
    // writes.
    s.resource_path = (root / "nested").string();
    s.image_names.emplace();
    const auto first = QX::Recorder::export_image(s, image, 7);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::filesystem::exists(*first));
    // Removing the file makes a second write visible: if the next call exported again, the file
    // would be back.
    std::filesystem::remove(*first);
    // Identifier 7 is already known, so the earlier path comes back although its file is gone.
    EXPECT_EQ(QX::Recorder::export_image(s, image, 7), first);
    EXPECT_FALSE(std::filesystem::exists(*first)); // not written again

    // A folder that cannot be made gives no path.
    std::ofstream(root / "plain-file") << "x";
    QX::Recorder::Settings blocked = s;
    // The copied settings carry over the marks of the earlier success. With the folder flag still
    // set, the export could take the folder as made and never find out that it cannot be.
    blocked.resource_folder_made = false;
    blocked.image_names.emplace();
    blocked.resource_path = (root / "plain-file" / "images").string();
    // Identifier 8 is new, so no remembered path can answer for it. The folder's parent is an
    // ordinary file, so no folder can be made there.
    EXPECT_FALSE(QX::Recorder::export_image(blocked, image, 8));
    std::filesystem::remove_all(root);
}

namespace {

// The description of what the calls record into a fresh display list, without the
// layout's line breaks and indentation.
std::string describe_calls(const std::function<void(QXDrawingStateRef)>& calls) {
    // The caller needs a recorder installed before this point, or there is no description to take.
    QXDisplayListRef list = QXDisplayListCreate(false);
    calls(QXDisplayListGetState(list));
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    const std::string xml = qxtest::take_text(QXDisplayListContentsXMLDescription(contents));
    QXDisplayListContentsRelease(contents);
    // Checked on the text as written. The flattened form returned below lets an expected string
    // run across several elements.
    EXPECT_TRUE(well_formed(xml)) << xml;
    return std::regex_replace(xml, std::regex("\n *"), "");
}

} // namespace

TEST(XMLRecorder, StyleCallsWriteTheirElements) {
    InstalledRecorder recorder;
    const QXColor black = QXColorMake(0, 0, 0, 0.5f), red = QXColorMake(1, 0, 0, 1), white = QXColorWhite;
    // The origin is at minus half the largest float and the size is the full largest float, so the
    // far edge comes to plus half of it and does not overflow to infinity.
    const GXRect everywhere{{-FLT_MAX / 2, -FLT_MAX / 2}, {FLT_MAX, FLT_MAX}}, box{{1, 2}, {30, 40}};
    const QXDisplayListShadow bright_shadow{2, {0, 0}, red, 0, 3, 0.5f, 0, 0};
    const QXDisplayListColorThreshold green_band{1, 0.25f, 0.75f, red, 0, 2};
    // Component 3, gradient 0, white, bias 0.5, curvature 1 and zero for the offset, height, angle
    // and spread are all left out, so the range is all that remains. The next record changes each
    // of these, and they appear.
    const QXDisplayListGlassHighlight plain_highlight{3, 0, white, 0, 0, {0, 1}, 0, 0, 0, 0, 0.5f, 1};
    const QXDisplayListGlassHighlight full_highlight{7, 9, red, 0, 0, {0.25f, 0.5f}, 1, 2, 3, 4, 0.25f, 2};
    const QXDisplayListGlassDisplacement displacement{1, 2, {0, 1}, 1, 0, 3, 0, 5};
    const QXDisplayListColorMultiply multiply_with_headroom{red, 0, 2, 0x2};
    // Four rows of five numbers, one row for each output channel. The 0.5 is entry 18, counted
    // from 0, and 18 is 3 * 5 + 3, so it lands in the fourth place of the fourth row and halves
    // alpha.
    const float matrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0};
    const float projection[9] = {1, 0, 0, 0, 1, 0, 0.25f, 0, 1};
    const float curve[4] = {0, 0.25f, 0.75f, 1};
    float curves[16];
    // Four curves of four points lie one after another: entry 4 is 4/16, the 0.25 that starts the
    // green curve. Sixteenths are exact in binary, so the printed decimals are short and stable.
    for (int i = 0; i < 16; ++i) curves[i] = float(i) / 16;
    const QXColor stops[] = {red, white};
    const GXAffineTransform shear{1, 0, 0.5, 1, 2, 3};

    struct Case {
        const char* name;
        // Run later by the loop, in a fresh display list for each row. The lambdas capture by
        // reference, so the values above have to stay alive until the loop ends.
        std::function<void(QXDrawingStateRef)> calls;
        std::string element;
    } cases[] = {
        // Shadows: default midpoint, no offset, no headroom and blend 0 are left out.
        {"default shadow",
         [&](auto s) {
             QXDrawingStateAddShadowStyle(s, 4, {0, 0}, black, 0, 0x3);
         },
         "<shadow radius=\"4\" color=\"rgba(0, 0, 0, 0.5)\" mode=\"only\"/>"},
        {"shadow with every flag",
         [&](auto s) {
             // 0x3d has five bits set, and five attributes follow the blend: mode, inverse-alpha,
             // layer, dither and knockout.
             QXDrawingStateAddShadowStyle3(s, 4, 0.25f, {2, -3}, black, 0, 1, 0x3d);
         },
         "<shadow radius=\"4\" offset=\"2 -3\" midpoint=\"0.25\" color=\"rgba(0, 0, 0, 0.5)\" blend=\"multiply\" "
         "mode=\"above\" inverse-alpha=\"true\" layer=\"false\" dither=\"true\" knockout=\"true\"/>"},
        {"shadow record with headroom", [&](auto s) { QXDrawingStateAddStyle(s, 4, &bright_shadow); },
         "<shadow radius=\"2\" color=\"rgb(1, 0, 0)\" headroom=\"3\"/>"},
        // Geometry styles.
        {"projection", [&](auto s) { QXDrawingStateAddProjectionStyle(s, projection); },
         "<projection matrix=\"1 0 0 0 1 0 0.25 0 1\"/>"},
        {"rotation",
         [&](auto s) {
             // The style angle is written as the number given, while the hue rotation further down
             // turns pi / 2 into 90 deg.
             QXDrawingStateAddRotationStyle(s, 0.5, {1, 2});
         },
         "<rotation-style angle=\"0.5\" anchor=\"1 2\"/>"},
        {"scale",
         [&](auto s) {
             QXDrawingStateAddScaleStyle(s, {2, 3}, {4, 5});
         },
         "<scale-style scale=\"2 3\" anchor=\"4 5\"/>"},
        {"translation",
         [&](auto s) {
             QXDrawingStateAddTranslationStyle(s, {6, -7});
         },
         "<translation-style offset=\"6 -7\"/>"},
        {"affine", [&](auto s) { QXDrawingStateAddAffineTransformStyle(s, &shear); },
         "<affine-transform-style transform=\"1 0 0.5 1 2 3\"/>"},
        // Blurs: an infinite rectangle crops nothing and is not written.
        {"plain blur", [&](auto s) { QXDrawingStateAddBlurFilter(s, 3, everywhere, 0); }, "<blur radius=\"3\"/>"},
        {"cropped linear blur", [&](auto s) { QXDrawingStateAddBlurFilter(s, 3, box, 0x1 | 0x2 | 0x8 | 0x20); },
         "<blur radius=\"3\" bounds=\"1 2 30 40\" opaque=\"true\" dither=\"true\" color-space=\"linear\" "
         "blur-quality=\"medium\"/>"},
        {"non-linear blur", [&](auto s) { QXDrawingStateAddBlurFilter(s, 3, everywhere, 0x4 | 0x30); },
         "<blur radius=\"3\" color-space=\"non-linear\" blur-quality=\"high\"/>"},
        {"variable blur",
         [&](auto s) {
             QXFillRef mask = QXFillCreateColor(red, 1);
             // Across the blur rows the bits 0x30 hold the quality: 0x10 prints low, 0x20 medium
             // and 0x30 high, and with neither bit set the attribute is left out.
             QXDrawingStateAddVariableBlurFilter(s, 5, mask, everywhere, 0x10);
             QXFillRelease(mask);
         },
         "<variable-blur radius=\"5\" blur-quality=\"low\" color=\"rgb(1, 0, 0)\"/>"},
        {"variable blur over a layer",
         [&](auto s) {
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
             // Alpha comes before scale in the call: 0.5 is written as alpha and 2 as scale. The
             // layer's own number, #1, is written inside the element.
             QXDrawingStateAddVariableBlurLayer(s, layer, 0.5f, 2, 6, box, 0);
             QXDrawingStateAddTranslationStyle(s, {1, 1});
         },
         // The layer is closed: what follows is drawn beside it.
         "<variable-blur-layer scale=\"2\" alpha=\"0.5\" radius=\"6\" bounds=\"1 2 30 40\"><copy-state to=\"#1\"/>"
         "</variable-blur-layer><translation-style offset=\"1 1\"/>"},
        // Effects: white tints are not written; an open range writes its low end alone.
        {"alpha threshold", [&](auto s) { QXDrawingStateAddAlphaThresholdFilter(s, 0.25f, 1, white); },
         "<color-threshold alpha=\"0.25\"/>"},
        {"green threshold", [&](auto s) { QXDrawingStateAddStyle(s, 0, &green_band); },
         "<color-threshold green=\"0.25 0.75\" color=\"rgb(1, 0, 0)\" headroom=\"2\"/>"},
        {"alpha gradient", [&](auto s) { QXDrawingStateAddAlphaGradientFilter(s, 2, stops, nullptr, 0x1 | 0x400); },
         "<gradient-map alpha=\"0 1\" gradient=\"rgb(1, 0, 0) rgb(1, 1, 1)\" edge-mode=\"repeat\" "
         "interpolation=\"smooth\"/>"},
        {"plain glass highlight", [&](auto s) { QXDrawingStateAddStyle(s, 2, &plain_highlight); },
         "<glass-highlight range=\"0 1\"/>"},
        {"full glass highlight", [&](auto s) { QXDrawingStateAddStyle(s, 2, &full_highlight); },
         "<glass-highlight component=\"red\" gradient=\"sampled\" color=\"rgb(1, 0, 0)\" range=\"0.25 0.5\" "
         "offset=\"1\" height=\"2\" angle=\"3\" spread=\"4\" bias=\"0.25\" curvature=\"2\"/>"},
        {"glass displacement", [&](auto s) { QXDrawingStateAddStyle(s, 3, &displacement); },
         "<glass-displacement component=\"green\" gradient=\"stored-inverse\" range=\"0 1\" offset=\"1\" "
         "curvature=\"3\" mask-offset=\"5\"/>"},
        // Distance: a distance of zero and a unit scale are left out.
        {"plain distance", [&](auto s) { QXDrawingStateAddDistanceFilter2(s, 0, 0, 1, 0); }, "<distance-transform/>"},
        {"distance", [&](auto s) { QXDrawingStateAddDistanceFilter(s, 5, 2, 4 | 64 | 0x600); },
         "<distance-transform distance=\"5 -5\" scale=\"2\" format=\"gradient-inverse\" smoothing=\"low\" "
         "edge-detection=\"threshold\"/>"},
        // Colour filters.
        {"color matrix", [&](auto s) { QXDrawingStateAddColorMatrixFilter(s, matrix, 0x1 | 0x4); },
         "<color-matrix matrix=\"1 0 0 0 0; 0 1 0 0 0; 0 0 1 0 0; 0 0 0 0.5 0\" color-space=\"linear\" "
         "premultiplied=\"true\"/>"},
        {"color multiply", [&](auto s) { QXDrawingStateAddStyle(s, 5, &multiply_with_headroom); },
         "<color-multiply color=\"rgb(1, 0, 0)\" headroom=\"2\" color-space=\"non-linear\"/>"},
        {"alpha multiply", [&](auto s) { QXDrawingStateAddAlphaMultiplyFilter(s, black, 0); },
         "<alpha-multiply color=\"rgba(0, 0, 0, 0.5)\"/>"},
        {"hue rotation", [&](auto s) { QXDrawingStateAddHueRotationFilter(s, M_PI / 2, 0x2); },
         "<hue-rotation angle=\"90 deg\" color-space=\"non-linear\"/>"},
        {"saturation", [&](auto s) { QXDrawingStateAddSaturationFilter(s, 0.5f, 0); }, "<saturation amount=\"0.5\"/>"},
        {"brightness", [&](auto s) { QXDrawingStateAddBrightnessFilter(s, 0.25f, 0x4); },
         "<brightness amount=\"0.25\" premultiplied=\"true\"/>"},
        {"contrast", [&](auto s) { QXDrawingStateAddContrastFilter(s, 2, 0); }, "<contrast amount=\"2\"/>"},
        {"luminance to alpha", [&](auto s) { QXDrawingStateAddLuminanceToAlphaFilter(s, 0x1); },
         "<luminance-to-alpha color-space=\"linear\"/>"},
        {"full invert", [&](auto s) { QXDrawingStateAddColorInvertFilter(s, 1, 0); }, "<color-invert/>"},
        {"half invert", [&](auto s) { QXDrawingStateAddColorInvertFilter(s, 0.5f, 0); },
         "<color-invert amount=\"0.5\"/>"},
        {"grayscale", [&](auto s) { QXDrawingStateAddGrayscaleFilter(s, 0.75f, 0); },
         "<color-monochrome amount=\"0.75\" color=\"rgb(1, 1, 1)\" bias=\"0\"/>"},
        {"monochrome", [&](auto s) { QXDrawingStateAddColorMonochromeFilter(s, 1, red, 0.25f, 0x1); },
         "<color-monochrome amount=\"1\" color=\"rgb(1, 0, 0)\" bias=\"0.25\" color-space=\"linear\"/>"},
        {"luminance curve", [&](auto s) { QXDrawingStateAddLuminanceCurveFilter(s, curve, red, 0); },
         "<luminance-curve curve=\"0 0.25 0.75 1\" color=\"rgb(1, 0, 0)\"/>"},
        {"rgba curves", [&](auto s) { QXDrawingStateAddRGBACurvesFilter(s, curves, 0); },
         "<rgba-curves red-curve=\"0 0.0625 0.125 0.1875\" green-curve=\"0.25 0.3125 0.375 0.4375\" "
         "blue-curve=\"0.5 0.5625 0.625 0.6875\" alpha-curve=\"0.75 0.8125 0.875 0.9375\"/>"},
    };
    for (const Case& c : cases) {
        const std::string xml = describe_calls(c.calls);
        // Only the one element is looked for, so a row does not notice other elements around it.
        EXPECT_NE(xml.find(c.element), std::string::npos) << c.name << "\n" << xml;
    }
}

// A blur of radius 0 and a saturation of 1 leave the picture as it is, so a list created with true
// may drop them. The description has to keep the calls as they were made.
TEST(XMLRecorder, StylesAnOptimisingListDropsAreStillDescribed) {
    InstalledRecorder recorder;
    QXDisplayListRef list = QXDisplayListCreate(true);
    // Working through a copied state puts state #1 on each element. Calls made directly on the
    // list's own state, as in the rows of the previous test, write no state attribute.
    QXDrawingStateRef copy = QXDrawingStateInit(QXDisplayListGetState(list));
    QXDrawingStateAddBlurFilter(copy, 0, {{0, 0}, {10, 10}}, 0);
    QXDrawingStateAddSaturationFilter(copy, 1, 0);
    QXDrawingStateDestroy(copy);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    const std::string xml = qxtest::take_text(QXDisplayListContentsXMLDescription(contents));
    EXPECT_TRUE(well_formed(xml)) << xml;
    // Each names the copied state that made it.
    EXPECT_NE(xml.find("<blur state=\"#1\" radius=\"0\" bounds=\"0 0 10 10\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<saturation state=\"#1\" amount=\"1\"/>"), std::string::npos) << xml;
    QXDisplayListContentsRelease(contents);
}
