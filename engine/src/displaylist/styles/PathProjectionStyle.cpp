/*
 * Bends items along a path: a projection is set up on the start-end line, the path is fed into it,
 * and each item is rewritten through it into a list of pieces that go on down the style list. draw
 * and the exact form of bounds build that projection from the same fields, so measuring and
 * drawing bend alike. The style owns a reference to its path, taken in the constructor, exchanged
 * in decode and dropped in the destructor.
 */
#include "displaylist/styles/PathProjectionStyle.h"

#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/State.h"
#include "displaylist/interpolation/Interpolator.h"
#include "geometry/PlatformGeometry.h"
#include "path/Callbacks.h"
#include "path/Encoding.h"
#include "path/Mapper.h"
#include "path/Projection.h"
#include "path/Queries.h"

#include <cmath>

namespace QX::DisplayList {

namespace {

// A baseline of no length, or not finite, places nothing: the style then leaves items
// where they are rather than bend them by NaN.
bool usable_baseline(GX::Point start, GX::Point end) {
    // end needs no test of its own: with a finite start, an infinite or NaN end shows up in d.
    const GX::Vector d = end - start;
    return std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(d.x) && std::isfinite(d.y) &&
           d.squared_length() > 0;
}

GX::Point read_point(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    const float2 v = decoder.float2_field(field);
    return {v.x, v.y};
}

void write_point(ProtobufEncoder& encoder, uint32_t field, GX::Point p) {
    // The pair's message is written also at the origin, its zero components left out.
    encoder.key(field, wire_length_delimited);
    encoder.begin_length_delimited();
    if (float(p.x) != 0) encoder.float_field(1, float(p.x));
    if (float(p.y) != 0) encoder.float_field(2, float(p.y));
    encoder.end_length_delimited();
}

double lerp(double a, double b, float t) { return a + (b - a) * double(t); }

} // namespace

// Inside the initialiser path names the parameter, so the caller's path is retained and the caller
// still has its own reference to release.
PathProjectionStyle::PathProjectionStyle(GX::Point start, GX::Point end, QXPath path, uint32_t flags)
    : start(start), end(end), path(Path::call_retain(path)), flags(flags) {}

PathProjectionStyle::~PathProjectionStyle() { Path::call_release(path); }

Style* PathProjectionStyle::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<PathProjectionStyle>(start, end, path, flags);
}

void PathProjectionStyle::build_projection(Path::Projection& projection) const { QXPathMap(path, projection, nullptr); }

void PathProjectionStyle::draw(Builder& builder, Layer& layer, Item* item, uint32_t draw_flags) {
    if (flags & disables_subpixel_quantization) item->disable_subpixel_quantization(style_space());
    Item* projected = item;
    // Cuts the item from its neighbours; with an unusable baseline the loop below would otherwise
    // walk on into them.
    item->next = nullptr;
    if (usable_baseline(start, end)) {
        Path::Projection projection(start, end, flags);
        build_projection(projection);
        projected = item->project(builder, projection, style_space());
    }
    // The joined flag is needed because null is a possible clip: a first piece without one would
    // equal the initial last_input and lose the style's own clip. Pieces with clips A, A, B cost
    // two joins.
    const ClipNode* last_input = nullptr;
    const ClipNode* last_joined = nullptr;
    bool joined = false;
    while (projected) {
        // next is read before the draw, which takes the piece over and may destroy it, as
        // PredicateStyle::draw does with items it drops.
        Item* following = projected->next;
        projected->next = nullptr;
        projected->styles = previous;
        // Bent pieces of one item share its clips: join them once.
        if (!joined || projected->clip != last_input) {
            last_input = projected->clip;
            last_joined = builder.join_clip_lists(projected->clip, clip);
            joined = true;
        }
        projected->clip = last_joined;
        builder.draw(projected, layer, draw_flags);
        projected = following;
    }
}

Rect PathProjectionStyle::bounds(const StyleList* enclosed, const Item& item, uint32_t draw_flags) const {
    // Without the exact flag nothing is bent: the clip's bounds serve as the outer limit, or an
    // infinite rectangle when there is no clip.
    if (!(draw_flags & exact_bounds_flag)) return clip ? clip->bounds : Rect::infinite();
    if (!usable_baseline(start, end)) return clipped(enclosed_bounds(enclosed, item, draw_flags));
    Path::Projection projection(start, end, flags);
    build_projection(projection);
    Builder scratch;
    scratch.reset_contents();
    Item* copy = item.copy(scratch, 0);
    Rect result;
    bool any = false;
    for (Item* projected = copy ? copy->project(scratch, projection, style_space()) : nullptr; projected;
         projected = projected->next) {
        const Rect r = enclosed_bounds(enclosed, *projected, draw_flags);
        if (any) {
            result.Union(r);
        } else {
            result = r;
            any = true;
        }
    }
    return clipped(result);
}

Mixable PathProjectionStyle::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return Mixable::none;
    const auto& o = static_cast<const PathProjectionStyle&>(*other);
    if (o.flags != flags) return Mixable::none;
    const auto level = static_cast<Mixable>(QXPathCanMix(path, o.path));
    // Moved points turn even equal paths into a mixable pair: the same path with start.x 0 against
    // 10 still has frames in between. Paths that cannot mix stay at none.
    if (!(start == o.start) || !(end == o.end)) return level != Mixable::none ? Mixable::mixable : Mixable::none;
    return level;
}

Style* PathProjectionStyle::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    const auto& o = static_cast<const PathProjectionStyle&>(*other);
    const float t = state.progress;
    const AffineTransform& a = style_space();
    const AffineTransform& b = o.style_space();
    // Each path is in its own style's space, so the mix gets both spaces and the blended one the
    // new path belongs to.
    const GXAffineTransform ga = to_gx(a), gb = to_gx(b), gc = to_gx(QX::mix(a, b, t));
    const QXPath mixed = QXPathMix(path, o.path, t, &ga, &gb, &gc);
    auto* made = ct.builder().contents()->heap.emplace<PathProjectionStyle>(
        GX::Point{lerp(start.x, o.start.x, t), lerp(start.y, o.start.y, t)},
        GX::Point{lerp(end.x, o.end.x, t), lerp(end.y, o.end.y, t)}, mixed, o.flags);
    // The new style has retained mixed by now; this drops the reference QXPathMix returned.
    Path::call_release(mixed);
    return made;
}

void PathProjectionStyle::encode(ProtobufEncoder& encoder) const {
    encoder.key(5, wire_length_delimited);
    encoder.begin_length_delimited();
    write_point(encoder, 1, start);
    write_point(encoder, 2, end);
    if (!Path::call_is_empty(path)) {
        encoder.key(3, wire_length_delimited);
        encoder.begin_length_delimited();
        QXPathEncode(path, encoder);
        encoder.end_length_delimited();
    }
    if (flags & disables_subpixel_quantization) {
        encoder.key(4, wire_varint);
        encoder.encode_varint(1);
    }
    // The mode goes out in place, not shifted down: flags 7 are written as 1 in field 4 and 6 in
    // field 5, and decode joins them to 7 again.
    if (flags & mode_mask) {
        encoder.key(5, wire_varint);
        encoder.encode_varint(flags & mode_mask);
    }
    encoder.end_length_delimited();
}

void PathProjectionStyle::decode(ProtobufDecoder& decoder) {
    // Fields may come in any order; a missing one leaves the default, which is why encode can
    // leave out an empty path and unset flags.
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: start = read_point(decoder, field); break;
        case 2: end = read_point(decoder, field); break;
        case 3: {
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                decoder.fail();
                break;
            }
            decoder.begin_message();
            const QXPath decoded = QXPathDecode(decoder);
            decoder.end_message();
            // A null path fails the message and leaves the current path in place, so the
            // destructor still releases a path the style holds.
            if (decoded.callbacks == QXPathNull.callbacks && decoded.info == QXPathNull.info) {
                decoder.fail();
                break;
            }
            // The decoded reference is taken over without another retain; releasing the old path
            // first keeps a repeated field 3 from leaking.
            Path::call_release(path);
            path = decoded;
            break;
        }
        case 4:
            flags &= ~uint32_t(disables_subpixel_quantization);
            if (decoder.bool_field(field)) flags |= disables_subpixel_quantization;
            break;
        case 5: flags = (flags & ~uint32_t(mode_mask)) | (uint32_t(decoder.uint_field(field)) & mode_mask); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void PathProjectionStyle::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("path-projection");
    print_base(sexp, print_flags);
    sexp.pop();
}

void State::add_path_projection(Builder& builder, GX::Point start, GX::Point end, QXPath path,
                                const AffineTransform& transform, uint32_t flags) {
    auto* style = builder.contents()->heap.emplace<PathProjectionStyle>(start, end, path, flags);
    if (transform.is_identity()) {
        add_style(builder, style);
        return;
    }
    // The style records the state's transform with this one on top; the state keeps its own.
    const AffineTransform saved = ctm;
    // add_style has to run between concat and set_ctm, while the combined transform is in ctm.
    concat(transform);
    add_style(builder, style);
    set_ctm(saved);
}

} // namespace QX::DisplayList
