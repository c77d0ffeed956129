#pragma once

// The display list as its recorders hold it: the builder with its base state, the states
// made from it, the XML description while the debug recorder is installed, and the drawing-
// state calls that record through a state. Each call takes the public value types (public
// blend and clip modes, colour spaces, platform transforms and rectangles) and mirrors
// itself into the description as the public call of the same name; the public interface is
// a thin call into these, and the 2-D context's recorder records through them directly.

#include "displaylist/Builder.h"

#include <Vantrel/QXDisplayList.h>

#include <memory>
#include <optional>

namespace QX {
class AnimationSequencer;
struct FillObject;
class Shape;
namespace XML {
class Document;
}
} // namespace QX

namespace QX::DisplayList {

class List {
public:
    // What the public interface keeps with a list (the values it hands out, the 2-D contexts
    // begun on its states): made by the interface, owned and destroyed by the list.
    struct Extension {
        virtual ~Extension() = default;
    };

    explicit List(bool optimize);
    ~List();
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // The list a state of it records into.
    static List& of(const State& state) { return *static_cast<List*>(state.owner); }

    State& state() { return builder->state(); }
    // Makes contents to record into when the list has none.
    void ensure_contents() {
        if (!builder->contents()) builder->reset_contents();
    }
    // A description of its own when the debug recorder is installed, none otherwise.
    void start_description();

    void set_profile(uint32_t value);
    void set_linear_colors(bool linear);
    void clear();
    void save();
    void restore();
    void set_device_scale(double scale);
    GXRect content_rect() const;
    void set_content_rect(GXRect rect);
    void clear_caches();
    // Records what the list holds so far into the state (of another list).
    void draw_in_state(State& state, float alpha);
    // The recording so far, handed to the caller; the list starts a new one.
    Contents* move_contents();

    // Layers of the list's own: the layer's state goes on the builder's stack, so it is the
    // list's current state until the layer is drawn or clipped into the state below.
    void begin_layer(uint32_t flags);
    void draw_layer(float alpha, QXBlendMode mode);
    void clip_layer(float alpha, QXClipMode mode);
    // The sequencer of the current layer; none without one (and without contents).
    const AnimationSequencer* layer_sequencer();
    // A copy kept in the contents (none clears it); the root layer may not have one, and an
    // optimising list keeps none.
    void set_layer_sequencer(const AnimationSequencer* sequencer);

    std::optional<Builder> builder;
    uint32_t active_states = 0;
    uint32_t profile = 0;
    std::shared_ptr<XML::Document> xml;  // while the recorder is installed
    DKTypeRef attribute_value = nullptr; // the last attribute handed out
    double device_scale = 1;
    QXDisplayListStyleHandler style_handler;
    std::unique_ptr<Extension> extension;

private:
    // Ends the layer of the current state and leaves its state; the state below is current.
    Layer* end_current_layer();
};

// The state as the public interface and its callbacks name it.
inline QXDrawingStateRef handle(State& state) { return reinterpret_cast<QXDrawingStateRef>(&state); }

// The description of the state's list, while the recorder is installed.
inline XML::Document* description(const State& state) { return List::of(state).xml.get(); }

// The drawing-state calls, each as the public call of the same name does it.
State& init_state(State& state);
void destroy_state(State& state);
void assign_state(State& state, const State& source);
State& begin_layer(State& state, uint32_t flags);
void draw_layer(State& state, State& layer, float alpha, QXBlendMode mode);
void clip_layer(State& state, State& layer, float alpha, QXClipMode mode);
GXAffineTransform ctm(const State& state);
void set_ctm(State& state, const GXAffineTransform& transform);
void concat_ctm(State& state, const GXAffineTransform& transform);
GXRect device_clip_bounding_box(State& state);
QXColorSpace default_color_space(const State& state);
void set_default_color_space(State& state, QXColorSpace space);
void set_target_headroom(State& state, float headroom);
void draw_shape(State& state, const Shape& shape, const FillObject& fill, float alpha, QXBlendMode mode);
void clip_shape(State& state, const Shape& shape, float alpha, QXClipMode mode);
void set_attribute(State& state, DKTypeRef value, QXDisplayListAttribute attribute);
void add_shadow_style(State& state, const QXDisplayListShadow& shadow);
void add_luminance_to_alpha_filter(State& state, uint32_t flags);

// The colour a style receives: a colour given without a space takes the state's default
// colour space, and the state's target headroom limits it.
Fill::Color style_color(const State& state, QXColor color, QXColorSpace space, float headroom);

} // namespace QX::DisplayList
