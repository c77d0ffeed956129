/*
 * Turns one layer of a vector glyph into a drawable layer, and draws, clips, measures and mixes
 * such layers. A layer holds one kind of content at a time: a path shape, nested sublayers or a
 * recorded display list, and nearly every method branches on that kind. Shapes go to the display
 * list directly through load_shape(), while other content is first drawn into a layer that then
 * serves as picture or clip. Partial drawing comes in through the params, as a start and end of
 * the stroke's progress. Shape and fill objects in the drawing tools are shared scratch, loaded
 * again right before each use.
 */
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "displaylist/ShapeData.h"
#include "displaylist/fills/FillObject.h"
#include "displaylist/interpolation/DisplayListInterpolator.h"
#include "path/Callbacks.h"
#include "path/ClipStroke.h"
#include "path/JoinStroke.h"
#include "path/Mapper.h"
#include "path/Queries.h"
#include "path/Storage.h"
#include "path/Value.h"
#include "symbols/Glyph.h"
#include "symbols/GlyphCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace QX::Symbol {

using DisplayList::State;

namespace {

constexpr QXBlendMode blend_normal = 0;
constexpr QXBlendMode blend_dest_out = 23;
constexpr QXBlendMode blend_add = 1007;

AffineTransform engine_transform(const GXAffineTransform& m) { return AffineTransform{m.a, m.b, m.c, m.d, m.tx, m.ty}; }

// Builds the path of a storage into a new path value.
QXPath path_of(Path::Object* object) { return Path::make_path(object); }

void fill_white(FillObject& fill) { fill.set_color(QXColorWhite, 1); }

} // namespace

uint32_t Glyph::Layer::next_id() {
    static std::atomic<uint32_t> counter{1};
    // Relaxed order is enough, since callers need distinct numbers and nothing else is published
    // through the counter. It starts at 1 because attachments use a target layer id of 0 for no
    // target.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// Measures in the path's own units, before the layer scale, and keeps the result. A negative
// cached value means not measured yet, so whatever replaces the outline or its keyframes has to
// set it back to -1.
float Glyph::Shape::stroke_length(double scale) {
    if (cached_stroke_length >= 0) return cached_stroke_length;
    const bool keyframed = !keyframes.empty() && !Path::call_is_empty(keyframed_path.get());
    if (!keyframed) {
        cached_stroke_length = float(Path::length(path.get(), nullptr, 0.5));
        return cached_stroke_length;
    }
    // A keyframed outline is as long as the stroke it draws: the outline length one unit of
    // progress covers, summed over its figures (not the outline's own length, both sides).
    Path::ClipStroke::LengthEstimator estimator(keyframes.data(), keyframes.size(), 0.5 / (scale > 0 ? scale : 1));
    Path::map(keyframed_path.get(), estimator, nullptr);
    cached_stroke_length = float(estimator.sum);
    return cached_stroke_length;
}

Glyph::Layer::Layer() : id(next_id()) {
    set_style(kQXSymbolStyleNone);
    set_line_cap(kQXLineCapRound);
    set_line_join(kQXLineJoinRound);
}

// Builds the content first, then the flags, then the style. A source with neither outline nor
// usable sublayers leaves the layer at content_none with style none, which is how an enclosing
// layer notices that a sublayer failed. The cache lock must already be held by the caller, because
// tags are interned without taking it.
Glyph::Layer::Layer(GlyphCache& cache, const VectorGlyph& glyph, const VectorGlyph::Layer& source,
                    QXSymbolRenderingMode mode, float layer_scale, float offset)
    : Layer() {
    for (const std::string& string : source.tags) tags_insert(tags, cache.intern_locked(string));
    // These comparisons work on fixed numbers because the cache registers the four special strings
    // under their constants before any other tag is handed out.
    if (tags_contains(tags, tag_slash)) flags |= flag_slash;
    if (tags_contains(tags, tag_badge)) flags |= flag_badge;
    if (tags_contains(tags, tag_enclosure_stroke) || tags_contains(tags, tag_enclosure_fill)) flags |= flag_enclosure;

    if (!source.outline.is_null()) {
        auto made = refcounted_ptr<Shape>::adopt(new Shape());
        made->path = source.outline;
        // The scale has to be in place before set_stroke_keyframes() runs further down, since
        // joining the figures divides by it.
        scale = layer_scale;
        flip_offset = offset;
        stroke_width = source.stroke_width;
        evenodd = source.evenodd;
        if (stroke_width != 0) {
            set_line_cap(source.line_cap);
            set_line_join(source.line_join);
            if (!(flags & flag_slash)) flags |= flag_stroked;
            made->cached_stroke_length = -1;
        }
        set_shape(std::move(made));
        // A filled outline with keyframes is drawn on and off as a stroke is.
        if (stroke_width == 0 && !source.stroke_keyframes.empty()) set_stroke_keyframes(source.stroke_keyframes);
    } else if (!source.sublayers.empty()) {
        // Sublayers are built as monochrome whatever the mode, because they are later drawn in
        // white as coverage and the outer layer supplies the paint. One sublayer without content
        // discards the whole group, so a partly built group is never shown.
        auto nested = std::make_unique<Sublayers>();
        bool complete = true;
        for (const VectorGlyph::Layer& sub : source.sublayers) {
            Layer& layer =
                nested->layers.emplace_back(cache, glyph, sub, kQXSymbolRenderingModeMonochrome, layer_scale, offset);
            if (layer.content_kind() == content_none) {
                complete = false;
                break;
            }
            nested->bounds = nested->bounds.unionWith(layer.content_bounds({}));
        }
        if (complete) {
            flip_offset = offset;
            set_sublayers(std::move(nested));
        }
    }
    if (content_kind() == content_none) return;

    // A slash counts as one only if it can be drawn progressively, by a stroke width or by
    // keyframes. Otherwise the tag and the flag are dropped together, so that the two agree.
    if ((flags & flag_slash) && !(stroke_width > 0) && !(shape_ && !shape_->keyframes.empty())) {
        remove(tag_slash);
        flags &= ~flag_slash;
    }
    value_threshold = source.value_threshold;
    motion_group = source.motion_group;
    opacity = source.opacity;
    if (source.eraser) flags |= flag_eraser;
    if (source.always_pulses) flags |= flag_always_pulses;
    if (source.always_rotates) flags |= flag_always_rotates;
    if (glyph.fill_style() == 2) flags |= flag_fill_style_2;
    if (source.flat_gradient) flags |= flag_gradient_type_1;
    if (source.fills_own_bounds) extra_flags |= extra_gradient_aligns;
    if (source.variable_draw) {
        // Both ends are clamped separately, so an overlong range is cut and not shifted: offset
        // 0.75 with length 0.5 gives 0.75 to 1. An offset of 1 leaves nothing between the ends,
        // and the fields then keep their defaults.
        const float lower = std::clamp(source.variable_offset, 0.0f, 1.0f);
        const float upper = std::clamp(source.variable_offset + source.variable_length, 0.0f, 1.0f);
        if (upper > lower) {
            variable_start = lower;
            variable_end = upper;
        }
    }
    // Written as a negation so that a NaN opacity also stops here. Such a layer keeps style none
    // and gets no colour, but its content and flags are set, so an eraser with zero opacity still
    // erases.
    if (!(opacity > 0)) return;
    set_style(kQXSymbolStylePrimary);
    switch (mode) {
    case kQXSymbolRenderingModeHierarchical:
        if (source.hierarchy_level != 0) set_hierarchy_level(source.hierarchy_level);
        break;
    case kQXSymbolRenderingModePalette:
        // Palette styles start right after 4: level 1 gives style 5, level 4 gives 8, and higher
        // levels share 8. Level 0 keeps the primary style set above.
        if (source.hierarchy_level > 0) set_style(4 + std::min<uint32_t>(source.hierarchy_level, 4));
        break;
    case kQXSymbolRenderingModeMulticolor:
        set_style(kQXSymbolStyleNamedColor);
        // An image fill applies only to unstroked layers and takes the place of the colour, hence
        // the early break. The layer gets its own ImageObject, made from the source's.
        if (!(stroke_width > 0) && source.fill_image) {
            set_style(kQXSymbolStyleCustom);
            image = refcounted_ptr<const ImageObject>::adopt(new ImageObject(*source.fill_image));
            extra_flags |= extra_gradient_aligns;
            break;
        }
        color_name = source.color_name;
        color = stroke_width > 0 ? source.stroke_color : source.fill_color;
        break;
    default: break;
    }
}

// A copy shares the shape, clones the sublayers and takes one more reference on the contents.
// Since the shape is shared, set_stroke_keyframes() on one copy changes the outline data seen by
// the others. The id is copied too, so draw states that name the layer still match the copy.
Glyph::Layer::Layer(const Layer& other)
    : color_name(other.color_name), color(other.color), image(other.image), tags(other.tags), id(other.id),
      scale(other.scale), flip_offset(other.flip_offset), value_threshold(other.value_threshold),
      motion_group(other.motion_group), opacity(other.opacity), stroke_width(other.stroke_width),
      gradient_angle(other.gradient_angle), value_index(other.value_index), variable_start(other.variable_start),
      variable_end(other.variable_end), flags(other.flags), extra_flags(other.extra_flags), evenodd(other.evenodd),
      shape_(other.shape_), sublayers_(other.sublayers_ ? std::make_unique<Sublayers>(*other.sublayers_) : nullptr),
      contents_(other.contents_) {
    if (contents_) contents_->retain();
}

// Contents are a raw counted pointer, so it is taken out of the source and replaced by null;
// otherwise both destructors would release the same reference.
Glyph::Layer::Layer(Layer&& other) noexcept
    : color_name(std::move(other.color_name)), color(other.color), image(std::move(other.image)), tags(other.tags),
      id(other.id), scale(other.scale), flip_offset(other.flip_offset), value_threshold(other.value_threshold),
      motion_group(other.motion_group), opacity(other.opacity), stroke_width(other.stroke_width),
      gradient_angle(other.gradient_angle), value_index(other.value_index), variable_start(other.variable_start),
      variable_end(other.variable_end), flags(other.flags), extra_flags(other.extra_flags), evenodd(other.evenodd),
      shape_(std::move(other.shape_)), sublayers_(std::move(other.sublayers_)),
      contents_(std::exchange(other.contents_, nullptr)) {}

Glyph::Layer& Glyph::Layer::operator=(const Layer& other) {
    if (this != &other) {
        // Copying into a temporary first means that if the copy throws, this layer is still
        // unchanged; the move that follows can't throw.
        Layer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Glyph::Layer& Glyph::Layer::operator=(Layer&& other) noexcept {
    // Without this test, self-assignment would release the contents and then go on holding the
    // pointer.
    if (this == &other) return *this;
    if (contents_) contents_->release();
    color_name = std::move(other.color_name);
    color = other.color;
    image = std::move(other.image);
    tags = other.tags;
    id = other.id;
    scale = other.scale;
    flip_offset = other.flip_offset;
    value_threshold = other.value_threshold;
    motion_group = other.motion_group;
    opacity = other.opacity;
    stroke_width = other.stroke_width;
    gradient_angle = other.gradient_angle;
    value_index = other.value_index;
    variable_start = other.variable_start;
    variable_end = other.variable_end;
    flags = other.flags;
    extra_flags = other.extra_flags;
    evenodd = other.evenodd;
    shape_ = std::move(other.shape_);
    sublayers_ = std::move(other.sublayers_);
    contents_ = std::exchange(other.contents_, nullptr);
    return *this;
}

Glyph::Layer::~Layer() {
    if (contents_) contents_->release();
}

// The three content setters each clear the other two holders and then record the kind, so that
// content_kind() tells which pointer may be followed. Passing null leaves the layer at
// content_none.
void Glyph::Layer::set_shape(refcounted_ptr<Shape> shape) {
    shape_ = std::move(shape);
    sublayers_.reset();
    if (contents_) contents_->release();
    contents_ = nullptr;
    set_content_kind(shape_ ? content_shape : content_none);
}

void Glyph::Layer::set_sublayers(std::unique_ptr<Sublayers> sublayers) {
    shape_.reset();
    sublayers_ = std::move(sublayers);
    if (contents_) contents_->release();
    contents_ = nullptr;
    set_content_kind(sublayers_ ? content_sublayers : content_none);
}

// Takes over the caller's reference without retaining: the pointer from move_contents() is passed
// straight in, and the destructor or the next setter releases it.
void Glyph::Layer::set_contents(DisplayList::Contents* contents) {
    shape_.reset();
    sublayers_.reset();
    if (contents_) contents_->release();
    contents_ = contents;
    set_content_kind(contents_ ? content_list : content_none);
}

// Does nothing unless the layer already holds a shape, so it must come after set_shape(). The
// keyframes are stored in the Shape, whereas the flags that announce them are stored in this
// layer.
void Glyph::Layer::set_stroke_keyframes(const std::vector<QXPathClipStrokeKeyframe>& keyframes) {
    if (content_kind() != content_shape || keyframes.empty()) return;
    // Keyframes that pair neighbouring figures make them one figure: the outline is rebuilt
    // with them joined, and the keyframes rewritten to address it.
    auto* object = new Path::Object();
    Path::Builder builder(object->storage());
    Path::JoinStroke join(&builder, 0, LineCap::butt, keyframes.data(), keyframes.size(),
                          0.5 / (scale > 0 ? scale : 1));
    Path::map(shape_->path.get(), join, nullptr);
    if (!join.joins().empty()) {
        shape_->keyframed_path = PathRef::adopt(path_of(object));
        shape_->keyframes.assign(join.output_keyframes().begin(), join.output_keyframes().end());
    } else {
        // Nothing was joined, so the rebuilt outline is thrown away and the original path serves
        // as the keyframed one too. In the branch above the object lives on inside the new path
        // and must not be released.
        object->release();
        shape_->keyframed_path = shape_->path;
        shape_->keyframes = keyframes;
    }
    flags |= flag_stroked;
    // With keyframes the length is estimated from the stroke and not from the outline, so a length
    // measured earlier no longer holds.
    shape_->cached_stroke_length = -1;
    extra_flags |= extra_stroke_keyframes;
}

bool Glyph::Layer::can_animate_stroke_length() const {
    return stroke_width > 0 || (content_kind() == content_shape && !shape_->keyframes.empty());
}

float Glyph::Layer::stroke_length() const {
    if (content_kind() != content_shape) return 0;
    // The shape measures in path units, so the result is scaled here: a length of 40 at scale 0.5
    // is reported as 20. Layers holding sublayers or a recording have no stroke length and give 0.
    return scale * shape_->stroke_length(scale);
}

// Maps path units to the glyph's units. A nonzero flip_offset also means mirrored, with x becoming
// flip_offset - scale * x: at offset 20 and scale 2, x = 3 lands on 14. An offset of 0 always
// means not mirrored.
GXAffineTransform Glyph::Layer::layer_transform() const {
    if (flip_offset != 0) return GXAffineTransform(-scale, 0, 0, scale, flip_offset, 0);
    return GXAffineTransform(scale, 0, 0, scale, 0, 0);
}

GXAffineTransform Glyph::Layer::content_transform(const GXAffineTransform& transform) const {
    return layer_transform().concat(transform);
}

// Gives bounds after the layer's scale and mirroring, but before any transform handed to the draw
// methods. Partial drawing is taken into account only for an unstroked shape with keyframes when
// draw states are given; other shapes report their whole outline.
GXRect Glyph::Layer::content_bounds(const PathParams& params) const {
    GXRect rect = GXRect::null();
    switch (content_kind()) {
    case content_none: return GXRect();
    case content_shape: {
        if (!is_stroked() && (extra_flags & extra_stroke_keyframes) && params.draw_states) {
            QXPath path = copy_path(params);
            rect = QXPathBoundingRect(path, nullptr);
            Path::call_release(path);
        } else {
            rect = QXPathBoundingRect(shape_->path.get(), nullptr);
        }
        break;
    }
    case content_sublayers: rect = sublayers_->bounds; break;
    case content_list: {
        const Rect bounds = contents_->root.bounds();
        rect = GXRect(bounds.origin.x, bounds.origin.y, bounds.size.x, bounds.size.y);
        break;
    }
    }
    if (is_stroked() && !rect.isNull() && std::isfinite(rect.size.width) && std::isfinite(rect.size.height)) {
        // The reach of the stroke beyond its centreline is added in path units, as the scale is
        // applied at the end. A miter join may reach 5 widths, half of the limit of 10 given with
        // the stroke; otherwise 0.707 widths covers the corner of a square cap. Width 2 at scale 2
        // grows the box by 0.707, or 1.414 once scaled. Null and infinite boxes are left as they
        // are.
        const double grow = stroke_width * (line_join() == kQXLineJoinMiter ? 5.0 : 0.70710677) / scale;
        rect =
            GXRect(rect.origin.x - grow, rect.origin.y - grow, rect.size.width + 2 * grow, rect.size.height + 2 * grow);
    }
    if (rect.isNull()) return rect;
    // Mirroring turns the right edge into the left one, so x is computed from the far side. With
    // offset 20, scale 2 and a box from 1 to 4, x is 20 - 8 = 12 and the width 6, giving 12 to 18.
    const double x = flip_offset != 0 ? flip_offset - scale * (rect.origin.x + rect.size.width) : scale * rect.origin.x;
    return GXRect(x, scale * rect.origin.y, scale * rect.size.width, scale * rect.size.height);
}

// Returns a reference the caller must release, in path units without the layer's transform. An
// unstroked shape wanted whole is just retained, and fresh stays false; otherwise a new path is
// built. The result is null when the content has no path form, such as a recording or
// half-transparent sublayers.
QXPath Glyph::Layer::copy_path(const PathParams& params, bool* fresh) const {
    if (fresh) *fresh = false;
    if (content_kind() == content_shape && !is_stroked() && params.full_range() &&
        !((extra_flags & extra_stroke_keyframes) && params.draw_states)) {
        return Path::call_retain(shape_->path.get());
    }
    auto* object = new Path::Object();
    if (!append_path(object->storage(), params)) {
        // A failed append may leave pushed elements without their pops, so the storage can't be
        // reused and goes away with the object.
        object->release();
        return QXPathNull;
    }
    if (fresh) *fresh = true;
    return path_of(object);
}

// Writes the shape in one of three ways: as a stroke, as a plain or cut outline, or by running the
// outline through the keyframe clipper. Each way succeeds, so a layer with a shape never makes
// copy_path() return null.
bool Glyph::Layer::append_own_path(Path::Storage& storage, const PathParams& params) const {
    QXPath path = shape_->path.get();
    if (is_stroked()) {
        // The width is in scaled units but the path is scaled later, so it is divided here: width
        // 3 at scale 1.5 is written as 2 and comes out as 3.
        const double values[3] = {stroke_width / scale, 10, 0};
        const QXPathStrokeTransform stroke{line_cap(), line_join(), 0, nullptr};
        storage.append_element(kQXPathElementPushStroke, values, &stroke);
        if (!params.full_range()) {
            const double cut[2] = {params.start, params.end};
            // The cut is nested inside the stroke, so it trims the centreline and the stroke then
            // puts caps on the new ends. With the nesting reversed, the cut would run along the
            // outline of the finished stroke.
            storage.append_element(kQXPathElementPushCut, cut, nullptr);
            storage.append_path(path);
            storage.append_element(kQXPathElementPop, nullptr, nullptr);
        } else {
            storage.append_path(path);
        }
        storage.append_element(kQXPathElementPop, nullptr, nullptr);
        return true;
    }
    const bool attached = !shape_->attachments.empty() && (params.draw_states || params.attachment_scale != 1);
    const bool keyed = !shape_->keyframes.empty();
    // Attachments matter only while something is partly drawn or scaled, so a whole outline
    // without that is appended unchanged even if it has keyframes.
    if (!attached && (params.full_range() || !keyed)) {
        if (params.full_range()) return storage.append_path(path), true;
        // A filled outline drawn in part: the part of its outline's length.
        const double cut[2] = {params.start, params.end};
        storage.append_element(kQXPathElementPushCut, cut, nullptr);
        storage.append_path(path);
        storage.append_element(kQXPathElementPop, nullptr, nullptr);
        return true;
    }
    // The figures that follow other strokes moved to where those are drawn to, and the
    // outline trimmed to the part of its keyframes' progress in the range (a path element
    // carries only one end of the range).
    std::vector<Path::ClipStroke::SubpathTransform> transforms;
    resolve_draw_transforms(params, transforms);
    Path::Builder builder(storage);
    Path::ClipStroke::Transform clip(builder, 0, params.start, params.end, qx_line_cap(line_cap()),
                                     keyed ? shape_->keyframes.data() : nullptr, shape_->keyframes.size(),
                                     0.5 / (scale > 0 ? scale : 1), transforms.data(), transforms.size(), nullptr);
    // Joined keyframes address the figures of the keyframed path, so that path is walked whenever
    // it has any content; walking the original would pair keyframes with the wrong figures.
    Path::map(keyed && !Path::call_is_empty(shape_->keyframed_path.get()) ? shape_->keyframed_path.get() : path, clip,
              nullptr);
    return true;
}

namespace {

// Walks a path for what walking it records, drawing nothing.
class NullConsumer final : public Path::Consumer {
public:
    void endpath() override {}
    void closepath() override {}
    void moveto(GX::Point) override {}
    void lineto(GX::Point) override {}
    void quadto(GX::Point, GX::Point) override {}
    void cubeto(GX::Point, GX::Point, GX::Point) override {}
};

GXPoint point_of(GX::Point p) { return GXPoint(p.x, p.y); }

} // namespace

// Works out, for figures attached to another stroke, whether each is hidden and where it moves.
// Attachments are taken in runs of neighbours with the same target: the first of a run supplies
// the target shape and the scaling flag for all of them. Figures without an entry in the output
// stay where the outline has them.
void Glyph::Layer::resolve_draw_transforms(const PathParams& params,
                                           std::vector<Path::ClipStroke::SubpathTransform>& out) const {
    if (content_kind() != content_shape || shape_->attachments.empty() || !params.draw_states) return;
    if (params.full_range() && params.attachment_scale == 1) return;
    const auto& attachments = shape_->attachments;
    for (size_t run = 0; run < attachments.size();) {
        size_t run_end = run;
        while (run_end < attachments.size() && attachments[run_end].target_layer_id == attachments[run].target_layer_id)
            ++run_end;
        const Shape::Attachment& first = attachments[run];
        const LayerDrawState* state = nullptr;
        // The search doesn't stop at a match, so if a layer is listed twice the last state counts.
        // Without a state the run is skipped and its figures stay visible and in place.
        for (const LayerDrawState& candidate : *params.draw_states) {
            if (candidate.layer_id == first.target_layer_id) state = &candidate;
        }
        if (!state) {
            run = run_end;
            continue;
        }
        // Where the target's stroke is drawn to now: its caps, recorded by attachment id.
        const Shape& target = first.target_shape ? *first.target_shape : *shape_;
        float lo = state->start, hi = state->end;
        // An empty range is widened slightly so that the walk still meets a piece of stroke to
        // record: 0.5 to 0.5 becomes 0.4999 to 0.5001. The visibility tests below use the range as
        // given, not this one.
        if (hi - lo < 0.0001f) lo -= 0.0001f, hi += 0.0001f;
        vector<Path::ClipStroke::RecordedCap> caps;
        // A target without keyframes records no caps, so its attached figures can be hidden or
        // scaled but not moved along the stroke.
        if (!target.keyframes.empty()) {
            NullConsumer nothing;
            Path::ClipStroke::Transform walk(nothing, 0, lo, hi, LineCap::butt, target.keyframes.data(),
                                             target.keyframes.size(), 0.5 / (scale > 0 ? scale : 1), nullptr, 0, &caps);
            Path::map(Path::call_is_empty(target.keyframed_path.get()) ? target.path.get()
                                                                       : target.keyframed_path.get(),
                      walk, nullptr);
        }
        const float range = state->end - state->start;
        for (size_t i = run; i < run_end; ++i) {
            const Shape::Attachment& a = attachments[i];
            // Negative figure numbers are raised to 0 first, because converting a negative float
            // to an unsigned integer is undefined.
            Path::ClipStroke::SubpathTransform entry{uint64_t(std::max(a.value, 0.0f)), GXAffineTransform(), false};
            // Nothing drawn hides the figure, and a full range shows it. In between it depends on
            // which end moves: with the start at 0 and appearance[0] at 0.4, the figure is hidden
            // at end 0.3 and shown from 0.4; with a nonzero start and appearance[1] at 0.6, it is
            // hidden once the start passes 0.6.
            if (range < 0.0001f) {
                entry.hidden = true;
            } else if (range < 0.9999f) {
                entry.hidden = (state->start == 0 && state->end < a.appearance[0]) ||
                               (state->start != 0 && state->start > a.appearance[1]);
            }
            if (!entry.hidden && a.target_layer_id != 0 && !(a.flags[0] && a.flags[1])) {
                float k = 1;
                if (first.flags[2]) {
                    if (state->start != 0) {
                        k = params.attachment_scale;
                    } else {
                        const float duration = state->draw_duration > 0 ? state->draw_duration : 1;
                        // While the stroke is drawn on, the figure grows from half to full size
                        // over 0.2 / duration of the progress, cut off at 1. With appearance[0]
                        // 0.5 and duration 1 the span is 0.2, so at end 0.6 it is half grown and k
                        // is 0.75. With no span left it has full size at once.
                        const float span = std::min(a.appearance[0] + 0.2f / duration, 1.0f) - a.appearance[0];
                        const float grown = span > 0 ? (state->end - a.appearance[0]) / span : 1;
                        k = 0.5f + 0.5f * std::clamp(grown, 0.0f, 1.0f);
                    }
                }
                const Path::ClipStroke::RecordedCap* cap = nullptr;
                for (const auto& candidate : caps) {
                    // An attachment id of 0 matches no cap; among several caps with the same id,
                    // the last one recorded is used.
                    if (a.attachment_id != 0 && candidate.identifier == a.attachment_id) cap = &candidate;
                }
                if (cap) {
                    double c = 1, sn = 0;
                    if (!a.flags[1]) {
                        const double ux = a.resolved[1].x - a.resolved[0].x, uy = a.resolved[1].y - a.resolved[0].y;
                        const double vx = cap->end.x - cap->start.x, vy = cap->end.y - cap->start.y;
                        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
                        if (lu > 0 && lv > 0) {
                            // Dot and cross product over the two lengths are the cosine and sine
                            // of the turn from the attachment's segment to the cap's. From (1, 0)
                            // to (0, 2) they are 0 and 1, a quarter turn. If either segment has no
                            // length there is no direction, and the figure keeps its own.
                            c = (ux * vx + uy * vy) / (lu * lv);
                            sn = (ux * vy - uy * vx) / (lu * lv);
                        }
                    }
                    const double ma = k * c, mb = k * sn, mc = -k * sn, md = k * c;
                    const GXPoint from = a.resolved[0], to = point_of(cap->start);
                    // The translation is chosen so that the attachment's first point lands on the
                    // cap's start after scaling and turning. Unturned, with k 0.5, a point at x =
                    // 2 and a cap at x = 5, it is 5 - 1 = 4, and 2 * 0.5 + 4 gives 5 again.
                    entry.transform = GXAffineTransform(ma, mb, mc, md, to.x - (ma * from.x + mc * from.y),
                                                        to.y - (mb * from.x + md * from.y));
                } else if (k != 1) {
                    const double mx = (a.resolved[0].x + a.resolved[1].x) / 2,
                                 my = (a.resolved[0].y + a.resolved[1].y) / 2;
                    // With no cap to follow, the figure is scaled about the middle of its segment,
                    // which stays put: at mx = 10 and k = 0.5 the shift is 5, and 10 * 0.5 + 5 is
                    // 10.
                    entry.transform = GXAffineTransform(k, 0, 0, k, mx - k * mx, my - k * my);
                } else {
                    continue; // shown where it is drawn
                }
            }
            out.push_back(entry);
        }
        run = run_end;
    }
    // Entries were gathered by target, so they are put in figure order here; entries for the same
    // figure keep the order of their attachments.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.figure < b.figure; });
}

// Returns false when the content can't be written as a path, and the storage may then be left half
// written. Having no content counts as success and adds nothing. Sublayers are written whole,
// whatever range the params ask for.
bool Glyph::Layer::append_path(Path::Storage& storage, const PathParams& params) const {
    switch (content_kind()) {
    case content_none: return true;
    case content_list: return false;
    case content_sublayers: return sublayers_->append_path(storage, uint32_t(sublayers_->layers.size()));
    case content_shape: return append_own_path(storage, params);
    }
    return false;
}

void Glyph::Layer::load_shape(QX::Shape& shape, const GXAffineTransform& transform, const PathParams& params) const {
    const AffineTransform m = engine_transform(content_transform(transform));
    // True when the caller's transform merely moves the layer, turns it by a multiple of 90
    // degrees, or swaps its axes. Lengths are then unchanged, so the stroke can be passed on with
    // its scaled width as it is. Other transforms send the stroke through copy_path(), which makes
    // its width part of the path.
    const bool axis_aligned_unit =
        (std::fabs(transform.a) == 1 && transform.a == transform.d && transform.b == 0 && transform.c == 0) ||
        (transform.a == 0 && transform.d == 0 && std::fabs(transform.b) == 1 && std::fabs(transform.c) == 1);
    if (content_kind() == content_shape && is_stroked() && params.full_range() && axis_aligned_unit) {
        shape.set_stroked_path(shape_->path.get(), &m, stroke_width, line_cap(), line_join(), 10, 0, nullptr, 0);
        return;
    }
    const bool attached = content_kind() == content_shape && !shape_->attachments.empty() &&
                          (params.draw_states || params.attachment_scale != 1);
    if (content_kind() == content_shape && !is_stroked() && params.full_range() && !attached) {
        shape.set_path(shape_->path.get(), &m);
        shape.set_eo_fill(evenodd);
        return;
    }
    QXPath path = copy_path(params);
    shape.set_path(path, &m);
    // A stroke's outline can overlap itself, and the even-odd rule would punch holes in the
    // overlaps, so the rule is kept for unstroked outlines.
    shape.set_eo_fill(evenodd && !is_stroked());
    Path::call_release(path);
}

// Gives the ends of a gradient line in the unit square, centred on (0.5, 0.5) and one unit long.
// Quarter turns are set by hand because sine and cosine of a rounded pi don't give exact zeros. An
// angle of 90 runs from (0.5, 0) to (0.5, 1).
void Glyph::Layer::gradient_axis(GXPoint& start, GXPoint& end) const {
    double c = 0, s = 0;
    const float angle = gradient_angle;
    if (angle == 0) {
        c = 1, s = 0;
    } else if (angle == 90 || angle == -270) {
        c = 0, s = 1;
    } else if (angle == 180 || angle == -180) {
        c = -1, s = 0;
    } else if (angle == 270 || angle == -90) {
        c = 0, s = -1;
    } else {
        const double radians = double(angle) * M_PI / 180;
        c = std::cos(radians), s = std::sin(radians);
    }
    start = GXPoint(0.5 - 0.5 * c, 0.5 - 0.5 * s);
    end = GXPoint(0.5 + 0.5 * c, 0.5 + 0.5 * s);
}

void Glyph::Layer::draw(State& state, QXColor paint, QXBlendMode mode, const DrawParams& params,
                        const GXAffineTransform& transform, DrawingTools& tools) const {
    // A shortcut for shapes that need no background mask, sparing the callback. Its condition is
    // the reverse of the masking test in the general draw(), so both routes agree on when a mask
    // is used.
    if (content_kind() == content_shape && (params.background_alpha == 0 || params.full_range())) {
        load_shape(tools.shape(), transform, params);
        tools.fill().reset();
        tools.fill().set_color(paint, 1);
        DisplayList::draw_shape(state, tools.shape(), tools.fill(), params.alpha, mode);
        return;
    }
    draw(state, mode, params, transform, tools, [paint](FillObject& fill) { fill.set_color(paint, 1); });
}

void Glyph::Layer::clip_with_drawing(State& state, QXClipMode mode, float alpha, const DrawParams& params,
                                     const GXAffineTransform& transform, DrawingTools& tools) const {
    State& layer = DisplayList::begin_layer(state, 0);
    DrawParams white = params;
    // The content is drawn opaque because clip_layer() applies the alpha below; applying it in
    // both places would square it.
    white.alpha = 1;
    white.background_alpha = 0;
    draw(layer, blend_normal, white, transform, tools, fill_white);
    DisplayList::clip_layer(state, layer, alpha, mode);
}

void Glyph::Layer::draw(State& state, QXBlendMode mode, const DrawParams& params, const GXAffineTransform& transform,
                        DrawingTools& tools, const FillSetter& fill) const {
    if (!params.full_range() && params.background_alpha != 0) {
        // The drawn part at the alpha, the rest at alpha × background alpha: a mask of the
        // background alpha everywhere and the drawn part opaque, through which the whole
        // layer is drawn.
        State& nested = DisplayList::init_state(state);
        State& mask = DisplayList::begin_layer(nested, 0);
        tools.shape().set_infinite();
        tools.fill().reset();
        tools.fill().set_color(QXColorWhite, 1);
        // The mask starts at the background alpha everywhere and becomes opaque where the drawn
        // part is painted over it. With alpha 0.8 and background alpha 0.25, the drawn part ends
        // up at 0.8 and the rest at 0.2.
        DisplayList::draw_shape(mask, tools.shape(), tools.fill(), params.background_alpha, blend_normal);
        DrawParams drawn = params;
        drawn.alpha = 1;
        drawn.background_alpha = 0;
        draw(mask, QXColorWhite, blend_normal, drawn, transform, tools);
        DisplayList::clip_layer(nested, mask, 1, 0);
        // Fresh params stand for the full range, since the mask already separates the drawn part;
        // only the alpha is carried over.
        DrawParams whole;
        whole.alpha = params.alpha;
        draw_full(nested, mode, whole, transform, tools, fill);
        DisplayList::destroy_state(nested);
        return;
    }
    draw_full(state, mode, params, transform, tools, fill);
}

// Shapes are filled directly. Other content with style none is composited as it was drawn, and the
// fill setter isn't called. With any other style the content becomes a clip and an unbounded shape
// is filled through it, so its coverage shapes the paint while its own colours are lost.
void Glyph::Layer::draw_full(State& state, QXBlendMode mode, const DrawParams& params,
                             const GXAffineTransform& transform, DrawingTools& tools, const FillSetter& fill) const {
    if (content_kind() == content_shape) {
        load_shape(tools.shape(), transform, params);
        tools.fill().reset();
        fill(tools.fill());
        DisplayList::draw_shape(state, tools.shape(), tools.fill(), params.alpha, mode);
        return;
    }
    if (style() == kQXSymbolStyleNone) {
        State& layer = DisplayList::begin_layer(state, 0);
        draw_contents(layer, transform, tools);
        DisplayList::draw_layer(state, layer, params.alpha, mode);
        return;
    }
    State& nested = DisplayList::init_state(state);
    DrawParams clip_params = params;
    // The alpha is used once, when the fill is drawn below, so the clip itself is made at full
    // strength.
    clip_params.alpha = 1;
    clip(nested, 0, clip_params, transform, tools);
    tools.shape().set_infinite();
    tools.fill().reset();
    fill(tools.fill());
    DisplayList::draw_shape(nested, tools.shape(), tools.fill(), params.alpha, mode);
    DisplayList::destroy_state(nested);
}

// Shapes clip directly, and other content is first drawn into a layer whose coverage becomes the
// clip. A partial range with a background alpha goes through clip_with_drawing() instead.
void Glyph::Layer::clip(State& state, QXClipMode mode, const DrawParams& params, const GXAffineTransform& transform,
                        DrawingTools& tools) const {
    if (!params.full_range() && params.background_alpha != 0) {
        clip_with_drawing(state, mode, params.alpha, params, transform, tools);
        return;
    }
    if (content_kind() == content_shape) {
        load_shape(tools.shape(), transform, params);
        DisplayList::clip_shape(state, tools.shape(), params.alpha, mode);
        return;
    }
    State& layer = DisplayList::begin_layer(state, 0);
    draw_contents(layer, transform, tools);
    DisplayList::clip_layer(state, layer, params.alpha, mode);
}

// Draws sublayers or a recording; shapes are handled by the callers before they get here.
// Sublayers receive the combined transform as an argument, but a recording carries its own
// coordinates, so the state's matrix is changed around it and then put back.
void Glyph::Layer::draw_contents(State& layer, const GXAffineTransform& transform, DrawingTools& tools) const {
    const GXAffineTransform m = content_transform(transform);
    if (content_kind() == content_sublayers) {
        sublayers_->draw_layers(layer, m, tools);
    } else if (content_kind() == content_list) {
        const GXAffineTransform saved = DisplayList::ctm(layer);
        DisplayList::concat_ctm(layer, m);
        DisplayList::List::of(layer).builder->draw(*contents_, layer, 1);
        DisplayList::set_ctm(layer, saved);
    }
}

void Glyph::Sublayers::draw_layers(State& state, const GXAffineTransform& transform, DrawingTools& tools) const {
    // One layer: erasers cut with dest-out, the rest drawn over in white.
    State& layer = DisplayList::begin_layer(state, 0);
    DrawParams full;
    // The order matters, as an eraser cuts only the sublayers that come before it. Erasers run at
    // full strength whatever their opacity, while other sublayers use theirs and are skipped at
    // zero.
    for (const Layer& sublayer : layers) {
        if (sublayer.flags & Layer::flag_eraser) {
            sublayer.draw(layer, QXColorWhite, blend_dest_out, full, transform, tools);
        } else if (sublayer.opacity > 0) {
            DrawParams params;
            params.alpha = sublayer.opacity;
            sublayer.draw(layer, QXColorWhite, blend_normal, params, transform, tools);
        }
    }
    DisplayList::draw_layer(state, layer, 1, blend_normal);
}

// Writes the first n sublayers as one path of nested boolean operations. Everything up to the last
// eraser becomes a subtraction, with the part below the erasers written by a recursive call, and
// the sublayers above are united with it. For A, eraser E, then B this gives union(subtract(A, E),
// B).
bool Glyph::Sublayers::append_path(Path::Storage& storage, uint32_t n) const {
    n = std::min<uint32_t>(n, uint32_t(layers.size()));
    auto append_one = [&](const Layer& layer) {
        const GXAffineTransform m = layer.layer_transform();
        // The transform is pushed only if it does something, and popped even when the append
        // fails.
        const bool pushed = !(layer.scale == 1 && layer.flip_offset == 0);
        if (pushed) storage.append_element(kQXPathElementPushAffine, nullptr, &m);
        const bool done = layer.append_path(storage, PathParams{});
        if (pushed) storage.append_element(kQXPathElementPop, nullptr, nullptr);
        return done;
    };
    if (n == 0) return true;
    if (n == 1) {
        const Layer& only = layers[0];
        if (only.opacity <= 0) return true;
        if (only.opacity != 1) return false;
        return append_one(only);
    }
    const QXPathBooleanTransform union_op{kQXPathBooleanUnion, 0};
    storage.append_element(kQXPathElementPushBool, nullptr, &union_op);
    int last_eraser = -1;
    for (int i = int(n) - 1; i >= 0; --i) {
        const Layer& layer = layers[size_t(i)];
        // A path is either there or not, so a sublayer with partial opacity makes the whole
        // conversion fail. Only sublayers down to the last eraser are checked here; the recursive
        // call checks the ones below.
        if (layer.opacity > 0 && layer.opacity != 1) return false;
        if (layer.flags & Layer::flag_eraser) {
            last_eraser = i;
            break;
        }
    }
    uint32_t after = 0;
    if (last_eraser >= 0) {
        int first = last_eraser;
        // Neighbouring erasers with zero opacity are gathered into one subtraction. For A, E1, E2,
        // B with both erasers at zero opacity, last_eraser is 2 and first becomes 1: A is written
        // by the call with n = 1, E1 and E2 are subtracted, and the final loop starts at index 3
        // with B.
        while (first > 0 && (layers[size_t(first - 1)].flags & Layer::flag_eraser) &&
               layers[size_t(first - 1)].opacity <= 0)
            --first;
        const QXPathBooleanTransform subtract{kQXPathBooleanSubtract, 0};
        storage.append_element(kQXPathElementPushBool, nullptr, &subtract);
        if (!append_path(storage, uint32_t(first))) return false;
        for (int e = first; e <= last_eraser; ++e) {
            storage.append_element(kQXPathElementEndPath, nullptr, nullptr);
            if (!append_one(layers[size_t(e)])) return false;
        }
        storage.append_element(kQXPathElementPop, nullptr, nullptr);
        after = uint32_t(last_eraser + 1);
    }
    for (uint32_t i = after; i < n; ++i) {
        if (layers[i].opacity > 0 && !append_one(layers[i])) return false;
    }
    storage.append_element(kQXPathElementPop, nullptr, nullptr);
    return true;
}

std::string Glyph::Sublayers::print() const {
    std::string text = "sublayers";
    for (const Layer& layer : layers) {
        text += (layer.flags & Layer::flag_eraser) ? "\n  eraser-layer" : "\n  layer";
        if (layer.opacity != 1) {
            char buffer[32];
            // Alpha is printed with two significant digits, so 0.333 shows as 0.33.
            std::snprintf(buffer, sizeof buffer, " (alpha %.2g)", double(layer.opacity));
            text += buffer;
        }
        if (const Sublayers* nested = layer.sublayers()) text += "\n  " + nested->print();
    }
    return text;
}

// Mixes the stroke keyframes of two shapes into out, which must already have its mixed path. If
// the two sides don't correspond, by number of keyframes, flags or mixable outlines, it returns
// early and out is left without keyframes.
void Glyph::Layer::mix_shape_stroke(Shape& out, const Shape& a, const Shape& b, float t, const GXAffineTransform& ta,
                                    const GXAffineTransform& tb, const GXAffineTransform& tout) {
    if (a.keyframes.empty() || b.keyframes.empty() || a.keyframes.size() != b.keyframes.size()) return;
    if (Path::call_is_empty(a.keyframed_path.get()) || Path::call_is_empty(b.keyframed_path.get())) return;
    for (size_t i = 0; i < a.keyframes.size(); ++i) {
        if (a.keyframes[i].flags != b.keyframes[i].flags) return;
    }
    // When both sides use their plain outline as the keyframed one, the mixed outline can serve
    // for both as well, and no second path mix is needed.
    const bool outlines = Path::paths_equal(a.keyframed_path.get(), a.path.get()) &&
                          Path::paths_equal(b.keyframed_path.get(), b.path.get());
    if (!outlines && !QXPathCanMix(a.keyframed_path.get(), b.keyframed_path.get())) return;
    out.keyframes.resize(a.keyframes.size());
    for (size_t i = 0; i < a.keyframes.size(); ++i) {
        const QXPathClipStrokeKeyframe &ka = a.keyframes[i], &kb = b.keyframes[i];
        // Values and ranges move in a straight line: starts of 0.2 and 0.6 at t = 0.25 give 0.3.
        // The flags are the same on both sides, as checked above.
        out.keyframes[i] = {ka.flags, ka.value + (kb.value - ka.value) * t, ka.start + (kb.start - ka.start) * t,
                            ka.end + (kb.end - ka.end) * t};
    }
    if (outlines) {
        out.keyframed_path = out.path;
    } else {
        QXPath path = QXPathMix(a.keyframed_path.get(), b.keyframed_path.get(), t, &ta, &tb, &tout);
        out.keyframed_path = PathRef::adopt(path.callbacks ? path : Path::call_retain(QXPathEmpty));
    }
    // Interpolated only if both lengths were already measured, since a -1 would distort the
    // result.
    if (a.cached_stroke_length >= 0 && b.cached_stroke_length >= 0)
        out.cached_stroke_length = a.cached_stroke_length + (b.cached_stroke_length - a.cached_stroke_length) * t;
}

// Makes out the state between a and b at t. Both transforms are already part of a recorded result,
// which is reported through recorded; for a shape result they are not, and the caller still has to
// apply one.
void Glyph::Layer::mix_layers(Layer& out, const Layer& a, const Layer& b, float t, const DrawParams& a_params,
                              const DrawParams& b_params, const GXAffineTransform& a_transform,
                              const GXAffineTransform& b_transform, DrawingTools& tools, bool allow_interpolation,
                              bool& recorded) {
    enum Strategy { same_shape, path_mix, interpolated, cross_fade };
    const bool a_shape = a.content_kind() == content_shape, b_shape = b.content_kind() == content_shape;
    const bool equally_stroked = a_shape && b_shape && (a.stroke_width > 0) == (b.stroke_width > 0);
    // Cross-fading is the fallback, and a partial range on either side leads to it, since the
    // other strategies work on whole layers. It is also used for two equally stroked shapes whose
    // paths can't be mixed, even where interpolation is allowed.
    Strategy strategy = cross_fade;
    if (!a_params.full_range()) {
        strategy = cross_fade;
    } else if (allow_interpolation && b_params.full_range()) {
        if (equally_stroked) {
            // The result has a single flip_offset, so shapes mirrored differently can't share one
            // mixed path.
            if (a.flip_offset == b.flip_offset && QXPathCanMix(a.shape_->path.get(), b.shape_->path.get()))
                strategy = path_mix;
        } else {
            strategy = interpolated;
        }
    } else if (b_params.full_range() && equally_stroked && a.scale == b.scale && a.flip_offset == b.flip_offset &&
               a_transform.a == b_transform.a && a_transform.b == b_transform.b && a_transform.c == b_transform.c &&
               a_transform.d == b_transform.d && a_transform.tx == b_transform.tx && a_transform.ty == b_transform.ty &&
               Path::paths_equal(a.shape_->path.get(), b.shape_->path.get())) {
        // Reached when interpolation isn't allowed: the outline and its placement are equal on
        // both sides, so the shape is shared and just stroke width and gradient angle change.
        strategy = same_shape;
    }

    const float lerp_width = a.stroke_width + (b.stroke_width - a.stroke_width) * t;
    const float lerp_angle = a.gradient_angle + (b.gradient_angle - a.gradient_angle) * t;
    recorded = false;
    switch (strategy) {
    case same_shape:
        out.set_shape(a.shape_);
        out.scale = a.scale;
        out.flip_offset = a.flip_offset;
        out.stroke_width = lerp_width;
        out.gradient_angle = lerp_angle;
        break;
    case path_mix: {
        auto mixed = refcounted_ptr<Shape>::adopt(new Shape());
        const float mixed_scale = a.scale + (b.scale - a.scale) * t;
        const GXAffineTransform ta(a.scale, 0, 0, a.scale, 0, 0), tb(b.scale, 0, 0, b.scale, 0, 0),
            tout(mixed_scale, 0, 0, mixed_scale, 0, 0);
        // The paths are mixed at the sizes they are drawn at, and the result is expressed for the
        // mixed scale. With scales 1 and 2 at t = 0.5, the output layer has scale 1.5.
        QXPath path = QXPathMix(a.shape_->path.get(), b.shape_->path.get(), t, &ta, &tb, &tout);
        if (path.callbacks == nullptr) path = Path::call_retain(QXPathEmpty);
        mixed->path = PathRef::adopt(path);
        // Must follow the assignment of mixed->path, which mix_shape_stroke() may reuse as the
        // keyframed path.
        mix_shape_stroke(*mixed, *a.shape_, *b.shape_, t, ta, tb, tout);
        out.set_shape(std::move(mixed));
        out.scale = mixed_scale;
        out.flip_offset = a.flip_offset;
        out.stroke_width = lerp_width;
        out.gradient_angle = lerp_angle;
        break;
    }
    case interpolated: {
        // Each side recorded in white with its own transform, and the recording between
        // them at t: what cannot be mixed as paths still moves and morphs.
        const DrawParams full;
        auto record = [&](const Layer& layer, const GXAffineTransform& transform) {
            DisplayList::List list(false);
            list.ensure_contents();
            layer.draw(list.state(), QXColorWhite, blend_normal, full, transform, tools);
            return refcounted_ptr<DisplayList::Contents>::adopt(list.move_contents());
        };
        const refcounted_ptr<DisplayList::Contents> from = record(a, a_transform), to = record(b, b_transform);
        const DisplayListInterpolator interpolator(from.get(), to.get(), {});
        DisplayList::List list(false);
        list.ensure_contents();
        interpolator.draw(*list.builder, list.state(), 1, t);
        out.set_contents(list.move_contents());
        // The scales and mirroring of both sides are already in the recording, so the output layer
        // must add none of its own.
        out.scale = 1;
        out.flip_offset = 0;
        recorded = true;
        break;
    }
    case cross_fade: {
        DisplayList::List list(false);
        State& root = list.state();
        State& layer = DisplayList::begin_layer(root, 0);
        DrawParams pa = a_params, pb = b_params;
        const float f = std::clamp(t, 0.0f, 1.0f);
        // The two alphas add up to 1 and are summed with the add blend, so an area covered by both
        // sides stays opaque throughout. At t = 0.25 that is 0.75 + 0.25 = 1, where normal
        // blending would give 0.8125 and the picture would dip.
        pa.alpha = 1 - f;
        pb.alpha = f;
        a.draw(layer, QXColorWhite, blend_add, pa, a_transform, tools);
        b.draw(layer, QXColorWhite, blend_add, pb, b_transform, tools);
        DisplayList::draw_layer(root, layer, 1, blend_normal);
        out.set_contents(list.move_contents());
        out.scale = 1;
        out.flip_offset = 0;
        recorded = true;
        break;
    }
    }
    // Paint isn't mixed here: colour, name and image come from a. Of the tags, only those on both
    // sides are kept.
    out.color_name = a.color_name;
    out.color = a.color;
    out.image = a.image;
    out.tags = TagList();
    tags_intersect(out.tags, a.tags, b.tags);
    out.opacity = a.opacity + (b.opacity - a.opacity) * t;
    // Flags within the low mask survive if both sides have them, while level, style, cap, join and
    // the two fill flags follow a.
    const uint32_t low = (a.flags & b.flags) & low_flags_mask;
    const uint32_t kept = a.flags &
                          ((level_mask << level_shift) | (style_mask << style_shift) | (cap_mask << cap_shift) |
                           (join_mask << join_shift) | flag_fill_style_2 | flag_gradient_type_1);
    // The content kind is stored in the same flags word that is overwritten next, so it is read
    // first and put back afterwards; otherwise out would no longer know which content it holds.
    const ContentKind kind = out.content_kind();
    out.flags = low | kept;
    out.set_content_kind(kind);
    out.extra_flags = uint8_t((out.extra_flags & ~extra_gradient_aligns) | (a.extra_flags & extra_gradient_aligns));
    out.evenodd = a.evenodd;
}

} // namespace QX::Symbol
