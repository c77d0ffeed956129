// Keyframe tracks of symbol effects: evaluation, storage references, debug text, and the
// tracks every effect generator produces, compared with tables of the expected tracks.

#include "base/SexpString.h"
#include "symbolanimation/Generators.h"
#include "symbolanimation/Keyframes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace QX;
using namespace QX::Symbol;
using K = Keyframes;

namespace {

// One keyframe in plain form: a segment that starts at value, lasts duration seconds and eases
// along curve towards the next entry's value. A negative duration marks the closing entry, which
// only supplies the final value.
struct V {
    float value, duration;
    uint32_t curve;
};

// A track copied out of its storage, so that expected tracks can be written as literals and actual
// ones outlive the storage they came from.
struct Track {
    uint32_t property;
    float begin;
    std::vector<V> run;
    // The mask names the layer bits that are tested and match the values they must have. A bit in
    // the mask but not in match must be clear, and a mask of 0 takes in every layer.
    uint32_t mask = 0, match = 0;
    // The kind says what index counts: layers, timing groups or value indexes. With no_index the
    // index has no meaning.
    K::IndexKind kind = K::no_index;
    uint32_t index = 0;
};

// Copies each track up to the list's terminator. The storage must be the one the list was built
// in, because runs may be stored as references that only it can resolve.
std::vector<Track> tracks_of(const Keyframes* list, const KeyframeStorage& storage) {
    std::vector<Track> result;
    // Generators return null when an effect has no tracks, and that reads here as an empty list.
    if (!list) return result;
    for (const Keyframes* k = list; !k->is_terminator(); ++k) {
        Track t{k->property(), k->begin(), {}, k->layer_mask(), k->layer_match(), k->index_kind(), k->index()};
        uint32_t count = 0;
        const K::Value* run = k->resolve(&storage, count);
        // The test of run keeps a track whose values cannot be resolved from being read; it is
        // still added, with an empty run, so a comparison shows the difference.
        for (uint32_t i = 0; run && i < count; ++i) {
            t.run.push_back({run[i].value, run[i].duration, run[i].curve});
            // The closing entry is copied before the loop stops, so comparisons also cover the
            // final value. The count is only an upper bound.
            if (run[i].duration < 0) break;
        }
        result.push_back(t);
    }
    return result;
}

// Spells out a track for failure messages, with the mask, match and index as decimal numbers.
std::string describe(const Track& t) {
    std::string text = std::string(K::property_name(t.property)) + " begin " + std::to_string(t.begin) + " mask " +
                       std::to_string(t.mask) + "/" + std::to_string(t.match) + " index " + std::to_string(t.kind) +
                       ":" + std::to_string(t.index) + " run";
    for (const V& v : t.run) {
        text += " " + std::to_string(v.value);
        // The closing entry has no segment after it, so its duration and curve are left out of the
        // text.
        if (v.duration >= 0) text += " (" + std::to_string(v.duration) + " c" + std::to_string(v.curve) + ")";
    }
    return text;
}

// Allows 1e-5 absolutely for expected values up to 1, and in proportion above that: a full turn of
// 6.2831855 may differ by about 6.3e-5. The second argument has to be the expected value, since it
// sets the scale. A NaN is near nothing.
bool near(float a, float b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(b)); }

void expect_tracks(const std::vector<Track>& actual, const std::vector<Track>& expected, const std::string& name) {
    // ASSERT returns from this function only, so the indexing below stays inside both lists, while
    // the calling test goes on with its next comparison.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Track& a = actual[i];
        const Track& e = expected[i];
        // The run sizes are compared here because the loop below indexes both runs by the expected
        // length; it does not start once same is false.
        bool same = a.property == e.property && near(a.begin, e.begin) && a.mask == e.mask && a.match == e.match &&
                    a.kind == e.kind && a.index == e.index && a.run.size() == e.run.size();
        for (size_t j = 0; same && j < e.run.size(); ++j) {
            // The curve is compared only for entries that start a segment, as a closing entry's
            // curve has no effect.
            same = near(a.run[j].value, e.run[j].value) && near(a.run[j].duration, e.run[j].duration) &&
                   (e.run[j].duration < 0 || a.run[j].curve == e.run[j].curve);
        }
        // Reporting once per track, with both forms printed in full, shows which number differs
        // without a separate failure for each value.
        EXPECT_TRUE(same) << name << " track " << i << "\n  actual:   " << describe(a)
                          << "\n  expected: " << describe(e);
    }
}

constexpr float third = 1.0f / 3.0f;
constexpr float sixth = 1.0f / 6.0f;

// A track for the layers of one timing group. The optional mask and match narrow it further, for
// example to one side of a replace.
Track group_track(uint32_t property, float begin, uint32_t index, std::vector<V> run, uint32_t mask = 0,
                  uint32_t match = 0) {
    return {property, begin, std::move(run), mask, match, K::timing_group_index, index};
}

// A track for the layers with one value index. In the variable colour tables these indexes start
// at 1, so three steps use 1, 2 and 3.
Track value_track(uint32_t property, float begin, uint32_t index, std::vector<V> run) {
    return {property, begin, std::move(run), 0, 0, K::value_index, index};
}

// The duration of -1 is what marks the closing entry. A duration of 0 would instead be a step to
// yet another value.
V end(float value) { return {value, -1, 0}; }

} // namespace

// eval returns the value and its derivative as a pair. A track is pushed first with next_values(),
// which refers to the place its first value is about to take, so the values must follow before
// another track is pushed.
TEST(SymbolKeyframes, EvaluationWalksSegmentsAndHoldsTheEnds) {
    KeyframeStorage storage;
    // A run of one closing value is constant.
    storage.push_keyframes(K(K::alpha, 0, 0, K::no_index, 0, 0, storage.next_values()));
    storage.push_value(0.4f);
    // 0 -> (1 s, linear) -> 2 -> (0 s) -> 5, beginning at 0.5 s.
    storage.push_keyframes(K(K::scale, 0, 0, K::no_index, 0, 0.5f, storage.next_values()));
    // Each entry gives the value at the start of its segment: 0 rises to 2 over the first second,
    // then the zero-length entry jumps to 5. With a begin of 0.5 s the jump comes at 1.5 s.
    storage.push_value(0, 1, 0);
    storage.push_value(2, 0, 0);
    storage.push_value(5);
    const Keyframes* list = storage.commit();

    // With a single closing value the time does not matter, before the begin or long after it, and
    // the derivative is 0.
    for (float t : {-3.0f, 0.0f, 10.0f}) {
        EXPECT_EQ(list[0].eval(t, &storage), std::make_pair(0.4f, 0.0f)) << t;
    }
    const Keyframes& ramp = list[1];
    EXPECT_EQ(ramp.eval(-1, &storage), std::make_pair(0.0f, 2.0f)); // before begin: the first value
    EXPECT_EQ(ramp.eval(0.5f, &storage).first, 0.0f);
    // 1.0 s is half a second into the one-second ramp, so the value is half way from 0 to 2.
    EXPECT_FLOAT_EQ(ramp.eval(1.0f, &storage).first, 1.0f);
    EXPECT_FLOAT_EQ(ramp.eval(1.0f, &storage).second, 2.0f); // per unit of progress, not per second
    // The zero-length step switches as soon as its segment starts.
    EXPECT_EQ(ramp.eval(1.5f, &storage), std::make_pair(5.0f, 0.0f));
    EXPECT_EQ(ramp.eval(100, &storage), std::make_pair(5.0f, 0.0f));
    // A storage-relative run cannot be read without its storage.
    EXPECT_EQ(ramp.eval(1.0f, nullptr), std::make_pair(0.0f, 0.0f));
}

// A step of zero length is already over at the very moment the track begins. The replace and draw
// tables rely on this to switch clip_alpha on or off at an exact time, as in {1, 0, 0} followed by
// end(0).
TEST(SymbolKeyframes, ZeroLengthStepAtTheBeginReturnsTheSecondValue) {
    KeyframeStorage storage;
    storage.push_keyframes(K(K::clip_alpha, 0, 0, K::no_index, 0, 0.25f, storage.next_values()));
    storage.push_value(1, 0, 0);
    storage.push_value(0);
    const Keyframes* list = storage.commit();
    EXPECT_EQ(list[0].eval(0.2f, &storage).first, 1.0f);
    // At exactly 0.25 s the first value must no longer show; just before that, it still holds.
    EXPECT_EQ(list[0].eval(0.25f, &storage).first, 0.0f);
}

TEST(SymbolKeyframes, CurvesEaseAsTheirTable) {
    struct Case {
        K::Curve curve;
        float s;
        float progress, derivative;
    } cases[] = {
        {0, 0.25f, 0.25f, 1},          // linear
        {42, 0.25f, 0.25f, 1},         // past the table: linear
        {500, 0.7f, 0.7f, 1},          // far past the table: linear
        {1, 0.5f, 0.5f, 1.5f},         // the closed-form smoothstep
        {1, 0.25f, 0.15625f, 1.125f},  //
        {14, 0.25f, 0.15625f, 1.125f}, // same control points, same closed form
    };
    for (const Case& c : cases) {
        // The fields of K::Value come in the order curve, duration, value, which is the reverse of
        // V and of push_value. With a duration of 1 s, the seconds passed in equal the progress.
        const K::Value value{c.curve, 1.0f, 0};
        const auto [p, dp] = value.interpolant(c.s);
        EXPECT_NEAR(p, c.progress, 1e-6) << c.curve;
        EXPECT_NEAR(dp, c.derivative, 1e-6) << c.curve;
    }
    // Other curves are the timing curve of their control points.
    for (K::Curve curve : {2u, 10u, 17u, 40u, 41u}) {
        const K::CurveDef& def = K::curve_def(curve);
        const BezierTiming timing(def.x1, def.y1, def.x2, def.y2);
        const K::Value value{curve, 2.0f, 0};
        // interpolant takes seconds: 0.6 s of a 2 s segment is a progress of 0.3, the point at
        // which the reference curve is evaluated. The derivative is also per unit of progress, so
        // it needs no division by the 2 s.
        const auto [p, dp] = value.interpolant(0.6f);
        const auto [ep, edp] = timing.eval_with_derivative(0.3f);
        EXPECT_FLOAT_EQ(p, ep) << curve;
        EXPECT_FLOAT_EQ(dp, edp) << curve;
    }
    // A segment without length does not divide by zero.
    EXPECT_EQ(K::Value({1, 0, 0}).interpolant(3).first, 0.0f);
    EXPECT_EQ(K::curve_def(40).x1, 0.35f);
    EXPECT_EQ(K::curve_def(13).y1, 0.5f);
}

// Track i ramps from i to i + 1 over one second, so a reference that pointed at another track's
// values after the storage grew would show up as a wrong number.
TEST(SymbolKeyframes, StorageReferencesSurviveGrowthAndCommitOnce) {
    KeyframeStorage storage;
    // More values and tracks than the inline room: the references are indexes, not addresses.
    for (int i = 0; i < 100; ++i) {
        storage.push_keyframes(K(K::alpha, 0, 0, K::no_index, 0, 0, storage.next_values()));
        storage.push_value(float(i), 1, 0);
        storage.push_value(float(i + 1));
    }
    const Keyframes* first = storage.commit();
    // A second commit returns the same list and must not add a second terminator: 100 tracks and
    // one terminator make the 101 below.
    EXPECT_EQ(storage.commit(), first);
    EXPECT_EQ(storage.tracks().size(), 101u);
    EXPECT_TRUE(first[100].is_terminator());
    // Half way through its ramp, track i must read i + 0.5.
    for (int i : {0, 63, 64, 99}) EXPECT_FLOAT_EQ(first[i].eval(0.5f, &storage).first, float(i) + 0.5f) << i;
    // A negative duration is stored as 0, a NaN one unchanged.
    storage.clear();
    // clear also undoes the commit, so that the storage can be filled again from the start.
    EXPECT_FALSE(storage.committed());
    storage.push_value(1, -5, 0);
    storage.push_value(1, NAN, 0);
    // A negative duration is the mark of a closing entry, so storing -5 as it stands would cut the
    // run short here.
    EXPECT_EQ(storage.values()[0].duration, 0.0f);
    EXPECT_TRUE(std::isnan(storage.values()[1].duration));
}

// The printed text comes from the mask and match: slash and the new side are in both and print as
// required, while eraser is in the mask alone and prints as "not eraser". A curve prints as its
// four control points rather than its number, and the closing value has neither duration nor
// curve.
TEST(SymbolKeyframes, PrintsTracksAsText) {
    KeyframeStorage storage;
    storage.push_keyframes(K(K::stroke_end, K::slash | K::eraser | K::side_bits, K::slash | K::symbol_to,
                             K::layer_index, 2, 0.25f, storage.next_values()));
    storage.push_value(0, third, 25);
    storage.push_value(1);
    const Keyframes* list = storage.commit();
    SexpString sexp;
    // The second argument selects the side being printed; a track bound to the other side must
    // leave the output empty.
    list[0].print(sexp, K::symbol_to, &storage);
    EXPECT_EQ(sexp.text(), "(stroke-end (begin 0.2500) (symbol to) (not eraser) slash (layer-index 2)\n"
                           "  (value (value 0.00) (duration 0.3333) (curve 0.33 0.00 0.67 1.00))\n"
                           "  (value (value 1.00)))");
    // The other side prints nothing.
    SexpString other;
    list[0].print(other, K::symbol_from, &storage);
    EXPECT_EQ(other.text(), "");
    SexpString unknown;
    // A property without a name prints nothing at all, not even its parentheses.
    K(K::Property(20), 0, 0, K::no_index, 0, 0, K::static_values(nullptr)).print(unknown, 0, nullptr);
    EXPECT_EQ(unknown.text(), "");
    // property_name still returns text for an unknown number, never null here, which matters
    // because describe builds a string straight from it.
    EXPECT_STREQ(K::property_name(17), "unknown-property");
}

namespace {

// One call of a generator and the tracks it must produce. An empty expected list means that the
// generator must return null, not a list holding only a terminator.
struct GeneratorCase {
    const char* name;
    uint32_t type;
    uint32_t flags;
    KeyframesArgs args;
    EffectTime::Phase phase;
    std::vector<Track> expected;
};

// Sets the same count for the plain glyph and for both sides of a replace, so one helper serves
// single-glyph effects and replaces alike.
KeyframesArgs groups(uint32_t n) {
    KeyframesArgs args;
    args.group_count = args.from_group_count = args.to_group_count = n;
    return args;
}

// The arguments of variable colour: how many value steps there are and the rendering mode, which
// changes how dim an unlit layer is.
KeyframesArgs steps(uint32_t n, uint32_t mode = 0) {
    KeyframesArgs args;
    args.variable_color_steps = n;
    args.rendering_mode = mode;
    return args;
}

// The effect runs from scale_level to current_scale_level, so the level called current is the
// target. Equal levels give no tracks.
KeyframesArgs scales(int8_t from, int8_t to, uint32_t n = 1) {
    KeyframesArgs args = groups(n);
    args.scale_level = from;
    args.current_scale_level = to;
    return args;
}

// Limits the tracks to the old or the new glyph of a replace; bits of 0 ask for both sides in one
// list.
KeyframesArgs keyframes_side(uint32_t bits, uint32_t n = 1) {
    KeyframesArgs args = groups(n);
    args.side = bits;
    return args;
}

// Linear wiggle moves in proportion to the point size: at 20 points the first swing is 1.2, which
// is 0.06 of the size, and at 40 points the continuous swing is 1, which is 0.025 of it.
KeyframesArgs sized(float point_size) {
    KeyframesArgs args;
    args.point_size = point_size;
    return args;
}

constexpr uint32_t by_layer = EffectFlags::by_layer;
constexpr uint32_t continuous = EffectFlags::continuous;
constexpr uint32_t bit31 = EffectFlags::bit_31;
constexpr uint32_t bit30 = EffectFlags::bit_30;
// Tracks for one side of a replace test all the side bits and match a single side. Other tracks
// leave these bits out of the mask and so apply to either side.
constexpr uint32_t from_side = K::side_bits, from_match = K::symbol_from, to_match = K::symbol_to;

// Moves a replace variant into its field of the flags. The tables use 1 and 2 for slashes, 3 to 5
// for badges, and 6 and 7 for drawing.
uint32_t subtype(uint32_t v) { return v << EffectFlags::subtype_shift; }

// The tracks of every generator, as the effects define them.
std::vector<GeneratorCase> generator_cases() {
    // The alpha of an unlit layer in variable colour. Hierarchical mode uses 63/255 instead, and
    // hide_inactive uses 0. In the cumulative rows a layer brightens from it in 1/3 s, holds, and
    // fades back in 1/3 s. With three steps the layers begin at 0, 1/3 and 2/3 s and hold for 1,
    // 2/3 and 1/3 s, so that they all go dark together at 5/3 s.
    const float a0 = 0.3f;
    // In many by-layer rows a group that begins later also has a shorter run, so all groups finish
    // together: scaling down over three groups begins at 0.1, 0.05 and 0 s and lasts 0.15, 0.2 and
    // 0.25 s. Breathe differs: both groups keep the same length, and the second one ends later by
    // its delay.
    std::vector<GeneratorCase> cases = {
        {"bounce",
         bounce_effect,
         0x14,
         groups(1),
         EffectTime::main,
         {{K::scale,
           0,
           {{1, 0.21666667f, 3}, {1.25f, 0.21666667f, 4}, {0.909f, 0.26666665f, 5}, end(1)},
           0,
           0,
           K::timing_group_index,
           0}}},
        {"bounce by layer, five groups", bounce_effect, 0x14, groups(5), EffectTime::main, {}},
        {"bounce down, two groups",
         bounce_effect,
         0x14 | bit31,
         groups(2),
         EffectTime::main,
         {group_track(K::scale, 0.05f, 0,
                      {{1, 0.21666667f, 3}, {0.75f, 0.21666667f, 4}, {1.109f, 0.21666665f, 5}, end(1)}),
          group_track(K::scale, 0, 1,
                      {{1, 0.21666667f, 3}, {0.75f, 0.21666667f, 4}, {1.109f, 0.26666665f, 5}, end(1)})}},
        {"bounce continuous intro",
         bounce_effect,
         continuous,
         groups(1),
         EffectTime::intro,
         {{K::scale, 0, {{1, 0.21666667f, 3}, {1.05f, 0.21666667f, 4}, end(0.95f)}}}},
        {"bounce continuous down main",
         bounce_effect,
         continuous | bit31,
         groups(1),
         EffectTime::main,
         {{K::scale, 0, {{1.059f, 0.21666667f, 3}, {0.95f, 0.21666667f, 4}, end(1.059f)}}}},
        {"bounce continuous outro",
         bounce_effect,
         continuous,
         groups(1),
         EffectTime::outro,
         {{K::scale, 0, {{0.95f, 0.26666668f, 5}, end(1)}}}},
        {"pulse",
         pulse_effect,
         0x14,
         groups(1),
         EffectTime::main,
         {{K::pulse_alpha, 0, {{1, 1, 1}, {0, 1, 1}, end(1)}}}},
        {"pulse fast",
         pulse_effect,
         0x14 | bit31,
         groups(1),
         EffectTime::main,
         {{K::pulse_alpha, 0, {{1, 0.5f, 1}, {0, 0.5f, 1}, end(1)}}}},
        {"variable value",
         variable_value_effect,
         0x106,
         groups(1),
         EffectTime::main,
         {{K::variable_alpha_interpolant, 0, {{0, third, 1}, end(1)}, K::value, K::value}}},
        {"variable colour intro",
         variable_color_effect,
         0x606,
         steps(3),
         EffectTime::intro,
         {{K::variable_alpha_fade, 0, {{0, third, 1}, end(1)}, K::value, K::value}}},
        {"variable colour outro",
         variable_color_effect,
         0x606,
         steps(3),
         EffectTime::outro,
         {{K::variable_alpha_fade, 0, {{1, third, 1}, end(0)}, K::value, K::value}}},
        {"variable colour cumulative, no steps",
         variable_color_effect,
         0x606,
         steps(0),
         EffectTime::main,
         {{K::alpha, 0, {{a0, third, 1}, {1, third, 0}, {1, third, 1}, end(a0)}}}},
        {"variable colour cumulative, one step",
         variable_color_effect,
         0x606,
         steps(1),
         EffectTime::main,
         {value_track(K::variable_alpha, 0, 1, {{a0, third, 1}, {1, third, 0}, {1, third, 1}, end(a0)})}},
        {"variable colour cumulative, three steps",
         variable_color_effect,
         0x606,
         steps(3),
         EffectTime::main,
         {value_track(K::variable_alpha, 0, 1, {{a0, third, 1}, {1, 1, 0}, {1, third, 1}, end(a0)}),
          value_track(K::variable_alpha, third, 2, {{a0, third, 1}, {1, 2 * third, 0}, {1, third, 1}, end(a0)}),
          value_track(K::variable_alpha, 2 * third, 3, {{a0, third, 1}, {1, third, 0}, {1, third, 1}, end(a0)})}},
        {"variable colour cumulative, two steps, hierarchical, hide inactive",
         variable_color_effect,
         0x606 | EffectFlags::hide_inactive,
         steps(2, 3),
         EffectTime::main,
         {value_track(K::variable_alpha, 0, 1, {{0, third, 1}, {1, 2 * third, 0}, {1, third, 1}, end(0)}),
          value_track(K::variable_alpha, third, 2, {{0, third, 1}, {1, third, 0}, {1, third, 1}, end(0)})}},
        {"variable colour cumulative, two steps, hierarchical",
         variable_color_effect,
         0x606,
         steps(2, 3),
         EffectTime::main,
         {value_track(K::variable_alpha, 0, 1,
                      {{63 / 255.0f, third, 1}, {1, 2 * third, 0}, {1, third, 1}, end(63 / 255.0f)}),
          value_track(K::variable_alpha, third, 2,
                      {{63 / 255.0f, third, 1}, {1, third, 0}, {1, third, 1}, end(63 / 255.0f)})}},
        {"variable colour cumulative autoreverse, three steps",
         variable_color_effect,
         0x606 | bit30,
         steps(3),
         EffectTime::main,
         {value_track(K::variable_alpha, 0, 1, {{a0, third, 1}, {1, 5 * third, 0}, {1, third, 1}, end(a0)}),
          value_track(K::variable_alpha, third, 2, {{a0, third, 1}, {1, 1, 0}, {1, third, 1}, end(a0)}),
          value_track(K::variable_alpha, 2 * third, 3, {{a0, third, 1}, {1, third, 0}, {1, third, 1}, end(a0)})}},
        {"scale, equal levels", scale_effect, 0x16, scales(0, 0), EffectTime::main, {}},
        {"scale up to large",
         scale_effect,
         0x16,
         scales(0, 1),
         EffectTime::main,
         {group_track(K::scale_interpolant, 0, 0, {{0, 0.25f, 1}, end(1)})}},
        {"scale up from small",
         scale_effect,
         0x16,
         scales(-1, 0),
         EffectTime::main,
         {group_track(K::scale_interpolant, 0, 0, {{0, 0.25f, 40}, end(1)})}},
        {"scale down to small",
         scale_effect,
         0x16,
         scales(0, -1),
         EffectTime::main,
         {group_track(K::scale_interpolant, 0, 0, {{0, 0.25f, 41}, end(1)})}},
        {"scale down by layer, three groups",
         scale_effect,
         0x16 | by_layer,
         scales(1, 0, 3),
         EffectTime::main,
         {group_track(K::scale_interpolant, 0.1f, 0, {{0, 0.15f, 1}, end(1)}),
          group_track(K::scale_interpolant, 0.05f, 1, {{0, 0.2f, 1}, end(1)}),
          group_track(K::scale_interpolant, 0, 2, {{0, 0.25f, 1}, end(1)})}},
        {"appear fade",
         appear_effect,
         0x40000015 & ~(3u << 30),
         groups(1),
         EffectTime::main,
         {group_track(K::clip_alpha, 0, 0, {{0, 0.25f, 14}, end(1)})}},
        {"appear down",
         appear_effect,
         0x40000015,
         groups(1),
         EffectTime::main,
         {group_track(K::clip_alpha, 0, 0, {{0, 0.25f, 14}, end(1)}),
          group_track(K::scale, 0, 0, {{0.75f, 0.25f, 15}, end(1)})}},
        {"appear up by layer, two groups",
         appear_effect,
         0x80000015 | by_layer,
         groups(2),
         EffectTime::main,
         {group_track(K::clip_alpha, 0.05f, 0, {{0, 0.2f, 14}, end(1)}),
          group_track(K::scale, 0.05f, 0, {{1.25f, 0.2f, 15}, end(1)}),
          group_track(K::clip_alpha, 0, 1, {{0, 0.25f, 14}, end(1)}),
          group_track(K::scale, 0, 1, {{1.25f, 0.25f, 15}, end(1)})}},
        {"disappear down by layer, three groups",
         disappear_effect,
         0x40000015 | by_layer,
         groups(3),
         EffectTime::main,
         {group_track(K::clip_alpha, 1 / 15.0f, 0, {{1, sixth - 1 / 15.0f, 14}, end(0)}),
          group_track(K::scale, 1 / 15.0f, 0, {{1, sixth - 1 / 15.0f, 16}, end(0.75f)}),
          group_track(K::clip_alpha, 1 / 30.0f, 1, {{1, sixth - 1 / 30.0f, 14}, end(0)}),
          group_track(K::scale, 1 / 30.0f, 1, {{1, sixth - 1 / 30.0f, 16}, end(0.75f)}),
          group_track(K::clip_alpha, 0, 2, {{1, sixth, 14}, end(0)}),
          group_track(K::scale, 0, 2, {{1, sixth, 16}, end(0.75f)})}},
        {"replace fade, from",
         replace_effect,
         0x38000015,
         keyframes_side(K::symbol_from),
         EffectTime::main,
         {{K::clip_alpha, 0, {{1, 0.25f, 1}, {0.2f, 0, 0}, end(0)}, from_side, from_match}}},
        {"replace fade, to",
         replace_effect,
         0x38000015,
         keyframes_side(K::symbol_to),
         EffectTime::main,
         {{K::clip_alpha, 0.25f, {{0, 0, 0}, {0.2f, 0.25f, 1}, end(1)}, from_side, to_match}}},
        {"replace down-up, both sides",
         replace_effect,
         0x78000015,
         keyframes_side(0),
         EffectTime::main,
         {group_track(K::scale, 0, 0, {{1, 0.25f, 19}, end(0.5f)}, from_side, from_match),
          {K::clip_alpha, 0.25f, {{1, 0, 0}, end(0)}, from_side, from_match},
          group_track(K::scale, 0.25f, 0, {{0.5f, 0.25f, 20}, end(1)}, from_side, to_match),
          {K::clip_alpha, 0.25f, {{0, 0, 0}, end(1)}, from_side, to_match}}},
        {"replace up-up by layer, two groups, from",
         replace_effect,
         0xb8000015 | by_layer,
         keyframes_side(K::symbol_from, 2),
         EffectTime::main,
         {group_track(K::scale, 0, 0, {{1, 0.2f, 21}, end(1.25f)}, from_side, from_match),
          group_track(K::clip_alpha, 0, 0, {{1, 0.2f, 21}, end(0)}, from_side, from_match),
          group_track(K::scale, 0, 1, {{1, 0.25f, 21}, end(1.25f)}, from_side, from_match),
          group_track(K::clip_alpha, 0, 1, {{1, 0.25f, 21}, end(0)}, from_side, from_match)}},
        {"replace up-up by layer, two groups, to",
         replace_effect,
         0xb8000015 | by_layer,
         keyframes_side(K::symbol_to, 2),
         EffectTime::main,
         {group_track(K::scale, sixth, 0, {{0.4f, 0.333f, 22}, end(1)}, from_side, to_match),
          group_track(K::clip_alpha, sixth, 0, {{0, 0.333f, 22}, end(1)}, from_side, to_match),
          group_track(K::scale, sixth + 0.05f, 1, {{0.4f, 0.283f, 22}, end(1)}, from_side, to_match),
          group_track(K::clip_alpha, sixth + 0.05f, 1, {{0, 0.283f, 22}, end(1)}, from_side, to_match)}},
        {"replace off-up, both sides",
         replace_effect,
         0xf8000015,
         keyframes_side(0),
         EffectTime::main,
         {{K::clip_alpha, 0, {end(0)}, from_side, from_match},
          group_track(K::scale, 0, 0, {{0.5f, 0.25f, 23}, end(1)}, from_side, to_match),
          group_track(K::clip_alpha, 0, 0, {{0, 0.25f, 24}, end(1)}, from_side, to_match)}},
        {"replace slash-add",
         replace_effect,
         0x38000015 | subtype(1),
         keyframes_side(K::symbol_to),
         EffectTime::main,
         {{K::stroke_end, 0, {{0, third, 25}, {1.08f, third, 26}, end(1)}, K::slash, K::slash}}},
        {"replace slash-remove",
         replace_effect,
         0x38000015 | subtype(2),
         keyframes_side(K::symbol_to),
         EffectTime::main,
         {{K::stroke_end, 0, {{1, 0.25f, 30}, end(0)}, K::slash, K::slash},
          {K::scale, 0, {{1, 0.22f, 27}, {1.05f, 0.22f, 28}, {0.97f, 0.26f, 29}, end(1)}}}},
        {"replace badge-add",
         replace_effect,
         0x38000015 | subtype(3),
         keyframes_side(K::symbol_to),
         EffectTime::main,
         {{K::scale, 0.05f, {{1, 0.217f, 37}, {1.05f, 0.217f, 38}, {0.959f, 0.266f, 39}, end(1)}},
          {K::scale_badge, 0, {{0.75f, 0.25f, 31}, end(1)}, K::badge, K::badge},
          {K::clip_alpha, 0, {{0, 0.25f, 32}, end(1)}, K::badge, K::badge}}},
        {"replace badge-remove",
         replace_effect,
         0x38000015 | subtype(4),
         keyframes_side(K::symbol_to),
         EffectTime::main,
         {{K::scale, 0, {{1, 0.217f, 37}, {0.95f, 0.217f, 38}, {1.059f, 0.266f, 39}, end(1)}},
          {K::scale_badge, 0, {{1, 0.167f, 33}, end(0.75f)}, K::badge, K::badge},
          {K::clip_alpha, 0, {{1, 0.167f, 34}, end(0)}, K::badge, K::badge}}},
        {"replace badge-move",
         replace_effect,
         0x38000015 | subtype(5),
         keyframes_side(K::symbol_to),
         EffectTime::main,
         {{K::scale, 0.05f, {{1, 0.217f, 37}, {0.95f, 0.217f, 38}, {1.059f, 0.266f, 39}, end(1)}},
          {K::scale_badge, 0, {{1, 0.25f, 35}, end(0.5f)}, K::badge | from_side, K::badge | from_match},
          {K::scale_badge, 0.25f, {{0.5f, 0.25f, 36}, end(1)}, K::badge | from_side, K::badge | to_match},
          {K::clip_alpha, 0.25f, {{1, 0, 0}, end(0)}, K::badge | from_side, K::badge | from_match},
          {K::clip_alpha, 0.25f, {{0, 0, 0}, end(1)}, K::badge | from_side, K::badge | to_match}}},
        {"wiggle linear",
         wiggle_effect,
         0x14,
         sized(20),
         EffectTime::main,
         {group_track(
             K::translation, 0, 0,
             {{0, 0.167f, 6}, {1.2f, 0.167f, 7}, {-0.8f, 0.167f, 7}, {0.6f, 0.167f, 7}, {-0.5f, 0.267f, 7}, end(0)})}},
        {"wiggle rotational backwards",
         wiggle_effect,
         0x14 | bit31 | bit30,
         groups(1),
         EffectTime::main,
         {group_track(K::layer_rotation, 0, 0,
                      {{0, 0.167f, 6},
                       {-0.1745329f, 0.167f, 7},
                       {0.1396263f, 0.167f, 7},
                       {-0.1047198f, 0.167f, 7},
                       {0.0872665f, 0.267f, 7},
                       end(0)})}},
        {"wiggle continuous rotational main",
         wiggle_effect,
         continuous | bit31,
         groups(1),
         EffectTime::main,
         {{K::symbol_rotation, 0, {{0, 1 / 12.0f, 8}, {0.0872665f, sixth, 7}, {-0.0872665f, 1 / 12.0f, 9}, end(0)}}}},
        {"wiggle continuous linear outro",
         wiggle_effect,
         continuous,
         sized(40),
         EffectTime::outro,
         {{K::translation, 0, {{0, 1 / 12.0f, 8}, {1, sixth, 7}, {-1, sixth, 7}, end(0)}}}},
        {"rotate",
         rotate_effect,
         0x14,
         groups(1),
         EffectTime::main,
         {{K::symbol_rotation, 0, {{0, 2, 10}, end(6.2831855f)}}}},
        {"rotate counter-clockwise continuous main",
         rotate_effect,
         continuous | bit31,
         groups(1),
         EffectTime::main,
         {{K::symbol_rotation, 0, {{0, 2, 12}, end(-6.2831855f)}}}},
        {"rotate continuous outro",
         rotate_effect,
         continuous,
         groups(1),
         EffectTime::outro,
         {{K::symbol_rotation, 0, {{0, 2.5f, 13}, end(6.2831855f)}}}},
        {"breathe",
         breathe_effect,
         0x14,
         groups(1),
         EffectTime::main,
         {group_track(K::pulse_alpha, 0, 0, {{1, 1.5f, 1}, {0, 1.5f, 1}, end(1)}),
          group_track(K::scale, 0, 0, {{1, 1.5f, 2}, {1.2f, 1.5f, 2}, end(1)})}},
        {"breathe scale only, by layer, two groups",
         breathe_effect,
         0x14 | bit31 | by_layer,
         groups(2),
         EffectTime::main,
         {group_track(K::scale, 0, 0, {{1, 1.4166666f, 2}, {1.2f, 1.4166666f, 2}, end(1)}),
          group_track(K::scale, sixth, 1, {{1, 1.4166666f, 2}, {1.2f, 1.4166666f, 2}, end(1)})}},
        {"interpolate has no tracks", interpolate_effect, 0x81, groups(1), EffectTime::main, {}},
        {"push has no tracks", push_effect, 0, groups(1), EffectTime::main, {}},
    };
    // A by-layer bounce over five groups staggers by 0.0375 s and every group ends at 0.7 s.
    for (uint32_t i = 0; i < 5; ++i) {
        // The five groups begin at 0, 0.0375, 0.075, 0.1125 and 0.15 s.
        const float begin = 0.0375f * float(i);
        // The row is found by its position, so it has to stay second in the table. Only the last
        // segment gives up the delay: group 4 has 0.15 + 2 * 0.21666667 + 0.11666665, which is
        // again 0.7 s, and the first two segments keep their speed in every group.
        cases[1].expected.push_back(
            group_track(K::scale, begin, i,
                        {{1, 0.21666667f, 3}, {1.25f, 0.21666667f, 4}, {0.909f, 0.26666665f - begin, 5}, end(1)}));
    }
    cases[1].flags |= by_layer;
    return cases;
}

} // namespace

TEST(SymbolKeyframes, GeneratorsReproduceTheirTables) {
    for (const GeneratorCase& c : generator_cases()) {
        // A fresh storage for each row keeps the tracks of one effect out of the next one's list.
        // The returned list refers to this storage and is read before it goes away.
        KeyframeStorage storage;
        EffectTime time;
        // The phase is the input that chooses between intro, main and outro tracks; the other
        // fields keep their defaults.
        time.phase = c.phase;
        const Keyframes* list = Generators::keyframes(c.type, c.flags, c.args, storage, time);
        // Null is tested by itself, because expect_tracks would accept a list with only a
        // terminator as empty too.
        if (c.expected.empty()) {
            EXPECT_EQ(list, nullptr) << c.name;
            continue;
        }
        expect_tracks(tracks_of(list, storage), c.expected, c.name);
    }
}

// In iterative variable colour the light passes from step to step instead of building up. The top
// two flag bits choose the form: 0x80000000 runs one way, and 0xc0000000 also runs back.
TEST(SymbolKeyframes, VariableColourIterativeTables) {
    const float a0 = 0.3f;
    // Iterative, two steps: every track refers to one shared run.
    {
        KeyframeStorage storage;
        EffectTime time;
        // Each layer brightens for 1/3 s and dims for 1/3 s, and the second begins as the first
        // reaches its peak, so the light crosses from one to the other.
        const Keyframes* list = Generators::keyframes(variable_color_effect, 0x80000606, steps(2), storage, time);
        expect_tracks(tracks_of(list, storage),
                      {value_track(K::variable_alpha, 0, 1, {{a0, third, 1}, {1, third, 1}, end(a0)}),
                       value_track(K::variable_alpha, third, 2, {{a0, third, 1}, {1, third, 1}, end(a0)})},
                      "iterative, two steps");
        // This compares the references, not the numbers behind them: two separate runs with equal
        // values would fail. Only begin and index differ between the tracks, so the values are
        // stored once.
        EXPECT_EQ(list[0].values(), list[1].values());
    }
    // Iterative, continuous, three steps: a fourth step lights the first layer again.
    {
        KeyframeStorage storage;
        EffectTime time;
        const uint32_t flags = 0x80000606 | EffectFlags::variable_color_continuous;
        // A is 1/3 and D is 1/3 + 4/12 = 2/3, the divisor that fits the run to the cycle.
        const float A = 0.0f / 60 + third, D = A + 4 / 12.0f;
        // With these numbers f, the time to brighten and also the step between layers, is 1/6 s,
        // and g, the time to dim, is 2/3 s.
        const float f = (1.0f / 9) / D, g = (4.0f / 3) * A / D;
        const std::vector<V> run = {{a0, f, 1}, {1, g, 1}, end(a0)};
        // The first layer lights again at 3 * f = 0.5 s, while its first run lasts until 5/6 s.
        // The two overlap, so the second run goes to variable_alpha_max rather than to a second
        // variable_alpha track on the same layer.
        expect_tracks(tracks_of(Generators::keyframes(variable_color_effect, flags, steps(3), storage, time), storage),
                      {value_track(K::variable_alpha, 0, 1, run), value_track(K::variable_alpha, f, 2, run),
                       value_track(K::variable_alpha, 2 * f, 3, run),
                       value_track(K::variable_alpha_max, 3 * f, 1, run)},
                      "iterative continuous, three steps");
    }
    // Iterative with per-layer time: one track on the value layers.
    {
        KeyframeStorage storage;
        EffectTime time;
        // Bit 0x40 replaces one track per step by a single track for all value layers. The stagger
        // then has to come from each layer's own delay, which the clock gives as 1/3 s per value
        // index.
        expect_tracks(tracks_of(Generators::keyframes(variable_color_effect, 0x80000646, steps(3), storage, time),
                                storage),
                      {{K::variable_alpha, 0, {{a0, third, 1}, {1, third, 1}, end(a0)}, K::value, K::value}},
                      "per-layer");
    }
    // Iterative autoreverse, three steps.
    {
        KeyframeStorage storage;
        EffectTime time;
        // The first layer starts lit, stays dim for 2/3 s and lights again at the end, so that the
        // next cycle continues without a jump. The middle layer lights twice, on the way up and on
        // the way back, in four segments of 1/3 s. Both take 4/3 s, the whole cycle.
        expect_tracks(
            tracks_of(Generators::keyframes(variable_color_effect, 0xc0000606, steps(3), storage, time), storage),
            {value_track(K::variable_alpha, 0, 1, {{1, third, 1}, {a0, 2 * third, 0}, {a0, third, 1}, end(1)}),
             value_track(K::variable_alpha, 0, 2,
                         {{a0, third, 1}, {1, third, 1}, {a0, third, 1}, {1, third, 1}, end(a0)}),
             value_track(K::variable_alpha, third, 3, {{a0, third, 1}, {1, third, 1}, end(a0)})},
            "iterative autoreverse, three steps");
    }
    // Iterative autoreverse, four steps.
    {
        KeyframeStorage storage;
        EffectTime time;
        // Here B is 1/2 and r is therefore 1, which leaves f at about 0.2083 s, the time to
        // brighten, and H at about 0.8333 s, the time to dim.
        const float A = third, B = A + 2 / 12.0f, r = 1 / (2 * B), f = 0.20833334f * r, H = 2.5f * A * r;
        // The time a layer stays dim between its two lights. It shrinks towards the far end, where
        // the light turns back sooner: about 0.8333 s for i = 0, 0.4167 s for 1, and 0 for 2.
        auto g = [&](int i) { return 0.4166667f * r * float(4 - 2 - i); };
        // The second layer fills the whole cycle: 0.2083 + 0.8333 + 0.4167 + 0.2083 + 0.8333 = 2.5
        // s, the length the clock gives for four steps. The last layer holds its light for H - f
        // before it dims, because the light turns round there.
        expect_tracks(tracks_of(Generators::keyframes(variable_color_effect, 0xc0000606, steps(4), storage, time),
                                storage),
                      {value_track(K::variable_alpha, 0, 1, {{1, H, 1}, {a0, g(0), 0}, {a0, f, 1}, end(1)}),
                       value_track(K::variable_alpha, 0, 2,
                                   {{a0, f, 1}, {1, H, 1}, {a0, g(1), 0}, {a0, f, 1}, {1, H, 1}, end(a0)}),
                       value_track(K::variable_alpha, f, 3,
                                   {{a0, f, 1}, {1, H, 1}, {a0, g(2), 0}, {a0, f, 1}, {1, H, 1}, end(a0)}),
                       value_track(K::variable_alpha, 2 * f, 4, {{a0, f, 1}, {1, H - f, 0}, {1, H, 1}, end(a0)})},
                      "iterative autoreverse, four steps");
    }
}

// When some layers are marked as always moving, the by-layer forms of pulse and rotate restrict
// their tracks to those layers and leave the others still.
TEST(SymbolKeyframes, PulseAndRotateFollowLayersThatAlwaysMove) {
    KeyframesArgs args = groups(3);
    // These fields are stated in the negative: false means that the glyph has at least one such
    // layer.
    args.no_layer_always_pulses = false;
    args.no_layer_always_rotates = false;
    KeyframeStorage storage;
    EffectTime time;
    // The eraser bit is in the mask but not in match, so an eraser layer is left out even if it is
    // marked as always pulsing. tracks_of copies the tracks at once, which lets the same storage
    // serve the calls that follow.
    expect_tracks(tracks_of(Generators::keyframes(pulse_effect, 0x14 | by_layer, args, storage, time), storage),
                  {{K::pulse_alpha, 0, {{1, 1, 1}, {0, 1, 1}, end(1)}, K::always_pulses | K::eraser, K::always_pulses}},
                  "pulse by layer");
    const uint32_t r = K::always_rotates;
    // The delay comes out of the shared 2 s cycle: each group turns for 2 - 2 * 0.13333334 =
    // 1.7333333 s, so the third group, the last to begin, ends exactly at 2 s.
    const float step = 0.13333334f;
    expect_tracks(tracks_of(Generators::keyframes(rotate_effect, 0x14 | by_layer, args, storage, time), storage),
                  {group_track(K::layer_rotation, 0, 0, {{0, 1.7333333f, 10}, end(6.2831855f)}, r, r),
                   group_track(K::layer_rotation, step, 1, {{0, 1.7333333f, 10}, end(6.2831855f)}, r, r),
                   group_track(K::layer_rotation, 2 * step, 2, {{0, 1.7333333f, 10}, end(6.2831855f)}, r, r)},
                  "rotate by layer");
    // The same time object is used again, so its phase has to be changed before the intro tracks
    // are asked for.
    time.phase = EffectTime::intro;
    const float intro_step = 1 / 12.0f;
    // Unlike the single rotation above, a later group here has a shorter second segment. Every
    // group completes its full turn at 2/3 + 1.8333333 = 2.5 s, the end of the intro, so all of
    // them enter the main phase at the same angle.
    expect_tracks(
        tracks_of(Generators::keyframes(rotate_effect, continuous | by_layer, args, storage, time), storage),
        {group_track(K::layer_rotation, 0, 0, {{0, 2 / 3.0f, 11}, {1.0594149f, 1.8333333f, 12}, end(6.2831855f)}, r, r),
         group_track(K::layer_rotation, intro_step, 1,
                     {{0, 2 / 3.0f, 11}, {1.0594149f, 1.8333333f - intro_step, 12}, end(6.2831855f)}, r, r),
         group_track(K::layer_rotation, 2 * intro_step, 2,
                     {{0, 2 / 3.0f, 11}, {1.0594149f, 1.8333333f - 2 * intro_step, 12}, end(6.2831855f)}, r, r)},
        "continuous rotate intro by layer");
}

TEST(SymbolKeyframes, DrawEffectsFollowTheGlyphsLayers) {
    // Layers 0 and 2 draw, in groups 0 and 1, for 0.3 s and 0.2 s; only layer 2 has stroke
    // attachments. Layer 1 shares group 0 but does not draw, so it needs a fallback effect.
    GlyphFacts glyph;
    glyph.group_count = 2;
    glyph.layers.push_back({K::draws, 0, LayerFacts::no_index, 0.3f, false});
    glyph.layers.push_back({0, 0, LayerFacts::no_index, 0, false});
    glyph.layers.push_back({K::draws, 1, LayerFacts::no_index, 0.2f, true});
    KeyframesArgs args = groups(2);
    // args keeps a pointer, so the glyph must outlive the calls, and the change made to it further
    // down is seen by the later ones.
    args.glyph = &glyph;
    KeyframeStorage storage;
    EffectTime time;
    // Drawing on, all groups together: each drawing layer strokes on; the other layer appears
    // with the "down" style.
    expect_tracks(tracks_of(Generators::keyframes(draw_on_effect, 0x05, args, storage, time), storage),
                  {{K::stroke_end, 0, {{0, 0.3f, 17}, end(1)}, 0, 0, K::layer_index, 0},
                   {K::stroke_end, 0, {{0, 0.2f, 17}, end(1)}, 0, 0, K::layer_index, 2},
                   {K::clip_alpha, 0, {{0, 0.25f, 14}, end(1)}, K::draws, 0},
                   {K::scale, 0, {{0.75f, 0.25f, 15}, end(1)}, K::draws, 0}},
                  "draw on");
    // Without by_layer all layers start together and the longest decides: 0.3 s of drawing against
    // 0.2 s and the 0.25 s passed in, which is the length of the fade for layer 1.
    EXPECT_FLOAT_EQ(Generators::draw_duration(glyph, true, 0x05, 0.25f, 0, 0), 0.3f);
    // Drawing off a layer with stroke attachments lasts 1/30 s longer.
    const float frame = 1 / 30.0f;
    // The stroke is taken away from its start, and the clip alpha drops to 0 once it is gone.
    // Layer 2 stops at 0.9999 for one more 1/30 s, while its attachments shrink from 1 to 0.5 and
    // then vanish, so its alpha is cut at 0.2 + 1/30 s. Layer 1, which does not draw, fades and
    // shrinks as in a disappear with the down style.
    expect_tracks(
        tracks_of(Generators::keyframes(draw_off_effect, 0x05 | EffectFlags::hide_inactive, args, storage, time),
                  storage),
        {{K::stroke_start, 0, {{0, 0.3f, 18}, end(1)}, 0, 0, K::layer_index, 0},
         {K::clip_alpha, 0.3f, {{1, 0, 0}, end(0)}, 0, 0, K::layer_index, 0},
         {K::stroke_start, 0, {{0, 0.2f, 18}, {0.9999f, frame, 0}, {0.9999f, 0, 0}, end(1)}, 0, 0, K::layer_index, 2},
         {K::stroke_attachment_scale, 0.2f, {{1, frame, 0}, {0.5f, 0, 0}, end(0)}, 0, 0, K::layer_index, 2},
         {K::clip_alpha, 0.2f + frame, {{1, 0, 0}, end(0)}, 0, 0, K::layer_index, 2},
         {K::clip_alpha, 0, {{1, sixth, 14}, end(0)}, K::draws, 0},
         {K::scale, 0, {{1, sixth, 16}, end(0.75f)}, K::draws, 0}},
        "draw off");
    // Even with the additional 1/30 s, layer 2 ends at about 0.233 s, before layer 0.
    EXPECT_FLOAT_EQ(Generators::draw_duration(glyph, false, 0x05, sixth, 0, 0), 0.3f);
    // By layer, drawing off: group 1 begins 0.38 of group 0's duration after it and keeps its
    // attachments 1/30 s longer.
    EXPECT_FLOAT_EQ(Generators::draw_duration(glyph, false, 0x15, sixth, 0, 0), 0.38f * 0.3f + 0.2f + frame);
    // By layer, drawing on: group 1 begins 0.18 of group 0's duration after it.
    vector<TimingGroup, 16> timing;
    Generators::draw_timing_groups(timing, glyph, true, by_layer, 0.25f, 0, 0);
    // Stops the test before the entries are indexed if a group is missing.
    ASSERT_EQ(timing.size(), 2u);
    EXPECT_FLOAT_EQ(timing[0].begin, 0);
    // 0.18 * 0.3 s is 0.054 s: the delay depends on the length of the group before it, not on the
    // group's own.
    EXPECT_FLOAT_EQ(timing[1].begin, 0.18f * 0.3f);
    EXPECT_FLOAT_EQ(timing[0].duration, 0.3f);
    EXPECT_TRUE(timing[1].stroke_attachments);
    // A glyph that reverses its groups counts them from the last.
    glyph.draw_reverses_groups = true;
    // The call replaces what the vector held. Entries are still indexed by group number; only the
    // order in which the groups start is turned round.
    Generators::draw_timing_groups(timing, glyph, true, by_layer, 0.25f, 0, 0);
    EXPECT_FLOAT_EQ(timing[1].begin, 0);
    // Group 1 now goes first, so group 0 waits for 0.18 of group 1's 0.2 s, which is 0.036 s.
    EXPECT_FLOAT_EQ(timing[0].begin, 0.18f * 0.2f);
    // All groups on one eased clock: the time is remapped through the drawing-on curve.
    time = EffectTime();
    // Here time is an output as well as an input: the generator writes the eased time back into
    // it, so a caller has to read it after the call.
    time.time = 0.1f;
    time.inverse_duration = 1;
    Generators::keyframes(draw_on_effect, 0x15 | by_layer | bit31, args, storage, time);
    // The shared clock lasts 0.5 s, equal to the 0.3 s and 0.2 s of the two groups added up, and
    // eases along curve 17, the one the strokes use for drawing on.
    const K::Value clock{17, 0.5f, 0};
    // interpolant gives a progress between 0 and 1, and multiplying by the clock's 0.5 s turns it
    // back into seconds.
    EXPECT_FLOAT_EQ(time.time, clock.interpolant(0.1f).first * 0.5f);
    // Easing changes how fast time passes, so the inverse duration, 1 before the call, is scaled
    // by the slope of the curve at that moment.
    EXPECT_FLOAT_EQ(time.inverse_duration, clock.interpolant(0.1f).second);
}

// These functions give the scale and the alpha of a single layer directly, as a pair in that
// order, without building tracks. The last two arguments are the layer's position and the number
// of layers.
TEST(SymbolKeyframes, EffectsOnLayersOfInterpolatedRecordings) {
    // Appear fading in: nothing at first, all of it at the end, no scale.
    const auto start = Generators::eval_appear_disappear(0, true, 0, 0, 1);
    EXPECT_EQ(start.first, 1.0f);
    EXPECT_NEAR(start.second, 0.0f, 1e-4); // evaluated a hair after 0
    // Past the 0.25 s of an appear, both results hold their final value of 1.
    EXPECT_EQ(Generators::eval_appear_disappear(0.3f, true, 0, 0, 1), std::make_pair(1.0f, 1.0f));
    // Appear from below grows from 0.75; by layer the last of three layers starts 0.1 s late.
    const auto [scale, alpha] = Generators::eval_appear_disappear(0.125f, true, 1u << 30, 0, 1);
    // At 0.125 s the layer is half way in time, so both values lie strictly between their ends.
    EXPECT_GT(scale, 0.75f);
    EXPECT_LT(scale, 1.0f);
    EXPECT_GT(alpha, 0.0f);
    // This local constant hides the one declared above for the tables, and it also carries bit 30,
    // which selects the down style.
    const uint32_t by_layer = EffectFlags::by_layer | (1u << 30);
    // At 0.05 s the last layer is still waiting for its 0.1 s delay to pass, while the first one
    // has already begun.
    EXPECT_EQ(Generators::eval_appear_disappear(0.05f, true, by_layer, 2, 3).second, 0.0f);
    EXPECT_GT(Generators::eval_appear_disappear(0.05f, true, by_layer, 0, 3).second, 0.0f);
    // Disappear fading out ends at nothing.
    EXPECT_EQ(Generators::eval_appear_disappear(0.2f, false, 0, 0, 1).second, 0.0f);
    // A fading replace: the old side dims to 0.2 and goes, the new one waits 0.25 s.
    EXPECT_NEAR(Generators::eval_replace(0.2499f, false, 0, 0, 1).second, 0.2f, 1e-3);
    // The old side drops from 0.2 to 0 at 0.25 s instead of fading the rest of the way.
    EXPECT_EQ(Generators::eval_replace(0.3f, false, 0, 0, 1).second, 0.0f);
    EXPECT_EQ(Generators::eval_replace(0.1f, true, 0, 0, 1).second, 0.0f);
    // The new side fades in between 0.25 and 0.5 s, so at 0.6 s it is fully visible.
    EXPECT_EQ(Generators::eval_replace(0.6f, true, 0, 0, 1).second, 1.0f);
}

TEST(SymbolKeyframes, DrawReplaceDrawsTheOldGlyphOffAndTheNewOneOn) {
    // The lengths differ, 0.3 s for the old stroke and 0.2 s for the new one, so that the test can
    // tell which glyph a time came from.
    GlyphFacts from, to;
    from.layers.push_back({K::draws, 0, LayerFacts::no_index, 0.3f, false});
    to.layers.push_back({K::draws, 0, LayerFacts::no_index, 0.2f, false});
    KeyframesArgs args = groups(1);
    // Both glyphs are held by pointer and have to stay alive until the generator returns.
    args.from_glyph = &from;
    args.to_glyph = &to;
    KeyframeStorage storage;
    EffectTime time;
    // The default replace flags carry bits 29 and 30, which drawing reads as "hide-inactive"
    // and "reversed": the old stroke is taken back from its end, and the new one starts when
    // the old one is gone.
    const uint32_t flags = 0x78000015 | subtype(6);
    // Inside this test the constant hides the helper function of the same name.
    const uint32_t keyframes_side = K::side_bits;
    // Both glyphs have their drawing layer at index 0, so only the side bits in the mask keep a
    // track on the right one. The old stroke runs from 0 to 0.3 s and the new one from 0.3 to 0.5
    // s, and clip_alpha makes each visible only on its own side of 0.3 s.
    expect_tracks(tracks_of(Generators::keyframes(replace_effect, flags, args, storage, time), storage),
                  {{K::stroke_end, 0, {{1, 0.3f, 18}, end(0)}, keyframes_side, from_match, K::layer_index, 0},
                   {K::clip_alpha, 0.3f, {{1, 0, 0}, end(0)}, keyframes_side, from_match, K::layer_index, 0},
                   {K::stroke_end, 0.3f, {{0, 0.2f, 17}, end(1)}, keyframes_side, to_match, K::layer_index, 0},
                   {K::clip_alpha, 0.3f, {{0, 0, 0}, end(1)}, keyframes_side, to_match, K::layer_index, 0}},
                  "draw replace");
}

// Subtype 7 draws the inner strokes as subtype 6 does, but it leaves the enclosure layers out of
// the drawing and fades between them instead.
TEST(SymbolKeyframes, DrawReplaceKeepingEnclosuresFadesThemAroundTheDrawing) {
    GlyphFacts from, to;
    // The enclosure comes first in both glyphs, which puts the drawing layer at index 1 in the
    // tracks below.
    from.layers.push_back({K::enclosure, 0, LayerFacts::no_index, 0, false});
    from.layers.push_back({K::draws, 0, LayerFacts::no_index, 0.3f, false});
    to.layers.push_back({K::enclosure, 0, LayerFacts::no_index, 0, false});
    to.layers.push_back({K::draws, 0, LayerFacts::no_index, 0.2f, false});
    KeyframesArgs args = groups(1);
    args.from_glyph = &from;
    args.to_glyph = &to;
    KeyframeStorage storage;
    EffectTime time;
    const uint32_t flags = 0x78000015 | subtype(7);
    const uint32_t keyframes_side = K::side_bits, enclosure = K::enclosure;
    // The new enclosure fades in from 0.217 to 0.3 s and is complete just as the old one starts
    // its own fade, from 0.3 to 0.383 s. With the two overlapping this way, one of them is at full
    // alpha at every moment, so the shape around the strokes does not flicker while they change.
    // Enclosures are matched by their layer bit and side, not by index.
    expect_tracks(tracks_of(Generators::keyframes(replace_effect, flags, args, storage, time), storage),
                  {{K::stroke_end, 0, {{1, 0.3f, 18}, end(0)}, keyframes_side, from_match, K::layer_index, 1},
                   {K::clip_alpha, 0.3f, {{1, 0, 0}, end(0)}, keyframes_side, from_match, K::layer_index, 1},
                   {K::clip_alpha, 0.3f, {{1, 0.083f, 1}, end(0)}, keyframes_side | enclosure, from_match | enclosure},
                   {K::stroke_end, 0.3f, {{0, 0.2f, 17}, end(1)}, keyframes_side, to_match, K::layer_index, 1},
                   {K::clip_alpha, 0.3f, {{0, 0, 0}, end(1)}, keyframes_side, to_match, K::layer_index, 1},
                   {K::clip_alpha,
                    0.3f - 0.083f,
                    {{0, 0, 0}, {0, 0.083f, 1}, end(1)},
                    keyframes_side | enclosure,
                    to_match | enclosure}},
                  "draw replace keeping enclosures");
}
