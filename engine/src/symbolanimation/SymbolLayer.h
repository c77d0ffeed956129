#pragma once

// A layer that shows one animated symbol. At each layout or animation tick it builds the
// animator's presentation at that time and shows it through one sublayer: a presentation
// layer that renders the drawing into its image queue, or a drawing layer whose recording
// the window system draws on the CPU. While anything moves it asks the animation timer to
// call it back at the presentation's next time, and stops asking once the symbol is still.
//
// The window system's side is the layer's host: it tells the layer its geometry and
// visibility, calls layout_sublayers() when asked to, and shows the sublayer's frames or
// draws drawing_contents().

#include "presentation/AnimationTimer.h"
#include "presentation/Layer.h"
#include "symbolanimation/Presentation.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace QX::DisplayList {
class Contents;
}

namespace QX::Symbol {

class SymbolLayer final : public std::enable_shared_from_this<SymbolLayer> {
public:
    class Host : public QX::Presentation::LayerHost {
    public:
        // The drawing sublayer has a new recording: draw drawing_contents() again.
        virtual void drawing_changed() {}
        // The template-image sublayer shows a new image, tint, opacity or frame.
        virtual void template_changed() {}
        // A new sublayer of the kind is about to show the symbol.
        virtual void configure_sublayer(uint8_t /*kind*/) {}
    };

    // What the template-image sublayer shows: the image (its alpha tinted by the colour),
    // the device pixels per unit it was made for, its opacity, and the sublayer's frame in
    // the symbol layer's points (y up), whose bottom-left corner the image sits at.
    struct Template {
        GXImage image;
        double scale = 1;
        float opacity = 1;
        QXColor tint{1, 0, 1, 1};
        GXRect frame;
    };

    // Scale, then translation, applied to the symbol inside the layer.
    struct Transform {
        double scale[2] = {1, 1};
        double translation[2] = {0, 0};
        bool operator==(const Transform&) const = default;
        bool identity() const { return *this == Transform(); }
    };

    // Drawing option bits: draw on the CPU through a drawing layer; never show a template image.
    static constexpr uint32_t draws_on_cpu = 1, never_template = 2;
    // What shows the symbol.
    enum Kind : uint8_t { kind_none = 0, kind_contents = 1, kind_drawing = 2, kind_template = 3 };

    using StyleResolver = std::function<QXColor(QXSymbolStyle style, const std::string& name)>;
    using FillResolver = Symbol::Presentation::FillResolver;
    // Called after each update so that the next change of the animator notifies again.
    using Unblock = std::function<void()>;

    static std::shared_ptr<SymbolLayer> make();
    ~SymbolLayer();
    SymbolLayer(const SymbolLayer&) = delete;
    SymbolLayer& operator=(const SymbolLayer&) = delete;

    void set_host(Host* host);

    // The animator stays alive while the layer shows it.
    std::shared_ptr<Animator> animator();
    void set_animator(std::shared_ptr<Animator> animator, Unblock unblock = {});
    Transform symbol_transform();
    void set_symbol_transform(const Transform& transform);
    std::shared_ptr<const StyleResolver> style_resolver();
    void set_style_resolver(std::shared_ptr<const StyleResolver> resolver);
    std::shared_ptr<const FillResolver> fill_resolver();
    void set_fill_resolver(std::shared_ptr<const FillResolver> resolver);
    uint32_t drawing_options() const { return drawing_options_.load(); }
    void set_drawing_options(uint32_t options) { drawing_options_.store(options); }

    // Geometry the window system gives.
    GXRect bounds();
    void set_bounds(GXRect bounds);
    double contents_scale();
    void set_contents_scale(double scale);

    QXColor resolve_style(QXSymbolStyle style, const std::string& name);
    bool resolve_fill(FillObject& fill, GXRect rect, QXSymbolStyle style, const std::string& name);

    // The animator changed: lay out again.
    void animator_did_change();
    // Ignored while an update runs; otherwise cancels the scheduled tick and asks the host.
    void set_needs_layout();
    void did_become_visible(bool visible);
    void layout_sublayers();
    // The animation timer's callback.
    void run_animation_at_time(double time);
    void update_for_time(double time);

    // What shows the symbol now, the sublayer's frame (the symbol layer's points) and, for
    // the presentation sublayer, the layer itself.
    Kind kind();
    GXRect sublayer_frame();
    std::shared_ptr<QX::Presentation::Layer> contents_layer();
    // The drawing sublayer's recording, retained; none unless that sublayer shows.
    refcounted_ptr<const DisplayList::Contents> drawing_contents();
    // What the template-image sublayer shows; none unless that sublayer shows.
    std::optional<Template> template_contents();
    // With the switch QX_COLOR_SYMBOLS, the see-through background of the sublayer, telling
    // which kind shows the symbol: green for the template image, yellow for the
    // presentation layer, red for the drawing layer. None without the switch or a sublayer.
    std::optional<QXColor> sublayer_background();
    // The latest time the layer was updated for.
    double last_time();

    // Draws the symbol as the layer shows it now into the state, whose space is the symbol
    // layer's (y up): for rendering the layer into a context. Holds no lock while drawing
    // and leaves the animator's time alone; false when there is nothing to draw.
    bool draw_for_render(DisplayList::State& state);

private:
    struct Updater;
    class Ticker;

    SymbolLayer() = default;
    void clear_contents_locked();
    void update_locked(double time, Host*& drawing_changed, Host*& template_changed);
    bool show_template_locked(const Symbol::Presentation& presentation, const std::string& empty_name);

    std::mutex lock_;
    Host* host_ = nullptr;
    // The animation timer's handle on the layer; it does not keep the layer alive.
    std::shared_ptr<Ticker> ticker_;
    std::shared_ptr<Animator> animator_;
    Unblock unblock_;
    std::shared_ptr<const StyleResolver> style_resolver_;
    std::shared_ptr<const FillResolver> fill_resolver_;
    refcounted_ptr<const DisplayList::Contents> drawn_list_;
    std::optional<Template> template_;
    std::shared_ptr<QX::Presentation::Layer> sublayer_;
    GXRect sublayer_frame_;
    double sublayer_scale_ = 0;
    double last_time_ = -INFINITY;
    std::atomic<uint32_t> update_count_{0};
    Kind state_ = kind_none;
    bool visible_ = false;
    std::atomic<uint32_t> drawing_options_{0};
    Transform transform_;
    GXRect bounds_;
    double contents_scale_ = 1;
};

} // namespace QX::Symbol
