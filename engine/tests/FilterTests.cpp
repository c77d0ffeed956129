// Layer filters and the filter styles that make them: how each filter grows the region
// it writes, merges with the filter before it and interpolates; the filter chain of a
// layer; the styles' print and archive form (read back whole, or refused, and read by
// protoc as written); what an optimising builder turns a filter style into, printed
// beside the list recorded without optimisation; and which groups take a colour function
// into their items.

#include "FillColorSupport.h"
#include "base/ProtobufDecoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/ColorFunctions.h"
#include "displaylist/styles/FilterStyle.h"
#include "displaylist/styles/GeometryStyles.h"
#include "displaylist/styles/ShadowStyle.h"
#include "displaylist/styles/StyleCodec.h"

#include "CoverageTestSupport.h"
#include "StyleTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace QX::DisplayList;
using namespace qxstyle;
using QX::Mixable;
using QX::Rect;
namespace CS = QX::ColorStyle;
namespace F = QX::Filter;

namespace {

// Forwards to the helper of the same name in qxstyle. The call must stay qualified: an unqualified
// one would find this overload first and recurse without end.
void draw_rect(Builder& builder, State& state, const Rect& r, const QX::FillData& fill,
               QX::BlendMode mode = QX::BlendMode::source_over) {
    qxstyle::draw_rect(builder, state, r, fill, mode);
}

// Draws through the builder's current state, so styles already added to that state apply to the
// rectangle. The item lands in the root list of the builder's contents, from where some tests lift
// it out again.
void draw_rect(Builder& builder, const Rect& r, const QX::FillData& fill) {
    draw_rect(builder, builder.state(), r, fill);
}

using FilterRecording = std::function<void(Builder&, State&)>;

// Null contents print as an empty string. A recording that leaves nothing behind can therefore
// still be checked for what must not appear in it.
std::string print(const Contents* contents) {
    QX::SexpString sexp;
    if (contents) contents->print(sexp);
    return sexp.text();
}

// Runs one recording in a fresh builder and returns its printed list. The cases call it twice with
// the same recording, once per setting, so a recording must not carry anything over from one run
// to the next.
std::string record_filters(const FilterRecording& recording, bool optimized) {
    Builder builder;
    builder.set_optimized(optimized);
    builder.reset_contents();
    recording(builder, builder.state());
    Contents* contents = builder.move_contents();
    // Printed before the release: the text is a copy, while the contents may be gone once this
    // reference is given up.
    std::string text = print(contents);
    if (contents) contents->release();
    return text;
}

// Has static lifetime because item factories keep a pointer to their fill rather than a local copy
// made here.
const QX::FillData red{qxtest::fill_rgba(1, 0, 0)};

// Builds a recording that first adds a style and then draws one 10 x 10 rectangle, an order that
// matters because a style only reaches what is drawn after it. Both arguments are captured by
// value, so the returned function outlives the temporaries written in the case tables. The
// rectangle goes through the builder's state, which is the state record_filters passes in.
FilterRecording styled_rect(const std::function<void(Builder&, State&)>& add, const QX::FillData& fill = red) {
    return [=](Builder& b, State& s) {
        add(b, s);
        draw_rect(b, Rect(0, 0, 10, 10), fill);
    };
}

// A blur without a mask and with the same radius on both axes. Tests that need an oval blur set
// radius.y afterwards.
F::GaussianBlur gaussian_blur(float radius, uint32_t flags = 0, const Rect* crop = nullptr) {
    return F::GaussianBlur(radius, nullptr, crop, flags);
}

// The filter holds a pointer to its colour function, so the function is placed in the given heap,
// and that heap must outlive the filter.
F::ColorMatrix matrix_filter(QX::Heap& heap, const CS::HueRotation& hue, uint32_t flags) {
    return F::ColorMatrix(flags, heap.emplace<CS::MatrixFn<CS::HueRotation>>(hue));
}

} // namespace

// Each filter's reach: the region it can write from a given one (dod) and the one it reads
// to write it (roi).
TEST(LayerFilters, RegionsEachFilterReachesAndReads) {
    // The input of nearly each row below. A filter that grows by n on each side turns it into (-n,
    // -n, 10 + 2n, 10 + 2n).
    const Rect ten(0, 0, 10, 10);
    const Rect crop(2, 2, 4, 4);
    // Holds the matrix functions that the colour-matrix filters point to, so it is declared before
    // them and destroyed after them.
    QX::Heap heap(nullptr, 0, 0);
    CS::Brightness brighter(0.5f);
    // One row per case: the filter's dod and roi of the rectangle.
    const auto row = [](const char* what, const auto& filter, Rect in, Rect dod_out, Rect roi_out) {
        // dod and roi change the rectangle they are given, so each starts from its own copy of the
        // input.
        Rect d = in, r = in;
        filter.dod(d);
        filter.roi(r);
        EXPECT_EQ(d, dod_out) << what << ": " << d.description();
        EXPECT_EQ(r, roi_out) << what << ": " << r.description();
    };
    // Brightness leaves alpha alone, so a clear pixel stays clear and the filter has nothing to
    // write outside its input.
    F::ColorMatrix keeps_alpha(0, heap.emplace<CS::MatrixFn<CS::Brightness>>(brighter));
    // A colour matrix adding a constant to alpha writes everywhere.
    QX::ColorMatrix add_alpha;
    // Four rows of five, one row per output channel, with the constant in the fifth column. The
    // last row reads alpha' = alpha + 0.25, so a fully clear pixel comes out at 0.25.
    const float rows[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0.25f};
    add_alpha.set_color_matrix(rows);
    F::ColorMatrix flood(0, heap.emplace<CS::MatrixFn<CS::Matrix>>(CS::Matrix{add_alpha}));
    // The reach is 2.8 times the radius, rounded up: 2.8 becomes 3, and the sides grow from 10 to
    // 10 + 2 * 3 = 16. What is read grows just as far as what is written.
    row("blur radius 1 grows 3 each side", gaussian_blur(1), ten, Rect(-3, -3, 16, 16), Rect(-3, -3, 16, 16));
    row("blur radius 1.2: ceil(3.36)", gaussian_blur(1.2f), ten, Rect(-4, -4, 18, 18), Rect(-4, -4, 18, 18));
    // Zero width counts as empty even with a height of 10. Growing it would turn nothing into a
    // visible region.
    row("blur leaves an empty rect", gaussian_blur(4), Rect(0, 0, 0, 10), Rect(0, 0, 0, 10), Rect(0, 0, 0, 10));
    row("blur leaves an infinite rect", gaussian_blur(4), Rect::infinite(), Rect::infinite(), Rect::infinite());
    // The uncropped reach would be (-3, -3, 16, 16). The crop lies inside that, so it is the
    // result for both regions.
    row("blur cropped", gaussian_blur(1, 0, &crop), ten, crop, crop);
    // Growth follows the larger magnitude of the two distances, 4 here, on every side: 10 + 2 * 4
    // = 18.
    row("distance (4, -4)", F::Distance(4, -4, 1, 0), ten, Rect(-4, -4, 18, 18), Rect(-4, -4, 18, 18));
    row("distance with alpha as distance", F::Distance(4, -4, 1, 4u << 9), ten, ten, ten);
    // With the first distance below the second, the written region has no bound, but the reading
    // still has one: the larger magnitude, 3, on each side.
    row("distance outer below inner", F::Distance(-2, 3, 1, 0), ten, Rect::infinite(), Rect(-3, -3, 16, 16));
    row("brightness keeps alpha: no growth", keeps_alpha, ten, ten, ten);
    // The two regions differ here: every pixel may be written, yet each output pixel depends only
    // on the input pixel at the same place, so the read region stays as it was.
    row("alpha offset writes everywhere", flood, ten, Rect::infinite(), ten);
    row("curves never grow", F::RGBACurves{}, ten, ten, ten);
}

TEST(LayerFilters, ChainMergesWhatItCanAndGrowsTheLayer) {
    Builder builder;
    builder.reset_contents();
    // A reference into the builder's contents. It stays good because this test never resets or
    // moves those contents.
    QX::Heap& heap = builder.contents()->heap;
    QX::DisplayList::Layer* layer = builder.make_layer(0);
    draw_rect(builder, Rect(0, 0, 10, 10), red); // into the root: give the layer its own item
    // Lifts the item out of the root list by hand. Both ends of that list are cleared, since an
    // item left in the root would belong to two lists once the layer takes it.
    Item* item = builder.contents()->root.items;
    builder.contents()->root.items = builder.contents()->root.last_item = nullptr;
    layer->append_item(item);

    // Blurs of equal flags add their variances: 3 then 4 is 5.
    layer->append_filter(heap.emplace<GenericFilter<F::GaussianBlur>>(gaussian_blur(3)));
    // Gaussian blurs in a row combine by variance, so 9 + 16 = 25 gives a radius of 5, and the
    // chain keeps one entry in place of two.
    layer->append_filter(heap.emplace<GenericFilter<F::GaussianBlur>>(gaussian_blur(4)));
    ASSERT_EQ(layer->filter_count(), 1u);
    // The chain starts at layer->filters. The second part of filter_data() is untyped, so the cast
    // must name the kind of filter really stored there.
    EXPECT_FLOAT_EQ(static_cast<const F::GaussianBlur*>(layer->filters->filter_data().second)->radius.y, 5);
    // Different flags stay apart.
    layer->append_filter(heap.emplace<GenericFilter<F::GaussianBlur>>(gaussian_blur(1, F::GaussianBlur::opaque)));
    EXPECT_EQ(layer->filter_count(), 2u);
    {
        // A variable blur keeps its own mask: it never merges into a blur before it.
        QX::DisplayList::Layer scratch(99, 0);
        // Works on a layer of its own so that the filter count of the main chain, checked further
        // down, is not disturbed.
        scratch.append_filter(heap.emplace<GenericFilter<F::GaussianBlur>>(gaussian_blur(1)));
        draw_rect(builder, Rect(0, 0, 4, 4), red);
        // The mask is drawn as an ordinary root item and then detached, as was done for the
        // layer's item, so that the blur alone refers to it.
        Item* mask = builder.contents()->root.items;
        builder.contents()->root.items = builder.contents()->root.last_item = nullptr;
        scratch.append_filter(heap.emplace<GenericFilter<F::GaussianBlur>>(F::GaussianBlur(2, mask, nullptr, 0)));
        EXPECT_EQ(scratch.filter_count(), 2u);
    }
    // Colour matrices of equal flags become one that runs the first function, then the second.
    layer->append_filter(heap.emplace<GenericFilter<F::ColorMatrix>>(matrix_filter(heap, CS::HueRotation(0.5f), 1)));
    // Carries the same flags as the matrix before it and is folded in. The next one, with flags 2,
    // works in another space and starts a new entry.
    layer->append_filter(heap.emplace<GenericFilter<F::ColorMatrix>>(matrix_filter(heap, CS::HueRotation(0.25f), 1)));
    layer->append_filter(heap.emplace<GenericFilter<F::ColorMatrix>>(matrix_filter(heap, CS::HueRotation(0.125f), 2)));
    // The four are the merged blur of radius 5, the opaque blur of radius 1, the merged pair of
    // hue rotations and the lone rotation with flags 2.
    EXPECT_EQ(layer->filter_count(), 4u);
    QX::SexpString sexp;
    layer->print(sexp, 0);
    const std::string text = sexp.text();
    EXPECT_NE(text.find("(filters"), std::string::npos) << text;
    // Angles are given in radians and printed in degrees: 0.5 prints as 28.6479 and 0.25 as
    // 14.3239. The first function appended must come first in the text, since it is the first to
    // run.
    const size_t first = text.find("(color-matrix linear");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_LT(text.find("(angle 28.6479 deg)", first), text.find("(angle 14.3239 deg)", first)) << text;
    EXPECT_NE(text.find("(color-matrix non-linear"), std::string::npos) << text;

    // Bounds: 10 x 10 blurred by 5 (ceil 14) then by 1 (ceil 3).
    EXPECT_EQ(layer->bounds(), Rect(-17, -17, 44, 44)) << layer->bounds().description();
    // A copy keeps the chain, and a transform scales the blurs.
    QX::DisplayList::Layer* copied = layer->copy(builder, 0);
    EXPECT_EQ(copied->filter_count(), 4u);
    // Doubles both axes. The copy is transformed rather than the layer itself, and its first blur
    // then goes from radius 5 to 10.
    CachedTransform twice(builder, QX::AffineTransform{2, 0, 0, 2, 0, 0}, nullptr);
    copied->apply_transform(twice);
    EXPECT_FLOAT_EQ(static_cast<const F::GaussianBlur*>(copied->filters->filter_data().second)->radius.x, 10);

    // A layer that may be rasterised coarser follows its blur: drawn twice as large, a
    // blur of 40 layer units needs a raster scale of 5.25 / 80.
    QX::DisplayList::Layer* coarse = builder.make_layer(QX::DisplayList::Layer::filter_scale);
    // The filter_scale flag given to make_layer is what lets this layer choose a coarser raster. A
    // radius of 40 is wide enough to make it do so.
    coarse->append_filter(heap.emplace<GenericFilter<F::GaussianBlur>>(gaussian_blur(40)));
    coarse->apply_transform(twice);
    // Under the doubling the blur is 80 units wide. A scale of 5.25 / 80 = 0.065625 brings it down
    // to 5.25 raster pixels.
    EXPECT_FLOAT_EQ(coarse->scale, 5.25f / 80);
    // Layers from make_layer live in the builder's heap, so they are ended by calling the
    // destructor and not with delete.
    coarse->~Layer();

    // An alpha-only layer keeps no filter that only changes colours; a blur stays.
    copied->discard_color(QX::DisplayList::Layer::Effect{});
    EXPECT_TRUE(copied->flags & QX::DisplayList::Layer::alpha_only);
    // The chain drops from four to two: both hue rotation entries only change colours and leave
    // alpha alone, while the two blurs move alpha about and so still matter.
    EXPECT_EQ(copied->filter_count(), 2u);
    copied->~Layer();
    layer->~Layer();
}

// Each filter kind alone against a missing partner and against a changed one.
// A variable blur's mask drawn into a plane of one byte a pixel, as the GPU's renderer
// takes it: covered where the mask item is, clear elsewhere, and nothing without a mask.
TEST(LayerFilters, VariableBlurMaskCoverage) {
    Builder builder;
    builder.reset_contents();
    draw_rect(builder, Rect(2, 3, 4, 2), red);
    Item* mask = builder.contents()->root.items;
    builder.contents()->root.items = builder.contents()->root.last_item = nullptr;
    const F::GaussianBlur variable(2, mask, nullptr, 0);
    // The plane is filled for a 10 x 8 target under the identity transform, so mask coordinates
    // and pixel indexes agree.
    const std::vector<uint8_t> plane = variable.mask_coverage(10, 8, QX::AffineTransform{}, QX::srgb_space, 1);
    ASSERT_EQ(plane.size(), 80u);
    size_t covered = 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            // Rows follow one another without padding, so pixel (x, y) sits at y * 10 + x.
            const uint8_t v = plane[y * 10 + x];
            // The mask's edges fall on whole pixels, so no pixel is partly covered and only the
            // two extreme values can occur.
            EXPECT_TRUE(v == 0 || v == 255) << x << ", " << y;
            covered += v == 255;
            if (v == 255) {
                EXPECT_TRUE(x >= 2 && x < 6) << x << ", " << y;
            }
        }
    // The mask rectangle is 4 wide and 2 high, which makes 8 covered pixels.
    EXPECT_EQ(covered, 8u);
    // Without a mask the result is an empty vector and not a plane of zeros, so a caller can tell
    // the two apart by size.
    EXPECT_TRUE(gaussian_blur(2).mask_coverage(10, 8, QX::AffineTransform{}, QX::srgb_space, 1).empty());
}

// Asks each filter style how it can mix with a partner, then checks the printed result of the mix.
// A null partner stands for the filter being absent at the other end, and what a style does then
// depends on its kind: a blur shrinks to nothing, curves go to the identity, a tint loses its
// alpha and a distance filter stays as it is.
TEST(FilterStyles, InterpolateTowardTheirPartnerOrAway) {
    Builder builder;
    builder.reset_contents();
    CachedTransform ct(builder, QX::AffineTransform{}, nullptr);
    Interpolator::State half_way{};
    half_way.progress = 0.5f;
    Interpolator::State end{};
    end.progress = 1;
    Interpolator::Contents contents;

    const FilterStyle<F::GaussianBlur> blur3(gaussian_blur(3));
    const FilterStyle<F::GaussianBlur> blur5(gaussian_blur(5));
    EXPECT_EQ(blur3.can_mix(contents, nullptr), Mixable::mixable);
    EXPECT_EQ(blur3.can_mix(contents, &blur3), Mixable::equal);
    EXPECT_EQ(blur3.can_mix(contents, &blur5), Mixable::mixable);
    // The radius is equal here and only the flags differ. That is enough to rule out a mix.
    EXPECT_EQ(blur3.can_mix(contents,
                            static_cast<const Style*>(
                                builder.contents()->heap.emplace<FilterStyle<F::GaussianBlur>>(gaussian_blur(3, 1)))),
              Mixable::none);
    // Mixed all the way toward no partner, the radius reaches zero, where the blur has no effect.
    EXPECT_NE(print(*blur3.mix(end, nullptr, ct)).find("(radius 0 0)"), std::string::npos);
    // Radii mix linearly, not by variance as in a merged chain: halfway between 3 and 5 is 4.
    EXPECT_NE(print(*blur3.mix(half_way, &blur5, ct)).find("(radius 4 4)"), std::string::npos);

    FilterStyle<F::RGBACurves> curves;
    // Maps red to full everywhere, as far from the identity as it can be. At the end of the mix
    // the same curve prints as 0, 1/3, 2/3, 1, which is the identity.
    curves.filter.red = F::Curve{{1, 1, 1, 1}};
    EXPECT_EQ(curves.can_mix(contents, nullptr), Mixable::still);
    EXPECT_NE(print(*curves.mix(end, nullptr, ct)).find("(red-curve 0 0.333333 0.666667 1)"), std::string::npos)
        << print(*curves.mix(end, nullptr, ct));

    // The tint has zero alpha, so the filter shows nothing and counts as equal to having no filter
    // at all.
    FilterStyle<F::LuminanceCurve> invisible(F::LuminanceCurve(0, F::Curve::identity(), qxtest::fill_rgba(1, 1, 1, 0)));
    EXPECT_EQ(invisible.can_mix(contents, nullptr), Mixable::equal);
    FilterStyle<F::LuminanceCurve> tinted(F::LuminanceCurve(0, F::Curve::identity(), qxtest::fill_rgba(1, 0, 0, 1)));
    EXPECT_EQ(tinted.can_mix(contents, nullptr), Mixable::still);
    // Only the alpha fades. The red stays, so the tint does not drift toward black on its way out.
    EXPECT_NE(print(*tinted.mix(end, nullptr, ct)).find("[1 0 0 0]"), std::string::npos);

    const FilterStyle<F::Distance> near(F::Distance(4, -4, 1, 0));
    const FilterStyle<F::Distance> far(F::Distance(8, -8, 1, 0));
    EXPECT_EQ(near.can_mix(contents, nullptr), Mixable::mixable);
    // Reported as mixable with nothing, yet even at the end of the mix the filter prints
    // unchanged: a distance filter does not fade.
    EXPECT_EQ(print(*near.mix(end, nullptr, ct)), print(near));
    EXPECT_EQ(near.can_mix(contents, &far), Mixable::still);
    // Each distance is averaged separately: (4 + 8) / 2 = 6 and (-4 - 8) / 2 = -6.
    EXPECT_NE(print(*near.mix(half_way, &far, ct)).find("(distance 6 -6)"), std::string::npos);
}

namespace {

// Every filter style kind, each away from its defaults.
void add_every_filter(Builder& b, State& s) {
    // Placed away from the origin and with unequal sides, so that swapped fields would show in the
    // printed bounds.
    const Rect crop(1, 2, 30, 40);
    // The 0x30 bits do not appear in the expected print. A reader that dropped them would only be
    // noticed by the comparison of bytes after reading back.
    F::GaussianBlur oval(3, nullptr, &crop, F::GaussianBlur::linear | F::GaussianBlur::dither | 0x30);
    oval.radius.y = 6;
    add_filter_style(s, b, std::move(oval));
    add_filter_style(s, b, gaussian_blur(2, F::GaussianBlur::opaque));
    // The flags pack several small fields. The 2 from bit 1 prints as the format and the 1 from
    // bit 9 as the edges, while the 3 from bit 5 is not in the expected print.
    add_filter_style(s, b, F::Distance(4, -2, 0.5f, (2u << 1) | (3u << 5) | (1u << 9)));
    F::RGBACurves curves;
    // Red and blue are left at their defaults, so the print must still show the identity for red
    // next to the changed green and alpha curves.
    curves.flags = F::premultiplied_flag;
    curves.green = F::Curve{{0.25f, 0.5f, 0.75f, 1}};
    curves.alpha = F::Curve{{0, 0, 0, 0}};
    add_filter_style(s, b, curves);
    add_filter_style(s, b,
                     F::LuminanceCurve(F::non_linear_flag, F::Curve{{0, 0.5f, 0.5f, 1}},
                                       qxtest::fill_rgba(0, 0.5f, 1, 0.75f)));
    // Archived as the matrix it computes: a matrix node reads back as itself.
    CS::Matrix saturate;
    saturate.value.set_saturate(0.5f);
    add_filter_style(s, b,
                     F::ColorMatrix(F::linear_flag, b.contents()->heap.emplace<CS::MatrixFn<CS::Matrix>>(saturate)));
}

} // namespace

// Takes each kind through its print form, its archive bytes, and back. The prints are compared
// first because read_back can only be checked against a text that is itself known to be right.
TEST(FilterStyles, PrintAndArchiveEachKind) {
    Builder builder;
    builder.reset_contents();
    add_every_filter(builder, builder.state());
    const std::vector<std::string> written = chain_prints(builder.state().style_chain);
    // The chain lists the newest style first, so these rows run in the reverse order of
    // add_every_filter. Each is only the start of the printed style.
    const std::vector<std::string> expected = {
        "(filter\n  (color-matrix linear\n    (color-matrix\n      (color-matrix\n        (row0",
        "(filter\n  (luminance-curve non-linear (curve 0 0.5 0.5 1)\n    (color [0 0.5 1 0.75]))",
        "(filter\n  (rgba-curves premultiplied (red-curve 0 0.333333 0.666667 1)",
        "(filter\n  (distance (format 2) (edges 1) (distance 4 -2) (scale 0.5))",
        "(filter\n  (blur opaque (radius 2 2))",
        "(filter\n  (blur linear dither (bounds 1 2 30 40) (radius 3 6))",
    };
    // Must stop the test on failure, since the loop below indexes the written list by the expected
    // one's size.
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(written[i].rfind(expected[i], 0), 0u) << "expected " << expected[i] << "\n got " << written[i];
    const std::vector<uint8_t> bytes = chain_bytes(builder.state().style_chain);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(read_back(bytes), written);
    // Read back and written again, the bytes are the same.
    auto contents = QX::refcounted_ptr<Contents>::adopt(new Contents(1));
    // The decoder reads from bytes without owning them, and the decoded styles go into contents.
    // Both must live until the chain has been encoded again. Comparing bytes also covers fields
    // that the print form leaves out.
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(chain_bytes(decode_style_chain(decoder, *contents)), bytes);
}

TEST(FilterStyles, ProtocReadsTheFieldsAsWritten) {
    // Skips and does not fail, as the tool is an optional part of the machine running the tests.
    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    Builder builder;
    builder.reset_contents();
    F::GaussianBlur oval = gaussian_blur(3, F::GaussianBlur::opaque | 0x10);
    // The archive stores the second radius as a ratio to the first: 6 / 3 = 2, which is the value
    // expected in field 9.
    oval.radius.y = 6;
    add_filter_style(builder.state(), builder, std::move(oval));
    add_filter_style(builder.state(), builder, F::Distance(4, -4, 2, 3u << 1));
    const std::vector<uint8_t> bytes = chain_bytes(builder.state().style_chain);
    // The process id keeps test processes that run at the same time from writing each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("qx-filters-" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // protoc opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // With --decode_raw protoc knows no schema and shows 32-bit fields as hexadecimal bits, which
    // is why the expected text is built with hex_float. Standard error is merged in, so a failing
    // protoc shows its message in the comparison.
    const std::string raw = qxtest::command_output("protoc --decode_raw < '" + path.string() + "' 2>&1");
    std::filesystem::remove(path);
    // Newest first: the distance filter (style field 6, member 6), then the blur (member 3)
    // with radius 3, the ratio 2 in field 9, opaque and quality 1.
    const std::string expected = "1 {\n  6 {\n    6 {\n      1 {\n        1: " + hex_float(4) +
                                 "\n        2: " + hex_float(-4) + "\n      }\n      2: " + hex_float(2) +
                                 "\n      3: 3\n    }\n  }\n}\n1 {\n  6 {\n    3 {\n      1: " + hex_float(3) +
                                 "\n      3: 1\n      8: 1\n      9: " + hex_float(2) + "\n    }\n  }\n}\n";
    EXPECT_EQ(raw, expected);
}

// Wraps handmade bytes as a style chain and reads them back, once alone and once behind a valid
// style. A refused style must take the valid one with it, so a reader never gets half a chain.
TEST(FilterStyles, BrokenInputIsRefusedWhole) {
    // An archive filter style whose blur has no fields. Missing fields fall back to defaults, so
    // this is valid input.
    const std::vector<uint8_t> good = field(6, field(3, {}));
    struct Case {
        const char* what;
        std::vector<uint8_t> style;
        bool refused;
    };
    // A tag for field 2 with wire type 0, then the value 1. It is a number where a reader that
    // expects a message in field 2 needs wire type 2.
    const std::vector<uint8_t> not_a_message{2 << 3 | 0, 1};
    // The hand-written floats are little-endian after a tag of wire type 5: 0, 0, 0x80, 0x7f is
    // 0x7f800000, positive infinity, and 0, 0, 0x80, 0x3f is 1.0. Tags are written as the field
    // number shifted by 3, combined with the wire type.
    const Case cases[] = {
        {"an empty blur", good, false},
        {"a blur with a mask item", field(6, field(3, field(7, {}))), true},
        {"a blur whose radius overflows",
         field(6, field(3, {1 << 3 | 5, 0, 0, 0x80, 0x7f, 9 << 3 | 5, 0, 0, 0x80, 0x7f})), true},
        {"a blur cropped to a rectangle of infinite width",
         field(6, field(3, field(2, {1 << 3 | 5, 0, 0, 0x80, 0x3f, 3 << 3 | 5, 0, 0, 0x80, 0x7f}))), true},
        {"a luminance colour that is not a message", field(6, field(2, not_a_message)), true},
        {"a colour matrix that is not a message", field(6, field(1, {1 << 3 | 0, 1})), true},
        {"the custom filter, not built", field(6, field(4, {})), true},
        {"an empty distance filter", field(6, field(6, {})), false},
        {"a distance filter of infinite scale", field(6, field(6, {2 << 3 | 5, 0, 0, 0x80, 0x7f})), true},
    };
    for (const Case& c : cases) {
        bool failed = false;
        // Field 1 is one entry of a style chain, so the bytes have the same shape as those an
        // encoded chain gives.
        std::vector<uint8_t> chain = field(1, c.style);
        const std::vector<std::string> alone = read_back(chain, &failed);
        EXPECT_EQ(failed, c.refused) << c.what;
        EXPECT_EQ(alone.empty(), c.refused) << c.what;
        // The valid style comes first, so it has already been read when the broken one is met. The
        // result must be empty all the same.
        std::vector<uint8_t> beside = field(1, good);
        beside.insert(beside.end(), chain.begin(), chain.end());
        EXPECT_EQ(read_back(beside).empty(), c.refused) << c.what;
    }
}

namespace {

// A layer begun with the flags, the rectangles drawn into it with their blend modes, then
// drawn through the state's styles.
void draw_group(Builder& b, State& s, uint32_t flags, const std::vector<QX::BlendMode>& modes) {
    // Opens the layer against the outer state. The styles on that state are not applied yet; they
    // take effect at the final draw_layer.
    Builder::LayerState* layer = b.begin_layer(s, flags);
    // Items are drawn through this inner state and so land in the new layer. It must be deleted
    // only after end_layer, which still needs it.
    State* inside = b.copy_state(*layer, s);
    float x = 0;
    for (QX::BlendMode mode : modes) {
        // The rectangles are 10 wide and placed 20 apart, so they never overlap. An empty list of
        // modes draws none and leaves the group empty.
        draw_rect(b, *inside, Rect(x, 0, 10, 10), QX::FillData{qxtest::fill_rgba(1, 1, 1)}, mode);
        x += 20;
    }
    QX::DisplayList::Layer* ended = b.end_layer(*inside);
    b.delete_state(inside);
    // Here the outer state's styles meet the finished group as a whole, at full alpha, which is
    // where the optimiser decides whether to fold, filter or drop it.
    b.draw_layer(ended, s, 1, QX::BlendMode::source_over);
}

// A colour or alpha multiply by the colour.
template <typename Multiply>
Multiply multiply_by(const QX::Fill::Color& color) {
    Multiply multiply;
    multiply.value.color = color;
    return multiply;
}

// The identity except for 0.25 added to alpha. No fill colour can stand in for this, because it
// also makes clear pixels outside the shapes visible.
QX::ColorMatrix alpha_lift() {
    QX::ColorMatrix m;
    const float rows[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0.25f};
    m.set_color_matrix(rows);
    return m;
}

} // namespace

// What an optimising builder makes of filter styles and of colour functions it cannot fold
// into a colour, each printed beside the same drawing recorded as it was made.
TEST(FilterExpansion, StylesBecomeFilteredLayers) {
    // This colour and the next are captured by reference in several recordings below, so they must
    // be declared ahead of the table and outlive it.
    const auto half_red = multiply_by<CS::ColorMultiply>(qxtest::fill_rgba(1, 0.5f, 0.5f, 1));
    const auto half_alpha_green = multiply_by<CS::AlphaMultiply>(qxtest::fill_rgba(0, 1, 0, 0.5f));
    // One drawing and the pieces of text to look for. The pieces under plain show that the
    // recording really holds the style, so that its absence from the optimised list means
    // something.
    struct Case {
        const char* what;
        FilterRecording recording;
        std::vector<std::string> plain;     // in the list recorded without optimisation
        std::vector<std::string> optimized; // in the optimised list
        std::vector<std::string> gone;      // not in the optimised list
    };
    const Case cases[] = {
        {"a small blur: a filtered layer at full scale",
         styled_rect([](Builder& b, State& s) { add_filter_style(s, b, gaussian_blur(4)); }),
         {"(styles", "(blur (radius 4 4))"},
         {"(draw-layer", "(layer ignored-by-needs-bg filter-scale", "(filters\n", "(blur (radius 4 4))"},
         {"(styles", "(scale"}},
        {"a wide blur: the layer at a reduced scale, the radius in its pixels",
         styled_rect([](Builder& b, State& s) { add_filter_style(s, b, gaussian_blur(40)); }),
         {"(blur (radius 40 40))"},
         {"(scale 0.13125)", "(blur (radius 5.25 5.25))"},
         {"(styles"}},
        {"a blur under a scaled transform: the radius in device pixels",
         styled_rect([](Builder& b, State& s) {
             // The scale comes before the filter, so the radius is measured in the scaled space: 1
             // * 2 = 2 device pixels once the style has become a layer filter.
             s.scale(2, 2);
             add_filter_style(s, b, gaussian_blur(1));
         }),
         {"(blur (radius 1 1))"},
         {"(blur (radius 2 2))"},
         {"(styles"}},
        {"a distance filter: a layer of its own",
         styled_rect([](Builder& b, State& s) { add_filter_style(s, b, F::Distance(4, -4, 1, 0)); }),
         {"(styles", "(distance (distance 4 -4))"},
         {"(draw-layer", "(filters", "(distance (distance 4 -4))"},
         {"(styles"}},
        {"a colour function adding alpha cannot fold: a colour-matrix filter",
         styled_rect([](Builder& b, State& s) { s.add_color_matrix_style(b, alpha_lift(), 0); }),
         {"(styles", "(color-matrix"},
         {"(draw-layer", "(filters\n", "(color-matrix"},
         {"(styles"}},
        {"a colour multiply over a group of plain shapes folds into their fills",
         [&](Builder& b, State& s) {
             // White times (1, 0.5, 0.5) is rgb(1, 0.5, 0.5) in each fill. With the function gone
             // the group has no effect left, so its layer disappears too.
             s.add_color_style(b, half_red, 0);
             draw_group(b, s, 0, {QX::BlendMode::source_over, QX::BlendMode::source_over});
         },
         {"(draw-layer", "(color-multiply"},
         {"rgb(1, 0.5, 0.5)"},
         {"(draw-layer", "(filters", "(styles"}},
        {"an alpha multiply over a group: the colours fold, the group takes the alpha",
         [&](Builder& b, State& s) {
             // The colour part goes into the items, but the 0.5 goes to the group once. Fading the
             // items one by one would let overlapping ones show through each other.
             s.add_color_style(b, half_alpha_green, 0);
             draw_group(b, s, 0, {QX::BlendMode::source_over, QX::BlendMode::source_over});
         },
         {"(draw-layer", "(alpha-multiply"},
         {"(draw-layer (alpha 0.5", "rgb(0, 1, 0)"},
         {"(filters", "(styles"}},
        {"a linear colour multiply over a linear group folds into the group's items",
         [&](Builder& b, State& s) {
             // The function and the group work in the same space, so folding is exact. The layer
             // itself stays, because it still has to composite linearly.
             s.add_color_style(b, half_red, F::linear_flag);
             draw_group(b, s, QX::DisplayList::Layer::linear, {QX::BlendMode::source_over, QX::BlendMode::source_over});
         },
         {"(layer linear", "(color linear"},
         {"(draw-layer\n        (layer linear", "rgb(1, 0.5, 0.5)"},
         {"(filters", "(styles", "rgb(1, 1, 1)"}},
        {"the same working non-linearly over a linear group stays a filter",
         [&](Builder& b, State& s) {
             // The same numbers applied in another space give other colours, so the items stay
             // white and the function runs on the finished group.
             s.add_color_style(b, half_red, F::non_linear_flag);
             draw_group(b, s, QX::DisplayList::Layer::linear, {QX::BlendMode::source_over, QX::BlendMode::source_over});
         },
         {"(layer linear", "(color non-linear"},
         {"(filters\n", "(color-matrix non-linear", "rgb(1, 1, 1)"},
         {"(styles", "rgb(1, 0.5, 0.5)"}},
        {"the same over a group with a multiply item stays a filter",
         [&](Builder& b, State& s) {
             // Tinting each item is not the same as tinting the result once items multiply: where
             // two overlap, a factor of 0.5 would count twice and give 0.25.
             s.add_color_style(b, half_red, 0);
             draw_group(b, s, 0, {QX::BlendMode::source_over, QX::BlendMode::multiply});
         },
         {"(draw-layer"},
         {"(draw-layer", "(filters\n", "(color-multiply"},
         {"(styles"}},
        {"a shadow: a blurred, tinted, offset copy under the content",
         styled_rect([](Builder& b, State& s) {
             // The shadow's offset appears as a transform on the blurred copy only. The content is
             // still drawn at the origin, and a midpoint of 0.5 means a plain alpha multiply is
             // enough for the tint.
             s.add_shadow(b, 4, 0.5f, {0, 5}, qxtest::fill_rgba(0, 0, 0, 0.5f), QX::BlendMode::source_over, 0);
         }),
         {"(shadow (radius 4) (offset 0 5)"},
         {"(draw-layer", "(blur (radius 4 4))", "(alpha-multiply", "(CTM [1 0; 0 1; 0 5])",
          "(draw (CTM [1 0; 0 1; 0 0]) (rect \"0 0 10 10\")"},
         {"(shadow", "(styles"}},
        {"a shadow knocked out where the content is: clipped by it, inverted",
         styled_rect([](Builder& b, State& s) {
             // A radius of zero needs no blur, so the shadow can be the shape itself filled with
             // the shadow colour. The inverse clip keeps it out from under the content.
             s.add_shadow(b, 0, 0.5f, {3, 3}, qxtest::fill_rgba(0, 0, 0, 0.5f), QX::BlendMode::source_over,
                          ShadowStyle::knock_out);
         }),
         {"(shadow (radius 0) (offset 3 3)"},
         {"(clip inverse", "(color \"rgba(0, 0, 0, 0.5)\")"},
         {"(shadow", "(blur"}},
        {"a shadow over content drawn at half alpha: shadow and content grouped",
         [](Builder& b, State& s) {
             // The 0.5 must apply once to shadow and content together. Applied to each alone, the
             // shadow would show through the half-clear content, hence the group with alpha 0.5.
             s.add_shadow(b, 2, 0.5f, {0, 2}, qxtest::fill_rgba(0, 0, 0, 0.5f), QX::BlendMode::source_over, 0);
             State& state = b.state();
             QX::Heap& heap = b.contents()->heap;
             // The item is built by hand because the draw_rect helpers take no alpha.
             ItemFactory factory{heap, state.copy_ctm(heap), 0.5f, QX::BlendMode::source_over, {}};
             factory.fill = &red;
             QX::Coverage::Primitive p;
             p.kind = QX::Coverage::Primitive::rect;
             p.size = {10, 10};
             factory(p);
             // Drawing through the state is what brings in the shadow style. The factory alone has
             // only made the item.
             b.draw(factory.result, state);
         },
         {"(shadow (radius 2)"},
         {"(draw-layer (alpha 0.5", "(blur (radius 2 2))"},
         {"(shadow"}},
        {"a shadow with a bent alpha ramp: blurred, then mapped through a gradient bent the same way",
         styled_rect([](Builder& b, State& s) {
             // A midpoint other than 0.5 bends the alpha ramp, which a matrix cannot express. The
             // tint is therefore a gradient looked up by alpha, from clear to half black.
             s.add_shadow(b, 4, 0.25f, {0, 5}, qxtest::fill_rgba(0, 0, 0, 0.5f), QX::BlendMode::source_over, 0);
         }),
         {"(shadow (radius 4) (midpoint 0.25)"},
         {"(gradient-effect (alpha [0 1])", "rgba(0, 0, 0, 0) midpoint(0.25) rgba(0, 0, 0, 0.5)", "(blur (radius 4 4))",
          "(CTM [1 0; 0 1; 0 5])"},
         {"(shadow", "(alpha-multiply"}},
        {"an empty group through a filter that adds alpha is kept: it shows",
         [&](Builder& b, State& s) {
             // Nothing is drawn in the group, but clear pixels come out with alpha 0.25, so
             // dropping it would change the picture.
             s.add_color_matrix_style(b, alpha_lift(), 0);
             draw_group(b, s, 0, {});
         },
         {"(draw-layer", "(color-matrix"},
         {"(draw-layer", "(filters\n"},
         {"(styles"}},
        {"an empty group through a colour filter that keeps alpha: nothing",
         [&](Builder& b, State& s) {
             // A multiply turns clear into clear, so an empty group stays invisible. The optimised
             // list has no pieces to look for, only ones that must be gone.
             s.add_color_style(b, half_red, 0);
             draw_group(b, s, 0, {});
         },
         {"(draw-layer"},
         {},
         {"(draw-layer", "(draw"}},
        {"an empty backdrop group through a colour filter: one backdrop item",
         [&](Builder& b, State& s) {
             // The group reads what lies behind it, so it is not empty in effect: the function
             // colours the backdrop, and one backdrop item does the same work without a layer.
             s.add_color_style(b, half_red, 0);
             draw_group(b, s, QX::DisplayList::Layer::needs_bg, {});
         },
         {"(draw-layer", "(layer needs-bg"},
         {"(backdrop-color-matrix"},
         {"(draw-layer", "(filters"}},
    };
    for (const Case& c : cases) {
        const std::string plain = record_filters(c.recording, false);
        const std::string optimized = record_filters(c.recording, true);
        // Looks for a piece anywhere in the text, so the order of pieces within a case is not
        // checked here.
        const auto has = [](const std::string& text, std::string piece) {
            for (size_t at; (at = piece.find("\\n")) != std::string::npos;) piece.replace(at, 2, "\n");
            return text.find(piece) != std::string::npos;
        };
        for (const std::string& piece : c.plain)
            EXPECT_TRUE(has(plain, piece)) << c.what << ": " << piece << "\n" << plain;
        for (const std::string& piece : c.optimized)
            EXPECT_TRUE(has(optimized, piece)) << c.what << ": " << piece << "\n" << optimized << "\nplain:\n" << plain;
        for (const std::string& piece : c.gone)
            EXPECT_FALSE(has(optimized, piece)) << c.what << ": " << piece << "\n" << optimized;
    }
}

namespace {

// One white rectangle drawn with the mode and alpha, appended to the layer.
void append_rect(Builder& b, QX::DisplayList::Layer& layer, QX::BlendMode mode, float alpha) {
    QX::Heap& heap = b.contents()->heap;
    // The factory stores the fill's address, so the colour must outlive this call. Being static,
    // it does.
    static const QX::FillData white{qxtest::fill_rgba(1, 1, 1)};
    // The rectangles share the state's transform and size, so items added to one layer lie exactly
    // on top of each other.
    ItemFactory factory{heap, b.state().copy_ctm(heap), alpha, mode, {}};
    factory.fill = &white;
    QX::Coverage::Primitive p;
    p.kind = QX::Coverage::Primitive::rect;
    p.size = {10, 10};
    factory(p);
    layer.append_item(factory.result);
}

std::string printed(const Item& item) {
    QX::SexpString sexp;
    item.print(sexp, 0);
    return sexp.text();
}

} // namespace

// A group without an effect takes a colour function into its items only when every item
// can take it exactly: the result keeps what the group drew under the function.
TEST(ColorLowering, GroupsTakeAColourFunctionIntoTheirItems) {
    // The cases refer to these functions by reference, so they are declared before the table and
    // must outlive it.
    const CS::MatrixFn<CS::ColorMultiply> redden(multiply_by<CS::ColorMultiply>(qxtest::fill_rgba(1, 0.5f, 0.5f, 1)));
    const CS::MatrixFn<CS::AlphaMultiply> fade(multiply_by<CS::AlphaMultiply>(qxtest::fill_rgba(1, 1, 1, 0.5f)));
    CS::Matrix lift;
    lift.value = alpha_lift();
    const CS::MatrixFn<CS::Matrix> add_alpha(lift);
    using QX::BlendMode;
    const BlendMode over = BlendMode::source_over;
    // One group, one function and whether the group may take it. The rows are filled by position,
    // so each must spell out the two defaulted members in the middle in order to reach takes.
    struct Case {
        const char* what;
        const QX::ColorMatrixFn& fn;
        uint32_t color_flags;
        uint32_t layer_flags;
        std::vector<std::pair<BlendMode, float>> items;
        bool nested_single = false; // a group of one rectangle after the items
        // Negative means no filter, since 0 is itself a valid set of flags.
        int filter_flags = -1;      // a colour-matrix filter on the layer with these flags
        bool takes;
        std::vector<std::string> after; // in order in the printed group once it took the function
        float alpha_after = 1;          // the group's alpha then
    };
    // An alpha multiply is the delicate case. One opaque item can take it in its fill; with two
    // items the alpha moves to the group, which leaves their own alphas of 1 and 0.5 as they were.
    // A nested group in the mix makes the whole group refuse.
    const Case cases[] = {
        {"two plain items take a colour multiply",
         redden,
         0,
         0,
         {{over, 1}, {over, 1}},
         false,
         -1,
         true,
         {"rgb(1, 0.5, 0.5)"}},
        {"a layer reading its backdrop refuses",
         redden,
         0,
         QX::DisplayList::Layer::needs_bg,
         {{over, 1}},
         false,
         -1,
         false,
         {}},
        {"a linear layer refuses a function working non-linearly",
         redden,
         F::non_linear_flag,
         QX::DisplayList::Layer::linear,
         {{over, 1}, {over, 1}},
         false,
         -1,
         false,
         {}},
        {"a linear layer takes a function working linearly",
         redden,
         F::linear_flag,
         QX::DisplayList::Layer::linear,
         {{over, 1}, {over, 1}},
         false,
         -1,
         true,
         {}},
        {"a non-linear layer refuses a function working linearly",
         redden,
         F::linear_flag,
         QX::DisplayList::Layer::non_linear,
         {{over, 1}},
         false,
         -1,
         false,
         {}},
        {"an item blending by multiply refuses",
         redden,
         0,
         0,
         {{over, 1}, {BlendMode::multiply, 1}},
         false,
         -1,
         false,
         {}},
        {"a function adding to alpha refuses", add_alpha, 0, 0, {{over, 1}}, false, -1, false, {}},
        {"a single opaque item takes an alpha multiply whole",
         fade,
         0,
         0,
         {{over, 1}},
         false,
         -1,
         true,
         {"rgba(1, 1, 1, 0.5)"}},
        {"a single translucent item refuses an alpha multiply", fade, 0, 0, {{over, 0.5f}}, false, -1, false, {}},
        {"several items keep their colour, the group takes the alpha",
         fade,
         0,
         0,
         {{over, 1}, {over, 0.5f}},
         false,
         -1,
         true,
         {"rgb(1, 1, 1)"},
         0.5f},
        {"under a shared alpha factor a nested group of one item refuses",
         fade,
         0,
         0,
         {{over, 1}},
         true,
         -1,
         false,
         {}},
        {"a nested group of one item takes a colour multiply",
         redden,
         0,
         0,
         {{over, 1}},
         true,
         -1,
         true,
         {"rgb(1, 0.5, 0.5)"}},
        {"a colour-matrix filter of the same flags takes it into its chain",
         redden,
         F::premultiplied_flag,
         0,
         {{over, 1}},
         false,
         F::premultiplied_flag,
         true,
         {"(hue-rotation", "(color-multiply"}},
        {"a colour-matrix filter of other flags refuses",
         redden,
         0,
         0,
         {{over, 1}},
         false,
         F::premultiplied_flag,
         false,
         {}},
    };
    for (const Case& c : cases) {
        // Each row gets its own builder and heap, so no item or filter from an earlier row can
        // affect this one.
        Builder b;
        b.set_optimized(true);
        b.reset_contents();
        QX::Heap& heap = b.contents()->heap;
        QX::DisplayList::Layer* layer = b.make_layer(c.layer_flags);
        for (const auto& [mode, alpha] : c.items) append_rect(b, *layer, mode, alpha);
        if (c.nested_single) {
            QX::DisplayList::Layer* inner = b.make_layer(0);
            // The inner layer holds a single opaque rectangle and is appended after the row's own
            // items, so the outer group has one more item than the row lists.
            append_rect(b, *inner, over, 1);
            layer->append_item(heap.emplace<LayerItem>(1.0f, over, inner));
        }
        if (c.filter_flags >= 0)
            layer->append_filter(heap.emplace<QX::DisplayList::GenericFilter<F::ColorMatrix>>(
                matrix_filter(heap, CS::HueRotation(30), uint32_t(c.filter_flags))));
        auto* group = heap.emplace<LayerItem>(1.0f, over, layer);
        // The question must be put before anything is appended. append_color_fn is only called
        // when the answer is yes, for it changes the items in place.
        EXPECT_EQ(group->can_append_color_fn(b, c.fn, c.color_flags), c.takes) << c.what;
        if (c.takes) {
            // The returned factor is 1 in each accepted row, even where the group's own alpha has
            // become 0.5; that alpha is checked separately on the next line.
            EXPECT_EQ(group->append_color_fn(c.fn, c.color_flags, b), 1.0f) << c.what;
            EXPECT_EQ(float(group->alpha), c.alpha_after) << c.what;
            const std::string text = printed(*group);
            // In this order: a filter's own function runs before the one appended.
            size_t at = 0;
            for (const std::string& piece : c.after) {
                // Searches on from the last match, so the pieces must come in the listed order.
                at = text.find(piece, at);
                EXPECT_NE(at, std::string::npos) << c.what << ": " << piece << "\n" << text;
                // Stops at the first missing piece: searching on from npos could find nothing and
                // would only add follow-up failures.
                if (at == std::string::npos) break;
            }
        }
        // The group lives in the builder's heap, so it is ended by calling its destructor, and
        // this has to happen before the builder goes out of scope at the end of the pass.
        group->~LayerItem();
    }
}

// Filtered layers in the binary archive: every filter kind reads back printed equal, and
// a filter that cannot be read refuses the whole archive.
TEST(FilterExpansion, FilteredLayersArchiveAndReadBack) {
    Builder builder;
    builder.set_optimized(true);
    builder.reset_contents();
    State& s = builder.state();
    // A radius of 40 makes the builder choose a reduced scale, so the archive must carry the
    // layer's scale as well as its filter.
    add_filter_style(s, builder, gaussian_blur(40, F::GaussianBlur::dither));
    draw_rect(builder, Rect(0, 0, 10, 10), red);
    // Drops the blur from the state, so the second rectangle meets only the styles added below.
    s.style_chain = nullptr;
    add_filter_style(s, builder, F::Distance(4, -4, 2, 1u << 1));
    add_filter_style(s, builder, F::LuminanceCurve(0, F::Curve{{0, 0.5f, 0.5f, 1}}, qxtest::fill_rgba(1, 0, 0, 1)));
    F::RGBACurves curves;
    curves.blue = F::Curve{{1, 0.5f, 0.5f, 0}};
    add_filter_style(s, builder, curves);
    // Adds alpha, so it cannot be folded into the red fill and has to survive as a colour-matrix
    // filter, the last kind looked for in the text.
    s.add_color_matrix_style(builder, alpha_lift(), F::linear_flag);
    draw_rect(builder, Rect(20, 0, 10, 10), red);
    Contents* recorded = builder.move_contents();
    ASSERT_TRUE(recorded);
    // Taken before encoding, as the reference that the decoded contents must match exactly.
    const std::string text = print(recorded);
    for (const char* kind :
         {"(blur dither", "(distance (format 1)", "(luminance-curve", "(rgba-curves", "(color-matrix linear"})
        EXPECT_NE(text.find(kind), std::string::npos) << kind << "\n" << text;

    QX::DefaultArchiveDelegate delegate(0);
    const auto archive = encode_contents(*recorded, &delegate);
    ASSERT_TRUE(archive);
    // A plain copy of the archive's bytes, so that reading depends on nothing but the bytes and
    // the delegate.
    const std::vector<uint8_t> bytes(archive->bytes.get(), archive->bytes.get() + archive->size);
    const auto back = decode_contents(bytes.data(), bytes.size(), &delegate);
    ASSERT_TRUE(back);
    EXPECT_EQ(print(back.get()), text);

    // A filter field that is not a message inside a layer's filter: nothing is read.
    std::vector<uint8_t> broken = field(1, field(2, {1 << 3 | 0, 1}));
    // The inner bytes are a tag for field 1 with wire type 0 and the value 1, a number in the
    // place of a message.
    EXPECT_FALSE(decode_contents(broken.data(), broken.size(), &delegate));
    // Gives up the reference received from move_contents, after the last use of the recorded list.
    recorded->release();
}

// Projection styles: an affine one moves the item in place, one with perspective projects
// a layer, two in a row are one projection; the added style and its in-betweens each read
// back from their archive form.
TEST(ProjectionStyles, MoveInPlaceOrProjectALayer) {
    // Nine values in rows, with the translation in the last row. The third column is 0, 0, 1, so
    // there is no perspective and the matrix can become a plain transform that moves by (5, 7).
    const QX::ProjectionMatrix shift{{1, 0, 0, 0, 1, 0, 5, 7, 1}};
    // The 0.001 in the third column makes the divisor depend on x: at x = 10 it is 1 + 0.001 * 10
    // = 1.01. No affine transform can do that, so a layer is needed.
    const QX::ProjectionMatrix tilt{{1, 0, 0.001f, 0, 1, 0, 0, 0, 1}};
    // The list of matrices is copied into the recording, which runs after this call has returned.
    const auto projected = [](std::vector<QX::ProjectionMatrix> matrices) {
        return styled_rect([=](Builder& b, State& s) {
            for (const QX::ProjectionMatrix& m : matrices)
                s.add_style(b, b.contents()->heap.emplace<ProjectionStyle>(m));
        });
    };
    const std::string moved = record_filters(projected({shift}), true);
    EXPECT_NE(moved.find("(draw (CTM [1 0; 0 1; 5 7])"), std::string::npos) << moved;
    EXPECT_EQ(moved.find("(draw-layer"), std::string::npos) << moved;
    // Without optimisation the style is kept as recorded, so the projection still stands in the
    // list and has not been merged into the item's transform.
    const std::string plain = record_filters(projected({shift}), false);
    EXPECT_NE(plain.find("(geometry (projection 1 0 0; 0 1 0; 5 7 1)"), std::string::npos) << plain;

    const std::string layered = record_filters(projected({tilt}), true);
    EXPECT_NE(layered.find("(draw-layer"), std::string::npos) << layered;
    EXPECT_NE(layered.find("(projection 1 0 0.001; 0 1 0; 0 0 1)"), std::string::npos) << layered;
    // Two tilts: one layer whose projection is their product.
    const std::string twice = record_filters(projected({tilt, tilt}), true);
    // The first and last match agree when the text names one draw-layer. The product of two tilts
    // adds their third-column terms: 0.001 + 0.001 = 0.002.
    EXPECT_EQ(twice.find("(draw-layer"), twice.rfind("(draw-layer")) << twice;
    EXPECT_NE(twice.find("(projection 1 0 0.002; 0 1 0; 0 0 1)"), std::string::npos) << twice;

    Builder builder;
    builder.reset_contents();
    auto* added = builder.contents()->heap.emplace<ProjectionStyle>(tilt);
    builder.state().add_style(builder, added);
    CachedTransform ct(builder, QX::AffineTransform{}, nullptr);
    Interpolator::State half_way{};
    half_way.progress = 0.5f;
    // With no partner the projection mixes toward the identity, so halfway the perspective term is
    // 0.001 * 0.5 = 0.0005.
    Style* between = added->mix(half_way, nullptr, ct);
    EXPECT_NE(print(*between).find("(projection 1 0 0.0005; 0 1 0; 0 0 1)"), std::string::npos) << print(*between);
    // Both entries are cast to the base type because the list needs one common element type.
    for (const Style* style : {static_cast<const Style*>(added), static_cast<const Style*>(between)}) {
        QX::ProtobufEncoder encoder;
        encode_style(encoder, *style);
        auto data = encoder.take_data();
        ASSERT_TRUE(data);
        // Wrapped as one chain entry, the first byte is the entry's tag and the second its length,
        // which fits in one byte for a message this short. The style's own tag is therefore at
        // index 2, and shifting it by 3 leaves the field number.
        const std::vector<uint8_t> bytes =
            field(1, std::vector<uint8_t>(data->bytes.get(), data->bytes.get() + data->size));
        // Field 7 for the added style, 13 for the geometry form of its in-betweens.
        EXPECT_EQ(bytes[2] >> 3, style == added ? 7 : 13);
        const std::vector<std::string> read = read_back(bytes);
        ASSERT_EQ(read.size(), 1u);
        // Both forms read back as a geometry style, and only the perspective term tells them
        // apart.
        const std::string matrix = style == added ? "(projection 1 0 0.001;" : "(projection 1 0 0.0005;";
        EXPECT_EQ(read[0].rfind("(geometry " + matrix, 0), 0u) << read[0];
    }
}
