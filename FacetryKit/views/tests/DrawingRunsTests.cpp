// What the drawings of one run share is forgotten once the run is over: no drawing
// waits or runs and no hold is open; never while one of them is still to come.
#include <FacetryKitViews/DrawingRuns.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace facetry;

namespace {

// Steps: 'h' takes a hold, 'r' releases the oldest hold, 'a' asks for a drawing,
// 'd' finishes one. After each step, how often the shared rasters were forgotten.
struct RunCase {
    const char* name;
    std::string steps;
    std::vector<int> forgottenAfter;
};

class DrawingRunsRule : public ::testing::TestWithParam<RunCase> {};

TEST_P(DrawingRunsRule, ForgetsOnceTheRunIsOver) {
    const RunCase& run = GetParam();
    ASSERT_EQ(run.steps.size(), run.forgottenAfter.size());
    int forgotten = 0;
    DrawingRuns runs([&] { ++forgotten; });
    std::vector<std::optional<DrawingRuns::Hold>> holds;
    std::size_t released = 0;
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        switch (run.steps[i]) {
        case 'h': holds.emplace_back(runs.hold()); break;
        case 'r': holds.at(released++).reset(); break;
        case 'a': runs.drawingAsked(); break;
        case 'd': runs.drawingDone(); break;
        }
        EXPECT_EQ(forgotten, run.forgottenAfter[i]) << "after step " << i << " of " << run.steps;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, DrawingRunsRule,
                         ::testing::Values(
                             // Without a hold, an empty queue ends the run.
                             RunCase{"DrawingsAlone", "adaadd", {0, 1, 1, 1, 1, 2}},
                             // A window's canvas picture, then its tiles asked for after it is in: one run.
                             RunCase{"HeldAcrossAnEmptyQueue", "hadadr", {0, 0, 0, 0, 0, 1}},
                             // The hold goes while a drawing still runs: the run ends with that drawing.
                             RunCase{"ReleasedWhileDrawing", "hard", {0, 0, 0, 1}},
                             // Two holds (a pending change and a tile still to paint): over with the last.
                             RunCase{"OverWithTheLastHold", "hhadrr", {0, 0, 0, 0, 0, 1}},
                             // Nothing drawn: nothing to forget.
                             RunCase{"NothingDrawn", "hr", {0, 0}},
                             // Runs one after another each end on their own: nothing is kept between them.
                             RunCase{"RunsAfterOneAnother", "hadrhadr", {0, 0, 0, 1, 1, 1, 1, 2}}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(DrawingRunsRule, CopiesOfAHoldKeepTheRunUntilTheLastGoes) {
    int forgotten = 0;
    DrawingRuns runs([&] { ++forgotten; });
    auto hold = runs.hold();
    auto copy = hold;
    runs.drawingAsked();
    runs.drawingDone();
    hold.reset();
    EXPECT_EQ(forgotten, 0);
    copy.reset();
    EXPECT_EQ(forgotten, 1);
}

} // namespace
