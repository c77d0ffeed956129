/*
 * Forwards a public layer's calls to an engine SymbolLayer held in Internals, keeping beside it
 * the caller's animator, resolvers and host so that the getters return what was set. Calls from
 * the engine travel back to the client through QXSymbolLayerHostBridge. Animator notifications
 * come another way: they carry a number that Observers turns into a live layer or into nothing.
 * Drawing goes straight into a recording context, or through record(), whose contents are then
 * rendered. The lock in Internals guards only the caller's values and is released before the
 * engine layer is called.
 */
#include <Vantrel/QXSymbolLayer.h>

#include <Vantrel/QXDisplayListContents.h>

#include <DKFoundation/DKJSONCoding.h>

#include "DrawingStateAccess.h"
#include "QXFillObject.h"
#include "QXSymbolAnimatorObject.h"
#include "ScreenBridge.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "presentation/FrameRendering.h"
#include "symbolanimation/SymbolLayer.h"

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

using QX::Symbol::SymbolLayer;

namespace {

// Animator notifications arrive later, on the main run loop, and name their observer by a
// number: a layer that went in between is simply not found.
struct Observers {
    std::mutex lock;
    // Weak, so the table does not keep a layer alive; an entry may outlast its layer until
    // remove() is called.
    std::unordered_map<uint64_t, std::weak_ptr<SymbolLayer>> layers;
    // Numbers start at 1 and only rise, so a late notification cannot reach a newer layer that
    // took over an old number.
    uint64_t next = 1;

    static Observers& shared() {
        // Allocated once and never deleted, so the table still exists for layers destroyed while
        // the program's statics are torn down.
        static auto* observers = new Observers();
        return *observers;
    }
    uint64_t add(std::weak_ptr<SymbolLayer> layer) {
        std::lock_guard guard(lock);
        const uint64_t id = next++;
        layers.emplace(id, std::move(layer));
        return id;
    }
    void remove(uint64_t id) {
        std::lock_guard guard(lock);
        layers.erase(id);
    }
    std::shared_ptr<SymbolLayer> find(uint64_t id) {
        std::lock_guard guard(lock);
        const auto found = layers.find(id);
        // An entry whose layer has expired gives null, just like a missing one. The strong pointer
        // returned keeps the layer alive after the table's lock is released.
        return found == layers.end() ? nullptr : found->second.lock();
    }
};

// The observer argument is the number from Observers::add cast to a pointer, so it must not be
// dereferenced. The table's lock is already free when the layer is called, so the layer may cause
// others to be added or removed.
void animator_did_change(void* observer, QXSymbolAnimatorRef) {
    if (auto layer = Observers::shared().find(reinterpret_cast<uintptr_t>(observer))) layer->animator_did_change();
}

// Only the type changes: no reference is added, so the caller must hold the contents for as long
// as the handle is in use.
QXDisplayListContentsRef contents_ref(const QX::DisplayList::Contents* contents) {
    return reinterpret_cast<QXDisplayListContentsRef>(const_cast<QX::DisplayList::Contents*>(contents));
}

// The symbol as the layer shows it, recorded for a context that cannot take it directly.
QX::refcounted_ptr<const QX::DisplayList::Contents> record(SymbolLayer& layer) {
    QX::DisplayList::List list(false);
    list.set_profile(3);
    list.ensure_contents();
    // A layer that draws nothing gives a null result here, not an empty recording.
    if (!layer.draw_for_render(list.state())) return {};
    // Takes over the reference that move_contents gives up, without adding another.
    return QX::refcounted_ptr<const QX::DisplayList::Contents>::adopt(list.move_contents());
}

} // namespace

// Passes the engine layer's requests to the client's host. Internals owns the bridge, so the owner
// reference stays valid, but the host is a bare pointer: it has to outlive the bridge or be taken
// off first with setHost(nullptr).
class QXSymbolLayerHostBridge final : public SymbolLayer::Host {
public:
    QXSymbolLayerHostBridge(QXSymbolLayer& owner, QXSymbolLayer::Host* host) : owner_(owner), host_(host) {}
    QX::Presentation::Screen* screen() override { return QX::screen_for(host_->screen()); }
    void frame_inserted() override { host_->frameInserted(); }
    void set_needs_display() override { host_->setNeedsDisplay(); }
    void observe_display_headroom(bool start) override { host_->observeDisplayHeadroom(start); }
    void drawing_changed() override { host_->drawingChanged(); }
    void template_changed() override { host_->templateChanged(); }
    // The engine knows nothing of the public layer, so the bridge adds it to the call.
    void configure_sublayer(uint8_t kind) override { host_->configureSublayer(owner_, kind); }

private:
    QXSymbolLayer& owner_;
    QXSymbolLayer::Host* host_;
};

// The state behind one public layer. The order of the members matters: the observer number is made
// from the engine layer, which must therefore be declared before it.
struct QXSymbolLayer::Internals {
    std::shared_ptr<SymbolLayer> layer = SymbolLayer::make();
    // The engine layer is given only a bare pointer to this bridge, so it must be pointed
    // elsewhere before the bridge is destroyed.
    std::unique_ptr<QXSymbolLayerHostBridge> host;
    uint64_t observer = Observers::shared().add(layer);
    mutable std::mutex lock; // guards what follows
    Host* client = nullptr;
    // Not retained through this field. The reference that keeps the animator alive belongs to the
    // shared pointer that setAnimator gives the engine layer.
    QXSymbolAnimatorRef animator = nullptr;
    std::shared_ptr<const StyleResolver> style;
    std::shared_ptr<const FillResolver> fill;
};

QXSymbolLayer::QXSymbolLayer() : internals_(std::make_unique<Internals>()) {}

std::shared_ptr<QXSymbolLayer> QXSymbolLayer::make() { return std::shared_ptr<QXSymbolLayer>(new QXSymbolLayer()); }

// Notifications are cut off first: the number leaves the table, then the animator forgets the
// observer. The engine layer may outlive this object, since Observers::find gives out strong
// pointers, so it must lose its host before the bridge goes with the internals. Clearing the
// animator comes last because that gives up the reference retained in setAnimator, which the
// removal above still relied on.
QXSymbolLayer::~QXSymbolLayer() {
    Observers::shared().remove(internals_->observer);
    if (internals_->animator) {
        QXSymbolAnimatorRemoveObserver(internals_->animator, animator_did_change,
                                       reinterpret_cast<void*>(uintptr_t(internals_->observer)));
    }
    internals_->layer->set_host(nullptr);
    internals_->layer->set_animator(nullptr);
}

// Copies through the public setters, so the new layer registers its own observer number with the
// same animator. Resolvers and animator are shared, not duplicated. The host is not carried over;
// the copy has none until setHost is called.
std::shared_ptr<QXSymbolLayer> QXSymbolLayer::makeWithLayer(const QXSymbolLayer& layer) {
    auto copy = make();
    copy->setBounds(layer.bounds());
    copy->setContentsScale(layer.contentsScale());
    copy->setSymbolTransform(layer.symbolTransform());
    copy->setDrawingOptions(layer.drawingOptions());
    copy->setStyleResolver(layer.styleResolver());
    copy->setFillResolver(layer.fillResolver());
    copy->setAnimator(layer.animator());
    return copy;
}

// Both keys may be absent: bounds then stay as GXRect's default and the scale stays 1. A value
// that is present but malformed throws instead of falling back.
std::shared_ptr<QXSymbolLayer> QXSymbolLayer::makeWithCoder(const dk::Decoder& decoder) {
    const dk::KeyedDecoder keys = decoder.keyedContainer();
    GXRect bounds;
    if (const auto box = keys.decodeIfPresent<std::vector<double>>("bounds")) {
        // The decoder for the key itself is used, so that the error points at the bounds and not
        // at the whole container.
        const dk::Decoder at = keys.decoder("bounds");
        if (box->size() != 4) throw at.dataCorruptedError("Bounds are four numbers: x, y, width and height.");
        // This has to come before the sign test, because NaN < 0 is false and would slip through
        // it. For example, [0, 0, 20, 10] is accepted, while [0, 0, -1, 10] passes here and is
        // refused below.
        for (const double value : *box) {
            if (!std::isfinite(value)) throw at.dataCorruptedError("Bounds are finite numbers.");
        }
        if ((*box)[2] < 0 || (*box)[3] < 0) throw at.dataCorruptedError("A layer's width and height are not negative.");
        bounds = GXRect((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
    }
    double scale = 1;
    if (const auto read = keys.decodeIfPresent<double>("contentsScale")) {
        if (!std::isfinite(*read) || !(*read > 0)) {
            throw keys.decoder("contentsScale").dataCorruptedError("A contents scale is a positive finite number.");
        }
        scale = *read;
    }
    // The symbol's own state starts afresh: identity transform, nothing to show yet.
    auto layer = make();
    // Both values have been checked by now, so a throw never leaves a half-configured layer
    // behind.
    layer->setBounds(bounds);
    layer->setContentsScale(scale);
    return layer;
}

// The engine layer is switched to the new bridge before the move assignment destroys the old one;
// the other way round it would briefly hold a dangling pointer. A null host makes a null bridge,
// which detaches the layer.
void QXSymbolLayer::setHost(Host* host) {
    auto bridge = host ? std::make_unique<QXSymbolLayerHostBridge>(*this, host) : nullptr;
    internals_->layer->set_host(bridge.get());
    internals_->host = std::move(bridge);
    std::lock_guard guard(internals_->lock);
    internals_->client = host;
}

QXDevice* QXSymbolLayer::defaultDevice() {
    Host* host;
    {
        // The pointer is copied under the lock and the host called after it, because the mutex is
        // not recursive and the host may well call back into this layer.
        std::lock_guard guard(internals_->lock);
        host = internals_->client;
    }
    return host ? host->defaultDevice(*this) : nullptr;
}

// Returns a borrowed reference: a caller that keeps it must retain it.
QXSymbolAnimatorRef QXSymbolLayer::animator() const {
    std::lock_guard guard(internals_->lock);
    return internals_->animator;
}

void QXSymbolLayer::setAnimator(QXSymbolAnimatorRef animator) {
    void* observer = reinterpret_cast<void*>(uintptr_t(internals_->observer));
    QXSymbolAnimatorRef old;
    {
        std::lock_guard guard(internals_->lock);
        // Setting the same animator again must do nothing, or the observer would be added to it
        // twice.
        if (animator == internals_->animator) return;
        old = internals_->animator;
        internals_->animator = animator;
    }
    // The old animator is still alive here, as the engine layer holds its reference until
    // set_animator replaces it at the end.
    if (old) QXSymbolAnimatorRemoveObserver(old, animator_did_change, observer);
    std::shared_ptr<QX::Symbol::Animator> shown;
    SymbolLayer::Unblock unblock;
    if (animator) {
        // The layer holds the animator for as long as it shows it.
        QXSymbolAnimatorRetain(animator);
        // Points at the engine animator inside the object, but the deleter ignores that address
        // and releases the whole object. This balances the retain above: a count of 1 becomes 2
        // while the layer shows the animator and returns to 1 when the last copy of the pointer
        // goes.
        shown = std::shared_ptr<QX::Symbol::Animator>(&animator->animator, [animator](QX::Symbol::Animator*) {
            QXSymbolAnimatorRelease(animator);
        });
        // Captures the bare reference without retaining it, so it may be called only while the
        // shared pointer handed over with it is held.
        unblock = [animator] { QXSymbolAnimatorUnblockObservers(animator); };
        QXSymbolAnimatorAddObserver(animator, animator_did_change, observer);
    }
    // With a null animator both arguments are empty, which clears what the engine layer was
    // showing.
    internals_->layer->set_animator(std::move(shown), std::move(unblock));
}

QXSymbolLayer::SymbolTransform QXSymbolLayer::symbolTransform() const {
    const SymbolLayer::Transform t = internals_->layer->symbol_transform();
    SymbolTransform result;
    result.scale[0] = t.scale[0], result.scale[1] = t.scale[1];
    result.translation[0] = t.translation[0], result.translation[1] = t.translation[1];
    return result;
}

void QXSymbolLayer::setSymbolTransform(const SymbolTransform& transform) {
    SymbolLayer::Transform t;
    t.scale[0] = transform.scale[0], t.scale[1] = transform.scale[1];
    t.translation[0] = transform.translation[0], t.translation[1] = transform.translation[1];
    internals_->layer->set_symbol_transform(t);
}

std::shared_ptr<const QXSymbolLayer::StyleResolver> QXSymbolLayer::styleResolver() const {
    std::lock_guard guard(internals_->lock);
    return internals_->style;
}

void QXSymbolLayer::setStyleResolver(std::shared_ptr<const StyleResolver> resolver) {
    {
        std::lock_guard guard(internals_->lock);
        // Compares the pointers, not the functions: a new resolver object that behaves the same
        // still counts as a change.
        if (resolver == internals_->style) return;
        internals_->style = resolver;
    }
    std::shared_ptr<const SymbolLayer::StyleResolver> engine;
    if (resolver) {
        // The wrapper owns a share of the resolver, so it remains callable for as long as the
        // engine holds the wrapper, even after another resolver is set here.
        engine = std::make_shared<const SymbolLayer::StyleResolver>(
            [resolver](QXSymbolStyle style, const std::string& name) {
                // A resolver pointer may hold an empty function, which answers QXColorNull instead
                // of throwing. An empty name is given to the client as null, the reverse of what
                // resolveStyle does.
                return *resolver ? (*resolver)(style, name.empty() ? nullptr : name.c_str()) : QXColorNull;
            });
    }
    internals_->layer->set_style_resolver(std::move(engine));
}

std::shared_ptr<const QXSymbolLayer::FillResolver> QXSymbolLayer::fillResolver() const {
    std::lock_guard guard(internals_->lock);
    return internals_->fill;
}

void QXSymbolLayer::setFillResolver(std::shared_ptr<const FillResolver> resolver) {
    {
        std::lock_guard guard(internals_->lock);
        if (resolver == internals_->fill) return;
        internals_->fill = resolver;
    }
    std::shared_ptr<const SymbolLayer::FillResolver> engine;
    if (resolver) {
        engine = std::make_shared<const SymbolLayer::FillResolver>(
            [resolver](QX::FillObject& fill, GXRect rect, QXSymbolStyle style, const std::string& name) {
                // The downcast requires that fills reaching a client resolver are QXFillObjects,
                // as the one passed in by resolveFill is. An empty function returns false and
                // leaves the fill untouched.
                return *resolver && (*resolver)(static_cast<QXFillRef>(static_cast<QXFillObject*>(&fill)), rect, style,
                                                name.empty() ? nullptr : name.c_str());
            });
    }
    internals_->layer->set_fill_resolver(std::move(engine));
}

uint32_t QXSymbolLayer::drawingOptions() const { return internals_->layer->drawing_options(); }
void QXSymbolLayer::setDrawingOptions(uint32_t options) { internals_->layer->set_drawing_options(options); }

GXRect QXSymbolLayer::bounds() const { return internals_->layer->bounds(); }
void QXSymbolLayer::setBounds(GXRect bounds) { internals_->layer->set_bounds(bounds); }
double QXSymbolLayer::contentsScale() const { return internals_->layer->contents_scale(); }
void QXSymbolLayer::setContentsScale(double scale) { internals_->layer->set_contents_scale(scale); }
void QXSymbolLayer::didBecomeVisible(bool visible) { internals_->layer->did_become_visible(visible); }

QXColor QXSymbolLayer::resolveStyle(QXSymbolStyle style, const char* colorName) {
    return internals_->layer->resolve_style(style, colorName ? colorName : "");
}

bool QXSymbolLayer::resolveFill(QXFillRef fill, GXRect rect, QXSymbolStyle style, const char* colorName) {
    // A fill is written through a reference below, so null has to be turned away first.
    if (!fill) return false;
    return internals_->layer->resolve_fill(*static_cast<QXFillObject*>(fill), rect, style, colorName ? colorName : "");
}

void QXSymbolLayer::setNeedsLayout() { internals_->layer->set_needs_layout(); }
void QXSymbolLayer::layoutSublayers() { internals_->layer->layout_sublayers(); }
// The layer has no contents of its own: its sublayer shows the symbol.
void QXSymbolLayer::display() { internals_->layer->layout_sublayers(); }

// Cast by value, so the engine's kinds and the public Sublayer values must keep the same
// numbering.
QXSymbolLayer::Sublayer QXSymbolLayer::sublayer() const { return Sublayer(internals_->layer->kind()); }
GXRect QXSymbolLayer::sublayerFrame() const { return internals_->layer->sublayer_frame(); }

// Empty when there is no contents layer, when it has no queue layer, or when the queue yields
// nothing. A frame is consumed from the queue, so this is not a plain getter.
std::optional<GXImage> QXSymbolLayer::takeFrame() {
    auto contents = internals_->layer->contents_layer();
    auto queue_layer = contents ? contents->queue_layer() : nullptr;
    return queue_layer ? queue_layer->queue->consume() : std::nullopt;
}

void QXSymbolLayer::drawSublayer(GXContext& context) {
    const auto contents = internals_->layer->drawing_contents();
    QX::Presentation::render_contents(contents.get(), context);
}

std::optional<QXSymbolLayer::TemplateImage> QXSymbolLayer::templateImage() const {
    const auto shown = internals_->layer->template_contents();
    if (!shown) return std::nullopt;
    return TemplateImage{shown->image, shown->scale, shown->opacity, shown->tint, shown->frame};
}

std::optional<QXColor> QXSymbolLayer::sublayerBackgroundColor() const {
    return internals_->layer->sublayer_background();
}

double QXSymbolLayer::lastTime() const { return internals_->layer->last_time(); }

// Draws directly if the context has a drawing state, and otherwise replays a recording. The alpha
// and blend mode are handed over only in the direct case.
void QXSymbolLayer::renderInContext(QXContext2D& context) {
    float alpha = 1;
    QXBlendMode mode = 0;
    if (QXDrawingStateRef state = QXDrawingStateFromGXContext(&context, &alpha, &mode)) {
        // A recording context takes the drawing itself, in a layer drawn with its alpha and
        // blend mode.
        QX::recording_builder(state);
        QX::DisplayList::State& target = QX::drawing_state(state);
        QX::DisplayList::State& layer = QX::DisplayList::begin_layer(target, 0);
        const bool drew = internals_->layer->draw_for_render(layer);
        // The layer begun above is handed on even when nothing was drawn, but with alpha 0. With a
        // context alpha of 0.5, a drawn symbol goes in at 0.5 and an undrawn one at 0.
        QX::DisplayList::draw_layer(target, layer, drew ? alpha : 0, mode);
        return;
    }
    const auto contents = record(*internals_->layer);
    // The handle is borrowed, and the local pointer keeps the contents alive until rendering
    // returns.
    if (contents) QXDisplayListContentsRenderInContext(contents_ref(contents.get()), context, nullptr);
}

void QXSymbolLayer::renderInContext(GXContext& context) {
    const auto contents = record(*internals_->layer);
    QX::Presentation::render_contents(contents.get(), context);
}
