/*
 * Turns a path plus line width, caps, joins, miter limit and dashes into bounds, flattened points
 * for a line consumer, 2-D context strokes and clips, archive fields and XML attributes.
 * StrokeablePath holds the path, its optional transform, the width and the dashes, while the
 * enclosing Stroke holds the cap, join, miter limit and aliasing and passes itself in wherever
 * they are needed. Stroke owns one reference to the path, but the transform and dashes are plain
 * pointers that a copy shares unless it is given a heap. Two strokes may be mixed only after
 * can_mix has accepted them, because mixing reads both dash arrays with one count.
 */
#include "coverage/StrokeCoverage.h"
#include "geometry/PlatformGeometry.h"

#include "archive/Archive.h"
#include "base/Heap.h"
#include "color/FillColor.h"
#include "coverage/PathCoverage.h"
#include "coverage/PathFields.h"
#include "cpu/Context.h"
#include "path/Callbacks.h"
#include "path/Encoding.h"
#include "path/Mapper.h"
#include "path/Queries.h"
#include "path/Shapes.h"
#include "stroke/StrokeBounds.h"
#include "stroke/StrokeDasher.h"
#include "stroke/StrokeSource.h"
#include "xml/XMLDocument.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QX::Coverage {

namespace {

// Half a line width times the square root of two, written as one factor of the full width: how far
// the corner of a square cap lies from the end point.
constexpr float sqrt_half = 0.70710677f;
constexpr uint32_t inline_dash_count = 16;

} // namespace

// ---- strokeable path ----

void StrokeablePath::copy_into(Heap& heap) {
    // Replaces the borrowed transform and dash pointers with copies in the given heap, so the
    // stroke no longer depends on the memory it was copied from. Nothing here frees them; they
    // live as long as the heap does.
    if (transform) transform = new (heap.alloc(sizeof(AffineTransform), 15)) AffineTransform(*transform);
    if (dash_count != 0 && dashes) {
        auto* copy = static_cast<float*>(heap.alloc(sizeof(float) * dash_count, 3));
        std::memcpy(copy, dashes, sizeof(float) * dash_count);
        dashes = copy;
    }
}

// The path is mapped through its own transform before the sink sees it, so the half width has to
// be scaled to match. The miter limit is passed squared.
Rect StrokeablePath::bounds(const Stroke& stroke) const {
    if (::QX::Path::call_is_empty(path)) return Rect();
    const AffineTransform t = transform ? *transform : AffineTransform::identity();
    ::QX::Stroke::FixedWidthLineBounds sink(0.5f * t.scale() * line_width, stroke.cap, stroke.join,
                                            stroke.miter_limit * stroke.miter_limit);
    ::QX::Path::map(path, sink, &t);
    return Rect::from_bounds(sink.bounds.min(), sink.bounds.max());
}

void StrokeablePath::map(const Stroke& stroke, ::QX::Stroke::LineConsumer<::QX::Stroke::Point>& consumer,
                         GX::Vector offset, const Rect& clip, const AffineTransform& m) const {
    if (::QX::Path::call_is_empty(path)) return;
    // Geometry outside the clip can still reach into it by the stroke's extent, so the clip is
    // grown by the farthest reach. With width 10 a square cap corner reaches 7.07, but a miter
    // join with limit 10 can reach 0.5 * 10 * 10 = 50, and the larger value wins.
    float margin = line_width * sqrt_half;
    if (stroke.join == LineJoin::miter)
        margin = std::max(margin, 0.5f * line_width * std::max(stroke.miter_limit, 1.0f));
    AffineTransform inverse = m;
    if (!inverse.invert()) inverse = m;
    // The clip arrives in the space m maps to and is brought back to the path's side, where the
    // margin is measured. An infinite clip skips the mapping and stays infinite.
    Rect local = clip.is_infinite() ? clip : clip * inverse;
    outset_finite(local, margin);
    // Adding the offset to the translation moves the path after its own transform, so the offset
    // is not scaled or rotated by it. The flatness passed below is divided by the scale of m,
    // which gives finer segments when the result is magnified.
    AffineTransform t = transform ? *transform : AffineTransform::identity();
    t.tx += offset.x;
    t.ty += offset.y;
    ::QX::Stroke::flatten_points(path, t, consumer, local, line_width, stroke.cap, stroke.join, stroke.miter_limit,
                                 dash_count, dashes, dash_phase, bezier_flatness() / m.scale());
}

Mixable StrokeablePath::can_mix(const StrokeablePath& other) const {
    // Must come first: the loop below indexes the other dash array with this count, and so does
    // mix.
    if (dash_count != other.dash_count) return Mixable::none;
    Mixable g = QX::can_mix(transform, other.transform);
    bool differs = line_width != other.line_width || dash_phase != other.dash_phase;
    for (uint64_t i = 0; i < dash_count && !differs; ++i) differs = dashes[i] != other.dashes[i];
    // A different width, phase or dash length rules out equal, so the result drops to still; other
    // results are left as they are.
    if (differs && (g == Mixable::still || g == Mixable::equal)) g = Mixable::still;
    if (g == Mixable::none) return Mixable::none;
    return min(static_cast<Mixable>(QXPathCanMix(path, other.path)), g);
}

// Blends this stroke towards the other in place, so width 2 mixed with 6 at t = 0.25 gives 3.
// Requires equal dash counts, which can_mix checks.
void StrokeablePath::mix(Heap& heap, const StrokeablePath& other, float t, const AffineTransform& a,
                         const AffineTransform& b, const AffineTransform& c) {
    mix_path_fields(heap, path, transform, other.path, other.transform, t, a, b, c);
    line_width += (other.line_width - line_width) * t;
    dash_phase += (other.dash_phase - dash_phase) * t;
    if (dash_count != 0) {
        // The blended lengths go into a new array because copies of this stroke may share the old
        // one.
        auto* mixed_dashes = static_cast<float*>(heap.alloc(sizeof(float) * dash_count, 3));
        for (uint64_t i = 0; i < dash_count; ++i) mixed_dashes[i] = dashes[i] + (other.dashes[i] - dashes[i]) * t;
        dashes = mixed_dashes;
    }
}

// Returns the path to draw and whether it still needs stroking. True means the caller must stroke
// it with the line state just set on the context; false means it is already an outline to fill. An
// empty path gives no path at all. The line state is not restored here.
std::pair<std::optional<GXPath>, bool> StrokeablePath::add_path(const Stroke& stroke, GXContext& context) const {
    if (::QX::Path::call_is_empty(path)) {
        context.platform().beginPath();
        return {std::nullopt, true};
    }
    std::vector<double> lengths(dashes, dashes + dash_count);
    if (stroke.cap >= LineCap::outwards_triangle) {
        // Triangle caps: the platform cannot draw them, so the engine's outline is filled.
        QXPath outline = ::QX::Path::copy_stroked(path, qx_line_cap(stroke.cap), uint32_t(stroke.join),
                                                  lengths.empty() ? nullptr : lengths.data(), lengths.size(),
                                                  line_width, stroke.miter_limit, dash_phase);
        // The outline is built in the path's own space and transformed afterwards, so the
        // transform also shapes the width and caps.
        if (transform) {
            const GXAffineTransform g = to_gx(*transform);
            const QXPath transformed = ::QX::Path::copy_transformed(outline, &g);
            // If the result shares the outline's info it is the same path and still in use below,
            // so releasing it here would drop it too early.
            if (transformed.info != outline.info) ::QX::Path::call_release(outline);
            outline = transformed;
        }
        GXPath platform = ::QX::Path::platform_copy(outline);
        ::QX::Path::call_release(outline);
        return {std::move(platform), false};
    }
    ::GXContext& c = context.platform();
    c.setLineWidth(line_width);
    c.setLineJoin(static_cast<GXLineJoin>(stroke.join));
    c.setLineCap(gx_line_cap(stroke.cap));
    std::vector<GXFloat> platform_dashes(lengths.begin(), lengths.end());
    c.setLineDash(dash_phase, platform_dashes);
    c.setMiterLimit(stroke.miter_limit);
    GXPath platform = ::QX::Path::platform_copy(path);
    if (transform) platform = platform.transformed(to_gx(*transform));
    return {std::move(platform), true};
}

void StrokeablePath::clip(const Stroke& stroke, GXContext& context) const {
    context.set_aliasing_mode(stroke.aliased != 0);
    auto [shape, stroked] = add_path(stroke, context);
    // Clipping to an empty path must leave nothing visible, so the clip becomes an empty rectangle
    // instead of being left unchanged.
    if (!shape) {
        context.clip_to_rect(Rect());
        return;
    }
    // Reads the stroke style from the context, so it has to follow add_path, which sets it.
    if (stroked) shape = shape->strokedCopy(context.platform().strokeStyle());
    context.clip_to_path(*shape, GXPathFillRule::winding);
}

void StrokeablePath::fill(const Stroke& stroke, GXContext& context, const Fill::Color& color) const {
    context.set_aliasing_mode(stroke.aliased != 0);
    auto [shape, stroked] = add_path(stroke, context);
    if (!shape) return;
    if (stroked) {
        context.set_stroke_color(color);
        context.stroke_path(*shape);
    } else {
        context.set_fill_color(color);
        context.fill_path(*shape, GXPathFillRule::winding);
    }
}

// Fields at their defaults are left out: butt cap, miter join, miter limit 10, no dashes, and zero
// width or phase. decode leaves absent fields untouched, so it must start from a stroke holding
// those same defaults.
void StrokeablePath::encode(const Stroke& stroke, ProtobufEncoder& encoder) const {
    encode_path_fields(encoder, path, transform);
    if (line_width != 0) encoder.float_field(3, line_width);
    if (stroke.cap != LineCap::butt) {
        encoder.key(4, wire_varint);
        encoder.encode_varint(qx_line_cap(stroke.cap));
    }
    if (stroke.join != LineJoin::miter) {
        encoder.key(5, wire_varint);
        encoder.encode_varint(static_cast<uint8_t>(stroke.join));
    }
    if (stroke.aliased) {
        encoder.key(6, wire_varint);
        encoder.encode_varint(1);
    }
    if (stroke.miter_limit != 10) encoder.float_field(7, stroke.miter_limit);
    if (dash_count != 0) encoder.packed_fixed32_field(8, dashes, dash_count);
    if (dash_phase != 0) encoder.float_field(9, dash_phase);
}

void StrokeablePath::decode(Stroke& stroke, Decoder& decoder) {
    vector<float, inline_dash_count> lengths;
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
            if (const auto decoded = decode_path_field(decoder, field)) {
                // set_path takes its own reference, so the decoded one is released right after,
                // leaving the stroke as holder of one.
                stroke.set_path(*decoded);
                ::QX::Path::call_release(*decoded);
            }
            break;
        case 2: transform = decoder.affine_transform_field(field); break;
        case 3: line_width = decoder.float_field(field); break;
        case 4: {
            const uint64_t cap = decoder.uint_field(field);
            // A cap number outside the known range becomes round rather than being cast to an
            // invalid value; joins are handled the same way.
            stroke.cap = cap < kQXLineCapCount ? qx_line_cap(static_cast<QXLineCap>(cap)) : LineCap::round;
            break;
        }
        case 5: {
            const uint64_t join = decoder.uint_field(field);
            stroke.join = join < kQXLineJoinCount ? static_cast<LineJoin>(join) : LineJoin::round;
            break;
        }
        case 6: stroke.aliased = decoder.bool_field(field); break;
        case 7: stroke.miter_limit = decoder.float_field(field); break;
        case 8: lengths.push_back(decoder.float_field(field)); break;
        case 9: dash_phase = decoder.float_field(field); break;
        default: decoder.skip_field(field); break;
        }
    }
    // Lengths are gathered locally and stored only once the whole pattern is valid. A bad pattern
    // fails the decoder and leaves the dash fields as they were.
    if (lengths.empty()) return;
    if (!::QX::Stroke::Dasher::validate_pattern(lengths.size(), lengths.data())) {
        decoder.fail();
        return;
    }
    // The dashes live in the decoder's heap, which must outlive the stroke unless it is copied
    // into another heap.
    auto* copy = static_cast<float*>(decoder.heap().alloc(sizeof(float) * lengths.size(), 3));
    std::memcpy(copy, lengths.data(), sizeof(float) * lengths.size());
    dashes = copy;
    dash_count = lengths.size();
}

void StrokeablePath::attributes(const Stroke& stroke, XML::Element& element) const {
    using namespace XML;
    element.set("stroked-path", std::make_shared<Value::Path>(path));
    if (transform) {
        const AffineTransform& t = *transform;
        element.set("transform", std::make_shared<Value::Transform>(t.a, t.b, t.c, t.d, t.tx, t.ty));
    }
    element.set_float("line-width", line_width);
    if (stroke.cap != LineCap::butt)
        element.set("line-cap", std::make_shared<Value::LineCap>(static_cast<uint8_t>(stroke.cap)));
    if (stroke.join != LineJoin::miter)
        element.set("line-join", std::make_shared<Value::LineJoin>(static_cast<uint8_t>(stroke.join)));
    if (stroke.miter_limit != 10) element.set_float("miter-limit", stroke.miter_limit);
    if (dash_count != 0) {
        element.set("dash", std::make_shared<Value::FloatArray>(std::vector<double>(dashes, dashes + dash_count)));
        // The phase is described only alongside dashes, whereas encode writes any nonzero phase.
        if (dash_phase != 0) element.set_float("dash-phase", dash_phase);
    }
}

// ---- stroke coverage ----

Stroke::Stroke(const Stroke& other)
    : source(other.source), bounds_cache(other.bounds_cache), stroke_kind(other.stroke_kind), cap(other.cap),
      join(other.join), line_flags(other.line_flags), aliased(other.aliased), miter_limit(other.miter_limit) {
    // The member-wise copy duplicates the path handle without counting it; this adds the reference
    // that the destructor releases.
    source.path = ::QX::Path::call_retain(source.path);
}

Stroke::Stroke(const Stroke& other, Heap& heap) : Stroke(other) { source.copy_into(heap); }

Stroke& Stroke::operator=(const Stroke& other) {
    if (this == &other) return *this;
    // Assigning source overwrites the path handle, so the old one is saved first. It is released
    // only after the new path is retained, which keeps the path alive when both strokes share it.
    const QXPath previous = source.path;
    source = other.source;
    source.path = ::QX::Path::call_retain(other.source.path);
    ::QX::Path::call_release(previous);
    bounds_cache = other.bounds_cache;
    stroke_kind = other.stroke_kind;
    cap = other.cap;
    join = other.join;
    line_flags = other.line_flags;
    aliased = other.aliased;
    miter_limit = other.miter_limit;
    return *this;
}

Stroke::~Stroke() { ::QX::Path::call_release(source.path); }

void Stroke::set_path(QXPath path) {
    const QXPath previous = source.path;
    // Retaining before releasing makes it harmless to pass the path already held.
    source.path = ::QX::Path::call_retain(path);
    ::QX::Path::call_release(previous);
}

void Stroke::generate(::QX::Stroke::LineConsumer<::QX::Stroke::Point>& consumer, GX::Vector offset, const RenderParams&,
                      const AffineTransform& m, const Rect& clip) const {
    source.map(*this, consumer, offset, clip, m);
}

void Stroke::generate(::QX::Stroke::ParticleRenderer&, GX::Vector, const RenderParams&, const AffineTransform&,
                      const Rect&) const {
    // A strokeable path has no particles.
}

Rect Stroke::bounds(const AffineTransform& m, uint32_t) const {
    // A size of FLT_MAX or more marks the cache as not yet computed. The cached box excludes m, so
    // it can be reused for any m and is mapped on each call.
    if (bounds_cache.size.x >= FLT_MAX || bounds_cache.size.y >= FLT_MAX) bounds_cache = source.bounds(*this);
    return bounds_cache * m;
}

Mixable Stroke::can_mix(const Stroke& other) const {
    // These settings are not blended by the source's mix, so they must match exactly.
    if (cap != other.cap || join != other.join || miter_limit != other.miter_limit || aliased != other.aliased ||
        stroke_kind != other.stroke_kind)
        return Mixable::none;
    return source.can_mix(other.source);
}

} // namespace QX::Coverage
