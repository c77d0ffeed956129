/*
 * Shows an animated symbol as a tinted template image, as a presentation sublayer, or as a display
 * list recorded for the host to draw. Setters store their value under lock_ and then call
 * set_needs_layout, which drops the pending tick and asks the host to display. layout_sublayers
 * and timer ticks both enter update_for_time, which moves the animator on, measures the symbol,
 * picks one of the three kinds, records the picture and sets the next tick. The host then reads
 * the result through the locked getters. draw_for_render skips all that and draws the symbol's
 * present state straight into a given display list state.
 */
#include "symbolanimation/SymbolLayer.h"

#include "base/Config.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "displaylist/fills/FillObject.h"
#include "presentation/MediaClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QX::Symbol {

namespace {

// Sublayers get see-through backgrounds showing which kind draws the symbol.
bool color_symbols() {
    // Read once, on the first call, so changing the switch later in the run has no effect.
    static const bool on = debug_bool("QX_COLOR_SYMBOLS").value_or(false);
    return on;
}

// The sublayers' backgrounds under that switch, sRGB, not premultiplied.
constexpr QXColor template_background{0, 1, 0, 0.5f}, contents_background{1, 1, 0, 0.5f},
    drawing_background{1, 0, 0, 0.5f};

} // namespace

// The timer's way into the layer. The layer owns its ticker, so the ticker points back weakly to
// avoid a cycle. A tick that arrives after the layer has gone finds nothing to lock and does
// nothing, while a live layer is kept alive for the length of the tick.
class SymbolLayer::Ticker final : public QX::Presentation::AnimationHandler {
public:
    explicit Ticker(std::weak_ptr<SymbolLayer> layer) : layer_(std::move(layer)) {}
    void run_animation_at_time(double time) override {
        if (auto layer = layer_.lock()) layer->run_animation_at_time(time);
    }

private:
    std::weak_ptr<SymbolLayer> layer_;
};

// The animator's presentation at the current time and how it sits in the layer.
struct SymbolLayer::Updater {
    Updater(Animator& animator, const Transform& symbol_transform, double scale)
        : presentation(animator, GXPoint(0, 0), nullptr, 255, 0), transform(symbol_transform), contents_scale(scale) {
        // Each early return leaves empty true and rect unset, and callers test empty before
        // anything else. Writing the test as !(scale > 0) turns away NaN as well as zero and
        // negative scales.
        if (!presentation.model || presentation.symbols.empty() || !(scale > 0)) return;
        // The symbol layer's own contents are not flipped, like its sublayers'.
        const GXAffineTransform m = drawing_transform(false);
        const GXRect box = presentation.bounding_rect();
        // Inverted infinities let the first corner set both ends. A NaN coordinate loses every
        // comparison in std::min and std::max, so if all of them are NaN the infinities remain and
        // the isfinite test below catches them.
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        // All four corners are mapped because the transform mirrors y and a scale may be negative,
        // so the box's origin need not end up as the smallest corner.
        for (const GXPoint corner : {box.origin, GXPoint(box.origin.x + box.size.width, box.origin.y),
                                     GXPoint(box.origin.x, box.origin.y + box.size.height),
                                     GXPoint(box.origin.x + box.size.width, box.origin.y + box.size.height)}) {
            const double x = m.a * corner.x + m.c * corner.y + m.tx, y = m.b * corner.x + m.d * corner.y + m.ty;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
        // Outwards to the pixel grid of the contents scale.
        x0 = std::floor(x0 * scale) / scale, y0 = std::floor(y0 * scale) / scale;
        x1 = std::ceil(x1 * scale) / scale, y1 = std::ceil(y1 * scale) / scale;
        // At scale 2, x from 0.3 to 10.2 becomes floor(0.6) / 2 = 0 to ceil(20.4) / 2 = 10.5,
        // which is 21 whole pixels. The steady edges also let update_locked keep its sublayer
        // geometry while the symbol moves within the same pixels.
        rect = GXRect(x0, y0, x1 - x0, y1 - y0);
        empty = !(rect.size.width > 0) || !(rect.size.height > 0);
    }

    // The symbol transform followed by the glyph's orientation: glyph space runs y up from
    // the baseline, so unflipped contents mirror it; flipped ones only keep the glyph's
    // rounding to whole pixels.
    GXAffineTransform drawing_transform(bool flipped) const {
        // Needs a model, which the constructor has checked whenever empty is false, so call this
        // only after testing empty.
        const Glyph& glyph = presentation.model->glyph_info();
        const double h = glyph.alignment_rect.size.height, rounded = glyph.pixel_rect.size.height;
        const double sx = transform.scale[0], sy = transform.scale[1];
        const double tx = transform.translation[0], ty = transform.translation[1];
        // Maps y to ty + sy * (h - y). With h = 20, sy = 1 and ty = 0, the baseline at 0 lands at
        // 20 and the top at 20 lands at 0.
        if (!flipped) return GXAffineTransform(sx, 0, 0, -sy, tx, ty + sy * h);
        // With h = 19.5 rounded to 20 pixels, the glyph moves by 0.5 times sy.
        return GXAffineTransform(sx, 0, 0, sy, tx, ty + sy * (rounded - h));
    }

    Symbol::Presentation presentation;
    Transform transform;
    double contents_scale;
    GXRect rect;
    // Stays true until the constructor has found a finite box with a positive width and height.
    bool empty = true;
};

std::shared_ptr<SymbolLayer> SymbolLayer::make() {
    std::shared_ptr<SymbolLayer> layer(new SymbolLayer());
    // The ticker needs a weak pointer to the layer, which exists only once a shared_ptr owns it,
    // so this can't be done in the constructor.
    layer->ticker_ = std::make_shared<Ticker>(layer);
    return layer;
}

SymbolLayer::~SymbolLayer() { QX::Presentation::AnimationTimer::shared().cancel(ticker_); }

// A live sublayer must follow the host at once, since later updates may reuse it without setting
// its host again.
void SymbolLayer::set_host(Host* host) {
    std::lock_guard guard(lock_);
    host_ = host;
    if (sublayer_) sublayer_->set_host(host);
}

std::shared_ptr<Animator> SymbolLayer::animator() {
    std::lock_guard guard(lock_);
    return animator_;
}

void SymbolLayer::set_animator(std::shared_ptr<Animator> animator, Unblock unblock) {
    bool changed;
    {
        std::lock_guard guard(lock_);
        changed = animator != animator_;
        animator_ = std::move(animator);
        // Replaced even when the animator is the same one, though that alone asks for no layout.
        unblock_ = std::move(unblock);
    }
    // Called after the guard's scope ends, because set_needs_layout takes lock_ itself and calls
    // out to the host. The other setters follow the same order.
    if (changed) set_needs_layout();
}

SymbolLayer::Transform SymbolLayer::symbol_transform() {
    std::lock_guard guard(lock_);
    return transform_;
}

void SymbolLayer::set_symbol_transform(const Transform& transform) {
    bool changed;
    {
        std::lock_guard guard(lock_);
        changed = !(transform == transform_);
        transform_ = transform;
    }
    if (changed) set_needs_layout();
}

std::shared_ptr<const SymbolLayer::StyleResolver> SymbolLayer::style_resolver() {
    std::lock_guard guard(lock_);
    return style_resolver_;
}

void SymbolLayer::set_style_resolver(std::shared_ptr<const StyleResolver> resolver) {
    {
        std::lock_guard guard(lock_);
        // Compares pointers, not behaviour: a new resolver object that gives the same colours
        // still causes a layout.
        if (resolver == style_resolver_) return;
        style_resolver_ = std::move(resolver);
    }
    set_needs_layout();
}

std::shared_ptr<const SymbolLayer::FillResolver> SymbolLayer::fill_resolver() {
    std::lock_guard guard(lock_);
    return fill_resolver_;
}

void SymbolLayer::set_fill_resolver(std::shared_ptr<const FillResolver> resolver) {
    {
        std::lock_guard guard(lock_);
        if (resolver == fill_resolver_) return;
        fill_resolver_ = std::move(resolver);
    }
    set_needs_layout();
}

GXRect SymbolLayer::bounds() {
    std::lock_guard guard(lock_);
    return bounds_;
}

void SymbolLayer::set_bounds(GXRect bounds) {
    {
        std::lock_guard guard(lock_);
        bounds_ = bounds;
    }
    set_needs_layout();
}

double SymbolLayer::contents_scale() {
    std::lock_guard guard(lock_);
    return contents_scale_;
}

void SymbolLayer::set_contents_scale(double scale) {
    {
        std::lock_guard guard(lock_);
        contents_scale_ = scale;
    }
    set_needs_layout();
}

namespace {

QXColor resolve_with(const SymbolLayer::StyleResolver* styles, QXSymbolStyle style, const std::string& name) {
    // Both the pointer and the callable it points to may be empty, and either case gives the null
    // colour.
    if (styles && *styles) return (*styles)(style, name);
    return QXColorNull;
}

// The fill resolver goes first and may set up any fill. If it is missing or declines, the style's
// colour is used as a solid fill. False means that neither had an answer.
bool resolve_with(const SymbolLayer::FillResolver* fills, const SymbolLayer::StyleResolver* styles, FillObject& fill,
                  GXRect rect, QXSymbolStyle style, const std::string& name) {
    if (fills && *fills && (*fills)(fill, rect, style, name)) return true;
    const QXColor color = resolve_with(styles, style, name);
    // Compared byte for byte, so only the exact null pattern counts as no colour.
    if (std::memcmp(&color, &QXColorNull, sizeof color) == 0) return false;
    fill.set_color(color, 1);
    return true;
}

} // namespace

// Resolvers are read without the lock: drawing happens inside an update, which holds it.
QXColor SymbolLayer::resolve_style(QXSymbolStyle style, const std::string& name) {
    return resolve_with(style_resolver_.get(), style, name);
}

bool SymbolLayer::resolve_fill(FillObject& fill, GXRect rect, QXSymbolStyle style, const std::string& name) {
    return resolve_with(fill_resolver_.get(), style_resolver_.get(), fill, rect, style, name);
}

void SymbolLayer::animator_did_change() { set_needs_layout(); }

void SymbolLayer::set_needs_layout() {
    // Requests made while an update runs are dropped. A setter's value isn't lost by this: it was
    // stored under lock_, and the count is 1 only while an update holds that lock, so an update
    // running now already sees the new value.
    if (update_count_.load() != 0) return;
    QX::Presentation::AnimationTimer::shared().cancel(ticker_);
    // The host is copied under the lock but called without it, so it may call back into this
    // layer.
    Host* host;
    {
        std::lock_guard guard(lock_);
        host = host_;
    }
    if (host) host->set_needs_display();
}

void SymbolLayer::did_become_visible(bool visible) {
    {
        std::lock_guard guard(lock_);
        visible_ = visible;
    }
    // Hiding asks for a layout too, since it is the update that clears the contents of a hidden
    // layer.
    set_needs_layout();
}

// Layout uses the clock's time now, while a tick brings its own. If layout ran at 10.02 and a tick
// stamped 10.00 follows, update_locked draws 10.02 again.
void SymbolLayer::layout_sublayers() { update_for_time(QX::Presentation::media_time()); }

void SymbolLayer::run_animation_at_time(double time) { update_for_time(time); }

// Call with lock_ held. Puts every field that describes the shown picture back to its empty state,
// so no kind leaves remains behind for the next.
void SymbolLayer::clear_contents_locked() {
    if (state_ == kind_none) return;
    // Detached before release, because a caller of contents_layer may still hold the sublayer.
    if (sublayer_) sublayer_->set_host(nullptr);
    sublayer_.reset();
    drawn_list_.reset();
    template_.reset();
    sublayer_frame_ = GXRect();
    sublayer_scale_ = 0;
    state_ = kind_none;
}

void SymbolLayer::update_for_time(double time) {
    // The host hears of a new recording once the lock is released, so that it may read it.
    Host* drawing = nullptr;
    Host* image = nullptr;
    // At most one of the two gets set: the template and display list branches exclude each other,
    // and a sublayer update sets neither.
    update_locked(time, drawing, image);
    if (drawing) drawing->drawing_changed();
    if (image) image->template_changed();
}

// Call with lock_ held and a presentation that has symbols. False means there is no template
// image; nothing has been changed by then, so the caller can go on to draw the symbol instead.
bool SymbolLayer::show_template_locked(const Symbol::Presentation& presentation, const std::string& empty_name) {
    const Symbol::Presentation::TemplateImage image = presentation.template_image();
    if (!image.image) return false;
    if (state_ != kind_template) {
        clear_contents_locked();
        if (host_) host_->configure_sublayer(0);
        state_ = kind_template;
    }
    // The tint: the symbol's colour, else the resolved primary colour, else a colour that
    // stands out.
    QXColor tint{1, 0, 1, 1};
    const Symbol::Presentation::Layer& first = presentation.symbols.front().layers.front();
    if (first.has_draw_color()) {
        tint = first.draw_color;
    } else {
        const QXColor resolved = resolve_style(kQXSymbolStylePrimary, empty_name);
        if (std::memcmp(&resolved, &QXColorNull, sizeof resolved) != 0) tint = resolved;
    }
    const GXImage& shown = *image.image;
    // The image's pixels divided by its scale: 40 by 44 pixels at scale 2 give a frame of 20 by
    // 22. Under the colour switch the frame is the whole layer, so the background shows its full
    // extent.
    const GXRect frame = color_symbols()
                             ? bounds_
                             : GXRect(0, 0, double(shown.width()) / image.scale, double(shown.height()) / image.scale);
    template_ = Template{shown, image.scale, image.alpha, tint, frame};
    sublayer_frame_ = template_->frame;
    sublayer_scale_ = image.scale;
    return true;
}

// Holds lock_ from start to end, which is what lets resolve_fill read the resolvers unlocked. The
// out parameters stay null unless the host has a new picture to hear about.
void SymbolLayer::update_locked(double time, Host*& drawing_changed, Host*& template_changed) {
    std::unique_lock guard(lock_);
    update_count_.store(1);
    // Declared after the guard, so it is destroyed first and the count returns to 0 while the lock
    // is still held. The other way round, it could wipe out the count of an update that had just
    // taken the lock.
    struct Done {
        std::atomic<uint32_t>& count;
        ~Done() { count.store(0); }
    } done{update_count_};

    // Time never goes back: a late tick shows the newest picture again.
    last_time_ = std::max(last_time_, time);
    // Returns before the timer is set, so a hidden layer or one without an animator schedules no
    // further ticks.
    if (!animator_ || !visible_) {
        clear_contents_locked();
        return;
    }
    // Must come before the Updater, which takes the animator's presentation at its current time.
    animator_->set_current_time(last_time_);
    Updater updater(*animator_, transform_, contents_scale_);
    const FillResolver fills = [this](FillObject& fill, GXRect rect, QXSymbolStyle style, const std::string& name) {
        return resolve_fill(fill, rect, style, name);
    };

    // A static, plain symbol shows the glyph's template image, tinted; anything else is drawn.
    const bool plain = !updater.empty && transform_.identity() && !(drawing_options_.load() & never_template) &&
                       !(updater.presentation.style_mask() & (1u << kQXSymbolStyleCustom));
    // Unlike the hidden case, this goes on to set the next tick, since a symbol that is empty at
    // this moment may show again later in its animation.
    if (updater.empty) {
        clear_contents_locked();
    } else if (plain && show_template_locked(updater.presentation, std::string())) {
        template_changed = host_;
    } else {
        const Kind kind = (drawing_options_.load() & draws_on_cpu) ? kind_drawing : kind_contents;
        // Reuse needs the same kind, pixel-aligned frame and scale. Only the recording is then
        // renewed. A recorded drawing has no sublayer, so it is exempt from that test.
        const bool reuse =
            state_ == kind && (kind == kind_drawing || sublayer_) &&
            sublayer_frame_.origin.x == updater.rect.origin.x && sublayer_frame_.origin.y == updater.rect.origin.y &&
            sublayer_frame_.size.width == updater.rect.size.width &&
            sublayer_frame_.size.height == updater.rect.size.height && sublayer_scale_ == updater.contents_scale;
        if (!reuse) {
            // Only a change of kind rebuilds. If just the frame or scale differs, the existing
            // sublayer is kept and resized below.
            if (state_ != kind || (kind == kind_contents && !sublayer_)) {
                clear_contents_locked();
                if (host_) host_->configure_sublayer(kind);
                if (kind == kind_contents) {
                    sublayer_ = QX::Presentation::Layer::make();
                    sublayer_->allows_bottom_left_origin = true;
                    sublayer_->set_opaque(false);
                    // The presentation layer clears to its background, premultiplied.
                    const QXColor c = contents_background;
                    // The half-transparent yellow (1, 1, 0, 0.5) is passed as (0.5, 0.5, 0, 0.5).
                    sublayer_->clear_color = color_symbols() ? std::array<float, 4>{c.red * c.alpha, c.green * c.alpha,
                                                                                    c.blue * c.alpha, c.alpha}
                                                             : std::array<float, 4>{0, 0, 0, 0};
                    sublayer_->set_host(host_);
                    // An update gets this far only while visible_ is true, so the new sublayer
                    // starts out visible. Hiding drops the sublayer rather than telling it.
                    sublayer_->did_become_visible(true);
                }
                state_ = kind;
            }
            sublayer_frame_ = updater.rect;
            sublayer_scale_ = updater.contents_scale;
            if (sublayer_) {
                sublayer_->set_bounds(updater.rect);
                sublayer_->set_contents_scale(updater.contents_scale);
            }
        }

        const GXAffineTransform transform = updater.drawing_transform(false);
        if (kind == kind_contents) {
            sublayer_->display_with_bounds(updater.rect, [&](DisplayList::List& list) {
                // The transform goes in before the drawing, so that what is drawn in glyph space
                // lands in the layer's space.
                DisplayList::concat_ctm(list.state(), transform);
                updater.presentation.draw(list.state(), 1, nullptr, &fills);
            });
        } else {
            // A fresh list for each update, so a host still holding the previous recording keeps
            // it unchanged.
            DisplayList::List list(false);
            list.set_profile(4);
            DisplayList::concat_ctm(list.state(), transform);
            updater.presentation.draw(list.state(), 1, nullptr, &fills);
            list.ensure_contents();
            drawn_list_ = refcounted_ptr<const DisplayList::Contents>::adopt(list.move_contents());
            drawing_changed = host_;
        }
    }

    // The next tick, at the refreshes the symbol's fastest motion asks for; none once still.
    QX::Presentation::Screen* screen = host_ ? host_->screen() : nullptr;
    // The velocity is scaled to contents pixels: 30 at a scale of 2 is passed as 60.
    QX::Presentation::AnimationTimer::shared().set_handler(screen, updater.presentation.next_time,
                                                           updater.presentation.smoothed_velocity *
                                                               float(contents_scale_),
                                                           ticker_);
    // Runs at the end of each update that had an animator and was visible, with lock_ still held
    // and layout requests still being dropped.
    if (unblock_) unblock_();
}

// This and the getters below each lock on their own, so values read by separate calls may come
// from different updates.
SymbolLayer::Kind SymbolLayer::kind() {
    std::lock_guard guard(lock_);
    return state_;
}

GXRect SymbolLayer::sublayer_frame() {
    std::lock_guard guard(lock_);
    return sublayer_frame_;
}

// Null unless the kind is kind_contents. In the same way drawing_contents goes with kind_drawing
// and template_contents with kind_template, since a change of kind clears what the former one
// showed.
std::shared_ptr<QX::Presentation::Layer> SymbolLayer::contents_layer() {
    std::lock_guard guard(lock_);
    return sublayer_;
}

refcounted_ptr<const DisplayList::Contents> SymbolLayer::drawing_contents() {
    std::lock_guard guard(lock_);
    return drawn_list_;
}

std::optional<SymbolLayer::Template> SymbolLayer::template_contents() {
    std::lock_guard guard(lock_);
    return template_;
}

std::optional<QXColor> SymbolLayer::sublayer_background() {
    if (!color_symbols()) return std::nullopt;
    std::lock_guard guard(lock_);
    switch (state_) {
    case kind_template: return template_background;
    case kind_contents: return contents_background;
    case kind_drawing: return drawing_background;
    case kind_none: break;
    }
    return std::nullopt;
}

// Draws at whatever time the animator last reached, without moving it on or touching the sublayer,
// the kind or the timer. False means nothing was drawn and the state is as it was. On true the
// symbol's transform stays concatenated, so a caller that draws more must save and restore the
// state itself.
bool SymbolLayer::draw_for_render(DisplayList::State& state) {
    // What the layer shows, taken under the lock, since rendering runs outside any update.
    std::shared_ptr<Animator> animator;
    // Shared copies keep the resolvers alive for the whole drawing, even if a setter replaces them
    // meanwhile.
    std::shared_ptr<const StyleResolver> styles;
    std::shared_ptr<const FillResolver> resolver;
    Transform transform;
    double scale;
    {
        std::lock_guard guard(lock_);
        animator = animator_;
        styles = style_resolver_;
        resolver = fill_resolver_;
        transform = transform_;
        scale = contents_scale_;
    }
    if (!animator) return false;
    Updater updater(*animator, transform, scale);
    if (updater.empty) return false;
    // Uses the copies rather than resolve_fill, which reads the members and relies on an update
    // holding the lock.
    const FillResolver fills = [&](FillObject& fill, GXRect rect, QXSymbolStyle style, const std::string& name) {
        return resolve_with(resolver.get(), styles.get(), fill, rect, style, name);
    };
    DisplayList::concat_ctm(state, updater.drawing_transform(false));
    updater.presentation.draw(state, 1, nullptr, &fills);
    return true;
}

double SymbolLayer::last_time() {
    std::lock_guard guard(lock_);
    return last_time_;
}

} // namespace QX::Symbol
