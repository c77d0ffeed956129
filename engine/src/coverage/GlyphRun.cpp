/*
 * Holds a run of glyphs and answers for it: bounds, quantised positions, interpolation with
 * another run, drawing on a 2-D context, and archiving. Glyph numbers and positions are copied
 * into one heap block, and fonts set through the constructor or set_font are retained through the
 * heap's object table. Positions are in run space; a transform leads to device pixels, where
 * dilation, its limit and quantisation are worked out before being carried back. Whole-run glyph
 * bounds are cached on first use, with an infinite rectangle meaning "not computed". Disabling
 * quantisation, or mixing with it, writes the offsets into the positions and clears the style bit,
 * so that they are not applied again.
 */
#include "coverage/GlyphRun.h"
#include "geometry/PlatformGeometry.h"

#include "archive/Archive.h"
#include "base/FontMixer.h"
#include "base/ObjectTable.h"
#include "base/Switches.h"
#include "color/FillColor.h"
#include "cpu/Context.h"
#include "path/Iteration.h"
#include "path/Mapper.h"
#include "path/Projection.h"
#include "path/Storage.h"
#include "xml/XMLDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QX::Coverage {

namespace {

constexpr float most_dilation = 0.3f;
// Added before flooring, so a position a hair below a step counts as on it: 2.9995 becomes 3.0005,
// floors to 3 and moves up by 0.0005 instead of falling back to 2.75.
constexpr float quantization_bias = 0.001f;
// Glyph masks are made at this many sub-pixel positions along each quantised axis.
constexpr int subpixel_steps = 4;

// Leaves the translation out, for offsets and differences between points; apply() is for places. A
// displacement sent through apply() would pick up tx and ty.
Point2f linear(const AffineTransform& t, Point2f v) {
    return {static_cast<float>(t.a * v.x + t.c * v.y), static_cast<float>(t.b * v.x + t.d * v.y)};
}
Point2f apply(const AffineTransform& t, Point2f p) {
    return {static_cast<float>(t.a * p.x + t.c * p.y + t.tx), static_cast<float>(t.b * p.x + t.d * p.y + t.ty)};
}

// A dilation preset: a fixed growth of the outline per unit of scale, or the caller's own
// dilation request scaled down.
struct DilationPreset {
    Point2f growth{0, 0};
    // When set, growth is ignored and the caller's dilation times request_scale is used.
    bool scales_request = false;
};
constexpr DilationPreset no_dilation{};
constexpr DilationPreset scaled_request{{0, 0}, true};
constexpr float request_scale = 0.3f;

// The preset family, chosen by the style's preset code (6 grows mostly across x).
constexpr DilationPreset family_presets[Glyphs::style_preset_code_count] = {
    no_dilation,
    no_dilation,
    {{0.007986f, 0.010043f}},
    {{0.0121f, 0.015125f}},
    {{0.01694f, 0.02057f}},
    {{0.00125f, 0.0018f}},
    {{0.105f, 0.013125f}},
    scaled_request,
};

// The older encoding: a two-bit weight, or the request bit, and nothing at all when the
// highest bit is set or the request bit comes with a weight above the lightest.
constexpr DilationPreset weight_presets[4] = {
    no_dilation,
    {{0.007986f, 0.010043f}},
    {{0.010043f, 0.012584f}},
    {{0.0121f, 0.015125f}},
};

// The masks keep both table indices in range: three bits give 0 to 7 and two bits give 0 to 3. A
// style of 0x22 has the family bit and code 2, so it grows by 0.007986 across and 0.010043 down.
DilationPreset style_preset(uint32_t style) {
    if (style & Glyphs::style_preset_family)
        return family_presets[(style & Glyphs::style_preset_code) / Glyphs::style_preset_code_unit];
    // Tested before the weight and the request bit, so it overrides both.
    if (style & Glyphs::style_weight_disabled) return no_dilation;
    const uint32_t weight = (style & Glyphs::style_weight) / Glyphs::style_weight_unit;
    if (style & Glyphs::style_weight_request) return weight <= 1 ? scaled_request : no_dilation;
    return weight_presets[weight];
}

} // namespace

Point2f font_dilation_parameters(uint32_t style, Point2f dilation, float scale) {
    const DilationPreset preset = style_preset(style);
    const Point2f p = preset.scales_request ? Point2f{dilation.x * request_scale, dilation.y * request_scale}
                                            : preset.growth;
    return {std::min(p.x * scale, most_dilation), std::min(p.y * scale, most_dilation)};
}

// Only b and c decide, so mirrored or unevenly scaled text still counts as horizontal, while a
// quarter turn, where b and c are not zero, gets four steps both ways.
std::pair<int, int> quantization_steps(const AffineTransform& t, uint32_t) {
    // Horizontal text moves in quarter pixels along its line and in whole pixels across
    // it; rotated or sheared text in quarter pixels both ways.
    const bool axis_aligned = t.b == 0 && t.c == 0;
    return {subpixel_steps, axis_aligned ? 1 : subpixel_steps};
}

// A zero level keeps a zero reciprocal rather than dividing by zero; offset() checks the level and
// returns no movement for it.
QuantizationLevel QuantizationLevel::with_level(Point2f level) {
    QuantizationLevel q;
    q.level = level;
    q.reciprocal = {level.x != 0 ? refined_reciprocal(level.x) : 0, level.y != 0 ? refined_reciprocal(level.y) : 0};
    return q;
}

// The level stays zero, which turns quantisation off, unless the style asks for it and the
// transform's area scale is within the limit for cached glyph masks.
QuantizationLevel::QuantizationLevel(const AffineTransform& T, uint32_t style) : level{0, 0}, reciprocal{0, 0} {
    if (!(style & Glyphs::style_subpixel_quantization)) return;
    // Written as a negated comparison so that a NaN determinant is turned away as well.
    if (!(std::fabs(T.determinant()) <= max_cached_glyph_mask_area())) return;
    // The flip only changes the signs of b, d and ty; the zero tests in quantization_steps come
    // out the same with or without it.
    const AffineTransform flipped{T.a, -T.b, T.c, -T.d, T.tx, -T.ty};
    const auto [x, y] = quantization_steps(flipped, style);
    *this = with_level({float(x), float(y)});
}

// Rounds down to a step rather than to the nearest one. At level 4, 10.6 has the whole part 10 and
// trunc(0.601 * 4) = 2 quarter steps, so it goes to 10.5 and the offset is -0.1; at level 1 it
// goes to 10 and the offset is -0.6.
Point2f QuantizationLevel::offset(Point2f p, const AffineTransform& T) const {
    if (level.x == 0 || level.y == 0) return {0, 0};
    Point2f q = apply(T, p);
    // On an axis the transform mirrors, the position is negated, rounded and the offset negated
    // back, so rounding follows the run's own direction: -10.6 is handled as 10.6 and moves by
    // +0.1 to -10.5.
    const bool flip_x = T.a + T.c < 0, flip_y = T.b + T.d < 0;
    if (flip_x) q.x = -q.x;
    if (flip_y) q.y = -q.y;
    auto axis = [](float q, float level, float reciprocal) {
        const float r = q + quantization_bias;
        const float fl = std::floor(r);
        return fl - q + std::trunc((r - fl) * level) * reciprocal;
    };
    Point2f o{axis(q.x, level.x, reciprocal.x), axis(q.y, level.y, reciprocal.y)};
    if (flip_x) o.x = -o.x;
    if (flip_y) o.y = -o.y;
    return o;
}

// ---- the run ----

void Glyphs::adopt_arrays(Heap& heap, const uint16_t* glyphs, const Point2f* positions, uint32_t count) {
    // A zero count leaves the array pointers as they were, so readers must go by count_ and not by
    // the pointers.
    count_ = count;
    if (count == 0) return;
    // Both arrays share one block, positions first: they need the stricter alignment, and the
    // glyph numbers after them start at a multiple of sizeof(Point2f), which suits 16-bit values.
    // The alignment is passed as a mask, hence the minus one.
    const size_t position_bytes = sizeof(Point2f) * count, glyph_bytes = sizeof(uint16_t) * count;
    auto* block = static_cast<uint8_t*>(heap.alloc(position_bytes + glyph_bytes, alignof(Point2f) - 1));
    positions_ = reinterpret_cast<Point2f*>(block);
    glyphs_ = reinterpret_cast<uint16_t*>(block + position_bytes);
    std::memcpy(positions_, positions, position_bytes);
    std::memcpy(glyphs_, glyphs, glyph_bytes);
}

// The caller's arrays are copied and need not outlive the call. The cached bounds start out
// infinite and are worked out on first request.
Glyphs::Glyphs(Heap& heap, const Font* font, uint32_t count, const uint16_t* glyphs, const Point2f* positions,
               uint32_t rendering_style, Point2f dilation, uint8_t rendering_mode, float distance,
               bool should_draw_bitmap_runs)
    : font_(font), rendering_style_(rendering_style), dilation_(dilation), distance_(distance),
      rendering_mode_(rendering_mode), bitmap_runs_(should_draw_bitmap_runs) {
    // The reference taken by retain() is the one the object table takes over, so the run itself
    // has nothing to release.
    if (font_) {
        font_->retain();
        heap.make_object_table().adopt(font_);
    }
    adopt_arrays(heap, glyphs, positions, count);
}

Glyphs::Glyphs(const Glyphs& other, Heap& heap)
    : Glyphs(heap, other.font_, other.count_, other.glyphs_, other.positions_, other.rendering_style_, other.dilation_,
             other.rendering_mode_, other.distance_, other.bitmap_runs_) {
    // Still valid in the copy, because the font, glyphs and positions are the same.
    cached_bounds_ = other.cached_bounds_;
}

// The range is cut to the source run: from 10 glyphs, start 8 and count 5 give 2, and a start at
// or past the end gives an empty run. Null arrays stay null instead of being advanced.
Glyphs::Glyphs(const Glyphs& other, Heap& heap, uint32_t start, uint32_t count)
    : Glyphs(heap, other.font_, start < other.count_ ? std::min(count, other.count_ - start) : 0,
             other.glyphs_ ? other.glyphs_ + std::min(start, other.count_) : nullptr,
             other.positions_ ? other.positions_ + std::min(start, other.count_) : nullptr, other.rendering_style_,
             other.dilation_, other.rendering_mode_, other.distance_, other.bitmap_runs_) {}

// Setting the same font again is free and keeps the cached bounds. A null font is accepted; bounds
// are then empty and show() draws nothing. The previous font is not released here, since its
// reference was handed to the object table.
void Glyphs::set_font(const Font* font, Heap& heap) {
    if (font == font_) return;
    if (font) {
        font->retain();
        heap.make_object_table().adopt(font);
    }
    font_ = font;
    // Glyph boxes depend on the font, so the cache goes back to its "not computed" value.
    cached_bounds_ = Rect(0, 0, 3.4028235e38f, 3.4028235e38f);
}

// Unites the boxes of the glyphs in the range, each moved to its position. Although const, it
// writes the cache when the range is the whole run.
Rect Glyphs::glyph_bounds(uint32_t start, uint32_t count) const {
    if (!font_ || start >= count_) return Rect();
    // The end is summed in 64 bits: a count of 0xFFFFFFFF, meaning "to the end", would wrap round
    // in 32 bits when added to a start of 1.
    const uint32_t n = std::min<uint64_t>(count_, uint64_t(start) + count) - start;
    if (n == 0) return Rect();
    const bool whole = start == 0 && n == count_;
    if (whole && !cached_bounds_.is_infinite()) return cached_bounds_;
    // Glyph boxes come in em units: the fonts here are sized 1.
    Point2f lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (uint32_t i = start; i < start + n; ++i) {
        const GXRect box = font_->font().glyphBoundingBox(glyphs_[i]);
        // Glyphs without area, such as spaces, must not stretch the bounds to their position.
        if (box.isNull() || box.size.width == 0 || box.size.height == 0) continue;
        const Point2f min{positions_[i].x + float(box.origin.x), positions_[i].y + float(box.origin.y)};
        lo = {std::min(lo.x, min.x), std::min(lo.y, min.y)};
        hi = {std::max(hi.x, min.x + float(box.size.width)), std::max(hi.y, min.y + float(box.size.height))};
    }
    // If no glyph had a box, lo is still +infinity and hi -infinity, the test fails and the result
    // is an empty rectangle.
    const Rect result = lo.x <= hi.x && lo.y <= hi.y ? Rect::from_bounds(lo, hi) : Rect();
    if (whole) cached_bounds_ = result;
    return result;
}

// Maps the glyph bounds first and widens them afterwards, because the slack is measured in the
// transform's target space. Outer distance modes need the distance, scaled; the others need the
// dilation and, if asked for, the quantisation margin.
Rect Glyphs::bounds(const AffineTransform& T, uint32_t flags) const {
    if (count_ == 0 || !font_) return Rect();
    Rect r = glyph_bounds(0, count_) * T;
    if (r.size.x == 0 || r.size.y == 0) return Rect();
    const float s = T.scale();
    Point2f d;
    if (outer_distance_mode(rendering_mode_)) {
        const float w = std::max(distance_, 0.0f) * s;
        d = {w, w};
    } else {
        d = font_dilation_parameters(rendering_style_, dilation_, s);
        // A quantisation offset is less than one step per pixel at worst, so it moves a glyph by
        // under a pixel and one pixel on each side covers it.
        if ((rendering_style_ & style_subpixel_quantization) && !(flags & bounds_without_quantization_margin))
            d = {d.x + 1, d.y + 1};
    }
    // An axis at FLT_MAX is treated as unbounded and keeps its origin and size.
    if (r.size.x < FLT_MAX) {
        r.origin.x -= d.x;
        r.size.x += 2 * d.x;
    }
    if (r.size.y < FLT_MAX) {
        r.origin.y -= d.y;
        r.size.y += 2 * d.y;
    }
    return r;
}

void Glyphs::disable_subpixel_quantization(const AffineTransform& T) {
    if (!(rendering_style_ & style_subpixel_quantization)) return;
    // Must be built while the style bit is still set; once the bit is cleared the level would be
    // zero and no position would move.
    const QuantizationLevel level(T, rendering_style_);
    AffineTransform inverse = T;
    if (!inverse.invert()) inverse = T;
    for (uint32_t i = 0; i < count_; ++i) {
        // The offset is in device pixels and is taken back to run space without translation: under
        // a scale of 2, -0.1 pixel becomes -0.05.
        const Point2f o = linear(inverse, level.offset(positions_[i], T));
        positions_[i] = {positions_[i].x + o.x, positions_[i].y + o.y};
    }
    rendering_style_ &= ~style_subpixel_quantization;
}

// Anything that cannot be interpolated gives none: different lengths after clipping to each run,
// styles, modes, fonts that do not mix, or glyphs that do not match.
Mixable Glyphs::can_mix(const MixOp& op, const Glyphs& other) const {
    const uint64_t n_this = op.start_a < count_ ? std::min(op.count, count_ - op.start_a) : 0;
    const uint64_t n_other = op.start_b < other.count_ ? std::min(op.count, other.count_ - op.start_b) : 0;
    if (n_this != n_other) return Mixable::none;
    // The quantisation bit may differ, because mix() uses a separate level for each run and
    // resolves the bit itself.
    if ((rendering_style_ & ~style_subpixel_quantization) != (other.rendering_style_ & ~style_subpixel_quantization))
        return Mixable::none;
    if (rendering_mode_ != other.rendering_mode_) return Mixable::none;
    FontMixer::GlyphEquality same_glyph;
    // Besides answering for the fonts, this fills in same_glyph, which the loop below uses to
    // compare glyph numbers across the two fonts.
    if (!FontMixer::shared().can_mix(font_, other.font_, &same_glyph)) return Mixable::none;
    bool same = distance_ == other.distance_;
    for (uint64_t i = 0; i < n_this; ++i) {
        if (!same_glyph(glyphs_[op.start_a + i], other.glyphs_[op.start_b + i])) return Mixable::none;
        // A moved glyph only rules out equality; the loop goes on because a later glyph may still
        // rule out mixing altogether.
        if (!(positions_[op.start_a + i] == other.positions_[op.start_b + i])) same = false;
    }
    if (!same) return Mixable::mixable;
    // Runs recorded apart hold fonts of their own: the same face at the same size is the
    // same font.
    const bool same_font = font_ == other.font_ || font_->font() == other.font_->font();
    return same_font ? Mixable::equal : Mixable::still;
}

// Interpolates where the glyphs appear, not their raw positions: each goes through the linear part
// of its own transform, and the blend comes back through C. With scales A = 1, B = 2 and C = 1.5,
// positions 10 and 20 at t = 0.5 become 10 and 40, meet at 25 and are stored as 16.67.
void Glyphs::mix(const MixState& state, const Glyphs& other, const AffineTransform& A_in, const AffineTransform& B_in,
                 const AffineTransform& C_in, Heap& heap) {
    const float t = state.t;
    if (refcounted_ptr<const Font> mixed = FontMixer::shared().mix(font_, other.font_, t);
        mixed && mixed.get() != font_) {
        font_ = mixed.get();
        // The local pointer drops its own reference at the end of the block, so another is taken
        // for the object table.
        mixed->retain();
        heap.make_object_table().adopt(font_);
    }
    // True when the quantise flag is set, none of the flags against it is, and at least one of the
    // two runs quantises.
    const bool quantise = (state.op.flags & (MixOp::flag_quantize | MixOp::flags_against_quantize)) ==
                              MixOp::flag_quantize &&
                          ((rendering_style_ | other.rendering_style_) & style_subpixel_quantization);
    AffineTransform A = A_in, B = B_in, C = C_in;
    // Appended to all three transforms, so that offsets are rounded on the final pixel grid.
    if (state.transform) {
        A = A * *state.transform;
        B = B * *state.transform;
        C = C * *state.transform;
    }
    AffineTransform C_inverse = C;
    if (!C_inverse.invert()) C_inverse = C;
    // Built from each run's own style, so a run that does not quantise has a zero level and adds
    // no offset.
    const QuantizationLevel la(A, rendering_style_), lb(B, other.rendering_style_);
    // The inner minimums keep the unsigned subtractions from wrapping: with 5 glyphs and a start
    // of 8, 5 - 5 leaves 0.
    const uint64_t n =
        std::min<uint64_t>(state.op.count, std::min(count_ - std::min(count_, state.op.start_a),
                                                    other.count_ - std::min(other.count_, state.op.start_b)));
    for (uint64_t i = 0; i < n; ++i) {
        Point2f& pa = positions_[state.op.start_a + i];
        const Point2f pb = other.positions_[state.op.start_b + i];
        if (pa == pb) continue;
        const Point2f qa = linear(A, pa), qb = linear(B, pb);
        Point2f mixed = linear(C_inverse, {qa.x + (qb.x - qa.x) * t, qa.y + (qb.y - qa.y) * t});
        if (quantise) {
            // Reads pa before it is overwritten below. Both offsets are blended like the
            // positions, so the snap itself fades from one run's grid to the other's.
            const Point2f oa = la.offset(pa, A), ob = lb.offset(pb, B);
            const Point2f o = linear(C_inverse, {oa.x + (ob.x - oa.x) * t, oa.y + (ob.y - oa.y) * t});
            mixed = {mixed.x + o.x, mixed.y + o.y};
        }
        pa = mixed;
    }
    dilation_ = {dilation_.x + (other.dilation_.x - dilation_.x) * t,
                 dilation_.y + (other.dilation_.y - dilation_.y) * t};
    distance_ += (other.distance_ - distance_) * t;
    cached_bounds_ = Rect(0, 0, 3.4028235e38f, 3.4028235e38f);
    // The offsets are now part of the positions; leaving the bit set would have them rounded a
    // second time.
    if (quantise) rendering_style_ &= ~style_subpixel_quantization;
}

QXPath Glyphs::projected_outline(const Path::Projection& projection, const AffineTransform* T,
                                 const AffineTransform& current) const {
    if (count_ == 0 || !font_) return QXPathEmpty;
    const float scale_t = T ? T->scale() : 1;
    const GXFont& font = font_->font();
    const float cap_height = static_cast<float>(font.metrics().capHeight);
    const unsigned upem = std::max(1u, font.metrics().unitsPerEm);
    // Cap height in em units here: the fonts are sized 1.
    const double step = cap_height * scale_t / 3.0;
    auto* object = new Path::Object;
    Path::Builder builder(object->storage());
    Path::ProjectPointsTransform projector(builder, projection, step > 0 ? step : 1.0 / (3 * upem), current);
    const float combined = scale_t * current.scale();
    // Taken at the combined scale, so that the 0.3 limit acts at that size, and then divided by
    // it. At scale 20, preset code 6 gives 2.1 across, cut to 0.3, and so 0.015.
    Point2f d = font_dilation_parameters(rendering_style_, dilation_, combined);
    if (combined != 0) d = {d.x / combined, d.y / combined};
    const AffineTransform linear_part = T ? AffineTransform{T->a, T->b, T->c, T->d, 0, 0} : AffineTransform{};
    for (uint32_t i = 0; i < count_; ++i) {
        const std::optional<GXPath> outline = gx_font_get_glyph_path(font, glyphs_[i], nullptr);
        if (!outline) continue;
        // The position goes through the whole transform, while the outline takes only its linear
        // part; the mapped position then serves as the translation.
        const Point2f at = T ? apply(*T, positions_[i]) : positions_[i];
        AffineTransform place = linear_part;
        place.tx = at.x;
        place.ty = at.y;
        if (d.x != 0 || d.y != 0) {
            // Points run from the walk through the dilator into the projector and on to the
            // builder. Each glyph has its own dilator, which is ended before the next glyph
            // begins.
            Path::Dilator dilator(projector, d.x, d.y);
            Path::Iterator::walk(*outline, dilator, &place);
            dilator.endpath();
        } else {
            Path::Iterator::walk(*outline, projector, &place);
        }
    }
    return Path::make_path(object);
}

// ---- 2-D context ----

void Glyphs::show(GXContext& context, bool clip) const {
    if (!font_ || count_ == 0) return;
    context.set_aliasing_mode(rendering_mode_ == RenderingMode::aliased);
    GXGlyphLine line;
    line.glyphs.reserve(count_);
    for (uint32_t i = 0; i < count_; ++i) {
        GXShapedGlyph g;
        g.glyph = glyphs_[i];
        g.position = GXPoint(positions_[i].x, positions_[i].y);
        line.glyphs.push_back(g);
    }
    const GXFont& font = font_->font();
    // A clip needs outlines, and so does an aliased context; all other drawing hands the glyph
    // numbers to the platform. The outlines form one path with the winding rule.
    if (clip || context.aliased()) {
        const GXPath outlines = font.linePath(line);
        if (clip) context.clip_to_path(outlines, GXPathFillRule::winding);
        else context.fill_path(outlines, GXPathFillRule::winding);
        return;
    }
    context.platform().fillGlyphs(font, line, GXAffineTransform());
}

// Draws the run in white into a bitmap and turns that into coverage. Returns nothing when the
// visible part of the run is empty or no bitmap can be made, and callers must handle both.
std::optional<std::pair<GXImage, Rect>> Glyphs::make_image_mask(GXContext& context) const {
    Rect r = context.clip_bounding_box();
    // Distance modes look beyond the clip, since an edge just outside it still affects pixels
    // inside, so the area is widened before it is cut to the run's bounds.
    if (rendering_mode_ >= RenderingMode::inner_distance) {
        if (r.size.x < FLT_MAX) r.origin.x -= distance_, r.size.x += 2 * distance_;
        if (r.size.y < FLT_MAX) r.origin.y -= distance_, r.size.y += 2 * distance_;
    }
    r.intersect(bounds(AffineTransform::identity(), 0));
    if (r.is_empty()) return std::nullopt;
    float s = context.transform().scale();
    if (context.extra_transform()) s *= context.extra_transform()->scale();
    GXContext scaled(context.platform(), context.color_space(), s);
    auto bitmap = scaled.begin_bitmap(r);
    if (!bitmap) return std::nullopt;
    bitmap->platform().setFillColor(GXColor::white());
    show(*bitmap, false);
    // The distance is converted to bitmap pixels: 2 units at scale 3 are 6.
    bitmap->apply_distance_rendering(static_cast<RenderingMode>(rendering_mode_), distance_ * s);
    return std::make_pair(bitmap->image(), r);
}

void Glyphs::clip(GXContext& context) const {
    if (rendering_mode_ <= RenderingMode::aliased) {
        show(context, true);
        return;
    }
    const auto mask = make_image_mask(context);
    // Without a mask nothing is covered, so the clip becomes empty; leaving it alone would let
    // later drawing through.
    if (!mask) context.clip_to_rect(Rect());
    else context.clip_to_mask(mask->second, mask->first);
}

void Glyphs::fill(GXContext& context, const Fill::Color& color) const {
    if (rendering_mode_ <= RenderingMode::aliased) {
        // A single glyph has nothing to overlap, and opaque source-over drawing hides overlaps, so
        // neither needs a layer. At alpha 0.5, two glyphs drawn directly would reach 0.75 where
        // they cross.
        const bool layered = count_ >= 2 && (float(color.a) != 1 || context.alpha() != 1 ||
                                             context.blend_mode() != BlendMode::source_over);
        if (!layered) {
            context.set_fill_color(color);
            show(context, false);
            return;
        }
        // Overlapping glyphs blend once, as one layer.
        context.save();
        // The colour's alpha moves to the context and the colour itself becomes opaque below, so
        // alpha is applied once, to the finished layer. Doing both would apply it twice.
        context.set_alpha(context.alpha() * float(color.a));
        context.begin_layer(1, Bounds(bounds(AffineTransform::identity(), 0)));
        Fill::Color opaque = color;
        opaque.a = half(1.0f);
        context.set_fill_color(opaque);
        show(context, false);
        context.end_layer();
        context.restore();
        return;
    }
    if (const auto mask = make_image_mask(context)) context.fill_through_mask(mask->first, mask->second, color);
}

// ---- archive and description ----

void Glyphs::prepare_encode(Encoder& encoder) const {
    if (font_) encoder.prepare_glyphs(font_->font(), count_, glyphs_);
}

// Each glyph is its own message. Zero values are left out, but the message is still written, so
// glyph 0 at the origin becomes an empty message and the count survives.
void Glyphs::encode(Encoder& encoder) const {
    if (font_) encoder.cgfont_field(1, &font_->font());
    for (uint32_t i = 0; i < count_; ++i) {
        encoder.key(2, wire_length_delimited);
        encoder.begin_length_delimited();
        if (glyphs_[i] != 0) {
            encoder.key(1, wire_varint);
            encoder.encode_varint(glyphs_[i]);
        }
        if (positions_[i].x != 0) encoder.float_field(2, positions_[i].x);
        if (positions_[i].y != 0) encoder.float_field(3, positions_[i].y);
        encoder.end_length_delimited();
    }
    if (rendering_style_ != 0) {
        encoder.key(3, wire_varint);
        encoder.encode_varint(rendering_style_);
    }
    if (bitmap_runs_) {
        encoder.key(4, wire_varint);
        encoder.encode_varint(1);
    }
    encoder.key(5, wire_varint);
    encoder.encode_varint(rendering_mode_);
    if (distance_ != 0) encoder.float_field(6, distance_);
    encoder.float2_field(7, {dilation_.x, dilation_.y});
}

void Glyphs::decode(Decoder& decoder) {
    // The glyph count is only known once the fields have been read, so glyphs and positions gather
    // here, in step, and are copied to the heap at the end.
    vector<uint16_t, 128> glyphs;
    vector<Point2f, 128> positions;
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
            if (const Font* font = decoder.cgfont_field(field)) font_ = font;
            break;
        case 2: {
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                break;
            }
            uint16_t glyph = 0;
            Point2f p;
            decoder.begin_message();
            while (const auto inner = decoder.next_field()) {
                switch (ProtobufDecoder::field_number(inner)) {
                case 1: glyph = static_cast<uint16_t>(decoder.uint_field(inner)); break;
                case 2: p.x = decoder.float_field(inner); break;
                case 3: p.y = decoder.float_field(inner); break;
                default: decoder.skip_field(inner); break;
                }
            }
            decoder.end_message();
            glyphs.push_back(glyph);
            positions.push_back(p);
            break;
        }
        case 3: rendering_style_ = static_cast<uint32_t>(decoder.uint_field(field)); break;
        case 4: bitmap_runs_ = decoder.bool_field(field); break;
        case 5: {
            const uint64_t mode = decoder.uint_field(field);
            // An unknown mode is ignored and the present one stays, which keeps the value within
            // the range the drawing code tests.
            if (mode < rendering_mode_count) rendering_mode_ = static_cast<uint8_t>(mode);
            break;
        }
        case 6: distance_ = decoder.float_field(field); break;
        case 7: {
            const float2 d = decoder.float2_field(field);
            dilation_ = {d.x, d.y};
            break;
        }
        default: decoder.skip_field(field); break;
        }
    }
    if (!glyphs.empty()) adopt_arrays(decoder.heap(), glyphs.data(), positions.data(), glyphs.size());
}

void Glyphs::attributes(XML::Element& element) const {
    using namespace XML;
    if (font_) {
        element.set("font", std::make_shared<Value::Font>(font_->font()));
        // Glyph numbers mean something only together with their font, so they are written only
        // when there is one.
        element.set("glyphs", std::make_shared<Value::GlyphArray>(font_->font(),
                                                                  std::vector<uint16_t>(glyphs_, glyphs_ + count_)));
    }
    std::vector<double> positions;
    positions.reserve(2 * size_t(count_));
    for (uint32_t i = 0; i < count_; ++i) {
        // Flattened to x, y pairs: (1, 2) and (3, 4) become 1 2 3 4.
        positions.push_back(positions_[i].x);
        positions.push_back(positions_[i].y);
    }
    element.set("positions", std::make_shared<Value::FloatArray>(std::move(positions)));
    if (rendering_style_ != 0) element.set_int("rendering-style", rendering_style_);
    if (dilation_.x != 0 || dilation_.y != 0) element.set("dilation", Value::Vec2(dilation_.x, dilation_.y));
    if (bitmap_runs_) element.set("should-draw-bitmap-runs", true);
    element.set_rendering_mode(rendering_mode_, distance_);
}

} // namespace QX::Coverage
