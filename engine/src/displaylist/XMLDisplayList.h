/*
 * Declares the calls that write a drawing trace into a Document. DisplayList has no data members
 * and its methods are all static, so whatever carries over from one call to the next, such as
 * which element is open, has to live in the Document passed first to every method. Order therefore
 * matters: begin_layer comes before the call that finishes that layer, and save before its
 * restore. The public methods take the drawing arguments, while the private helpers at the end
 * hold the shapes that several of them have in common.
 */
#pragma once

// Mirrors drawing-state calls into a display list's XML description: one element per call,
// carrying the number of the state that made it, so the trace reads as the drawing was
// made. Layers and saved states stay open until their matching call closes them.

#include "geometry/Geometry.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXPath.h>

#include <cstdint>

namespace QX {
// These types appear below only as references or pointers, so declarations are enough and
// includers of this header don't pull in their definitions. Code that reads their members has to
// include the real headers.
class Animation;
class Transition;
struct Identity;
struct UUID;
namespace Coverage {
struct Primitive;
class Path;
class CustomStroke;
} // namespace Coverage
struct FillData;
namespace CustomShader {
class Closure;
}
namespace DisplayList {
struct InvertiblePredicate;
class Transform;
} // namespace DisplayList
} // namespace QX

namespace QX::XML {

// Element is named only in the return type of the private begin, so callers of the public methods
// work with a Document alone.
class Document;
class Element;

struct DisplayList {
    static void save(Document& document);
    static void restore(Document& document);
    // Both states have the same untyped pointer type, so swapping them compiles silently: the
    // source goes first, the destination second.
    static void copy_state(Document& document, const void* from, const void* to);
    // Marks the point after which the same address may belong to a different state, so a pointer
    // alone doesn't identify a state across this call.
    static void destroy_state(Document& document, const void* state);
    static void device_scale(Document& document, float scale);
    // The layer opened here is finished by draw_layer, by clip_layer, by add_variable_blur_layer,
    // or by add_shader_filter when it is given a layer border.
    static void begin_layer(Document& document, const void* state, uint32_t flags);
    // Takes no state because it acts on the layer already open. Alpha and mode convert into each
    // other implicitly: passing 0, 1.0f compiles and means alpha 0 with mode 1, not mode 0 at full
    // alpha.
    static void draw_layer(Document& document, float alpha, int32_t blend_mode);
    static void clip_layer(Document& document, float alpha, int32_t clip_mode);
    static void add_content_headroom(Document& document, const void* state, float value);
    static void set_target_headroom(Document& document, const void* state, float value);
    // Both identities have the same type, so only their position tells the old one from the new
    // one.
    static void set_identity(Document& document, const void* state, const Identity& old_identity,
                             const Identity& new_identity);
    static void transition(Document& document, const void* state, const Transition& transition);

    static void concat_ctm(Document& document, const void* state, const AffineTransform& m);
    static void scale_ctm(Document& document, const void* state, double sx, double sy);
    static void translate_ctm(Document& document, const void* state, double tx, double ty);
    static void rotate_ctm(Document& document, const void* state, double angle);

    // The overloads differ only in the shape type, and the compiler picks one from the static type
    // of the argument. A further kind of shape needs its own overload here and in draw_shape,
    // since the templates behind them are private.
    static void clip_shape(Document& document, const void* state, const Coverage::Primitive& shape, float alpha,
                           int32_t clip_mode);
    static void clip_shape(Document& document, const void* state, const Coverage::Path& shape, float alpha,
                           int32_t clip_mode);
    static void clip_shape(Document& document, const void* state, const Coverage::CustomStroke& shape, float alpha,
                           int32_t clip_mode);
    static void draw_shape(Document& document, const void* state, const Coverage::Primitive& shape,
                           const FillData& fill, float alpha, int32_t blend_mode);
    static void draw_shape(Document& document, const void* state, const Coverage::Path& shape, const FillData& fill,
                           float alpha, int32_t blend_mode);
    static void draw_shape(Document& document, const void* state, const Coverage::CustomStroke& shape,
                           const FillData& fill, float alpha, int32_t blend_mode);
    static void draw_list(Document& document, const void* state, const Document& other, float alpha);
    // Unlike draw_list, this also takes a blend mode and flags. In both, the other document is
    // const and only the first one can be written to.
    static void draw_by_reference(Document& document, const void* state, const Document& other, float alpha,
                                  int32_t blend_mode, uint32_t flags);
    // transition and animation: the interpolator's options, when it has them.
    static void draw_interpolated(Document& document, const void* state, const Transition* transition,
                                  const Animation* animation, const Document& from, const Document& to, float alpha,
                                  float fraction);

    // The full QX::DisplayList qualification is needed: inside this struct, plain DisplayList
    // means the struct itself, not the namespace that holds InvertiblePredicate and Transform.
    static void add_predicate_style(Document& document, const void* state,
                                    const QX::DisplayList::InvertiblePredicate& predicate);
    static void add_transform_style(Document& document, const void* state, const QX::DisplayList::Transform& transform);
    static void add_animation_style(Document& document, const void* state, const Animation* animation,
                                    const UUID& value_id, uint32_t flags);

    // Styles that turn in depth, bend along a path or run a shader.
    static void add_rotation3d_style(Document& document, const void* state, double angle, const double axis[3],
                                     const double anchor[3], double perspective, double flip_width);
    static void add_path_projection_style(Document& document, const void* state, Point2f start, Point2f end,
                                          QXPath path, const AffineTransform& transform, uint32_t flags);
    // Over a layer (a layer border given) the open layer element takes the filter's name
    // and attributes and is closed.
    static void add_shader_filter(Document& document, const void* state, const CustomShader::Closure& closure,
                                  const Point2f* layer_border, const Rect* bounds, uint32_t flags, Point2f border);

    // Styles that move what is drawn.
    static void add_shadow_style(Document& document, const void* state, const QXDisplayListShadow& shadow);
    // An array parameter is really a pointer, so the 9 isn't checked and the caller must supply
    // that many floats. In the body, sizeof(matrix) / sizeof(float) would give 2 with 8-byte
    // pointers and 4-byte floats, so a loop needs the count written out. The same holds for the
    // axis, anchor, 20-float matrix and curves parameters.
    static void add_projection_style(Document& document, const void* state, const float matrix[9]);
    static void add_rotation_style(Document& document, const void* state, double angle, Point2f anchor);
    static void add_scale_style(Document& document, const void* state, Point2f scale, Point2f anchor);
    static void add_translation_style(Document& document, const void* state, Point2f offset);
    static void add_affine_transform_style(Document& document, const void* state, const AffineTransform& m);

    // Filters. A blur's bounds are given only when it is cropped.
    static void add_blur_filter(Document& document, const void* state, double radius, const Rect* bounds,
                                uint32_t flags);
    // The mask is a pointer, unlike the fill reference in draw_shape, so the type allows it to be
    // null.
    static void add_variable_blur_filter(Document& document, const void* state, double radius, const FillData* mask,
                                         const Rect* bounds, uint32_t flags);
    // The open layer takes the filter's name and attributes and is closed.
    static void add_variable_blur_layer(Document& document, double scale, float alpha, double radius,
                                        const Rect* bounds, uint32_t flags);
    static void add_color_threshold(Document& document, const void* state,
                                    const QXDisplayListColorThreshold& threshold);
    static void add_gradient_map(Document& document, const void* state, const QXDisplayListGradientMap& map);
    static void add_glass_highlight(Document& document, const void* state,
                                    const QXDisplayListGlassHighlight& highlight);
    static void add_glass_displacement(Document& document, const void* state,
                                       const QXDisplayListGlassDisplacement& displacement);
    static void add_distance_filter(Document& document, const void* state, double dx, double dy, double scale,
                                    uint32_t flags);
    static void add_color_matrix_filter(Document& document, const void* state, const float matrix[20], uint32_t flags);
    static void add_color_multiply_filter(Document& document, const void* state,
                                          const QXDisplayListColorMultiply& filter);
    // Takes the same struct as add_color_multiply_filter, so the filter's values alone can't tell
    // the two apart in the trace; the element name has to.
    static void add_alpha_multiply_filter(Document& document, const void* state,
                                          const QXDisplayListColorMultiply& filter);
    static void add_hue_rotation_filter(Document& document, const void* state, double angle, uint32_t flags);
    static void add_saturation_filter(Document& document, const void* state, float amount, uint32_t flags);
    static void add_brightness_filter(Document& document, const void* state, float amount, uint32_t flags);
    static void add_contrast_filter(Document& document, const void* state, float amount, uint32_t flags);
    static void add_luminance_to_alpha_filter(Document& document, const void* state, uint32_t flags);
    static void add_color_invert_filter(Document& document, const void* state, float amount, uint32_t flags);
    static void add_color_monochrome_filter(Document& document, const void* state,
                                            const QXDisplayListColorMonochrome& monochrome);
    static void add_luminance_curve_filter(Document& document, const void* state,
                                           const QXDisplayListLuminanceCurve& curve);
    static void add_rgba_curves_filter(Document& document, const void* state, const float curves[16], uint32_t flags);

    // The transition's own attributes and children on the current element.
    static void transition_attributes(Document& document, const Transition& transition);

private:
    // Returns a reference, so a caller should bind it as Element& to add attributes to the element
    // in the trace itself. Methods without a state parameter, such as draw_layer, have no state to
    // pass here.
    static Element& begin(Document& document, const char* name, const void* state);
    static void multiply_filter(Document& document, const void* state, const char* name,
                                const QXDisplayListColorMultiply& filter);
    // Fits the filters described by one float and flags: saturation, brightness, contrast and
    // invert. The name is what separates them.
    static void amount_filter(Document& document, const void* state, const char* name, float amount, uint32_t flags);
    // Only declared here, so the definition must be visible wherever it is instantiated; otherwise
    // the build fails at link time. The same goes for draw.
    template <typename Shape>
    static void clip(Document& document, const void* state, const Shape& shape, float alpha, int32_t clip_mode);
    template <typename Shape>
    static void draw(Document& document, const void* state, const Shape& shape, const FillData& fill, float alpha,
                     int32_t blend_mode);
};

} // namespace QX::XML
