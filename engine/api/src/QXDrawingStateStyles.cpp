// The style functions of the drawing-state interface: public colours, colour spaces and
// blend modes turned into engine values, then one style added to the state's chain.

#include "DrawingStateAccess.h"
#include "QXFillObject.h"

#include "color/ColorMatrix.h"
#include "color/EnumConverters.h"
#include "coverage/Primitive.h"
#include "displaylist/Builder.h"
#include "displaylist/List.h"
#include "displaylist/XMLDisplayList.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/ColorFunctions.h"
#include "displaylist/styles/EffectStyles.h"
#include "displaylist/styles/FilterStyle.h"
#include "displaylist/styles/GeometryStyles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using QX::DisplayList::Builder;
using QX::DisplayList::State;
namespace CS = QX::ColorStyle;

// Mirrors the call into the description, when the display list keeps one.
template <typename Write>
void describe(QXDrawingStateRef ref, const Write& write) {
    // The callback runs before this returns, so the lambdas below may capture locals and
    // parameters by reference. The state's address goes along with each entry.
    if (QX::XML::Document* xml = QX::recording_document(ref)) write(*xml, &QX::drawing_state(ref));
}

// Narrows a pair of public doubles for the description writers that take points; sizes and offsets
// pass through here as well.
QX::Point2f point(double x, double y) { return {float(x), float(y)}; }

// A colour filter's colour, moved into the space the filter works in.
QX::Fill::Color filter_color(const State& state, QXColor color, QXColorSpace space, float headroom, uint32_t flags) {
    // Resolves the public colour against the state first; only a colour that ends up with a space
    // can be converted below.
    QX::Fill::Color c = QX::DisplayList::style_color(state, color, space, headroom);
    if (c.space) {
        // The low two bits of the flags choose the working space, with the colour's own space as
        // the other input. When that yields no space, the colour stays in the one it came with.
        if (const auto working = QX::color_flags_space(flags & 3, c.space)) c.convert(*working, 0);
    }
    // The result may still carry no space at all, in which case its components were not touched
    // here.
    return c;
}

// Shared last step of the colour filters. It adds the style and does not describe it, so each
// caller must follow it with its own describe call.
template <typename Function>
void add_color_style(QXDrawingStateRef ref, const Function& function, uint32_t flags) {
    Builder& builder = QX::recording_builder(ref);
    QX::drawing_state(ref).add_color_style(builder, function, flags);
}

// The record goes on whole: its colour, space and headroom are not resolved here, as they are in
// the other handlers.
void add_shadow(QXDrawingStateRef ref, const QXDisplayListShadow& shadow) {
    QX::DisplayList::add_shadow_style(QX::drawing_state(ref), shadow);
}

// One body serves both multiply styles. They share a record type and differ in the function type,
// which must have a value.color member, and in the writer, which is passed in as a plain function
// pointer.
template <typename Multiply>
void add_multiply(QXDrawingStateRef ref, const QXDisplayListColorMultiply& record,
                  void (*write)(QX::XML::Document&, const void*, const QXDisplayListColorMultiply&)) {
    // The returned builder is dropped, since add_color_style fetches it again. The call keeps the
    // order used by the other functions, where the builder is fetched before the state is read.
    QX::recording_builder(ref);
    Multiply function;
    function.value.color =
        filter_color(QX::drawing_state(ref), record.color, record.colorSpace, record.colorHeadroom, record.flags);
    add_color_style(ref, function, record.flags);
    // The writer gets the record as the caller filled it, not the converted colour held by the
    // function.
    describe(ref, [&](auto& xml, auto* s) { write(xml, s, record); });
}

// Like add_multiply, but with an amount and a bias, and with one flag removed before the flags are
// used.
void add_monochrome(QXDrawingStateRef ref, const QXDisplayListColorMonochrome& record) {
    QX::recording_builder(ref);
    // Monochrome works on straight colour.
    const uint32_t flags = record.flags & ~CS::premultiplied_flag;
    CS::ColorMonochrome function;
    // The cleaned flags are used both to choose the working space here and to add the style below,
    // so the two cannot disagree.
    function.value.color =
        filter_color(QX::drawing_state(ref), record.color, record.colorSpace, record.colorHeadroom, flags);
    function.amount = record.amount;
    function.bias = record.bias;
    add_color_style(ref, function, flags);
    // The description takes the caller's record, so a premultiplied bit that was cleared for the
    // style is still present in the flags handed to it.
    describe(ref, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_color_monochrome_filter(xml, s, record); });
}

// Adds a filter style rather than a colour style, yet its colour goes through filter_color in the
// same way.
void add_luminance_curve(QXDrawingStateRef ref, const QXDisplayListLuminanceCurve& record) {
    Builder& builder = QX::recording_builder(ref);
    State& state = QX::drawing_state(ref);
    // The four curve values are copied by position, so the filter does not depend on the caller's
    // array.
    const QX::Filter::Curve curve{{record.curve[0], record.curve[1], record.curve[2], record.curve[3]}};
    // The same flags go into the filter and choose the space its colour is converted to; changing
    // one use without the other would leave the colour in a space the filter does not expect.
    QX::DisplayList::add_filter_style(state, builder,
                                      QX::Filter::LuminanceCurve(record.flags, curve,
                                                                 filter_color(state, record.color, record.colorSpace,
                                                                              record.colorHeadroom, record.flags)));
    describe(ref, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_luminance_curve_filter(xml, s, record); });
}

// The crop of a blur: none for the platform's infinite and null rectangles.
std::optional<QX::Rect> blur_crop(GXRect bounds) {
    // The tests are negated so that a NaN size also counts as no crop, since NaN < FLT_MAX is
    // false. A size of 100 by 50 gives a crop, and an infinite width or height gives none. Sizes
    // that pass also fit in a float without overflowing.
    if (bounds.isNull() || !(std::fabs(bounds.size.width) < FLT_MAX) || !(std::fabs(bounds.size.height) < FLT_MAX))
        return std::nullopt;
    return QX::Rect(float(bounds.origin.x), float(bounds.origin.y), float(bounds.size.width),
                    float(bounds.size.height));
}

// Common end of the three blur functions. A null mask means a plain blur. This function neither
// describes the call nor skips a zero radius; both are left to the callers.
void add_blur(Builder& builder, State& state, double radius, QX::DisplayList::Item* mask, GXRect bounds,
              uint32_t flags) {
    // The filter gets a pointer into this local, null when there is no crop, and that pointer is
    // good only until the function returns.
    const std::optional<QX::Rect> crop = blur_crop(bounds);
    QX::DisplayList::add_filter_style(state, builder,
                                      QX::Filter::GaussianBlur(float(radius), mask, crop ? &*crop : nullptr, flags));
}

// Effect styles.

// Components are bytes 0 (red) to 3 (alpha); a distance gradient of 5 or more is none.
uint8_t effect_component(int32_t component) { return static_cast<uint8_t>(component); }
// Kinds 0 to 4 pass straight through and 5 to 255 become computed, so a record cannot put a value
// outside the known range into the enum.
QX::DistanceGradient distance_gradient(uint8_t kind) {
    return kind < 5 ? static_cast<QX::DistanceGradient>(kind) : QX::DistanceGradient::computed;
}

// The colour is resolved with style_color alone. Unlike the colour filters, it is not moved into a
// working space chosen by flags.
void add_color_threshold(QXDrawingStateRef ref, const QXDisplayListColorThreshold& record) {
    Builder& builder = QX::recording_builder(ref);
    State& state = QX::drawing_state(ref);
    QX::DisplayList::add_color_threshold(state, builder, effect_component(record.component),
                                         {record.minimum, record.maximum},
                                         QX::DisplayList::style_color(state, record.color, record.colorSpace,
                                                                      record.colorHeadroom));
    describe(ref, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_color_threshold(xml, s, record); });
}

// The colours and locations are passed on as the caller's pointers together with the count, so
// both arrays are expected to hold count entries.
void add_gradient_map(QXDrawingStateRef ref, const QXDisplayListGradientMap& record) {
    Builder& builder = QX::recording_builder(ref);
    State& state = QX::drawing_state(ref);
    // Stops without colours would be read from nowhere: the map then has none.
    const uint64_t count = record.colors ? record.count : 0;
    // Stays empty when the record's colour space has no named counterpart, and the map is then
    // given no space.
    std::optional<QX::ColorSpace> space;
    if (const auto named = qx_color_space(record.colorSpace)) space = QX::ColorSpace(*named);
    QX::DisplayList::add_gradient_map(state, builder, effect_component(record.component),
                                      {record.minimum, record.maximum}, count, record.colors, space,
                                      record.colorHeadroom, record.locations, record.flags);
    // The description gets a copy of the record with the corrected count. A record with null
    // colours and a count of 4 is written with 0, matching the style and keeping the writer from
    // reading the missing array.
    describe(ref, [&](auto& xml, auto* s) {
        QXDisplayListGradientMap described = record;
        described.count = count;
        QX::XML::DisplayList::add_gradient_map(xml, s, described);
    });
}

// The gradient kind is brought into range first and the colour resolved against the state; the
// remaining numbers go through unchanged.
void add_glass_highlight(QXDrawingStateRef ref, const QXDisplayListGlassHighlight& record) {
    Builder& builder = QX::recording_builder(ref);
    State& state = QX::drawing_state(ref);
    // The arguments follow the engine function's order, not the order of the displacement call
    // below: here angle, spread and bias come before curvature. Swapped numbers would compile
    // without complaint.
    QX::DisplayList::add_glass_highlight(state, builder, record.component, distance_gradient(record.distanceGradient),
                                         QX::DisplayList::style_color(state, record.color, record.colorSpace,
                                                                      record.colorHeadroom),
                                         {record.range[0], record.range[1]}, record.offset, record.height, record.angle,
                                         record.spread, record.bias, record.curvature);
    describe(ref, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_glass_highlight(xml, s, record); });
}

// A displacement has no colour of its own, so nothing is resolved against the state.
void add_glass_displacement(QXDrawingStateRef ref, const QXDisplayListGlassDisplacement& record) {
    Builder& builder = QX::recording_builder(ref);
    // Here curvature comes before angle, the reverse of the highlight call.
    QX::DisplayList::add_glass_displacement(QX::drawing_state(ref), builder, record.component,
                                            distance_gradient(record.distanceGradient),
                                            {record.range[0], record.range[1]}, record.offset, record.height,
                                            record.curvature, record.angle, record.maskOffset);
    describe(ref, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_glass_displacement(xml, s, record); });
}

} // namespace

// The kind alone decides how the untyped record is read, so the pointer must be to the struct
// named in that case; a mismatch cannot be detected. A null record is ignored. Many functions
// below build a record on their stack and call this, so the record itself must not be needed after
// the return.
void QXDrawingStateAddStyle(QXDrawingStateRef state, QXDisplayListStyleKind kind, const void* record) {
    if (!record) return;
    switch (kind) {
    case 0: add_color_threshold(state, *static_cast<const QXDisplayListColorThreshold*>(record)); break;
    case 1: add_gradient_map(state, *static_cast<const QXDisplayListGradientMap*>(record)); break;
    case 2: add_glass_highlight(state, *static_cast<const QXDisplayListGlassHighlight*>(record)); break;
    case 3: add_glass_displacement(state, *static_cast<const QXDisplayListGlassDisplacement*>(record)); break;
    case 4: add_shadow(state, *static_cast<const QXDisplayListShadow*>(record)); break;
    // Kinds 5 and 6 read the same record type. They differ only in the style they create and the
    // writer that describes it.
    case 5:
        add_multiply<CS::ColorMultiply>(state, *static_cast<const QXDisplayListColorMultiply*>(record),
                                        QX::XML::DisplayList::add_color_multiply_filter);
        break;
    case 6:
        add_multiply<CS::AlphaMultiply>(state, *static_cast<const QXDisplayListColorMultiply*>(record),
                                        QX::XML::DisplayList::add_alpha_multiply_filter);
        break;
    case 7: add_monochrome(state, *static_cast<const QXDisplayListColorMonochrome*>(record)); break;
    case 8: add_luminance_curve(state, *static_cast<const QXDisplayListLuminanceCurve*>(record)); break;
    // An unknown kind is ignored: nothing is added to the state or the description.
    default: break;
    }
}

// The most general shadow function; the two below fill in its defaults.
void QXDrawingStateAddShadowStyle3(QXDrawingStateRef state, double radius, float midpoint, GXSize offset, QXColor color,
                                   QXColorSpace space, QXBlendMode mode, uint32_t flags) {
    // The values are matched to the record's fields by position, so reordering the struct would
    // change their meaning here. The literal 0 fills a field that this signature does not offer.
    const QXDisplayListShadow shadow{radius, offset, color, space, 0, midpoint, mode, flags};
    QXDrawingStateAddStyle(state, 4, &shadow);
}

// Supplies the midpoint of 0.5 that callers of this form cannot choose.
void QXDrawingStateAddShadowStyle2(QXDrawingStateRef state, double radius, GXSize offset, QXColor color,
                                   QXColorSpace space, QXBlendMode mode, uint32_t flags) {
    QXDrawingStateAddShadowStyle3(state, radius, 0.5f, offset, color, space, mode, flags);
}

// Supplies the same midpoint and also passes 0 as the colour space.
void QXDrawingStateAddShadowStyle(QXDrawingStateRef state, double radius, GXSize offset, QXColor color,
                                  QXBlendMode mode, uint32_t flags) {
    QXDrawingStateAddShadowStyle3(state, radius, 0.5f, offset, color, 0, mode, flags);
}

// The array size in the signature is not enforced, since the parameter is just a pointer; the
// caller must provide all 20 values. A null matrix returns before the builder is fetched.
void QXDrawingStateAddColorMatrixFilter(QXDrawingStateRef state, const float matrix[20], uint32_t flags) {
    if (!matrix) return;
    Builder& builder = QX::recording_builder(state);
    QX::ColorMatrix m;
    // The style uses the engine's matrix built here, while the description is given the caller's
    // 20 floats.
    m.set_color_matrix(matrix);
    QX::drawing_state(state).add_color_matrix_style(builder, m, flags);
    describe(state, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_color_matrix_filter(xml, s, matrix, flags); });
}

// Goes through the record path so that the colour conversion and the description are done in one
// place. The 0 is the colour headroom.
void QXDrawingStateAddColorMultiplyFilter2(QXDrawingStateRef state, QXColor color, QXColorSpace space, uint32_t flags) {
    const QXDisplayListColorMultiply record{color, space, 0, flags};
    QXDrawingStateAddStyle(state, 5, &record);
}

// Passes 0 as the colour space and leaves the rest to the fuller form.
void QXDrawingStateAddColorMultiplyFilter(QXDrawingStateRef state, QXColor color, uint32_t flags) {
    QXDrawingStateAddColorMultiplyFilter2(state, color, 0, flags);
}

// The same record as for colour multiply; kind 6 is what makes it act as an alpha multiply.
void QXDrawingStateAddAlphaMultiplyFilter2(QXDrawingStateRef state, QXColor color, QXColorSpace space, uint32_t flags) {
    const QXDisplayListColorMultiply record{color, space, 0, flags};
    QXDrawingStateAddStyle(state, 6, &record);
}

void QXDrawingStateAddAlphaMultiplyFilter(QXDrawingStateRef state, QXColor color, uint32_t flags) {
    QXDrawingStateAddAlphaMultiplyFilter2(state, color, 0, flags);
}

// The style takes the angle as a float, and the description keeps the double.
void QXDrawingStateAddHueRotationFilter(QXDrawingStateRef state, double angle, uint32_t flags) {
    add_color_style(state, CS::HueRotation(float(angle)), flags);
    describe(state, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_hue_rotation_filter(xml, s, angle, flags); });
}

// The amount is not clamped or checked here. The same holds for the brightness, contrast and
// invert filters, which follow this pattern of adding the style and then describing it.
void QXDrawingStateAddSaturationFilter(QXDrawingStateRef state, float amount, uint32_t flags) {
    add_color_style(state, CS::Saturation(amount), flags);
    describe(state, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_saturation_filter(xml, s, amount, flags); });
}

void QXDrawingStateAddBrightnessFilter(QXDrawingStateRef state, float amount, uint32_t flags) {
    add_color_style(state, CS::Brightness(amount), flags);
    describe(state, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_brightness_filter(xml, s, amount, flags); });
}

void QXDrawingStateAddContrastFilter(QXDrawingStateRef state, float amount, uint32_t flags) {
    add_color_style(state, CS::Contrast(amount), flags);
    describe(state, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_contrast_filter(xml, s, amount, flags); });
}

void QXDrawingStateAddLuminanceToAlphaFilter(QXDrawingStateRef state, uint32_t flags) {
    QX::DisplayList::add_luminance_to_alpha_filter(QX::drawing_state(state), flags);
}

void QXDrawingStateAddColorInvertFilter(QXDrawingStateRef state, float amount, uint32_t flags) {
    add_color_style(state, CS::ColorInvert(amount), flags);
    describe(state, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_color_invert_filter(xml, s, amount, flags); });
}

// Grayscale is monochrome with a white colour and no bias, so it is also described as a monochrome
// filter. Amount comes first in the record, then bias.
void QXDrawingStateAddGrayscaleFilter(QXDrawingStateRef state, float amount, uint32_t flags) {
    const QXDisplayListColorMonochrome record{amount, 0, QXColorWhite, 0, 0, flags};
    QXDrawingStateAddStyle(state, 7, &record);
}

// Bias is near the end of the parameters but second in the record, so the order differs on purpose
// between the two lines.
void QXDrawingStateAddColorMonochromeFilter2(QXDrawingStateRef state, float amount, QXColor color, QXColorSpace space,
                                             float bias, uint32_t flags) {
    const QXDisplayListColorMonochrome record{amount, bias, color, space, 0, flags};
    QXDrawingStateAddStyle(state, 7, &record);
}

void QXDrawingStateAddColorMonochromeFilter(QXDrawingStateRef state, float amount, QXColor color, float bias,
                                            uint32_t flags) {
    QXDrawingStateAddColorMonochromeFilter2(state, amount, color, 0, bias, flags);
}

// The anchor is narrowed to float for the style and, through point, for the description; the angle
// stays as given in both.
void QXDrawingStateAddRotationStyle(QXDrawingStateRef state, double angle, GXPoint anchor) {
    Builder& builder = QX::recording_builder(state);
    QX::drawing_state(state).add_geometry_style(builder,
                                                QX::GeometryStyle::Rotation{angle, {float(anchor.x), float(anchor.y)}});
    describe(state, [&](auto& xml, auto* s) {
        QX::XML::DisplayList::add_rotation_style(xml, s, angle, point(anchor.x, anchor.y));
    });
}

// The size holds two factors, width for x and height for y, so the two axes can scale differently
// about the anchor.
void QXDrawingStateAddScaleStyle(QXDrawingStateRef state, GXSize scale, GXPoint anchor) {
    Builder& builder = QX::recording_builder(state);
    QX::drawing_state(state).add_geometry_style(builder,
                                                QX::GeometryStyle::Scale{{float(scale.width), float(scale.height)},
                                                                         {float(anchor.x), float(anchor.y)}});
    describe(state, [&](auto& xml, auto* s) {
        QX::XML::DisplayList::add_scale_style(xml, s, point(scale.width, scale.height), point(anchor.x, anchor.y));
    });
}

// Width moves along x and height along y. There is no anchor, because a translation acts the same
// at every point.
void QXDrawingStateAddTranslationStyle(QXDrawingStateRef state, GXSize offset) {
    Builder& builder = QX::recording_builder(state);
    QX::drawing_state(state).add_geometry_style(builder, QX::GeometryStyle::Translation{
                                                             {float(offset.width), float(offset.height)}});
    describe(state, [&](auto& xml, auto* s) {
        QX::XML::DisplayList::add_translation_style(xml, s, point(offset.width, offset.height));
    });
}

// A null transform adds nothing, rather than an identity style.
void QXDrawingStateAddAffineTransformStyle(QXDrawingStateRef state, const GXAffineTransform* transform) {
    if (!transform) return;
    Builder& builder = QX::recording_builder(state);
    const GXAffineTransform& m = *transform;
    // The six coefficients are passed in the order a, b, c, d, tx, ty, here and in the
    // description; the translation must stay last.
    QX::drawing_state(state).add_geometry_style(builder, QX::GeometryStyle::Affine{{m.a, m.b, m.c, m.d, m.tx, m.ty}});
    describe(state, [&](auto& xml, auto* s) {
        QX::XML::DisplayList::add_affine_transform_style(xml, s, {m.a, m.b, m.c, m.d, m.tx, m.ty});
    });
}

void QXDrawingStateAddBlurFilter(QXDrawingStateRef ref, double radius, GXRect bounds, uint32_t flags) {
    Builder& builder = QX::recording_builder(ref);
    // A blur of no radius changes nothing (a negative one counts as none).
    if (!builder.optimized() || radius > 0) add_blur(builder, QX::drawing_state(ref), radius, nullptr, bounds, flags);
    // The call is described even when the blur was skipped. With an optimized builder, a radius of
    // 0 or -2 adds no style but still reaches the description.
    describe(ref, [&](auto& xml, auto* s) {
        // Worked out again because add_blur keeps its crop to itself; both come from the same
        // function and so agree.
        const std::optional<QX::Rect> crop = blur_crop(bounds);
        QX::XML::DisplayList::add_blur_filter(xml, s, radius, crop ? &*crop : nullptr, flags);
    });
}

// With a null mask this hands add_blur the same arguments as a plain blur, but without the
// shortcut for a radius of zero.
void QXDrawingStateAddVariableBlurFilter(QXDrawingStateRef ref, double radius, QXFillRef mask, GXRect bounds,
                                         uint32_t flags) {
    Builder& builder = QX::recording_builder(ref);
    State& state = QX::drawing_state(ref);
    QX::DisplayList::Item* mask_item = nullptr;
    if (mask) {
        // The mask covers the whole plane; only its fill varies.
        QX::Heap& heap = builder.contents()->heap;
        // The mask item is made in the heap of the builder's contents, with full alpha and the
        // state's own default colour space.
        QX::DisplayList::ItemFactory factory{heap, nullptr, 1.0f, QX::BlendMode::source_over,
                                             state.default_color_space};
        // The factory's remaining inputs must be set before it is called on the plane below.
        factory.target_headroom = state.target_headroom;
        factory.fill = &mask->data;
        factory.cull = builder.culling_bounds(state);
        QX::Coverage::Primitive plane;
        plane.kind = QX::Coverage::Primitive::infinite;
        // Calling the factory leaves the new item in its result field, so that field is read only
        // after this.
        factory(plane);
        mask_item = factory.result;
    }
    add_blur(builder, state, radius, mask_item, bounds, flags);
    // The description records the mask's fill, not the item built from it, and null when there was
    // no mask.
    describe(ref, [&](auto& xml, auto* s) {
        const std::optional<QX::Rect> crop = blur_crop(bounds);
        QX::XML::DisplayList::add_variable_blur_filter(xml, s, radius, mask ? &mask->data : nullptr,
                                                       crop ? &*crop : nullptr, flags);
    });
}

// Takes the blur's mask from a drawn layer instead of a fill. The layer's state is deleted here,
// so the caller must not use it again.
void QXDrawingStateAddVariableBlurLayer(QXDrawingStateRef ref, QXDrawingStateRef layer, float alpha, double scale,
                                        double radius, GXRect bounds, uint32_t flags) {
    Builder& builder = QX::recording_builder(ref);
    State& state = QX::drawing_state(ref);
    // Ending the layer needs its state, so the deletion has to follow.
    QX::DisplayList::Layer* ended = builder.end_layer(QX::drawing_state(layer));
    builder.delete_state(&QX::drawing_state(layer));
    // The mask was drawn in the state's space; the blur reads it in the space it is
    // applied in.
    QX::AffineTransform inverse = state.ctm;
    // A matrix such as a scale by zero has no inverse. The state's matrix is then used itself,
    // assigned afresh so that the result does not depend on what a failed invert leaves behind.
    // With a scale of 2 the mask gets a scale of 0.5.
    if (!inverse.invert()) inverse = state.ctm;
    // The alpha is applied to the mask layer, not to the blur style.
    QX::DisplayList::Item* mask_item = builder.make_layer_item(ended, alpha, QX::BlendMode::source_over, inverse);
    add_blur(builder, state, radius, mask_item, bounds, flags);
    // This writer takes no state pointer, so the describe helper does not fit and the document is
    // fetched directly.
    if (QX::XML::Document* xml = QX::recording_document(ref)) {
        const std::optional<QX::Rect> crop = blur_crop(bounds);
        QX::XML::DisplayList::add_variable_blur_layer(*xml, scale, alpha, radius, crop ? &*crop : nullptr, flags);
    }
}

// The two distances may be given in either order; the shorter form below passes the larger one
// first.
void QXDrawingStateAddDistanceFilter2(QXDrawingStateRef ref, double zero_distance, double one_distance, double scale,
                                      uint32_t flags) {
    Builder& builder = QX::recording_builder(ref);
    QX::DisplayList::add_filter_style(QX::drawing_state(ref), builder,
                                      QX::Filter::Distance(float(zero_distance), float(one_distance), float(scale),
                                                           flags));
    describe(ref, [&](auto& xml, auto* s) {
        QX::XML::DisplayList::add_distance_filter(xml, s, zero_distance, one_distance, scale, flags);
    });
}

void QXDrawingStateAddDistanceFilter(QXDrawingStateRef state, double maximum, double scale, uint32_t flags) {
    // Makes a range symmetric about the edge: a maximum of 8 gives 8 as the zero distance and -8
    // as the one distance.
    QXDrawingStateAddDistanceFilter2(state, maximum, -maximum, scale, flags);
}

// Expects 16 floats, four for each channel; null adds nothing.
void QXDrawingStateAddRGBACurvesFilter(QXDrawingStateRef ref, const float curves[16], uint32_t flags) {
    if (!curves) return;
    Builder& builder = QX::recording_builder(ref);
    QX::Filter::RGBACurves filter;
    filter.flags = flags;
    // The table's order fixes the layout of the input: red, green, blue, then alpha.
    QX::Filter::Curve* channels[] = {&filter.red, &filter.green, &filter.blue, &filter.alpha};
    for (int c = 0; c < 4; ++c) {
        // Each channel owns four consecutive values. For blue, c is 2, so its second value (i of
        // 1) comes from curves[9].
        for (int i = 0; i < 4; ++i) channels[c]->p[i] = curves[c * 4 + i];
    }
    QX::DisplayList::add_filter_style(QX::drawing_state(ref), builder, filter);
    describe(ref, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_rgba_curves_filter(xml, s, curves, flags); });
}

void QXDrawingStateAddLuminanceCurveFilter2(QXDrawingStateRef state, const float curve[4], QXColor color,
                                            QXColorSpace space, uint32_t flags) {
    // Tested here because the next line reads the array; the null test in QXDrawingStateAddStyle
    // sees only the record's address.
    if (!curve) return;
    const QXDisplayListLuminanceCurve record{{curve[0], curve[1], curve[2], curve[3]}, color, space, 0, flags};
    QXDrawingStateAddStyle(state, 8, &record);
}

void QXDrawingStateAddLuminanceCurveFilter(QXDrawingStateRef state, const float curve[4], QXColor color,
                                           uint32_t flags) {
    QXDrawingStateAddLuminanceCurveFilter2(state, curve, color, 0, flags);
}

// Reads nine floats in the caller's order, without transposing them, and hands the same array to
// the description.
void QXDrawingStateAddProjectionStyle(QXDrawingStateRef ref, const float matrix[9]) {
    if (!matrix) return;
    Builder& builder = QX::recording_builder(ref);
    QX::ProjectionMatrix projection;
    std::copy(matrix, matrix + 9, projection.m);
    // The style is built in the heap of the builder's contents, because a local would be gone when
    // this function returns.
    QX::drawing_state(ref).add_style(builder,
                                     builder.contents()->heap.emplace<QX::DisplayList::ProjectionStyle>(projection));
    describe(ref, [&](auto& xml, auto* s) { QX::XML::DisplayList::add_projection_style(xml, s, matrix); });
}

void QXDrawingStateAddAlphaThresholdFilter2(QXDrawingStateRef state, float minimum, float maximum, QXColor color,
                                            QXColorSpace space) {
    // Component 3 is alpha. A maximum of 1 or more becomes infinity, so the range has no upper
    // end: 0.5 to 1 turns into 0.5 to infinity, while 0.5 to 0.9 stays. The description gets the
    // widened value too.
    const QXDisplayListColorThreshold record{3, minimum, maximum >= 1 ? INFINITY : maximum, color, space, 0};
    QXDrawingStateAddStyle(state, 0, &record);
}

void QXDrawingStateAddAlphaThresholdFilter(QXDrawingStateRef state, float minimum, float maximum, QXColor color) {
    QXDrawingStateAddAlphaThresholdFilter2(state, minimum, maximum, color, 0);
}

void QXDrawingStateAddAlphaGradientFilter2(QXDrawingStateRef state, uint64_t count, const QXColor* colors,
                                           QXColorSpace space, const double* locations, uint32_t flags) {
    // Maps alpha, component 3, over the range 0 to 1. Null colours are accepted here, since
    // add_gradient_map then treats the count as 0.
    const QXDisplayListGradientMap record{3, 0, 1, count, colors, space, 0, locations, flags};
    QXDrawingStateAddStyle(state, 1, &record);
}

void QXDrawingStateAddAlphaGradientFilter(QXDrawingStateRef state, uint64_t count, const QXColor* colors,
                                          const double* locations, uint32_t flags) {
    // Passes 0 as the colour space; the colours and locations go on as the same pointers.
    QXDrawingStateAddAlphaGradientFilter2(state, count, colors, 0, locations, flags);
}
