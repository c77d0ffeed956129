// Symbol effects presented at set times: the debug text of the presentation, and the frames
// it draws, rendered on the CPU and probed. Also the animator's bookkeeping of effects.

#include "PixelProbes.h"
#include "SymbolTestFiles.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/List.h"
#include "symbolanimation/Presentation.h"

#include <DKFoundation/RunLoop.h>
#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QX;
using namespace QX::Symbol;

namespace {

// Drives an Animator through chosen times and checks the Presentation built from it, both as debug
// text and as pixels. Most tests make a RedSymbol, add an effect, call start to pin its begin
// time, then either call present for a rendered frame or build a Presentation directly and read
// its layers. The order matters: an effect that shows or replaces something is added before
// set_hidden(false) or set_glyph makes the change it animates. The animator's list of effects is
// read under its lock. The bitmap side equals the 40 units of the test glyphs, so one glyph unit
// covers one pixel.
constexpr size_t presentation_side = 40;

using qxtest::corner_file;
using qxtest::square_file;

// Three bars that light up as the value passes their thresholds.
const char* const bars_file = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome multicolor hierarchical palette" symbol-threshold="0"><rect x="4" y="10" width="8" height="20"/></g>
  <g symbol-modes="monochrome multicolor hierarchical palette" symbol-threshold="0.34"><rect x="16" y="10" width="8" height="20"/></g>
  <g symbol-modes="monochrome multicolor hierarchical palette" symbol-threshold="0.67"><rect x="28" y="10" width="8" height="20"/></g>
</svg>)";

// Reads a symbol file from a C string. A file that is refused fails the calling test with the
// reader's message, and the null result is still returned, so the test runs on.
refcounted_ptr<VectorGlyph> glyph(const char* text) {
    std::string error;
    auto result = VectorGlyph::read({reinterpret_cast<const uint8_t*>(text), std::strlen(text)}, error);
    EXPECT_TRUE(result) << error;
    return result;
}

// Pure red over white leaves the red channel at 255 and moves green from 255 to 0, which is what
// redness measures.
const QXColor presentation_red{1, 0, 0, 1};

// Builds the animator's presentation at the time, returning its debug text, and renders
// its drawing over white into a bitmap, glyph space (y down) onto the bitmap's rows.
struct PresentedFrame {
    // The description taken from the same Presentation that was drawn, so a failed pixel check can
    // print the state that produced it.
    std::string text;
    std::unique_ptr<::GXContext> bitmap;

    // Red's share of the pixel at glyph point (x, y): 0 white, 255 opaque red.
    int redness(size_t x, size_t y) const {
        // Rows of the bitmap run up while glyph space runs down, so glyph row 5 is read from
        // bitmap row 40 - 1 - 5 = 34. Green falls as red covers the white: at alpha 0.65 it is
        // about 89, giving a redness of about 166.
        const auto p = qxtest::pixel(*bitmap, x, presentation_side - 1 - y);
        return 255 - p[1];
    }
};

// Builds one frame from start to finish: set the time, construct the Presentation, take its text,
// record its drawing into a display list and replay that list onto a white bitmap. Constructing a
// Presentation also moves the animator's effects along, which is why start can use this just for
// its side effects.
PresentedFrame present(Animator& animator, double time) {
    animator.set_current_time(time);
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    PresentedFrame frame;
    frame.text = presentation.description(animator);
    DisplayList::List list(false);
    DisplayList::State& state = list.state();
    // Turns glyph space over for the y-up bitmap: y becomes 40 - y, so glyph y 10 lands at 30. The
    // matrix has to be set before drawing, because the recording is made under it.
    DisplayList::set_ctm(state, GXAffineTransform(1, 0, 0, -1, 0, double(presentation_side)));
    presentation.draw(state, 1, nullptr, nullptr);
    frame.bitmap = ::GXContext::makeBitmap(presentation_side, presentation_side, GXColorSpace::sRGB());
    // The white ground is painted before the list is replayed. A pixel the symbol does not touch
    // then has a redness of exactly 0.
    frame.bitmap->setFillColor(GXColor::white());
    frame.bitmap->fillRect(GXRect(0, 0, presentation_side, presentation_side));
    // A frame may draw nothing, and the contents are dereferenced below, so they are made to exist
    // before they are moved out of the list.
    list.ensure_contents();
    DisplayList::Contents* contents = list.move_contents();
    {
        // The context wraps the bitmap just for the replay, and its scope closes before the
        // contents are released.
        QX::GXContext context(*frame.bitmap, ColorSpace(0x11), 1);
        DisplayList::render(*contents, context);
    }
    // Moving the contents out of the list handed over a reference, which is given back here once
    // the replay is done.
    contents->release();
    return frame;
}

// The first frames of an effect come close together, which anchors its begin time on the
// second of them.
double start(Animator& animator, double time) {
    // Three frames 0.01 s apart, with the begin time falling on the second. For a time of 1.0 the
    // effect begins at 1.01, and the tests add their offsets to that value rather than to the time
    // they passed in.
    present(animator, time);
    present(animator, time + 0.01);
    present(animator, time + 0.02);
    return time + 0.01;
}

// Runs the work waiting on the main run loop. Completions of effects arrive that way, so a test
// that expects one has to drain before it looks.
void drain_main_queue() { dk::RunLoop::main().runPending(); }

// An animator showing a symbol file's glyph in red.
struct RedSymbol {
    explicit RedSymbol(const char* file) : shown(glyph(file)) {
        // The glyph and colour are set before any effect is added, so an effect added later finds
        // the symbol already on show.
        animator.set_glyph(shown.get());
        animator.set_color(kQXSymbolStylePrimary, presentation_red);
    }
    // Adds an effect of the type with the configuration's defaults otherwise. The result is the
    // effect's id, or 0 if the animator refused it, which is why callers compare with 0.
    uint32_t add(uint32_t type) {
        Animator::AnimationConfig config;
        config.type = type;
        return animator.add_animation(config);
    }
    // Declared before the animator and so destroyed after it: the glyph outlives the animator that
    // was given a plain pointer to it.
    refcounted_ptr<VectorGlyph> shown;
    Animator animator;
};

// Like an appear, drawing on shows a symbol that was hidden when it was asked for: the
// effect is added while the symbol is hidden, then started. Gives its begin time and its
// duration.
double start_drawing_on(RedSymbol& symbol, double time, double& duration) {
    // The effect has to be added between hiding and showing. Added to a symbol already on show, it
    // would have no change from hidden to shown to animate.
    Animator& animator = symbol.animator;
    animator.set_hidden(true);
    EXPECT_NE(symbol.add(draw_on_effect), 0u);
    animator.set_hidden(false);
    const double begin = start(animator, time);
    // The list of effects may be read just while the animator's lock is held. The duration is
    // copied out, so nothing refers to the effect after the guard is gone.
    std::lock_guard<std::mutex> guard(animator.lock());
    const auto& effect = *animator.animations_locked()[0];
    // How long drawing on takes depends on the glyph, so it is asked of the effect itself, and the
    // tests place their frames at fractions of it.
    duration = effect.local_duration(effect.own_glyph);
    return begin;
}

} // namespace

// A pulse swings the opacity between 1 and 0.3, taking one second each way. Half a second in it is
// 1 - 0.5 * 0.7 = 0.65, after one second 0.3, and after two it is back at 1.
TEST(SymbolPresentation, PulsePresentedAtSetTimes) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    const uint32_t id = symbol.add(pulse_effect);
    ASSERT_NE(id, 0u);
    const double begin = start(animator, 1.0);

    // Half way down, at the bottom and back up in the second cycle.
    const PresentedFrame half = present(animator, begin + 0.5);
    const PresentedFrame bottom = present(animator, begin + 1.0);
    const PresentedFrame again = present(animator, begin + 2.0);
    EXPECT_NEAR(half.redness(20, 20), 255 * 0.65, 3) << half.text;
    EXPECT_NEAR(bottom.redness(20, 20), 255 * 0.3, 3) << bottom.text;
    EXPECT_NEAR(again.redness(20, 20), 255, 2) << again.text;
    // The square covers 10 to 30, so (5, 5) lies outside it and must stay white whatever the
    // opacity does.
    EXPECT_EQ(half.redness(5, 5), 0);
    // The whole text is compared, so a change of format shows up here. The time 1.5100 is the
    // begin time 1.01 plus 0.5, and the alignment rectangle starts at -4 because its bottom, 40,
    // lies 4 units below the baseline at 36.
    const std::string expected = "(symbol-presentation (time 1.5100)\n"
                                 "  (animations\n"
                                 "    (pulse (id " +
                                 std::to_string(id) +
                                 ") (begin 1.0100) (repeat 3)\n"
                                 "      (flags by-layer)))\n"
                                 "  (symbols\n"
                                 "    (unnamed (size 40) (mode monochrome)\n"
                                 "      (alignment-rect 0.00 -4.00 40.00 40.00)\n"
                                 "      (layers\n"
                                 "        (primary (draw-color 1 0 0 1.00) (draw-alpha 0.65))))))";
    EXPECT_EQ(half.text, expected);
    EXPECT_NE(bottom.text.find("(draw-alpha 0.3)"), std::string::npos) << bottom.text;
    drain_main_queue();
}

TEST(SymbolPresentation, BouncePresentedAtSetTimes) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    ASSERT_NE(symbol.add(bounce_effect), 0u);
    const double begin = start(animator, 2.0);
    // At its peak the square is 1.25 times larger about its centre, then rebounds to 0.909
    // and comes to rest.
    const PresentedFrame peak = present(animator, begin + 0.21666667);
    const PresentedFrame rebound = present(animator, begin + 0.43333334);
    const PresentedFrame rest = present(animator, begin + 0.8);
    // Scaled by 1.25 about 20, the half side of 10 becomes 12.5 and the left edge moves from 10 to
    // 7.5. Column 8 is then wholly covered, though it is clear at rest.
    EXPECT_EQ(peak.redness(8, 20), 255) << peak.text;
    EXPECT_NE(peak.text.find("(scale 1.25)"), std::string::npos) << peak.text;
    // The rebound edge lies a tenth into the column that is red at rest.
    EXPECT_LT(rebound.redness(10, 20), 40) << rebound.text;
    EXPECT_EQ(rebound.redness(20, 20), 255);
    EXPECT_NE(rebound.text.find("(scale 0.91)"), std::string::npos) << rebound.text;
    EXPECT_EQ(rest.redness(10, 20), 255) << rest.text;
    EXPECT_EQ(rest.redness(8, 20), 0);
    // Past its end the effect is finished and gone.
    EXPECT_EQ(rest.text.find("(animations"), std::string::npos) << rest.text;
    EXPECT_FALSE(animator.animating());
    drain_main_queue();
}

TEST(SymbolPresentation, VariableColourPresentedAtSetTimes) {
    RedSymbol symbol(bars_file);
    Animator& animator = symbol.animator;
    ASSERT_NE(symbol.add(variable_color_effect), 0u);
    const double begin = start(animator, 3.0);
    // After the 1/3 s intro the bars light one after another, a third of a second apart.
    const PresentedFrame one = present(animator, begin + 2.0 / 3);
    const PresentedFrame two = present(animator, begin + 1.0);
    const PresentedFrame three = present(animator, begin + 4.0 / 3);
    // The opacity of an unlit bar, rounded to a byte: 255 * 0.3 + 0.5 gives 77. The probes at x 8,
    // 20 and 32 are the middles of the three bars.
    const int dim = int(255 * 0.3f + 0.5f);
    EXPECT_NEAR(one.redness(8, 20), 255, 2) << one.text;
    EXPECT_NEAR(one.redness(20, 20), dim, 3);
    EXPECT_NEAR(one.redness(32, 20), dim, 3);
    EXPECT_NEAR(two.redness(20, 20), 255, 2) << two.text;
    EXPECT_NEAR(two.redness(32, 20), dim, 3);
    EXPECT_NEAR(three.redness(32, 20), 255, 2) << three.text;
    EXPECT_NE(one.text.find("(variable-color"), std::string::npos) << one.text;
    // The effect is still running after the last frame, so it is removed by hand before the queue
    // is drained.
    animator.remove_all_animations();
    drain_main_queue();
}

TEST(SymbolPresentation, ReplacePresentedAtSetTimes) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    auto corner = glyph(corner_file);
    // The replace is added while the old square is still the glyph. Setting the corner glyph next
    // is the change it animates.
    ASSERT_NE(symbol.add(replace_effect), 0u);
    animator.set_glyph(corner.get());
    const double begin = start(animator, 4.0);
    // The old square shrinks away, then the new glyph grows in from half its size.
    const PresentedFrame leaving = present(animator, begin + 0.1);
    const PresentedFrame arriving = present(animator, begin + 0.35);
    const PresentedFrame done = present(animator, begin + 0.6);
    EXPECT_EQ(leaving.redness(20, 20), 255) << leaving.text;
    // The finished corner glyph covers (5, 5), so a clear pixel here shows that the new glyph has
    // not appeared yet. The text checked below agrees: it is present at alpha 0 and half size.
    EXPECT_EQ(leaving.redness(5, 5), 0);
    // Bit 29, which lets a replace infer slashes, prints as "hide-inactive" for every effect.
    EXPECT_NE(leaving.text.find("(flags by-layer hide-inactive down-up)"), std::string::npos) << leaving.text;
    EXPECT_NE(leaving.text.find("(primary (draw-color 1 0 0 1.00) (draw-alpha 0) (scale 0.50))"), std::string::npos);
    EXPECT_EQ(arriving.redness(20, 20), 0) << arriving.text;
    // At 0.35 s the new glyph covers (9, 9) but not yet (3, 3), which lies just inside its final
    // edge at 2. Together the two probes show that it is still growing.
    EXPECT_EQ(arriving.redness(9, 9), 255);
    EXPECT_EQ(arriving.redness(3, 3), 0);
    EXPECT_EQ(done.redness(3, 3), 255) << done.text;
    EXPECT_EQ(done.redness(20, 20), 0);
    drain_main_queue();
}

TEST(SymbolAnimator, KeepsEffectsInPriorityOrderAndCountsChanges) {
    Animator animator;
    // The seed counts changes that took effect. Setting the same colour twice moves it by one, and
    // the second call returns false.
    const uint32_t seed = animator.seed();
    EXPECT_TRUE(animator.set_color(kQXSymbolStylePrimary, presentation_red));
    EXPECT_FALSE(animator.set_color(kQXSymbolStylePrimary, presentation_red));
    EXPECT_EQ(animator.seed(), seed + 1);
    // Two ways to change nothing: a null colour for a style that has none yet, and a style the
    // animator keeps no colour for.
    EXPECT_FALSE(animator.set_color(kQXSymbolStyleSecondary, QXColorNull));
    EXPECT_FALSE(animator.set_color(kQXSymbolStyleNamedColor, presentation_red));
    Animator::AnimationConfig config;
    config.type = pulse_effect;
    config.priority = 1;
    const uint32_t a = animator.add_animation(config);
    config.priority = 0;
    // Added second but with the lower priority, so it goes ahead of the first. Effects of equal
    // priority keep the order in which they were added, giving b, a, c.
    const uint32_t b = animator.add_animation(config);
    config.priority = 1;
    const uint32_t c = animator.add_animation(config);
    {
        std::lock_guard<std::mutex> guard(animator.lock());
        const auto& list = animator.animations_locked();
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0]->id, b);
        EXPECT_EQ(list[1]->id, a);
        EXPECT_EQ(list[2]->id, c);
    }
    // A repeat count is rounded up; none at all refuses the effect.
    config.repeat_count = 0.2f;
    const uint32_t d = animator.add_animation(config);
    ASSERT_NE(d, 0u);
    config.repeat_count = -1;
    EXPECT_EQ(animator.add_animation(config), 0u);
    // Moving an effect to the front.
    EXPECT_TRUE(animator.set_priority_by_id(c, -1));
    {
        std::lock_guard<std::mutex> guard(animator.lock());
        EXPECT_EQ(animator.animations_locked()[0]->id, c);
        EXPECT_EQ(animator.animations_locked()[3]->repeat_count, 1.0f);
    }
    // Cancelling an effect that has not begun removes it at once, and its completion says
    // it did not finish.
    bool finished = true;
    uint32_t reported = 0;
    // NAN is accepted as a repeat count where -1 was refused, so the configuration can be used
    // again for one more effect.
    config.repeat_count = NAN;
    config.completion = [&](bool done, uint32_t id) {
        finished = done;
        reported = id;
    };
    const uint32_t e = animator.add_animation(config);
    EXPECT_TRUE(animator.cancel_animation_by_id(e));
    drain_main_queue();
    EXPECT_EQ(reported, e);
    EXPECT_FALSE(finished);
    // The mask has one bit per effect type. The effects left are all pulses, so this single bit
    // empties the list.
    EXPECT_TRUE(animator.remove_animations_by_mask(1u << pulse_effect));
    EXPECT_FALSE(animator.animating());
    drain_main_queue();
}

TEST(SymbolAnimator, VariableValueThatKeepsTheIndexReportsNoChange) {
    auto bars = glyph(bars_file);
    Animator animator;
    animator.set_glyph(bars.get());
    EXPECT_TRUE(animator.set_variable_value(0.5f));
    EXPECT_FALSE(animator.set_variable_value(0.6f));
    EXPECT_EQ(animator.variable_value(), 0.6f);
    EXPECT_TRUE(animator.set_variable_value(0.9f));
}

namespace {

// Three squares of equal size and style side by side, differing in position alone, so that nothing
// keeps their layers from being merged.
const char* const triple_file = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome"><rect x="2" y="2" width="8" height="8"/></g>
  <g symbol-modes="monochrome"><rect x="12" y="2" width="8" height="8"/></g>
  <g symbol-modes="monochrome"><rect x="22" y="2" width="8" height="8"/></g>
</svg>)";

} // namespace

// With no effect running there is no time at which the picture would change by itself, which is
// reported as a next time of infinity.
TEST(SymbolPresentation, StillSymbolHasNoAnimationsAndNoNextTime) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    ASSERT_EQ(presentation.symbols.size(), 1u);
    EXPECT_EQ(presentation.next_time, INFINITY);
    ASSERT_EQ(presentation.symbols[0].layers.size(), 1u);
    EXPECT_EQ(presentation.symbols[0].layers[0].draw_alpha, 1.0f);
    EXPECT_EQ(presentation.description(animator).find("(animations"), std::string::npos);
    // A hidden symbol shows nothing.
    animator.set_hidden(true);
    QX::Symbol::Presentation hidden(animator, GXPoint(0, 0), nullptr, 255, 0);
    EXPECT_TRUE(hidden.symbols.empty());
    EXPECT_EQ(hidden.bounding_rect(), GXRect::zero());
}

// The symbol was never hidden, so there is nothing for the appear to bring in. A tenth of a second
// after its start the layer still has full opacity and full size.
TEST(SymbolPresentation, AppearOfTheModelShownChangesNothing) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    ASSERT_NE(symbol.add(appear_effect), 0u);
    const double begin = start(animator, 1.0);
    animator.set_current_time(begin + 0.1);
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    ASSERT_EQ(presentation.symbols.size(), 1u);
    EXPECT_EQ(presentation.symbols[0].layers[0].draw_alpha, 1.0f);
    EXPECT_EQ(presentation.symbols[0].layers[0].scale, 1.0f);
    drain_main_queue();
}

// The same effect as above, but added while the symbol is hidden and started by showing it. At
// 0.125 s it is part way: opacity between 0 and 1, scale between 0.75 and 1.
TEST(SymbolPresentation, AppearOfAHiddenModelAnimatesItOnceShown) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    animator.set_hidden(true);
    ASSERT_NE(symbol.add(appear_effect), 0u);
    animator.set_hidden(false);
    const double begin = start(animator, 1.0);
    animator.set_current_time(begin + 0.125);
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    ASSERT_EQ(presentation.symbols.size(), 1u);
    const QX::Symbol::Presentation::Layer& layer = presentation.symbols[0].layers[0];
    EXPECT_GT(layer.draw_alpha, 0.0f);
    EXPECT_LT(layer.draw_alpha, 1.0f);
    EXPECT_GT(layer.scale, 0.75f);
    EXPECT_LT(layer.scale, 1.0f);
    drain_main_queue();
}

// Both effects are in the list and both were started. The later one wins, so the scale that
// breathing would change stays exactly 1 while the opacity follows the pulse.
TEST(SymbolPresentation, PulseSuppressesTheBreatheBeforeIt) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    ASSERT_NE(symbol.add(breathe_effect), 0u);
    ASSERT_NE(symbol.add(pulse_effect), 0u);
    const double begin = start(animator, 1.0);
    animator.set_current_time(begin + 0.5);
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    const QX::Symbol::Presentation::Layer& layer = presentation.symbols[0].layers[0];
    EXPECT_EQ(layer.scale, 1.0f);               // no breathing
    EXPECT_NEAR(layer.draw_alpha, 0.65f, 1e-3); // pulsing
    animator.remove_all_animations();
    drain_main_queue();
}

TEST(SymbolPresentation, AnEffectTakingOverWaitsForTheNextCycle) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    Animator::AnimationConfig config;
    config.type = bounce_effect;
    // The mask names the option bits being set and the options hold their values, so the same bit
    // goes into both to switch continuous on.
    config.options = config.options_mask = EffectFlags::continuous;
    ASSERT_NE(animator.add_animation(config), 0u);
    const double begin = start(animator, 1.0);
    ASSERT_NE(symbol.add(bounce_effect), 0u);
    // Building the presentation at this time is what settles the second effect's begin time, so
    // the list is read after it and not before.
    animator.set_current_time(begin + 0.6);
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    double second_begin = 0;
    {
        std::lock_guard<std::mutex> guard(animator.lock());
        second_begin = animator.animations_locked()[1]->begin_time;
    }
    // The new bounce begins when the running one has finished the cycle under way (after its
    // intro) and played its outro; meanwhile the running bounce changes every frame.
    EXPECT_NEAR(second_begin, begin + 0.43333334 + 0.43333334 + 0.26666668, 1e-4);
    EXPECT_NEAR(presentation.next_time, begin + 0.6, 1e-9);
    EXPECT_NE(presentation.symbols[0].layers[0].scale, 1.0f);
    animator.remove_all_animations();
    drain_main_queue();
}

TEST(SymbolPresentation, EqualLayersMergeIntoOneRun) {
    auto triple = glyph(triple_file);
    Animator animator;
    animator.set_glyph(triple.get());
    // The 16 in the last argument asks for equal neighbouring layers to be merged. The same
    // presentation built with 0 below records no runs.
    QX::Symbol::Presentation merged(animator, GXPoint(0, 0), nullptr, 255, 16);
    ASSERT_EQ(merged.symbols.size(), 1u);
    ASSERT_EQ(merged.symbols[0].merged_runs.size(), 1u);
    EXPECT_EQ(merged.symbols[0].merged_runs[0], std::make_pair(0u, 3u));
    EXPECT_NE(merged.description(animator).find("(merged-layers (0 . 3))"), std::string::npos)
        << merged.description(animator);
    QX::Symbol::Presentation plain(animator, GXPoint(0, 0), nullptr, 255, 0);
    EXPECT_TRUE(plain.symbols[0].merged_runs.empty());
}

TEST(SymbolPresentation, InterpolationHalfWayMixesTheMatchedLayers) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    auto corner = glyph(corner_file);
    ASSERT_NE(symbol.add(interpolate_effect), 0u);
    animator.set_glyph(corner.get());
    const double begin = start(animator, 1.0);
    // A sixth of a second is half way through the interpolation. An even mix of 10 to 30 and 2 to
    // 14 spans about 6 to 22, which the loose bounds below allow for.
    animator.set_current_time(begin + 1.0 / 6);
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    // The two glyphs became one symbol whose one layer mixes both outlines.
    ASSERT_EQ(presentation.symbols.size(), 1u);
    EXPECT_TRUE(presentation.symbols[0].mixed);
    ASSERT_EQ(presentation.symbols[0].layers.size(), 1u);
    // The mixed layer belongs to neither glyph, so the presentation owns it, and it must stay
    // alive for as long as the layers point at it.
    EXPECT_EQ(presentation.owned_glyph_layers.size(), 1u);
    EXPECT_EQ(presentation.retained_models.size(), 1u);
    const GXRect bounds = presentation.symbols[0].layers[0].glyph_layer->content_bounds({});
    // Between the square (10..30) and the corner (2..14).
    EXPECT_GT(bounds.origin.x, 3);
    EXPECT_LT(bounds.origin.x, 9);
    EXPECT_GT(bounds.origin.x + bounds.size.width, 15);
    EXPECT_LT(bounds.origin.x + bounds.size.width, 29);
    animator.remove_all_animations();
    drain_main_queue();
}

namespace {

// The same rectangle and tag appear in the next file, so the slash layer is the one difference
// between the two and a replace can recognise it.
const char* const eye_file = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome" symbol-tags="eye"><rect x="10" y="14" width="20" height="12"/></g>
</svg>)";

const char* const eye_slash_file = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome" symbol-tags="eye"><rect x="10" y="14" width="20" height="12"/></g>
  <g symbol-modes="monochrome" symbol-tags="_slash"><path d="M6 6 L34 34" fill="none" stroke="#000" stroke-width="3"/></g>
</svg>)";

// A horizontal stroke, drawn from left to right.
const char* const line_file = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40"
  symbol-sizes="40">
  <g symbol-modes="monochrome"><path d="M4 20 L36 20" fill="none" stroke="#000" stroke-width="6"/></g>
</svg>)";

refcounted_ptr<Model> model_showing(const VectorGlyph* shown) {
    // The new model is adopted, so the pointer takes over the reference it was created with
    // instead of adding another.
    auto model = refcounted_ptr<Model>::adopt(new Model());
    model->set_glyph(shown, INFINITY);
    return model;
}

} // namespace

TEST(SymbolPresentation, ReplaceInfersASlashOnlyWhenAllowed) {
    auto eye = glyph(eye_file);
    auto eye_slash = glyph(eye_slash_file);
    const auto plain = model_showing(eye.get());
    const auto slashed = model_showing(eye_slash.get());
    // Both the options and their mask are 0 here, which leaves the flags of a replace at their
    // defaults, and those let it infer a slash.
    const EffectDescription description = EffectClock::description(replace_effect, 0, 0, false);
    QX::Symbol::Animation adding(plain, replace_effect, 0, description);
    adding.infer_replace_subtype(*plain, *slashed);
    EXPECT_EQ(replace_subtype(adding.flags), uint32_t(replace_slash_add));
    QX::Symbol::Animation removing(slashed, replace_effect, 0, description);
    removing.infer_replace_subtype(*slashed, *plain);
    EXPECT_EQ(replace_subtype(removing.flags), uint32_t(replace_slash_remove));
    // Without the slash bit nothing is inferred.
    QX::Symbol::Animation told_not_to(plain, replace_effect, 0,
                                      EffectClock::description(replace_effect, 0, EffectFlags::infer_slash, false));
    told_not_to.infer_replace_subtype(*plain, *slashed);
    EXPECT_EQ(replace_subtype(told_not_to.flags), uint32_t(replace_plain));
}

// The line runs from x 4 to 36. Half way, a pixel near its start is red and one near its end is
// clear, which shows the direction as well as the progress. The last frame lies 0.1 s past the
// end, where the line is whole.
TEST(SymbolPresentation, DrawOnStrokesTheLineFromItsStart) {
    RedSymbol symbol(line_file);
    Animator& animator = symbol.animator;
    double duration = 0;
    const double begin = start_drawing_on(symbol, 1.0, duration);
    ASSERT_GT(duration, 0);
    const PresentedFrame early = present(animator, begin + duration * 0.1);
    const PresentedFrame half = present(animator, begin + duration * 0.5);
    const PresentedFrame drawn = present(animator, begin + duration + 0.1);
    EXPECT_NE(half.text.find("(stroke-range 0 "), std::string::npos) << half.text;
    EXPECT_EQ(early.redness(34, 20), 0) << early.text;
    EXPECT_EQ(half.redness(6, 20), 255) << half.text;
    EXPECT_EQ(half.redness(34, 20), 0);
    EXPECT_EQ(drawn.redness(34, 20), 255) << drawn.text;
    drain_main_queue();
}

TEST(SymbolPresentation, RecordedKeyframesArePrintedWithTheirEffect) {
    RedSymbol symbol(square_file);
    Animator& animator = symbol.animator;
    ASSERT_NE(symbol.add(pulse_effect), 0u);
    const double begin = start(animator, 1.0);
    animator.set_current_time(begin + 0.25);
    // The 8 in the last argument asks for the keyframes to be recorded. Without it there is no
    // record, and the text has no keyframes section.
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 8);
    ASSERT_TRUE(presentation.recorded_keyframes);
    ASSERT_EQ(presentation.recorded_keyframes->size(), 1u);
    // The tracks lived in the scratch storage: the record keeps a copy of its own.
    EXPECT_TRUE((*presentation.recorded_keyframes)[0].storage);
    const std::string text = presentation.description(animator);
    EXPECT_NE(text.find("(keyframes\n        (pulse-alpha\n          (value (value 1.00) (duration 1.0000) "
                        "(curve 0.33 0.00 0.67 1.00))"),
              std::string::npos)
        << text;
    // Without the option nothing is recorded.
    QX::Symbol::Presentation plain(animator, GXPoint(0, 0), nullptr, 255, 0);
    EXPECT_FALSE(plain.recorded_keyframes);
    EXPECT_EQ(plain.description(animator).find("(keyframes"), std::string::npos);
    animator.remove_all_animations();
    drain_main_queue();
}

namespace {

// A bar drawn on left to right along its stroke keyframes, with an arrow head at its right
// end that follows where the bar is drawn to.
const char* const arrow_file = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"
  symbol-alignment="0 0 40 40" symbol-cap-height="30" symbol-baseline="36" symbol-point-size="40">
  <g symbol-modes="monochrome" symbol-stroke-keyframes="0 0 0 0.9999 0 1 0.4444444 0.5"><path d="M4 18 L36 18 L36 22 L4 22 Z"/></g>
  <g symbol-modes="monochrome" symbol-attachments="0 0 0 1 0 36 20 0"><path d="M35 15 L40 20 L35 25 Z"/></g>
</svg>)";

} // namespace

TEST(SymbolPresentation, DrawOnDrawsAFilledOutlineAlongItsKeyframesWithItsHead) {
    RedSymbol symbol(arrow_file);
    Animator& animator = symbol.animator;
    double duration = 0;
    const double begin = start_drawing_on(symbol, 100, duration);
    ASSERT_GT(duration, 0);
    // Early on: the bar is drawn from the left up to a cut, and the head (drawn on over its own,
    // shorter time) follows the cut; at the end both are whole.
    std::vector<int> cuts;
    // Two early times, so that the cut can be seen to move right between them as well as to lie
    // inside the bar.
    for (double t : {0.15, 0.25}) {
        const PresentedFrame frame = present(animator, begin + t * duration);
        SCOPED_TRACE(frame.text);
        EXPECT_NE(frame.text.find("(stroke-range 0 "), std::string::npos);
        // Walks right from inside the bar's left end until a column is no longer nearly full red.
        // The first such column is taken as the cut.
        int cut = 5;
        while (cut < 40 && frame.redness(size_t(cut), 20) > 200) ++cut;
        cuts.push_back(cut);
        EXPECT_GT(cut, 6);
        EXPECT_LT(cut, 34);
        // Nothing drawn where the head stood in the file.
        EXPECT_LT(frame.redness(38, 20), 20);
    }
    EXPECT_LT(cuts[0], cuts[1]);
    // Past the end nothing may be missing: the bar is red near its right end, and the head is back
    // where the file put it, covering x 38.
    const PresentedFrame last = present(animator, begin + duration + 0.1);
    EXPECT_GT(last.redness(30, 20), 250);
    EXPECT_GT(last.redness(38, 20), 250);
    drain_main_queue();
}
