/*
 * Turns a path's elements into plain moves, lines, curves and closes, and runs them through any
 * open transform blocks on their way to a consumer. apply_callback receives each element and
 * either draws it, breaking shapes and arcs into cubics, or pushes or pops a block. Drawn elements
 * enter the innermost block, whose stage writes to the block around it; the outermost one writes
 * to the mapper, which applies the overall transform last. Each level tracks its own current point
 * and whether its figure is closed, since arcs depend on both. Blocks must be popped innermost
 * first, because a stage may still emit output as it ends.
 */
#include "path/Mapper.h"

#include "path/Callbacks.h"
#include "path/ClipStroke.h"
#include "path/Dasher.h"
#include "path/Intersection.h"
#include "path/Iteration.h"
#include "path/JoinStroke.h"
#include "path/Offset.h"
#include "path/PlatformPath.h"
#include "path/Stages.h"
#include "path/Stroker.h"

#include <algorithm>
#include <cmath>

namespace QX::Path {

// Runs dashing and stroking as one stage: input goes to the dasher, whose dashes feed the stroker,
// which writes to the consumer. The stroker is declared first because the dasher is built on a
// reference to it; members are destroyed in reverse, so the dasher also goes first.
class DasherStroker final : public Consumer {
public:
    DasherStroker(Consumer& consumer, float width, QXLineCap cap, QXLineJoin join, float miter_limit, float phase,
                  size_t count, const double* dashes)
        : stroker_(GXAffineTransform::identity(), 0, width, cap, join, miter_limit, consumer),
          dasher_(GXAffineTransform::identity(), phase, dashes, count, stroker_) {}
    void endpath() override { dasher_.endpath(); }
    void closepath() override { dasher_.closepath(); }
    void moveto(GX::Point p) override { dasher_.moveto(p); }
    void lineto(GX::Point p) override { dasher_.lineto(p); }
    void quadto(GX::Point c, GX::Point p) override { dasher_.quadto(c, p); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override { dasher_.cubeto(c1, c2, p); }

private:
    GX::stroker stroker_;
    GX::dasher dasher_;
};

// Names the concrete class behind a stage pointer. destroy_stage casts by this value, so each push
// must pass the kind that matches the object it allocates, and a new kind needs its own case
// there.
enum StageKind : uint8_t {
    stage_affine = 0,
    stage_cut = 1,
    stage_offset = 2,
    stage_stroke = 3,
    stage_dashed_stroke = 4,
    stage_boolean = 5,
    stage_dilate_glyph = 6,
    stage_clip_stroke = 7,
    stage_join_and_clip_stroke = 8,
};

// One open block. It stands in front of its stage as a consumer, so that elements from the walk
// and output from an inner block both update the tracked position before the stage sees them. The
// points are in the stage's input coordinates. Inner stages hold a reference to this item, so it
// must outlive them.
struct Mapper::StackItem final : Consumer {
    StackItem* next = nullptr;
    Consumer* stage = nullptr;
    GX::Point current, start;
    bool closed = true;
    uint8_t kind = 0;
    double scale = 1; // from what the stage receives to where the output is drawn

    void endpath() override { stage->endpath(); }
    void closepath() override {
        // Drops a close when no figure is open. Since closed starts out true, this covers a close
        // before the first moveto as well as a repeated one.
        if (closed) return;
        // Closing returns the pen to the figure's start, which is where a following arc to a point
        // measures from.
        current = start;
        closed = true;
        stage->closepath();
    }
    void moveto(GX::Point p) override {
        current = start = p;
        closed = false;
        stage->moveto(p);
    }
    void lineto(GX::Point p) override {
        current = p;
        closed = false;
        stage->lineto(p);
    }
    void quadto(GX::Point c, GX::Point p) override {
        current = p;
        closed = false;
        stage->quadto(c, p);
    }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        current = p;
        closed = false;
        stage->cubeto(c1, c2, p);
    }

    // Deletes the stage through its concrete type. A boolean stage must be committed first, and
    // that happens while the consumer it writes to is still alive, because pop removes only the
    // top block.
    void destroy_stage() {
        switch (kind) {
        case stage_affine: delete static_cast<AffineTransformer*>(stage); break;
        case stage_cut: delete static_cast<Cutter*>(stage); break;
        case stage_offset: delete static_cast<GX::offset*>(stage); break;
        case stage_stroke: delete static_cast<GX::stroker*>(stage); break;
        case stage_dashed_stroke: delete static_cast<DasherStroker*>(stage); break;
        case stage_boolean: {
            auto* boolean = static_cast<BooleanTransform*>(stage);
            boolean->commit();
            delete boolean;
            break;
        }
        case stage_dilate_glyph: delete static_cast<DilateGlyphTransform*>(stage); break;
        case stage_clip_stroke: delete static_cast<ClipStroke::Transform*>(stage); break;
        case stage_join_and_clip_stroke: delete static_cast<JoinAndClipStroke*>(stage); break;
        default: delete static_cast<AffineTransformer*>(stage); break;
        }
    }
};

// Where an element goes: the innermost open block, else the mapper's own output.
struct Mapper::Target {
    Consumer& sink;
    GX::Point current, start;
    bool closed;
};

// The position is copied, so the result goes stale as soon as an element is sent; callers ask
// again for each element. A true closed means that no figure is open and an arc has to begin with
// a moveto.
Mapper::Target Mapper::target() {
    if (top_) return {*top_, top_->current, top_->start, top_->closed};
    return {*this, current_, start_, closed_};
}

namespace {

// How finely clip-stroke stages measure the lengths of the figures they trim.
constexpr double clip_stroke_tolerance = 0.5;
// Handles of the cubics that draw a quarter circle: the ellipse keeps the ten digits stored
// outlines have always been drawn with, arcs the full double.
constexpr double ellipse_quarter_handle = 0.5522847498;
constexpr double arc_quarter_handle = 0.5522847498307932;
// Where a circular corner's handles sit, as a fraction of its radius from the corner.
constexpr double circular_corner_handle = 0.4477152502;
// An arc turns at most this many whole quarters: more only repeat the same circle.
constexpr int max_arc_quarters = 1023;
// An arc's remainder, or a full circle's overshoot, this small draws nothing visible.
constexpr double negligible_angle = 1e-5;

GX::Point apply(const GXAffineTransform* E, GX::Point p) {
    if (!E) return p;
    return {E->a * p.x + E->c * p.y + E->tx, E->b * p.x + E->d * p.y + E->ty};
}

GX::Point apply(const AffineTransform* T, GX::Point p) {
    if (!T) return p;
    return {T->a * p.x + T->c * p.y + T->tx, T->b * p.x + T->d * p.y + T->ty};
}

} // namespace

// Only the pointer to the transform is kept, so the caller's transform must outlive the mapper. An
// identity is stored as null, which lets apply return points unchanged. The base scale is read
// from transform_, which must therefore be initialised before it.
Mapper::Mapper(Consumer& consumer, const AffineTransform* transform, bool no_map_cache)
    : consumer_(consumer), transform_(transform && !transform->is_identity() ? transform : nullptr),
      no_map_cache_(no_map_cache), base_scale_(transform_ ? transform_->max_stretch() : 1) {}

// The scale here only steers flattening; points come out untransformed. MapCache builds its copies
// this way, in the path's own coordinates but fine enough for the scale they will be drawn at.
Mapper::Mapper(Consumer& consumer, double drawing_scale, bool no_map_cache)
    : consumer_(consumer), transform_(nullptr), no_map_cache_(no_map_cache), base_scale_(drawing_scale) {}

// Scales multiply inward: with a base scale of 2 and an affine block that stretches by 3, a
// boolean pushed inside that block flattens for 6.
double Mapper::input_scale() const { return top_ ? top_->scale : base_scale_; }

// Popping makes the remaining stages flush into the consumer, so the consumer must still be alive
// when the mapper is destroyed.
Mapper::~Mapper() {
    while (top_) pop();
}

void Mapper::closepath() {
    if (closed_) return;
    current_ = start_;
    closed_ = true;
    consumer_.closepath();
}

void Mapper::moveto(GX::Point p) {
    // The position is kept as it was before transform_, so that arcs computed from it stay in the
    // same coordinates as the incoming elements.
    current_ = start_ = p;
    closed_ = false;
    consumer_.moveto(apply(transform_, p));
}

void Mapper::lineto(GX::Point p) {
    current_ = p;
    closed_ = false;
    consumer_.lineto(apply(transform_, p));
}

void Mapper::quadto(GX::Point c, GX::Point p) {
    current_ = p;
    closed_ = false;
    consumer_.quadto(apply(transform_, c), apply(transform_, p));
}

void Mapper::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    current_ = p;
    closed_ = false;
    consumer_.cubeto(apply(transform_, c1), apply(transform_, c2), apply(transform_, p));
}

// E belongs to the single element and is applied before any block sees the point. The positions
// that target() reports therefore already include it.
void Mapper::elt_moveto(GX::Point p, const GXAffineTransform* E) { target().sink.moveto(apply(E, p)); }
void Mapper::elt_lineto(GX::Point p, const GXAffineTransform* E) { target().sink.lineto(apply(E, p)); }
void Mapper::elt_quadto(GX::Point c, GX::Point p, const GXAffineTransform* E) {
    target().sink.quadto(apply(E, c), apply(E, p));
}
void Mapper::elt_cubeto(GX::Point c1, GX::Point c2, GX::Point p, const GXAffineTransform* E) {
    target().sink.cubeto(apply(E, c1), apply(E, c2), apply(E, p));
}
void Mapper::elt_closepath() { target().sink.closepath(); }

// The stage must already be bound to the old top. The callers ensure this by building it in the
// argument list, which is evaluated before top_ changes here. The item's scale is likewise taken
// from the enclosing block before the new one becomes the top.
void Mapper::push(Consumer* stage, uint8_t kind, double stretch) {
    auto* item = new StackItem;
    item->next = top_;
    item->stage = stage;
    item->kind = kind;
    item->scale = input_scale() * stretch;
    top_ = item;
}

// The consumer a new stage feeds: the block that was on top, or the mapper.
#define NEXT_CONSUMER (top_ ? static_cast<Consumer&>(*top_) : static_cast<Consumer&>(*this))

// A null transform opens an identity block rather than none, so the matching pop still has a block
// to close.
void Mapper::push_affine(const GXAffineTransform* transform) {
    const GXAffineTransform& t = transform ? *transform : GXAffineTransform::identity();
    push(new AffineTransformer(NEXT_CONSUMER, t), stage_affine,
         AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty}.max_stretch());
}

void Mapper::push_cut(double start, double end) {
    push(new Cutter(NEXT_CONSUMER, static_cast<float>(start), static_cast<float>(end)), stage_cut);
}

void Mapper::push_offset(double distance) { push(new GX::offset(0, distance, NEXT_CONSUMER), stage_offset); }

// A record without dashes takes the solid branch below but still supplies its cap and join. The
// dashed branch passes on the dash array by pointer.
void Mapper::push_stroke(double width, double miter_limit, double phase, const QXPathStrokeTransform* record) {
    if (record && record->dashCount != 0) {
        push(new DasherStroker(NEXT_CONSUMER, static_cast<float>(width), record->cap, record->join,
                               static_cast<float>(miter_limit), static_cast<float>(phase), record->dashCount,
                               record->dashes),
             stage_dashed_stroke);
        return;
    }
    // Without a record the stroke has butt caps and miter joins.
    push(new GX::stroker(GXAffineTransform::identity(), 0, width, record ? record->cap : kQXLineCapButt,
                         record ? record->join : kQXLineJoinMiter, miter_limit, NEXT_CONSUMER),
         stage_stroke);
}

// Setting the flag makes MapCache keep a copy of this walk for one scale band only. The tolerance
// comes from the enclosing scale, as it is computed before the block is pushed. Without a record
// the block normalises with the even-odd rule off.
void Mapper::push_boolean(const QXPathBooleanTransform* record) {
    // The operands are flattened finely enough for the scale the result is drawn at.
    flattened_for_scale_ = true;
    push(new BooleanTransform(NEXT_CONSUMER,
                              record ? record->operation : QXPathBooleanOperation{kQXPathBooleanNormalize},
                              record ? (record->evenOdd & 1) : false, boolean_flattening_tolerance(input_scale())),
         stage_boolean);
}

// A block without a record trims by the range alone: its figures have no keyframes.
void Mapper::push_clip_stroke(double first, double second, const QXPathClipStrokeTransform* record) {
    const uint32_t flags = record ? record->flags : 0;
    const LineCap cap = qx_line_cap(record ? record->cap : kQXLineCapButt);
    const QXPathClipStrokeKeyframe* keyframes = record ? record->keyframes : nullptr;
    // The count is forced to zero when the keyframe pointer is null, whatever the record says, so
    // that no stage reads through a null array.
    const uint64_t count = keyframes ? record->keyframeCount : 0;
    if (flags & kQXPathClipStrokeJoinAndClip) {
        push(new JoinAndClipStroke(NEXT_CONSUMER, flags, static_cast<float>(first), static_cast<float>(second), cap,
                                   keyframes, count),
             stage_join_and_clip_stroke);
        return;
    }
    push(new ClipStroke::Transform(NEXT_CONSUMER, flags, static_cast<float>(first), static_cast<float>(second), cap,
                                   keyframes, count, clip_stroke_tolerance, nullptr, 0, nullptr),
         stage_clip_stroke);
}

void Mapper::push_dilate_glyph(double dx, double dy) {
    push(new DilateGlyphTransform(NEXT_CONSUMER, dx, dy), stage_dilate_glyph);
}

#undef NEXT_CONSUMER

// Ends the innermost block; a pop with none open does nothing. The order matters: endpath lets the
// stage finish its last figure, then destroy_stage commits or deletes it, and both may write to
// the block below, which is still intact. The item goes last because the stage it owns must be
// gone first.
void Mapper::pop() {
    StackItem* old = top_;
    if (!old) return;
    top_ = old->next;
    old->stage->endpath();
    old->destroy_stage();
    delete old;
}

// A negative width or height is folded into low and high edges first, so the direction does not
// depend on the signs. Both forms run the same way round and differ in where they start, which
// matters to stages that measure along the outline. For 0, 0, 10, 4 the plain form starts at (0,
// 0), the star form at (10, 2), heading for (10, 4).
void Mapper::add_rect(double x, double y, double w, double h, const GXAffineTransform* E, bool star) {
    const double lox = std::min(x, x + w), loy = std::min(y, y + h);
    const double hix = std::max(x, x + w), hiy = std::max(y, y + h);
    if (!star) {
        elt_moveto({lox, loy}, E);
        elt_lineto({hix, loy}, E);
        elt_lineto({hix, hiy}, E);
        elt_lineto({lox, hiy}, E);
    } else {
        const double my = (loy + hiy) / 2;
        elt_moveto({hix, my}, E);
        elt_lineto({hix, hiy}, E);
        elt_lineto({lox, hiy}, E);
        elt_lineto({lox, loy}, E);
        elt_lineto({hix, loy}, E);
    }
    elt_closepath();
}

void Mapper::add_ellipse(double x, double y, double w, double h, bool mirrored, const GXAffineTransform* E) {
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    // Maps the unit circle onto the box. For 0, 0, 4, 2 the outline starts at (4, 1) and its first
    // quarter ends at (2, 2); mirrored, it has the same start but runs to (2, 0), the other way
    // round.
    const GXAffineTransform M(w / 2, 0, 0, mirrored ? -h / 2 : h / 2, x + w / 2, y + h / 2);
    // The points already include E here, so the calls below pass a null transform to keep it from
    // being applied twice.
    const auto P = [&](double u, double v) { return apply(E, apply(&M, GX::Point{u, v})); };
    constexpr double k = ellipse_quarter_handle;
    elt_moveto(P(1, 0), nullptr);
    elt_cubeto(P(1, k), P(k, 1), P(0, 1), nullptr);
    elt_cubeto(P(-k, 1), P(-1, k), P(-1, 0), nullptr);
    elt_cubeto(P(-1, -k), P(-k, -1), P(0, -1), nullptr);
    elt_cubeto(P(k, -1), P(1, -k), P(1, 0), nullptr);
    elt_closepath();
}

namespace {

// How far a continuous corner reaches along a side (a) and where its first cubic's handles
// sit (b, c), in multiples of the corner's radius.
struct ExtentFactors {
    float a, b, c;
};
// A side long enough gives its corners their full reach; a side with no room between its
// corners, the tightest.
constexpr ExtentFactors full_extent{1.528665f, 1.08849f, 0.868407f};
constexpr ExtentFactors tight_extent{1, 0.96f, 0.82f};

// Shares out a side between its two corners. Between the limits the reach factor comes to length /
// radius_sum, so the corners exactly fill the side: two radii of 10 on a side of 25 give a ratio
// of about 0.473 and a factor of 1.25, or 12.5 each. From about 1.53 times the radius sum upward
// the reach is full.
ExtentFactors extent_factors(double length, double radius_sum) {
    const float ratio = static_cast<float>((length - radius_sum) / (radius_sum * (full_extent.a - tight_extent.a)));
    // Written as a negation so that NaN, from a zero length over a zero radius sum, also takes the
    // full extent. A side shorter than its radii gives a negative ratio, which the clamp below
    // turns into the tightest extent.
    if (!(ratio < 1)) return full_extent;
    const float t = std::clamp(ratio, 0.0f, 1.0f);
    return {tight_extent.a + (full_extent.a - tight_extent.a) * t,
            tight_extent.b + (full_extent.b - tight_extent.b) * t,
            tight_extent.c + (full_extent.c - tight_extent.c) * t};
}

} // namespace

// Radii are indexed from the low x, low y corner: 0 there, 1 at high x, low y, 2 at high x, high
// y, and 3 at low x, high y. They are used as given, so the caller must already have limited them
// to fit the sides.
void Mapper::add_rounded_rect(double x, double y, double w, double h, const double rx[4], const double ry[4],
                              bool continuous, const GXAffineTransform* E) {
    bool all_zero = true;
    for (int i = 0; i < 4; ++i) all_zero = all_zero && rx[i] == 0 && ry[i] == 0;
    // Square corners fall back to the star rectangle, which also starts halfway up the high x side
    // and runs the same way round.
    if (all_zero) {
        add_rect(x, y, w, h, E, true);
        return;
    }
    const double lox = std::min(x, x + w), loy = std::min(y, y + h);
    const double hix = std::max(x, x + w), hiy = std::max(y, y + h);
    // The start is the middle of the straight part of the high x side, not of the whole side. With
    // y from 0 to 10 and radii 2 and 4 it lies at (2 + 6) / 2 = 4.
    const double my = ((loy + ry[1]) + (hiy - ry[2])) / 2;
    elt_moveto({hix, my}, E);
    if (!continuous) {
        // This is one minus the ellipse's quarter handle, so a corner matches a quarter of an
        // ellipse: with radius 10 the handles sit about 4.48 from the corner and 5.52 from the
        // points where the curve meets the sides.
        constexpr double j = circular_corner_handle;
        elt_lineto({hix, hiy - ry[2]}, E);
        elt_cubeto({hix, hiy - j * ry[2]}, {hix - j * rx[2], hiy}, {hix - rx[2], hiy}, E);
        elt_lineto({lox + rx[3], hiy}, E);
        elt_cubeto({lox + j * rx[3], hiy}, {lox, hiy - j * ry[3]}, {lox, hiy - ry[3]}, E);
        elt_lineto({lox, loy + ry[0]}, E);
        elt_cubeto({lox, loy + j * ry[0]}, {lox + j * rx[0], loy}, {lox + rx[0], loy}, E);
        elt_lineto({hix - rx[1], loy}, E);
        elt_cubeto({hix - j * rx[1], loy}, {hix, loy + j * ry[1]}, {hix, loy + ry[1]}, E);
        elt_closepath();
        return;
    }
    const double W = hix - lox, H = hiy - loy;
    // Each side gets one set of factors from the two radii that share it, so both of its corners
    // agree on how the side is divided.
    const ExtentFactors right = extent_factors(H, ry[1] + ry[2]);
    const ExtentFactors bottom = extent_factors(W, rx[2] + rx[3]);
    const ExtentFactors left = extent_factors(H, ry[3] + ry[0]);
    const ExtentFactors top = extent_factors(W, rx[0] + rx[1]);
    // Describes a corner independently of its orientation: u points from it back along the side
    // the outline arrives on, v along the side it leaves by. r_in and in scale the first, r_out
    // and out the second, so one loop can draw all four.
    struct Corner {
        GX::Point K;
        GX::Vector u, v;
        double r_in, r_out;
        ExtentFactors in, out;
    };
    const Corner corners[4] = {
        {{hix, hiy}, {0, -1}, {-1, 0}, ry[2], rx[2], right, bottom},
        {{lox, hiy}, {1, 0}, {0, -1}, rx[3], ry[3], bottom, left},
        {{lox, loy}, {0, 1}, {1, 0}, ry[0], rx[0], left, top},
        {{hix, loy}, {-1, 0}, {0, 1}, rx[1], ry[1], top, right},
    };
    for (const Corner& c : corners) {
        // Takes offsets in radii along the two sides. For a corner at (100, 100) with radius 10
        // and full extent, the line ends at about (100, 84.7) and the last cubic at about (84.7,
        // 100).
        const auto at = [&](double fu, double fv) { return c.K + c.u * (fu * c.r_in) + c.v * (fv * c.r_out); };
        elt_lineto(at(c.in.a, 0), E);
        // Three cubics make up the corner. The middle one is symmetric about the diagonal, and the
        // outer two mirror each other except that each takes its handles from its own side's
        // factors.
        elt_cubeto(at(c.in.b, 0), at(c.in.c, 0), at(0.631494, 0.0749114), E);
        elt_cubeto(at(0.372824, 0.16906), at(0.16906, 0.372824), at(0.0749114, 0.631494), E);
        elt_cubeto(at(0, c.out.c), at(0, c.out.b), at(0, c.out.a), E);
    }
    elt_closepath();
}

// Draws an arc from angle a through delta, whose sign gives the direction. It joins an open figure
// with a line to the arc's start and otherwise begins a new figure there. A delta that is infinite
// or NaN leaves just that first point.
void Mapper::add_relative_arc(GX::Point C, double r, double a, double delta, const GXAffineTransform* E) {
    GX::Vector dir{std::cos(a), std::sin(a)};
    GX::Point P = C + dir * r;
    if (target().closed) {
        elt_moveto(P, E);
    } else {
        elt_lineto(P, E);
    }
    if (!std::isfinite(delta)) return;
    const double q = delta < 0 ? -M_PI / 2 : M_PI / 2;
    const double s = delta < 0 ? -1 : 1;
    const double h = s * arc_quarter_handle * r;
    // Peels off whole quarters while more than one remains: 200 degrees gives two quarters and a
    // remainder of 20, while exactly 90 is left to the general cubic below. Directions turn by
    // swapping components, so no sine or cosine is needed per quarter; a is advanced only for the
    // final piece.
    for (int quarters = 0; std::fabs(delta) > M_PI / 2 && quarters < max_arc_quarters; ++quarters) {
        const GX::Vector perp{-dir.y, dir.x};
        const GX::Point end = C + perp * (r * s);
        elt_cubeto(P + perp * h, end + dir * (h * s), end, E);
        a += q;
        delta -= q;
        P = end;
        dir = perp * s;
    }
    if (std::fabs(delta) > M_PI / 2) return; // the quarters ran out
    if (std::fabs(delta) <= static_cast<float>(negligible_angle)) return;
    // Equals r * 4/3 * tan(delta / 4), the usual handle length for a circular arc, which at 90
    // degrees gives about 0.5523 r. It takes delta's sign, so the same line serves both
    // directions. The check above keeps the sine away from zero.
    const double l = r * (4 - 4 * std::cos(delta / 2)) / (3 * std::sin(delta / 2));
    const double e = a + delta;
    const GX::Vector perp{-dir.y, dir.x};
    const GX::Point end = C + GX::Vector{std::cos(e), std::sin(e)} * r;
    elt_cubeto(P + perp * l, end - GX::Vector{-std::sin(e), std::cos(e)} * l, end, E);
}

void Mapper::add_arc(GX::Point C, double r, double a0, double a1, bool clockwise, const GXAffineTransform* E) {
    constexpr double two_pi = 2 * M_PI;
    // A full circle from angle zero with no figure open becomes a closed ellipse, mirrored when
    // clockwise. Without this a clockwise sweep from 0 to exactly two pi would be wrapped below to
    // a sweep of zero and draw no curve.
    if (target().closed && a0 == 0) {
        if (clockwise && a1 >= two_pi && a1 < two_pi + negligible_angle) {
            add_ellipse(C.x - r, C.y - r, 2 * r, 2 * r, true, E);
            return;
        }
        if (!clockwise && std::fabs(a1 - two_pi) < static_cast<float>(negligible_angle)) {
            add_ellipse(C.x - r, C.y - r, 2 * r, 2 * r, false, E);
            return;
        }
    }
    // Adds whole turns until the sweep has the requested direction. Clockwise from 0 to pi/2 moves
    // the start to 2 pi, a sweep of -3 pi/2; the other way, from pi to 0 moves the end to 2 pi, a
    // sweep of pi. Sweeps that already run the right way are not reduced to one turn.
    if (clockwise && a0 < a1) {
        a0 += std::ceil((a1 - a0) / two_pi) * two_pi;
    } else if (!clockwise && a1 < a0) {
        a1 += std::ceil((a0 - a1) / two_pi) * two_pi;
    }
    add_relative_arc(C, r, a0, a1 - a0, E);
}

// Rounds the corner at p1 between the lines from the current point and to p2, using an arc of
// radius r that touches both. The current point is stored with E applied while p1, p2 and r are
// not, so it is first taken back through the inverse of E.
void Mapper::add_arc_to_point(GX::Point p1, GX::Point p2, double r, const GXAffineTransform* E) {
    GX::Point c = target().current;
    if (E) {
        AffineTransform inverse{E->a, E->b, E->c, E->d, E->tx, E->ty};
        if (inverse.invert()) {
            c = apply(&inverse, c);
        } else {
            c = apply(E, c);
        }
    }
    GX::Vector f1 = p1 - c, f2 = p2 - c;
    double theta = 0;
    // When p1 is the current point there is no incoming direction, so the radius drops to zero and
    // the arc collapses onto that point.
    if (f1.x == 0 && f1.y == 0) {
        r = 0;
    } else {
        theta = std::atan2(f1.y, f1.x);
        // Turns the corner so that the incoming line lies along the positive x axis, which leaves
        // only the side p2 is on to decide below. The centre and angles are turned back at the
        // end.
        if (theta != 0) {
            const double cs = std::cos(-theta), sn = std::sin(-theta);
            f1 = {cs * f1.x - sn * f1.y, sn * f1.x + cs * f1.y};
            f2 = {cs * f2.x - sn * f2.y, sn * f2.x + cs * f2.y};
        }
    }
    // The angle between the two lines at p1. For a current point of (0, 0), p1 (10, 0), p2 (10,
    // 10) and r 2 it is pi/2, which puts the centre at (8, 2) and runs the arc from (8, 0) to (10,
    // 2).
    const double alpha = f1 == f2 ? 0 : M_PI - std::fabs(std::atan2(f2.y - f1.y, f2.x - f1.x));
    GX::Vector centre;
    double a0, a1;
    bool clockwise;
    // The lines fold back on each other, or p2 equals p1, so no circle fits between them. A zero
    // radius at p1 leaves just a line to p1, or a move if no figure is open.
    if (std::sin(alpha / 2) == 0) {
        centre = f1;
        r = 0;
        a0 = a1 = 0;
        clockwise = false;
    } else {
        centre.x = f1.x - std::fabs(std::cos(alpha / 2) / std::sin(alpha / 2)) * r;
        if (f2.y > f1.y) {
            centre.y = r;
            a0 = -M_PI / 2;
            a1 = M_PI / 2 - alpha;
            clockwise = false;
        } else {
            centre.y = -r;
            a0 = M_PI / 2;
            a1 = alpha - M_PI / 2;
            clockwise = true;
        }
    }
    if (theta != 0) {
        const double cs = std::cos(theta), sn = std::sin(theta);
        centre = {cs * centre.x - sn * centre.y, sn * centre.x + cs * centre.y};
        a0 += theta;
        a1 += theta;
    }
    add_arc(c + centre, r, a0, a1, clockwise, E);
}

// Unpacks v according to the element's kind. For drawn elements and affine blocks info is a
// transform; for stroke, boolean and clip-stroke blocks it is that block's record, so E must not
// be used there. Unknown kinds are ignored, and the result is true for all of them.
bool Mapper::apply_callback(void* context, QXPathElement kind, const double* v, const void* info) {
    auto& m = *static_cast<Mapper*>(context);
    const auto* E = static_cast<const GXAffineTransform*>(info);
    switch (kind) {
    case kQXPathElementMoveTo: m.elt_moveto({v[0], v[1]}, E); break;
    case kQXPathElementLineTo: m.elt_lineto({v[0], v[1]}, E); break;
    case kQXPathElementQuadTo: m.elt_quadto({v[0], v[1]}, {v[2], v[3]}, E); break;
    case kQXPathElementCubeTo: m.elt_cubeto({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, E); break;
    case kQXPathElementClose: m.elt_closepath(); break;
    case kQXPathElementRect:
    case kQXPathElementRectStar: m.add_rect(v[0], v[1], v[2], v[3], E, kind == kQXPathElementRectStar); break;
    case kQXPathElementEllipse: m.add_ellipse(v[0], v[1], v[2], v[3], false, E); break;
    case kQXPathElementRoundedRect:
    case kQXPathElementContinuousRect: {
        // Limits each radius to the range from zero to half the shorter side, so neighbouring
        // corners cannot overlap: a 10 by 4 rectangle with radii of 5 gets 2.
        const double half = std::min(std::fabs(v[2]), std::fabs(v[3])) * 0.5;
        const double rx = std::min(std::max(v[4], 0.0), half), ry = std::min(std::max(v[5], 0.0), half);
        const double rxs[4] = {rx, rx, rx, rx}, rys[4] = {ry, ry, ry, ry};
        m.add_rounded_rect(v[0], v[1], v[2], v[3], rxs, rys, kind == kQXPathElementContinuousRect, E);
        break;
    }
    case kQXPathElementUnevenRoundedRect:
    case kQXPathElementUnevenContinuousRect: {
        double radii[4] = {v[4], v[5], v[6], v[7]};
        clamp_corner_radii(radii, v[2], v[3]);
        m.add_rounded_rect(v[0], v[1], v[2], v[3], radii, radii, kind == kQXPathElementUnevenContinuousRect, E);
        break;
    }
    case kQXPathElementRelativeArc: m.add_relative_arc({v[0], v[1]}, v[2], v[3], v[4], E); break;
    case kQXPathElementClockwiseArc:
    case kQXPathElementCounterClockwiseArc:
        m.add_arc({v[0], v[1]}, v[2], v[3], v[4], kind == kQXPathElementClockwiseArc, E);
        break;
    case kQXPathElementArcToPoint: m.add_arc_to_point({v[0], v[1]}, {v[2], v[3]}, v[4], E); break;
    case kQXPathElementPop: m.pop(); break;
    case kQXPathElementPushAffine: m.push_affine(E); break;
    case kQXPathElementPushCut: m.push_cut(v[0], v[1]); break;
    case kQXPathElementPushStroke:
        m.push_stroke(v[0], v[1], v[2], static_cast<const QXPathStrokeTransform*>(info));
        break;
    case kQXPathElementPushBool: m.push_boolean(static_cast<const QXPathBooleanTransform*>(info)); break;
    // Reaches only the innermost block's stage. With no block open it is dropped, and the consumer
    // gets its endpath from map once the walk is over.
    case kQXPathElementEndPath:
        if (m.top_) m.top_->stage->endpath();
        break;
    case kQXPathElementPushDilateGlyph: m.push_dilate_glyph(v[0], v[1]); break;
    case kQXPathElementPushOffset: m.push_offset(v[0]); break;
    case kQXPathElementPushClipStroke: {
        const auto* record = static_cast<const QXPathClipStrokeTransform*>(info);
        // The element carries a single bound and the record's flag says which end it is: 0.3 trims
        // with the range 0 to 0.3, or 0.3 to 1 when inverse is set.
        if (record && (record->flags & kQXPathClipStrokeInverse)) {
            m.push_clip_stroke(v[0], 1, record);
        } else {
            m.push_clip_stroke(0, v[0], record);
        }
        break;
    }
    default: break;
    }
    return true;
}

void map(QXPath path, Consumer& consumer, const AffineTransform* transform) {
    const GXPath* platform = nullptr;
    // Paths under either of these callback tables carry a PlatformPathInfo, so the platform path
    // inside is walked directly, with the transform applied by the iterator and no mapper. The
    // cast is valid only for these two tables.
    if (path.callbacks == &QXPathGXPathCallbacks || path.callbacks == &cached_gxpath_callbacks) {
        platform = &static_cast<PlatformPathInfo*>(path.info)->path;
    }
    if (platform) {
        Iterator::walk(*platform, consumer, transform);
        consumer.endpath();
        return;
    }
    Mapper mapper(consumer, transform);
    call_apply(path, &mapper, Mapper::apply_callback);
    consumer.endpath();
    // Blocks left open are popped after the consumer's endpath; the mapper does it.
}

} // namespace QX::Path

void QXPathMap(QXPath path, QX::Path::Consumer& consumer, const QX::AffineTransform* transform) {
    QX::Path::map(path, consumer, transform);
}
