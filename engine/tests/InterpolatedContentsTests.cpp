// Interpolations frozen at one progress as contents: emptiness, bounds and headroom from
// the two ends, drawing into a list, the recording kept per scale, and the archive of the
// in-between list read back equal.

#include "RecordingTestSupport.h"
#include "recorder/Recorder.h"

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXXMLRecorder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

QXDisplayListContentsRef record_with_headroom(std::initializer_list<GXRect> rects, float headroom = 0) {
    return qxtest::record_rects(rects, headroom);
}

std::string describe_interpolated(QXDisplayListContentsRef contents) {
    return contents ? qxtest::describe(contents) : "(display-list)";
}

// Interpolated contents between two recordings, the recordings released.
QXInterpolatedDisplayListContentsRef frozen(QXDisplayListContentsRef from, QXDisplayListContentsRef to,
                                            float progress) {
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    QXDisplayListContentsRelease(from);
    QXDisplayListContentsRelease(to);
    QXInterpolatedDisplayListContentsRef contents =
        QXDisplayListInterpolatorCopyInterpolatedContents(interpolator, progress);
    // The contents keep their own copy of the interpolator.
    QXDisplayListInterpolatorRelease(interpolator);
    return contents;
}

} // namespace

TEST(InterpolatedContents, EmptinessTable) {
    struct Case {
        const char* name;
        bool from, to; // whether each end draws a rectangle
        bool from_missing, to_missing;
        bool empty;
    };
    const Case cases[] = {
        {"two empty lists", false, false, false, false, true},
        {"two missing lists", false, false, true, true, true},
        {"empty to something", false, true, false, false, false},
        {"something to empty", true, false, false, false, false},
        {"something to nothing", true, false, false, true, false},
        {"nothing to something", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto end = [](bool draws, bool missing) -> QXDisplayListContentsRef {
            if (missing) return nullptr;
            return draws ? record_with_headroom({{0, 0, 10, 10}}) : record_with_headroom({});
        };
        QXInterpolatedDisplayListContentsRef contents =
            frozen(end(c.from, c.from_missing), end(c.to, c.to_missing), 0.5f);
        EXPECT_EQ(QXInterpolatedDisplayListContentsIsEmpty(contents), c.empty);
        QXInterpolatedDisplayListContentsRelease(contents);
    }
    EXPECT_EQ(QXDisplayListInterpolatorCopyInterpolatedContents(nullptr, 0), nullptr);
    EXPECT_TRUE(QXDisplayListContentsIsEmpty(nullptr));
}

TEST(InterpolatedContents, MeasuresDrawsAndArchivesTheInBetweenList) {
    QXDisplayListContentsRef from = record_with_headroom({{0, 0, 10, 10}}),
                             to = record_with_headroom({{20, 0, 10, 10}}, 2.5f);
    EXPECT_FALSE(QXDisplayListContentsIsEmpty(from));
    EXPECT_FLOAT_EQ(QXDisplayListContentsGetContentHeadroom(from), 0);
    EXPECT_FLOAT_EQ(QXDisplayListContentsGetContentHeadroom(to), 2.5f);
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    QXInterpolatedDisplayListContentsRef half = QXDisplayListInterpolatorCopyInterpolatedContents(interpolator, 0.5f);
    EXPECT_FLOAT_EQ(QXInterpolatedDisplayListContentsGetProgress(half), 0.5f);
    EXPECT_FLOAT_EQ(QXInterpolatedDisplayListContentsGetContentHeadroom(half), 2.5f);
    const GXRect bounds = QXInterpolatedDisplayListContentsGetBoundingRect(half);
    EXPECT_DOUBLE_EQ(bounds.origin.x, 10);
    EXPECT_DOUBLE_EQ(bounds.size.width, 10);

    // At the ends the frozen list prints as the end itself.
    for (float t : {0.0f, 1.0f}) {
        QXInterpolatedDisplayListContentsRef end = QXDisplayListInterpolatorCopyInterpolatedContents(interpolator, t);
        EXPECT_EQ(qxtest::take_text(QXInterpolatedDisplayListContentsCopyDescription(end)),
                  describe_interpolated(t == 0 ? from : to));
        QXInterpolatedDisplayListContentsRelease(end);
    }

    // Drawn into a list at half alpha, it records what the interpolator records.
    QXDisplayListRef list = QXDisplayListCreate(false), reference = QXDisplayListCreate(false);
    QXInterpolatedDisplayListContentsDrawInState(half, QXDisplayListGetState(list), 0.5f);
    QXDisplayListInterpolatorDrawInStateWithAlpha(interpolator, QXDisplayListGetState(reference), 0.5f, 0.5f);
    QXDisplayListContentsRef drawn = QXDisplayListMoveContents(list);
    QXDisplayListContentsRef expected = QXDisplayListMoveContents(reference);
    EXPECT_EQ(describe_interpolated(drawn), describe_interpolated(expected));
    EXPECT_NE(describe_interpolated(drawn).find("(alpha 0.5)"), std::string::npos) << describe_interpolated(drawn);

    // The archive is that of the in-between list at scale 1, and reads back equal.
    std::optional<DKError> error;
    const auto bytes = QXInterpolatedDisplayListContentsCopyArchive(half, nullptr, &error);
    ASSERT_TRUE(bytes);
    QXDisplayListContentsRef back = QXDisplayListContentsCreateWithArchive(*bytes, nullptr, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(describe_interpolated(back), qxtest::take_text(QXInterpolatedDisplayListContentsCopyDescription(half)));

    for (QXDisplayListContentsRef c : {from, to, drawn, expected, back}) QXDisplayListContentsRelease(c);
    QXDisplayListRelease(list);
    QXDisplayListRelease(reference);
    QXInterpolatedDisplayListContentsRelease(half);
    QXDisplayListInterpolatorRelease(interpolator);
}

TEST(InterpolatedContents, OneRecordingIsKeptPerScale) {
    QXInterpolatedDisplayListContentsRef contents =
        frozen(record_with_headroom({{0, 0, 10, 10}}), record_with_headroom({{20, 0, 10, 10}}), 0.25f);
    QXDisplayListContentsRef first = QXInterpolatedDisplayListContentsCopyContents(contents, 1);
    QXDisplayListContentsRef again = QXInterpolatedDisplayListContentsCopyContents(contents, 1);
    // Asked twice at one scale: recorded once.
    EXPECT_EQ(first, again);
    QXDisplayListContentsRef doubled = QXInterpolatedDisplayListContentsCopyContents(contents, 2);
    EXPECT_NE(doubled, first);
    // Back at scale 1: the scale-2 recording was the one kept, so this records a third time.
    QXDisplayListContentsRef third = QXInterpolatedDisplayListContentsCopyContents(contents, 1);
    EXPECT_NE(third, first);
    EXPECT_NE(third, doubled);
    EXPECT_EQ(describe_interpolated(third), describe_interpolated(first));
    // The caller's references outlive the contents object and its cache.
    QXInterpolatedDisplayListContentsRelease(contents);
    EXPECT_NE(describe_interpolated(first).find("(rect \"5 0 10 10\")"), std::string::npos)
        << describe_interpolated(first);
    for (QXDisplayListContentsRef c : {first, again, doubled, third}) QXDisplayListContentsRelease(c);
}

TEST(InterpolatedContents, RecorderDescribesTheInBetweenList) {
    // Made while the recorder is installed, both ends and the in-between list keep a
    // description; the in-between one tells that it interpolates.
    QXXMLRecorderInstall();
    QXInterpolatedDisplayListContentsRef described =
        frozen(record_with_headroom({{0, 0, 10, 10}}), record_with_headroom({{20, 0, 10, 10}}), 0.5f);
    const std::string xml = qxtest::take_text(QXInterpolatedDisplayListContentsCopyXMLDescription(described));
    QX::Recorder::settings().installed = false;
    QX::Recorder::settings().enabled = false;
    EXPECT_NE(xml.find("<interpolation"), std::string::npos) << xml;
    QXInterpolatedDisplayListContentsRelease(described);

    // Ends recorded without the recorder have none, so neither has the frozen list.
    QXInterpolatedDisplayListContentsRef plain =
        frozen(record_with_headroom({{0, 0, 10, 10}}), record_with_headroom({{20, 0, 10, 10}}), 0.5f);
    EXPECT_EQ(QXInterpolatedDisplayListContentsCopyXMLDescription(plain), nullptr);
    QXInterpolatedDisplayListContentsRelease(plain);
}
