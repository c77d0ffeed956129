// The recorder's state keeping: the pool of recording contexts, beginning and ending,
// bringing the derived drawing state in line with the context's graphics state, the
// context's transparency layers and offscreen layers, and its named operations.

#include "context2d/ContextDelegate.h"

#include "base/Precondition.h"
#include "base/Switches.h"
#include "color/PublicColor.h"
#include "context2d/ContentsRendering.h"
#include "context2d/ContextGeometry.h"
#include "context2d/SoftMaskImage.h"
#include "displaylist/List.h"
#include "displaylist/PublicShapes.h"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <numbers>

namespace QX {

namespace {

// The pool of idle recording contexts. It grows to the most ever borrowed at once and is
// never freed: recording contexts are cheap to keep and costly to make per drawing.
std::mutex& pool_lock() {
    static std::mutex lock;
    return lock;
}
std::vector<ContextDelegate::Pair>*& pool() {
    // Null until the first release. It is returned by reference so that release_context can create
    // the vector, and callers hold pool_lock while they use it.
    static std::vector<ContextDelegate::Pair>* contexts = nullptr;
    return contexts;
}

} // namespace

QXBlendMode public_blend_mode(GXBlendMode mode) {
    // The platform's modes come in the public order except for its two plus modes.
    switch (mode) {
    case GXBlendMode::plusLighter: return 27;
    case GXBlendMode::plusDarker: return 26;
    default: {
        const auto value = static_cast<int32_t>(mode);
        // Other modes keep their number, so 5 stays 5, while a value outside 0 to 27 falls back to
        // 0.
        return value >= 0 && value <= 27 ? value : 0;
    }
    }
}

ContextDelegate::ContextDelegate() { layers_.reserve(4); }

ContextDelegate::~ContextDelegate() {
    if (text_run_) DKRelease(text_run_);
}

void ContextDelegate::draw_shape(float alpha, QXBlendMode mode) {
    DisplayList::draw_shape(*derived_, shape_, fill_, alpha, mode);
}

void ContextDelegate::borrow_context(Pair& pair) {
    {
        std::lock_guard<std::mutex> hold(pool_lock());
        if (pool() && !pool()->empty()) {
            pair = std::move(pool()->back());
            pool()->pop_back();
            // The last drawing may have left saved states, clips or a matrix behind, so the
            // context is reset before reuse.
            pair.context->resetState();
            return;
        }
    }
    // Making a new pair needs no lock, since nothing else can see it yet. The raw recorder pointer
    // stays valid as long as the context, which owns the recorder.
    auto recorder = std::make_shared<ContextDelegate>();
    pair.recorder = recorder.get();
    pair.context = std::make_unique<QXContext2D>(std::move(recorder));
}

// The recorder must have been ended first, because a pooled one should hold no pointer into a
// display list. The pair is emptied afterwards so that the borrower cannot go on using it.
void ContextDelegate::release_context(Pair& pair) {
    std::lock_guard<std::mutex> hold(pool_lock());
    if (!pool()) pool() = new std::vector<Pair>();
    pool()->push_back(std::move(pair));
    pair = Pair{};
}

size_t ContextDelegate::pooled_count() {
    std::lock_guard<std::mutex> hold(pool_lock());
    return pool() ? pool()->size() : 0;
}

// Binds the recorder to a state whose current matrix becomes the base for everything drawn. The
// derived state is made only on the first update, and the zero identifiers match a context without
// clip, mask or shadow, so any of these forces a rebuild. Each begin needs an end before the
// target goes away.
void ContextDelegate::begin(DisplayList::State& state, float alpha, double device_scale, uint32_t flags) {
    base_transform_ = DisplayList::ctm(state);
    target_ = &state;
    derived_ = nullptr;
    alpha_ = alpha;
    device_scale_ = device_scale;
    flags_ = flags;
    clip_stack_id_ = soft_mask_id_ = style_id_ = 0;
    antialias_ = false;
    default_color_space_ = DisplayList::default_color_space(state);
}

// The derived state is destroyed while its list still exists. The text run and rendering mode are
// cleared too, because begin does not reset them and they would carry over into the next drawing
// of a pooled recorder.
void ContextDelegate::end() {
    if (derived_) DisplayList::destroy_state(*derived_);
    derived_ = nullptr;
    target_ = nullptr;
    if (text_run_) DKRelease(text_run_);
    text_run_ = nullptr;
    rendering_mode_ = 0;
    rendering_mode_argument_ = 0;
}

GXAffineTransform ContextDelegate::transform() const {
    const GXAffineTransform& m = base_transform_;
    const double s = device_scale_;
    // Scales the result of the base matrix, translation included: an offset of 10 at a device
    // scale of 2 becomes 20.
    return {m.a * s, m.b * s, m.c * s, m.d * s, m.tx * s, m.ty * s};
}

GXRect ContextDelegate::bounds() const {
    if (!target_) return infinite_gx_rect();
    const GXRect content = DisplayList::List::of(*target_).content_rect();
    if (content.isNull() || is_infinite(content)) return content;
    // The content rectangle is in the list's space, so the inverse of the base matrix brings it
    // into the space the context calls device space. Null and infinite rectangles are passed on as
    // they are.
    return base_transform_.inverted().apply(content);
}

bool ContextDelegate::check_type(const QXContext2D& context) {
    return dynamic_cast<ContextDelegate*>(&context.delegate()) != nullptr;
}

// Gives direct access to the state that drawing would go to, after update has applied the clip,
// mask, shadow and matrix. The result is null for another kind of delegate or a recorder that is
// not between begin and end; alpha and mode are filled in only when asked for.
DisplayList::State* ContextDelegate::recording_state(QXContext2D& context, float* alpha, QXBlendMode* mode) {
    auto* recorder = dynamic_cast<ContextDelegate*>(&context.delegate());
    if (!recorder || !recorder->target_) return nullptr;
    recorder->update(context.renderingState(), context.state(), false);
    if (alpha) *alpha = recorder->draw_alpha(context.state());
    if (mode) *mode = draw_blend_mode(context.state());
    return recorder->derived();
}

float ContextDelegate::draw_alpha(const G& graphics) const {
    const auto alpha = float(graphics.alpha);
    // The overall alpha given to begin counts once. Outside layers it multiplies each draw, so 0.5
    // with a graphics alpha of 0.5 gives 0.25; inside layers it is held back until
    // endTransparencyLayer closes the outermost one.
    return layers_.empty() ? alpha * alpha_ : alpha;
}

QXBlendMode ContextDelegate::draw_blend_mode(const G& graphics) {
    return public_blend_mode(graphics.compositeOperation);
}

// Brings the derived state in line with the graphics state before something is drawn. Clip, mask
// and shadow are costly to set up and are redone only when an identifier changes, while the
// rendering mode, headroom, matrix and text run are set on each call. With keep_transform the
// caller takes charge of the matrix.
void ContextDelegate::update(const R& rendering, const G& graphics, bool keep_transform) {
    if (!target_) precondition_failure("inactive drawing context");
    const QXContext2DClipStack* clips = graphics.clipStack.get();
    const uint32_t clip_id = clips ? clips->identifier : 0;
    const uint32_t mask_id = graphics.softMask ? graphics.softMask->identifier : 0;
    uint32_t shadow_id = graphics.shadow ? graphics.shadow->identifier : 0;
    const bool allows_antialias = rendering.allowsAntialiasing;
    // A shadow is laid out in the destination's base space: when that moves, rebuild it.
    if (graphics.shadow && !same_transform(rendering.baseTransform, cached_base_transform_)) style_id_ = 0;

    // Antialiasing matters here only when there are clips, since it is built into their shapes;
    // for the drawn shape it is handled further down.
    const bool rebuild = clip_id != clip_stack_id_ || (clips && allows_antialias != antialias_) ||
                         mask_id != soft_mask_id_ || shadow_id != style_id_;
    if (!rebuild) {
        if (!derived_) {
            derived_ = &DisplayList::init_state(*target_);
            if (default_color_space_ == 0) DisplayList::set_default_color_space(*derived_, 1);
        }
    } else {
        // The derived state starts over from the target, because a restored or replaced clip
        // cannot be taken out of what has already accumulated in it. All three parts must then be
        // applied again, even if just one changed.
        if (derived_) DisplayList::assign_state(*derived_, *target_);
        else derived_ = &DisplayList::init_state(*target_);
        if (default_color_space_ == 0) DisplayList::set_default_color_space(*derived_, 1);
        clip_stack_id_ = clip_id;
        soft_mask_id_ = mask_id;
        style_id_ = shadow_id;
        antialias_ = allows_antialias;
        // Clips come before the drawing matrix is set: their geometry already includes the matrix
        // current when each was made, and applying today's would transform them twice.
        if (clips) rebuild_clip_stack(*clips, allows_antialias);
        if (graphics.softMask) clip_soft_mask(*graphics.softMask);
        if (graphics.shadow) {
            cached_base_transform_ = rendering.baseTransform;
            // The shadow is laid out under the destination's base matrix followed by the
            // recorder's, not under the current drawing matrix, so rotating the drawing does not
            // swing its shadow around.
            const GXAffineTransform placed = rendering.baseTransform.concat(base_transform_);
            DisplayList::set_ctm(*derived_, placed);
            add_shadow_style(*graphics.shadow);
        }
    }
    // Aliasing wins over a requested rendering mode as soon as either the context or the graphics
    // state turns antialiasing off.
    const uint32_t mode = allows_antialias && graphics.shouldAntialias ? rendering_mode_
                                                                       : uint32_t(RenderingMode::aliased);
    shape_.set_rendering_mode(uint8_t(mode));
    DisplayList::set_target_headroom(*derived_, graphics.targetHeadroom);
    if (!keep_transform) {
        const GXAffineTransform ctm = graphics.ctm.concat(base_transform_);
        DisplayList::set_ctm(*derived_, ctm);
        if (mode >= uint32_t(RenderingMode::inner_distance)) {
            const float scale = engine_scale(ctm);
            // The stored argument was multiplied by the scale in force at the request, and is
            // divided by the present one. An argument of 3 requested at scale 2 is stored as 6 and
            // becomes 1.5 when drawing at scale 4, so its size on the destination stays the same.
            shape_.set_rendering_mode_argument(rendering_mode_argument_ * (1 / scale));
        }
    }
    if (text_run_) DisplayList::set_attribute(*derived_, text_run_, 1);
}

void ContextDelegate::rebuild_clip_stack(const QXContext2DClipStack& stack, bool antialias) {
    const GXRect bounding = stack.boundingRect();
    // The common bounding box is clipped first as one plain rectangle, then each clip narrows it.
    // An unlimited box would add nothing and is skipped.
    if (!is_infinite(bounding)) {
        set_rect(shape_, bounding);
        set_antialiased(shape_, antialias);
        DisplayList::clip_shape(*derived_, shape_, 1.0f, 0);
    }
    for (const QXContext2DClip& clip : stack.clips) {
        const bool aa = antialias && clip.antialias;
        switch (clip.type) {
        case QXContext2DClip::Type::rect:
            if (clip.mode == QXContext2DClip::Mode::stroke) {
                // A stroked rectangle has to go through the path route, because a rectangle shape
                // carries no line style.
                GXMutablePath path;
                path.addRect(clip.rect);
                set_stroked_clip(path.copy(), clip);
            } else {
                set_rect(shape_, clip.rect);
            }
            break;
        case QXContext2DClip::Type::path:
            if (clip.mode == QXContext2DClip::Mode::stroke) {
                set_stroked_clip(clip.path, clip);
            } else {
                set_gx_path(shape_, clip.path, nullptr);
                shape_.set_eo_fill(clip.mode == QXContext2DClip::Mode::evenOddFill);
            }
            break;
        case QXContext2DClip::Type::mask: {
            if (!clip.mask) continue;
            // The image is fitted to the clip rectangle and then carried by the matrix saved with
            // the clip, the same one used for the outline below, so that picture and outline
            // coincide.
            const GXAffineTransform placed = image_unit_transform(clip.rect).concat(clip.matrix);
            set_fill_image(*clip.mask, placed, 1, white_color, 0, false);
            GXMutablePath outline;
            outline.addRect(clip.rect, clip.matrix);
            set_gx_path(shape_, outline.copy(), nullptr);
            shape_.set_eo_fill(false);
            set_antialiased(shape_, aa);
            // A mask without an alpha channel is read by brightness. This branch clips through a
            // layer of its own, so it continues past the shape clip at the end of the loop.
            clip_to_fill_in_layer(!clip.mask->hasAlpha());
            continue;
        }
        }
        set_antialiased(shape_, aa);
        DisplayList::clip_shape(*derived_, shape_, 1.0f, 0);
    }
}

// Draws the shape with the fill into a layer and clips the derived state to the layer;
// coverage is the layer's luminance instead of its alpha when asked.
void ContextDelegate::clip_to_fill_in_layer(bool luminance) {
    DisplayList::State& layer = DisplayList::begin_layer(*derived_, 0);
    // The filter goes onto the layer before the layer is used as a clip, so that coverage is taken
    // from the converted result.
    if (luminance) DisplayList::add_luminance_to_alpha_filter(layer, 0);
    DisplayList::draw_shape(layer, shape_, fill_, 1, 0);
    DisplayList::clip_layer(*derived_, layer, 1, 0);
}

void ContextDelegate::set_stroked_clip(const GXPath& path, const QXContext2DClip& clip) {
    const GXStrokeStyle& s = clip.stroke;
    std::vector<double> dashes(s.dashLengths.begin(), s.dashLengths.end());
    // The matrix is passed along with the untransformed path, so width and dashes are applied in
    // the path's own space. Without dashes the phase is forced to 0 and the pointer to null.
    set_stroked_gx_path(shape_, path, &clip.matrix, s.lineWidth, static_cast<QXLineCap>(s.lineCap),
                        static_cast<QXLineJoin>(s.lineJoin), s.miterLimit, dashes.empty() ? 0 : s.dashPhase,
                        dashes.empty() ? nullptr : dashes.data(), dashes.size());
    // The shape is reused between clips, and an earlier even-odd path would otherwise leave its
    // rule behind.
    shape_.set_eo_fill(false);
}

// Turns the mask into a layer that clips the derived state. A transfer function is handled through
// a bitmap instead. With a background, an outer layer converts luminance to alpha and an inner one
// holds the background with the mask drawn over it; without one, the mask's own alpha is the
// coverage and a single layer is enough.
void ContextDelegate::clip_soft_mask(const QXContext2DSoftMask& mask) {
    if (mask.transfer) {
        clip_soft_mask_bitmap(mask);
        return;
    }
    const GXAffineTransform placed = mask.matrix.concat(base_transform_);
    DisplayList::set_ctm(*derived_, placed);
    DisplayList::State& layer = DisplayList::begin_layer(*derived_, 0);
    DisplayList::State* drawing = &layer;
    if (mask.background) {
        DisplayList::add_luminance_to_alpha_filter(layer, 0);
        drawing = &DisplayList::begin_layer(layer, 0);
        // The background fills the whole inner layer, so places the mask leaves untouched take the
        // brightness of the background.
        shape_.set_infinite();
        fill_.set_gx_color(&*mask.background);
        DisplayList::draw_shape(*drawing, shape_, fill_, 1, 0);
    }
    if (mask.draw) {
        // The mask is drawn through a recording context of its own into the layer.
        Pair nested;
        // A separate recorder is needed because this one is in the middle of an update: its shape,
        // fill and derived state are in use, and the callback may itself clip, open layers or set
        // masks.
        borrow_context(nested);
        nested.recorder->begin(*drawing, 1, DisplayList::List::of(*drawing).device_scale, flags_);
        mask.draw(*nested.context);
        // Ending before the release detaches the nested recorder from the layer, which is about to
        // be composited.
        nested.recorder->end();
        release_context(nested);
    }
    if (mask.background) DisplayList::draw_layer(layer, *drawing, 1, 0);
    DisplayList::clip_layer(*derived_, layer, 1, 0);
}

void ContextDelegate::clip_soft_mask_bitmap(const QXContext2DSoftMask& mask) {
    const GXRect device_clip = DisplayList::device_clip_bounding_box(*derived_);
    GXRect pixels = mask.matrix.apply(mask.bounds).integral();
    // Limiting the bitmap to the visible area saves memory for large masks; integral edges keep
    // its pixels aligned with the rectangle it is placed in.
    if (!device_clip.isNull() && !is_infinite(device_clip)) pixels = pixels.intersection(device_clip.integral());
    if (pixels.isNull() || !(pixels.size.width > 0) || !(pixels.size.height > 0) || !fits_bitmap_budget(pixels)) return;
    const std::optional<GXImage> image = soft_mask_image(mask, pixels, mask.matrix);
    if (!image) return;
    set_fill_image(*image, image_unit_transform(pixels), 1, white_color, 0, false);
    set_rect(shape_, pixels);
    set_antialiased(shape_, false);
    // The pixel rectangle already includes the mask's matrix, so only the base matrix may apply
    // here.
    DisplayList::set_ctm(*derived_, base_transform_);
    clip_to_fill_in_layer(mask.background.has_value());
}

void ContextDelegate::add_shadow_style(const QXContext2DShadow& shadow) {
    const QXColor color = color_from_gx_color(shadow.color, default_color_space_);
    // Red, green and blue all near -1 serve as a marker, not a colour: each sum with 1 is then
    // below 0.001. An ordinary black gives sums of 1 and goes on to the shadow below.
    const float largest = std::max({std::fabs(color.red + 1), std::fabs(color.green + 1), std::fabs(color.blue + 1)});
    if (largest < 0.001f) {
        // A request for the client's own style, named by the radius.
        const QXDisplayListStyleHandler& handler = DisplayList::List::of(*derived_).style_handler;
        // Adding 0.5 before truncation rounds the radius to the nearest whole number, so 2.9999
        // still names style 3. Without a handler no style is added.
        if (handler) handler(DisplayList::handle(*derived_), uint64_t(shadow.radius + 0.5));
        return;
    }
    const auto radius = std::max(float(0.5 * shadow.radius), 0.0f);
    const auto elevation = float(shadow.elevation * std::numbers::pi / 180);
    // The distance follows from a light at the given elevation: height 10 at 45 degrees gives 10.
    // Close to 90 degrees the shadow lies directly beneath, and close to 0 the tangent nears zero,
    // so both ends get fixed values.
    float distance;
    if (elevation > 1.569051f) distance = 0;
    else if (elevation < 0.0017453292f) distance = FLT_MAX;
    else distance = float(shadow.height / std::tan(elevation));
    const auto azimuth = float(shadow.azimuth * std::numbers::pi / 180);
    // The shadow falls away from the light, hence the minus signs: distance 10 at azimuth 0 gives
    // an offset of (-10, 0).
    const GXSize offset(-distance * std::cos(azimuth), -distance * std::sin(azimuth));
    const QXDisplayListShadow style{radius, offset, color, default_color_space_,
                                    0,      0.5f,   0,     uint32_t(shadow.drawingOrder == 0 ? 2 : 0)};
    DisplayList::add_shadow_style(*derived_, style);
}

// Updates first, so that the outer derived state holds the clip, mask and shadow the finished
// layer will be composited with. That state is set aside together with its identifiers, and the
// layer becomes the new target. Zero identifiers make the first draw inside rebuild the clips,
// which the context's state still carries.
void ContextDelegate::beginTransparencyLayer(const R& rendering, const G& graphics) {
    update(rendering, graphics, false);
    DisplayList::State& layer = DisplayList::begin_layer(*derived_, 0);
    DisplayList::set_ctm(layer, base_transform_);
    layers_.push_back(
        Layer{target_, derived_, clip_stack_id_, soft_mask_id_, style_id_, cached_base_transform_, antialias_});
    target_ = &layer;
    derived_ = nullptr;
    clip_stack_id_ = soft_mask_id_ = style_id_ = 0;
    antialias_ = false;
}

void ContextDelegate::endTransparencyLayer(const R&, const G& graphics) {
    if (layers_.empty()) return;
    float alpha = float(graphics.alpha);
    // Only the outermost layer takes the overall alpha. With two open layers the inner one is
    // drawn with its own alpha alone, so the factor is not applied twice.
    if (layers_.size() == 1) alpha *= alpha_;
    const Layer saved = layers_.back();
    // The state derived from the layer is finished before the layer itself is drawn into the saved
    // outer state.
    if (derived_) DisplayList::destroy_state(*derived_);
    DisplayList::draw_layer(*saved.derived, *target_, alpha, draw_blend_mode(graphics));
    target_ = saved.target;
    derived_ = saved.derived;
    // The identifiers must return along with the derived state they describe; otherwise the next
    // update would compare against the wrong clips and either rebuild needlessly or miss a change.
    clip_stack_id_ = saved.clip_stack_id;
    soft_mask_id_ = saved.soft_mask_id;
    style_id_ = saved.style_id;
    cached_base_transform_ = saved.cached_base_transform;
    antialias_ = saved.antialias;
    layers_.pop_back();
}

std::unique_ptr<QXContext2DDelegate> ContextDelegate::createLayer(const R&, const G& graphics, const GXRect& rect) {
    const GXAffineTransform m = graphics.ctm.concat(base_transform_);
    // The layer is recorded for the scale it will appear at: a device scale of 2 under a matrix
    // scaling by 3 gives 6.
    const double scale = device_scale_ * engine_scale(m);
    return std::make_unique<LayerContextDelegate>(rect, scale);
}

int32_t ContextDelegate::drawLayer(const R&, const G&, const GXRect&, QXContext2DDelegate&) {
    return QXContext2DUnhandled; // only layer recorders composite themselves
}

int32_t ContextDelegate::operation(const R& rendering, const G& graphics, const std::string& name,
                                   const void* parameter) {
    if (name == QXContext2DOperationClear || name == QXContext2DOperationErase) {
        // The update keeps the current clip in force, so the infinite shape covers just the
        // clipped area. The graphics alpha is not used; the draw has a fixed alpha of 1.
        update(rendering, graphics, false);
        shape_.set_infinite();
        fill_.set_color(name == QXContext2DOperationClear ? clear_color : white_color, 0);
        draw_shape(1, 17);
        return QXContext2DDone;
    }
    if (name == QXContext2DOperationTextRun) {
        auto run = static_cast<DKTypeRef>(parameter);
        if (run != text_run_) {
            if (text_run_) DKRelease(text_run_);
            // The run is retained because it has to outlive this call: update attaches it to the
            // derived state on later draws, until another run, a null one or end replaces it.
            text_run_ = run ? DKRetain(run) : nullptr;
        }
        return QXContext2DDone;
    }
    if (name == QXContext2DOperationRenderingMode) {
        const auto* request = static_cast<const QXContext2DRenderingModeRequest*>(parameter);
        // A missing request or one without a value returns to the default mode and clears the
        // argument.
        if (!request || !request->value) {
            rendering_mode_ = 0;
            rendering_mode_argument_ = 0;
            return QXContext2DDone;
        }
        rendering_mode_ = *request->value;
        if (request->argument) {
            const GXAffineTransform m = graphics.ctm.concat(base_transform_);
            // The argument is stored multiplied by the current scale, so it no longer depends on
            // the matrix; update divides by the scale of each draw.
            rendering_mode_argument_ = float(*request->argument * engine_scale(m));
        }
        return QXContext2DDone;
    }
    return QXContext2DUnhandled;
}

LayerContextDelegate::LayerContextDelegate(const GXRect& rect, double device_scale)
    : list_(std::make_unique<DisplayList::List>(false)), rect_(rect) {
    DisplayList::set_default_color_space(list_->state(), 1);
    list_->set_content_rect(rect);
    // Recording begins at once and stays open for the layer's lifetime, with alpha 1 because
    // graphics alpha is applied when the layer is drawn somewhere.
    begin(list_->state(), 1, device_scale, 0);
}

// Ending here, in the destructor's body, destroys the derived state while the list that holds it
// is still alive.
LayerContextDelegate::~LayerContextDelegate() { end(); }

int32_t LayerContextDelegate::drawLayer(const R& rendering, const G& graphics, const GXRect& rect,
                                        QXContext2DDelegate& destination) {
    const GXRect& q = rect_;
    const bool same = rect.origin.x == q.origin.x && rect.origin.y == q.origin.y && rect.size.width == q.size.width &&
                      rect.size.height == q.size.height;
    // Moves the layer's origin to zero, scales to the new size, then moves to the destination. A
    // layer of (0, 0, 10, 10) drawn into (20, 20, 20, 20) takes the point (5, 5) to (10, 10) and
    // then to (30, 30). An equal rectangle needs no arithmetic.
    const GXAffineTransform placement =
        same ? GXAffineTransform()
             : GXAffineTransform::makeTranslation(-q.origin.x, -q.origin.y)
                   .concat(
                       GXAffineTransform::makeScale(rect.size.width / q.size.width, rect.size.height / q.size.height))
                   .concat(GXAffineTransform::makeTranslation(rect.origin.x, rect.origin.y));
    // What this layer drew so far, ended so that nothing it holds open is lost.
    if (derived_) {
        DisplayList::destroy_state(*derived_);
        derived_ = nullptr;
        // The target stays set, so the layer can be drawn into again afterwards; the zero
        // identifiers make the next update restore its clips.
        clip_stack_id_ = soft_mask_id_ = style_id_ = 0;
    }
    if (auto* recorder = dynamic_cast<ContextDelegate*>(&destination)) {
        // Between two recorders the content stays a recording: it goes into a layer of the
        // destination's list, and alpha and blend mode apply once to the whole.
        recorder->update(rendering, graphics, false);
        DisplayList::State& layer = DisplayList::begin_layer(*recorder->derived(), 0);
        DisplayList::concat_ctm(layer, placement);
        list_->draw_in_state(layer, 1);
        DisplayList::draw_layer(*recorder->derived(), layer, recorder->draw_alpha(graphics), draw_blend_mode(graphics));
        return QXContext2DDone;
    }
    // The destination belongs to its own context, so the temporary context gets a pointer whose
    // deleter does nothing.
    QXContext2D context(std::shared_ptr<QXContext2DDelegate>(&destination, [](QXContext2DDelegate*) {}), rendering);
    QXContext2DState placed = graphics;
    placed.ctm = placement.concat(graphics.ctm);
    context.replaceState(placed);
    // The transparency layer groups the content, so that overlapping parts are not blended with
    // each other when the state's alpha, blend mode or shadow is applied at the end.
    context.beginTransparencyLayer();
    render_list(*list_, context, nullptr);
    context.endTransparencyLayer();
    return QXContext2DDone;
}

} // namespace QX
