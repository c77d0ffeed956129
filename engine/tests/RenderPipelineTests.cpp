// Pipelines worked out from state words and pass attributes: the state word's predicates,
// the key's text form and description, fixed-function blending per blend mode, the colour
// targets a pipeline writes, its constants, and the fixed depth, stencil and sampler states.

#include "RecordedPipelineStates.h"

#include "shaders/PipelineJSON.h"
#include "shaders/RenderPipeline.h"

#include <gtest/gtest.h>

#include <random>

using namespace QX;
namespace ProgramBits = QX::Program;

namespace {

// Packs a state word by hand, so the tests can name any draw without recording one. The function
// takes bits 0-5, coverage starts at bit 6 and the custom identifier at bit 38. Nothing is masked,
// so an argument too large for its field spills into the next one.
RenderState state_of(uint8_t function, uint8_t blend, uint32_t coverage = 0, uint32_t fill = 0, bool clip = false,
                     bool layer = false, uint32_t custom_id = 0) {
    // The casts widen each value before it is shifted. The custom identifier would otherwise be
    // shifted by 38 as a 32-bit number, which C++ leaves undefined.
    RenderState s = function | (RenderState(coverage) << 6) | (RenderState(fill) << fill_state_shift) |
                    blend_bits(blend) | (RenderState(custom_id) << 38);
    // This bit is what the description lists as has_clip_coverage, and the next one is what it
    // lists as layer_attachment.
    if (clip) s |= fill_flag_bit;
    if (layer) s |= second_pass_kind_bit;
    return s;
}

// Blend mode numbers as blend_bits and blend_state take them. Modes used only once stand as plain
// numbers in the tables below, with their name beside them.
constexpr uint8_t copy = 0, clear = 1, source_over = 2, additive = 11, maximum = 15, subtract_s = 17, clip_copy = 19,
                  clip_intersect = 20, clip_copy_inverse = 21, accum_copy = 23, multiply = 25;

// Attributes of a pass drawing into pixel format 80, which the description names BGRA8Unorm.
// Fields not set here keep their defaults, and tests change the returned copy where they need
// more.
PassAttributes bgra(bool coverage = false, bool layer = false) {
    PassAttributes a;
    a.color_format = 80;
    a.has_coverage = coverage;
    a.has_layer = layer;
    return a;
}

} // namespace

// A key is three 32-bit words, hence 24 nibbles, written as letters a to p for 0 to 15 with a
// count after a repeated letter. For 0x1050 in the last word, the 16 nibbles of the first two
// words join its lowest zero as a17, then come 5, 0 and 1 as f, a and b, and the top four zeros as
// a4.
TEST(RenderStateWord, TextFormRunsAndParsing) {
    const struct {
        FormattedRenderState key;
        const char* text;
    } cases[] = {
        {{0, 0, 0}, "a24"},
        // Low nibble first: byte 0x12 reads 2 then 1.
        {{0x12, 0, 0}, "cba22"},
        {{0, 0, 0x1050}, "a17faba4"},
        // Every nibble differs from the next: the longest text, 24 letters.
        {{0x10101010, 0x10101010, 0x10101010}, "abababababababababababab"},
        {{0xffffffff, 0xffffffff, 0xffffffff}, "p24"},
    };
    // Both directions are checked, since a writer and a parser that share the same mistake would
    // still pass a round trip.
    for (const auto& c : cases) {
        EXPECT_EQ(c.key.formatted(), c.text);
        EXPECT_EQ(FormattedRenderState(c.text), c.key) << c.text;
    }
    // A capital letter counts as its small one; a count of 0 skips the letter; a run longer
    // than what is left fills to the end; anything not a letter a-p reads 0.
    EXPECT_EQ(FormattedRenderState("B3c").words[0], 0x2111u);
    // The skipped b takes up no nibble, so c lands in the lowest one and the word is 0x2, not
    // 0x20.
    EXPECT_EQ(FormattedRenderState("b0c").words[0], 0x2u);
    // Twenty zeros fill words 0 and 1 and the low half of word 2. Four nibbles are left for c,
    // giving 0x22220000 however large its count is.
    EXPECT_EQ(FormattedRenderState("a20c999"), FormattedRenderState(0, 0, 0x22220000));
    // The z still uses its count: two zero nibbles come first, so b lands in the third and gives
    // 0x100.
    EXPECT_EQ(FormattedRenderState("z2b"), FormattedRenderState(0x100, 0, 0));
    // The count has far more digits than a 32-bit integer can hold, so the parser has to cope with
    // its size and not let it wrap round to a small run.
    EXPECT_EQ(FormattedRenderState("b99999999999999999999"), FormattedRenderState(0x11111111, 0x11111111, 0x11111111));
    EXPECT_EQ(FormattedRenderState(""), FormattedRenderState());

    // Any key's text reads back as the key.
    std::mt19937 random(7);
    // The fixed seed gives the same stream of numbers on each run. Even rounds keep whole random
    // nibbles and odd rounds keep only the lowest bit of each, so those nibbles are 0 or 1.
    for (int i = 0; i < 2000; ++i) {
        // Few distinct nibbles make long runs; many make short ones.
        const uint32_t mask = i % 2 ? 0x11111111u : 0xffffffffu;
        // The last word is cut to 20 bits, so each key ends in at least three zero nibbles. C++
        // leaves open the order in which the three random() calls run, so the keys may differ
        // between compilers; the checks hold for any key and don't depend on it.
        const FormattedRenderState key(random() & mask, random() & mask, random() & 0xfffff & mask);
        const std::string text = key.formatted();
        // A count is no longer than the letters it replaces: a run of 2 needs at most two
        // characters, a run of 10 to 24 only three. So 24 is the limit.
        EXPECT_LE(text.size(), 24u);
        EXPECT_EQ(FormattedRenderState(text), key) << text;
    }
}

// The description draws on both halves of the key: function, blend mode, coverage, fill and custom
// identifier come from the state word, the colour format from the pass word, and the flags from
// both. Fields that are 0 are left out, as the absent blend_mode and custom_id show.
TEST(RenderStateWord, Description) {
    PassAttributes pass = bgra(true);
    pass.linear_color = true;
    const FormattedRenderState key(state_of(ProgramBits::accumulator_color, copy, 3, 5, true), pass.format_word());
    const nlohmann::json d = key.description();
    EXPECT_EQ(d["id"], key.formatted());
    EXPECT_EQ(d["function"], "accumulator_color");
    EXPECT_EQ(d["color_format"], "BGRA8Unorm");
    EXPECT_FALSE(d.contains("blend_mode")); // copy
    EXPECT_FALSE(d.contains("custom_id"));
    EXPECT_EQ(d["coverage_state"], 3);
    EXPECT_EQ(d["fill_state"], 5);
    // JSON arrays compare in order, so this also fixes the order of the flags: the state word's
    // has_clip_coverage first, then the two from the pass.
    EXPECT_EQ(d["flags"], nlohmann::json({"has_clip_coverage", "has_coverage", "linear_color"}));

    // Here 999 is handed over as the raw pass word. It is below 1024, so it fits in the format
    // field and sets no pass flag, which leaves the layer bit of the state word as the only flag.
    const FormattedRenderState custom(state_of(ProgramBits::custom_effect, source_over, 0, 0, false, true, 9), 999);
    const nlohmann::json e = custom.description();
    EXPECT_EQ(e["blend_mode"], "source_over");
    EXPECT_EQ(e["custom_id"], 9);
    EXPECT_EQ(e["color_format"], 999); // no name
    // json::array says outright that a list is meant; a single string in braces could also be
    // taken for the string itself.
    EXPECT_EQ(e["flags"], nlohmann::json::array({"layer_attachment"}));
    EXPECT_FALSE(e.contains("coverage_state"));
}

// Each row gives one state and the four answers expected for it. Blending in the shader implies
// reading the destination in these rows, but not the other way round: the filter rows read it with
// shader blending off.
TEST(RenderStateWord, Predicates) {
    const struct {
        const char* what;
        RenderState state;
        // The two discards differ. Where the shape covers nothing a pixel can often be dropped,
        // but a fully transparent source may be dropped only if the blend would leave the target
        // as it was. Source over and additive do; copy and clear must still overwrite, so their
        // rows say false.
        bool shader_blending, reads_destination, discard_shape, discard_alpha;
    } cases[] = {
        {"uber always blends in the shader", state_of(ProgramBits::uber, source_over), true, true, true, true},
        {"plane colour never does", state_of(ProgramBits::plane_color, multiply), false, false, true, true},
        {"separable modes from multiply on", state_of(ProgramBits::mask_color, multiply), true, true, true, true},
        {"clip intersect into an accumulator", state_of(ProgramBits::accumulator_color, clip_intersect), true, true,
         false, false},
        {"copy with partial coverage", state_of(ProgramBits::mask_color, copy), true, true, true, false},
        {"source over with partial coverage", state_of(ProgramBits::mask_color, source_over), false, false, true, true},
        {"a primitive's solid interior copies by fixed function", state_of(ProgramBits::primitive_color, copy, 1),
         false, false, true, false},
        {"a primitive's edge copies in the shader", state_of(ProgramBits::primitive_color, copy, 2), true, true, true,
         false},
        {"an accumulator of mode 2 copies by fixed function", state_of(ProgramBits::accumulator_color, copy, 2), false,
         false, false, false},
        {"clip coverage makes copy partial", state_of(ProgramBits::plane_image_stretch, copy, 0, 0, true), false, false,
         true, false},
        {"clip coverage on a path draw", state_of(ProgramBits::path_interior, clear, 0, 0, true), true, true, true,
         false},
        {"path draws never", state_of(ProgramBits::path_interior, additive), false, false, true, true},
        {"filters read the destination", state_of(ProgramBits::filter_color, source_over), false, true, true, true},
        {"a blur of mode 7 reads it", state_of(ProgramBits::filter_blur, source_over, 0, 7), false, true, true, true},
        {"a distance filter of mode 5 reads it", state_of(ProgramBits::filter_distance, source_over, 0, 5), false, true,
         true, true},
        {"spill keeps its shape", state_of(ProgramBits::spill, source_over), false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uses_shader_blending(c.state), c.shader_blending) << c.what;
        EXPECT_EQ(reads_destination(c.state), c.reads_destination) << c.what;
        EXPECT_EQ(can_discard_shape(c.state), c.discard_shape) << c.what;
        EXPECT_EQ(can_discard_alpha(c.state), c.discard_alpha) << c.what;
    }
    // render_state_name takes a whole state word and finds the function in it, while
    // shader_function_name takes the bare number. A number without a name gives "unknown" and not
    // null, so the result can be printed directly.
    EXPECT_STREQ(render_state_name(state_of(ProgramBits::path_distance, 0)), "path_distance");
    EXPECT_STREQ(shader_function_name(ProgramBits::custom), "custom");
    EXPECT_STREQ(shader_function_name(39), "unknown");

    // Custom signatures: the identifier times eight plus the function's kind.
    EXPECT_EQ(custom_shader_signature(state_of(ProgramBits::primitive_custom, 2, 0, 0, false, false, 5)), 40u);
    EXPECT_EQ(custom_shader_signature(state_of(ProgramBits::filter_custom, 2, 0, 0, false, false, 5)), 41u);
    // The coverage argument 3u << 3 puts a 3 from the coverage field's bit 3 upwards, and the
    // signature is 5 * 8 + 3 = 43.
    EXPECT_EQ(custom_shader_signature(state_of(ProgramBits::custom_effect, 2, 3u << 3, 0, false, false, 5)), 43u);
    // An identifier alone is not enough: mask_color is no custom function, so its signature is 0
    // even with identifier 5.
    EXPECT_EQ(custom_shader_signature(state_of(ProgramBits::mask_color, 2, 0, 0, false, false, 5)), 0u);

    EXPECT_FALSE(uber_compatible(state_of(ProgramBits::uber, 2)));
    // For resolve_sample the coverage field decides: the same function is refused with 2 and
    // accepted with 1 on the next line.
    EXPECT_FALSE(uber_compatible(state_of(ProgramBits::resolve_sample, 2, 2)));
    EXPECT_TRUE(uber_compatible(state_of(ProgramBits::resolve_sample, 2, 1)));
    EXPECT_TRUE(uber_compatible(state_of(ProgramBits::path_edges, 0)));

    // Write masks: a blur writes the channels of F6-F9; the uber and layer-reading spill
    // also write the other target.
    EXPECT_EQ(dest_write_mask(state_of(ProgramBits::filter_blur, 2, 0, 9u << 6)), 9);
    EXPECT_EQ(dest_write_mask(state_of(ProgramBits::mask_color, 2)), 15);
    EXPECT_EQ(other_dest_write_mask(state_of(ProgramBits::uber, 2)), 15);
    EXPECT_EQ(other_dest_write_mask(state_of(ProgramBits::spill, 2, 0, 0)), 15);
    // Fill bit 0 picks the source of a spill. At 0 it reads the layer and writes the other target
    // too; at 1 it reads the colour, as checked further down, and leaves the other target alone.
    EXPECT_EQ(other_dest_write_mask(state_of(ProgramBits::spill, 2, 0, 1)), 0);

    // Image transfer fields: t = F4-F6, u = F7-F9.
    const auto image = [](uint32_t t, uint32_t u) {
        return state_of(ProgramBits::mask_image, 2, 0, (t << 4) | (u << 7));
    };
    // With t equal to u, as in the pairs 0,0 and 1,1, the tables are needed only while the second
    // argument is false. With t at 1 and u at 0 they are not needed even then, and with t at 2
    // they are needed although it is true.
    EXPECT_TRUE(reads_tables(image(0, 0), false));
    EXPECT_FALSE(reads_tables(image(0, 0), true));
    EXPECT_TRUE(reads_tables(image(1, 1), false));
    EXPECT_FALSE(reads_tables(image(1, 1), true));
    EXPECT_FALSE(reads_tables(image(1, 0), false));
    EXPECT_TRUE(reads_tables(image(2, 0), true));
    EXPECT_TRUE(reads_layer(state_of(ProgramBits::spill, 2)));
    EXPECT_TRUE(reads_color(state_of(ProgramBits::spill, 2, 0, 1)));
    // For a filter it is the layer bit that makes it read the layer in place of the colour.
    EXPECT_TRUE(reads_layer(state_of(ProgramBits::filter_color, 2, 0, 0, false, true)));
    EXPECT_FALSE(reads_color(state_of(ProgramBits::filter_color, 2, 0, 0, false, true)));
}

// In the masks the high byte holds what a draw writes and the low byte what it reads, with the
// same bits in both: 0x01 stencil, 0x02 colour, 0x04 layer, 0x08 accumulated coverage, 0x10 clip
// mask, 0x20 depth. Clipped colour with depth state 2 gives 0x2232: it writes depth and colour,
// and reads depth, clip mask and colour.
TEST(RenderStateWord, ResourcesCostsAndBlendRewrites) {
    const struct {
        const char* what;
        RenderState state;
        uint8_t depth, stencil;
        uint16_t mask;
    } cases[] = {
        {"a primitive's interior reads its target through the blend",
         state_of(ProgramBits::primitive_color, source_over, 1), 0, 0, 0x0202},
        {"copied, it reads nothing", state_of(ProgramBits::primitive_color, copy, 1), 0, 0, 0x0200},
        {"copied with depth and stencil tests", state_of(ProgramBits::primitive_color, copy, 1), 1, 3, 0x0221},
        {"a primitive's edge reads its target", state_of(ProgramBits::primitive_color, copy, 2), 0, 0, 0x0202},
        {"into the layer target", state_of(ProgramBits::mask_color, copy, 0, 0, false, true), 0, 0, 0x0400},
        {"path interior into the stencil's second bit", state_of(ProgramBits::path_interior, additive), 0, 7, 0x0909},
        {"accumulated copy keeps only the accumulation", state_of(ProgramBits::accumulator_color, accum_copy), 0, 0,
         0x0808},
        {"clip copy writes the clip mask", state_of(ProgramBits::mask_color, clip_copy), 0, 0, 0x1000},
        {"clip intersect reads it too", state_of(ProgramBits::mask_coverage, clip_intersect), 0, 0, 0x1010},
        {"clipped colour reads the clip mask", state_of(ProgramBits::mask_color, copy, 0, 0, true), 2, 0, 0x2232},
        {"the uber program reads and writes everything", state_of(ProgramBits::uber, copy), 0, 0, 0x3f3f},
        {"a spill reading the layer", state_of(ProgramBits::spill, copy), 0, 0, 0x0204},
    };
    for (const auto& c : cases) EXPECT_EQ(render_mask(c.state, c.depth, c.stencil), c.mask) << c.what;

    // Divided by the second argument, the costs come to 8 for the gradient, 50 for uber, 5 for the
    // path edges and 10 for the custom function.
    EXPECT_EQ(fill_rate(state_of(ProgramBits::mask_gradient, multiply), 10), 80);
    EXPECT_EQ(fill_rate(state_of(ProgramBits::uber, copy), 3), 150);
    EXPECT_EQ(fill_rate(state_of(ProgramBits::path_edges, 53 /* sdf_minimum_inverse */), 2), 10);
    EXPECT_EQ(fill_rate(state_of(ProgramBits::custom, 51 /* sdf_maximum */), 1), 10);

    const uint8_t plus_lighter = 43;
    RenderState s = state_of(ProgramBits::mask_color, plus_lighter);
    // The state is rewritten in place. Format 80 holds values up to 1, so the target itself cuts
    // off the sum and plain additive blending gives the same result without the shader. Formats
    // that can go beyond 1 have to keep the mode.
    simplify_plus_lighter(s, 80);
    EXPECT_EQ(state_blend_mode(s), additive);
    for (const PixelFormat unbounded : {PixelFormat(115), PixelFormat(552)}) {
        RenderState kept = state_of(ProgramBits::mask_color, plus_lighter);
        simplify_plus_lighter(kept, unbounded);
        EXPECT_EQ(state_blend_mode(kept), plus_lighter) << unbounded;
    }
    RenderState path = state_of(ProgramBits::path_interior, plus_lighter);
    simplify_plus_lighter(path, 80);
    // A path draw keeps the mode even in format 80, so the function counts as well as the format.
    EXPECT_EQ(state_blend_mode(path), plus_lighter);

    // At least one entry has to spell out the pair type, because the loop's element type can't be
    // deduced from bare braces. The entry for mode 2 shows that other modes pass through
    // unchanged.
    for (const auto& [from, to] : {std::pair<uint8_t, uint8_t>{48, 43}, {49, 44}, {50, subtract_s}, {2, 2}}) {
        RenderState t = state_of(ProgramBits::mask_color, from, 3, 5);
        disable_ignore_alpha_blend(t);
        // Comparing whole words shows that coverage 3 and fill 5 survive and only the blend bits
        // change. The cast to int makes the message print a number, since a uint8_t prints as a
        // character.
        EXPECT_EQ(t, state_of(ProgramBits::mask_color, to, 3, 5)) << int(from);
    }
}

TEST(RenderPipeline, FixedFunctionBlending) {
    using BF = BlendFactor;
    using BO = BlendOperation;
    // Copy needs no blending, as an unblended write already replaces the target. Multiply is
    // worked out in the shader, so blending here as well would apply it twice.
    EXPECT_FALSE(blend_state(copy, false).enabled);
    EXPECT_FALSE(blend_state(multiply, false).enabled);
    EXPECT_FALSE(blend_state(shader_blend_mode, false).enabled);
    const struct {
        uint8_t mode;
        bool alpha_only;
        // The values run: enabled, colour and alpha operation, source colour and alpha factor,
        // destination colour and alpha factor. Clip intersect thus multiplies the source by the
        // destination and adds nothing: 0.5 drawn onto 0.5 leaves 0.25.
        BlendState expected;
    } cases[] = {
        {clear, false, {true, BO::add, BO::add, BF::zero, BF::zero, BF::zero, BF::zero}},
        {source_over,
         false,
         {true, BO::add, BO::add, BF::one, BF::one, BF::one_minus_source_alpha, BF::one_minus_source_alpha}},
        {14 /* exclusion */,
         false,
         {true, BO::add, BO::add, BF::one_minus_destination_color, BF::one, BF::one_minus_source_color,
          BF::one_minus_source_alpha}},
        {maximum, false, {true, BO::max, BO::max, BF::one, BF::one, BF::one, BF::one}},
        {subtract_s, false, {true, BO::reverse_subtract, BO::reverse_subtract, BF::one, BF::one, BF::one, BF::one}},
        {clip_intersect,
         false,
         {true, BO::add, BO::add, BF::destination_color, BF::destination_alpha, BF::zero, BF::zero}},
        {24 /* pass_through */,
         false,
         {true, BO::add, BO::add, BF::one, BF::one, BF::one_minus_source_alpha, BF::one_minus_source_alpha}},
        // The target's colour channels hold alpha: alpha factors move to colour.
        {source_over, true, {true, BO::add, BO::add, BF::one, BF::zero, BF::one_minus_source_color, BF::zero}},
        {3 /* source_in */, true, {true, BO::add, BO::add, BF::destination_color, BF::zero, BF::zero, BF::zero}},
        {10 /* exclusive_or */,
         true,
         {true, BO::add, BO::add, BF::one_minus_destination_color, BF::zero, BF::one_minus_source_color, BF::zero}},
    };
    for (const auto& c : cases) EXPECT_EQ(blend_state(c.mode, c.alpha_only), c.expected) << int(c.mode);
}

// The arrays follow the order of the targets: main colour, coverage, layer. Coverage keeps
// accumulated coverage in green and the clip mask in red, so a draw that updates one must mask out
// the other or it would destroy it.
TEST(RenderPipeline, TargetsMasksAndBlending) {
    using BF = BlendFactor;
    const uint8_t R = ColorMask::red, G = ColorMask::green;
    const struct {
        const char* what;
        RenderState state;
        PassAttributes pass;
        // A target the pass doesn't have still shows mask 15 with blending off, so 15 in such a
        // slot does not mean that the draw writes there.
        uint8_t masks[3];
        bool blending[3];
    } cases[] = {
        {"a colour draw without coverage target",
         state_of(ProgramBits::mask_color, source_over),
         bgra(),
         {15, 15, 15},
         {true, false, false}},
        {"mask accumulation writes the coverage target's green only",
         state_of(ProgramBits::mask_accumulate, additive),
         bgra(true, true),
         {0, G, 0},
         {false, true, false}},
        {"path edges write stencil only",
         state_of(ProgramBits::path_edges, copy),
         bgra(true),
         {0, 0, 15},
         {false, false, false}},
        {"uber writes red and green of coverage and both colour targets",
         state_of(ProgramBits::uber, source_over),
         bgra(true, true),
         {15, R | G, 15},
         {false, false, false}},
        {"accumulators keep coverage in green and draw colour",
         state_of(ProgramBits::accumulator_color, source_over),
         bgra(true),
         {15, G, 15},
         {true, false, false}},
        {"accumulator coverage draws no colour",
         state_of(ProgramBits::accumulator_coverage, source_over),
         bgra(true),
         {0, G, 15},
         {false, false, false}},
        {"clip copy writes the clip mask into red",
         state_of(ProgramBits::mask_coverage, clip_copy),
         bgra(true),
         {0, R, 15},
         {false, true, false}},
        {"inverse clip copy blends as clip copy",
         state_of(ProgramBits::accumulator_coverage, clip_copy_inverse),
         bgra(true),
         {0, G | R, 15},
         {false, true, false}},
        {"accumulated copy keeps green",
         state_of(ProgramBits::accumulator_color, accum_copy),
         bgra(true),
         {0, G, 15},
         {false, true, false}},
        {"a layer draw writes the layer target",
         state_of(ProgramBits::alpha_effect, source_over, 0, 0, false, true),
         bgra(false, true),
         {0, 15, 15},
         {false, false, true}},
        {"spill reading the layer writes both",
         state_of(ProgramBits::spill, source_over),
         bgra(false, true),
         {15, 15, 15},
         {true, false, false}},
        {"shader blending leaves fixed blending off",
         state_of(ProgramBits::mask_color, multiply),
         bgra(),
         {15, 15, 15},
         {false, false, false}},
    };
    for (const auto& c : cases) {
        const auto d = PipelineDescription::make(c.state, c.pass);
        // The assertion ends the test before an empty result could be dereferenced below.
        ASSERT_TRUE(d) << c.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d->color[i].write_mask, c.masks[i]) << c.what << " target " << i;
            EXPECT_EQ(d->color[i].blend.enabled, c.blending[i]) << c.what << " target " << i;
        }
    }

    // Formats of the targets, and blending on the coverage target for the draw's mode.
    PassAttributes pass = bgra(true, true);
    pass.layer_format = 115;
    pass.depth_stencil = DepthStencilFormat::depth_stencil;
    pass.sample_count = 4;
    const auto d = PipelineDescription::make(state_of(ProgramBits::path_interior, additive), pass);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->color[0].format, 80u);
    EXPECT_EQ(d->color[1].format, coverage_pixel_format);
    EXPECT_EQ(d->color[2].format, 115u);
    EXPECT_EQ(d->color_count(), 3u);
    // Factors of one on both sides are additive's, so the draw's own mode reaches the coverage
    // target.
    EXPECT_EQ(d->color[1].blend.source_rgb, BF::one);
    EXPECT_EQ(d->color[1].blend.destination_rgb, BF::one);
    EXPECT_EQ(d->depth_format, depth_stencil_pixel_format(DepthStencilFormat::depth_stencil));
    // Depth and stencil share one combined format here, so both fields must name it.
    EXPECT_EQ(d->stencil_format, d->depth_format);
    EXPECT_EQ(d->sample_count, 4);
    EXPECT_STREQ(d->vertex_function, "path_interior_vertex");
    EXPECT_STREQ(d->fragment_function, "path_interior_fragment");
    EXPECT_EQ(d->vertex_specialised_name, "v" + d->key.formatted());
    EXPECT_EQ(d->fragment_specialised_name, "");
    EXPECT_EQ(d->label, "path_interior");

    // Destination alpha only changes the main target's blending.
    PassAttributes alpha_only = bgra();
    alpha_only.dest_alpha_only = true;
    const auto a = PipelineDescription::make(state_of(ProgramBits::mask_color, source_over), alpha_only);
    ASSERT_TRUE(a);
    // Source over would normally use the source alpha here. The coverage target's blending is not
    // meant to change with this attribute, so it must not be set for the whole pipeline.
    EXPECT_EQ(a->color[0].blend.destination_rgb, BF::one_minus_source_color);
    EXPECT_EQ(a->color[0].blend.destination_alpha, BF::zero);
    const auto stencil_only = PipelineDescription::make(state_of(ProgramBits::path_edges, copy), bgra(true));
    ASSERT_TRUE(stencil_only);
    // Path edges write no colour, so there is no fragment function and callers must allow for
    // null. The colour count is still 2, because it follows the targets of the pass and not what
    // the draw writes.
    EXPECT_EQ(stencil_only->fragment_function, nullptr);
    EXPECT_EQ(stencil_only->color_count(), 2u);
}

// make returns an empty result for a function, blend mode or pass it can't serve, so callers have
// to test it before use.
TEST(RenderPipeline, StatesNoPipelineDraws) {
    EXPECT_FALSE(PipelineDescription::make(state_of(ProgramBits::custom, source_over), bgra()));
    EXPECT_FALSE(PipelineDescription::make(state_of(45, source_over), bgra()));
    EXPECT_FALSE(PipelineDescription::make(state_of(ProgramBits::mask_color, 54), bgra()));
    EXPECT_FALSE(PipelineDescription::make(state_of(ProgramBits::mask_color, source_over), PassAttributes{}));
    // A layer draw into a pass without a layer target.
    EXPECT_FALSE(PipelineDescription::make(state_of(ProgramBits::mask_color, source_over, 0, 0, false, true), bgra()));
    // The pass has both a coverage and a layer target, so no function can fail merely for want of
    // one.
    for (uint8_t f = 0; f < Program::pipeline_program_count; ++f)
        EXPECT_TRUE(PipelineDescription::make(state_of(f, source_over), bgra(true, true))) << int(f);
    // The format field ends below 1024, and a larger number would run into the bits above it.
    // format_word ends the process instead, which the death test observes in a child process.
    EXPECT_DEATH((void)PassAttributes{1024}.format_word(), "invalid pixel format");
}

TEST(RenderPipeline, ConstantsDerivedStateAndUberGlobals) {
    PassAttributes pass = bgra(true);
    pass.color_format = 115; // half float
    pass.linear_color = true;
    const RenderState s = state_of(ProgramBits::accumulator_gradient, clip_copy_inverse, 0, 1);
    const auto d = PipelineDescription::make(s, pass);
    ASSERT_TRUE(d);
    // The 64-bit state word is split into a low and a high half because the constants are 32 bits
    // wide. The custom identifier, from bit 38 up, travels in the high half.
    EXPECT_EQ(d->constants[0], uint32_t(s));
    EXPECT_EQ(d->constants[1], uint32_t(s >> 32));
    EXPECT_EQ(d->constants[2], pass.format_word());
    // Inverse clip, unbounded float format, the gradient's tables; neither discard (an
    // accumulator), no shader blending.
    EXPECT_EQ(d->constants[3], DerivedState::inverse_clip | DerivedState::unbounded_format |
                                   DerivedState::float_format | DerivedState::transfer_tables);

    const UberGlobals g = uber_globals(d->key, 6);
    // The blend mode sits in the low six bits and the second argument follows from bit 6: 21 + 6 *
    // 64 = 405.
    EXPECT_EQ(g.state1, uint32_t(clip_copy_inverse) | (6u << 6));
    EXPECT_EQ(g.parameters[0], 7);
    EXPECT_EQ(g.parameters[3], 2);
    EXPECT_EQ(g.p5, 1); // raised for the clip modes
    EXPECT_EQ(g.p6, 28);
    EXPECT_EQ(g.p7, 1);
    // Here p5 is 1 without a clip mode, so it depends on the function too: mask_coverage raises it
    // under source over, mask_color does not.
    EXPECT_EQ(uber_globals(FormattedRenderState(state_of(ProgramBits::mask_coverage, 2), 80), 0).p5, 1);
    EXPECT_EQ(uber_globals(FormattedRenderState(state_of(ProgramBits::mask_color, 2), 80), 0).p5, 0);

    const FormattedRenderState uber =
        uber_key(FormattedRenderState(state_of(ProgramBits::resolve_color, 2), 0xf0050), true);
    // Blend mode 2 is gone from the state word, so draws that differ only in it can share an uber
    // pipeline. In the pass word, format 0x50 stays, the bits of 0xf0000 are cleared and 0x8000 is
    // set.
    EXPECT_EQ(uber, FormattedRenderState(1, 0, 0x8050 | 0x8000));
    EXPECT_EQ(uber_key(FormattedRenderState(state_of(ProgramBits::mask_color, 2), 0x1050), false),
              FormattedRenderState(0, 0, 0x1050));
}

TEST(RenderPipeline, FixedStates) {
    using C = CompareFunction;
    using O = StencilOperation;
    // The states are looked up by number, and a number past the last one gives an empty result, as
    // 8, 3 and 6 do for stencil, depth and sampler. The fields are the comparison, the operation,
    // the read mask and the write mask.
    EXPECT_EQ(*stencil_description(0), (StencilDescription{C::always, O::keep, 0xff, 0xff}));
    EXPECT_EQ(*stencil_description(4), (StencilDescription{C::equal, O::zero, 0xff, 0xff}));
    EXPECT_EQ(*stencil_description(6), (StencilDescription{C::not_equal, O::zero, 0xff, 0xff}));
    // State 7 tests bit 0 and writes bit 1, so the result of one step can be kept beside the bit
    // it was derived from.
    EXPECT_EQ(*stencil_description(7), (StencilDescription{C::equal, O::replace, 1, 2}));
    EXPECT_FALSE(stencil_description(8));
    EXPECT_EQ(*depth_description(0), (DepthDescription{C::always, false}));
    EXPECT_EQ(*depth_description(2), (DepthDescription{C::greater_equal, true}));
    EXPECT_FALSE(depth_description(3));
    // Sampler 0 is empty as well, so usable sampler numbers start at 1.
    EXPECT_FALSE(sampler_description(0));
    // The two flags say whether to blend between mipmap levels and whether coordinates are
    // normalised; without the second they count in pixels.
    EXPECT_EQ(*sampler_description(3), (SamplerDescription{SamplerFilter::linear, true, true}));
    EXPECT_EQ(*sampler_description(5), (SamplerDescription{SamplerFilter::linear, false, false}));
    EXPECT_FALSE(sampler_description(6));
    // Every image filter has a sampler: nearest, linear, between mipmap levels, and texels
    // by pixel coordinates for the filters the shader does.
    const SamplerDescription by_filter[] = {{SamplerFilter::nearest, false, true},
                                            {SamplerFilter::linear, false, true},
                                            {SamplerFilter::linear, true, true},
                                            {SamplerFilter::linear, false, false},
                                            {SamplerFilter::linear, false, false}};
    for (int filter = 0; filter < 5; ++filter)
        EXPECT_EQ(sampler_description(image_filter_sampler(filter)), by_filter[filter]) << filter;
}

// Every state the recording tests queue has a pipeline in the pass it was queued in, its
// key's text reads back, and the JSON list has one pipeline for each.
TEST(RenderPipeline, RecordedStatesHavePipelines) {
    // The keys are collected as they are made, so the JSON list is built from the same keys the
    // pipelines carry.
    std::vector<FormattedRenderState> keys;
    for (const auto& recorded : qxtest::recorded_pipeline_states()) {
        const auto d = PipelineDescription::make(recorded.state, qxtest::recorded_pass_attributes(recorded));
        // A failure here leaves the whole test, so the count at the end is compared only when each
        // recorded state has given its key.
        ASSERT_TRUE(d) << std::hex << recorded.state;
        EXPECT_TRUE(d->vertex_function) << std::hex << recorded.state;
        EXPECT_EQ(FormattedRenderState(d->key.formatted()), d->key);
        keys.push_back(d->key);
    }
    const nlohmann::json doc = JSONPipeline::make_pipeline_set(keys);
    // The count is taken against the keys as pushed, repeats included, so it would fail if equal
    // keys were recorded twice and merged in the list.
    EXPECT_EQ(doc["pipelines"]["render_pipelines"].size(), keys.size());
}
