/*
 * Works out how far a custom shader effect reaches, draws it on the GPU or through a GXContext,
 * and writes it to and reads it from an archive. The transform leads from the effect's own space
 * to the layer's, and apply_transform keeps it, the borders and the argument layer in step. The
 * GPU render repeats the choice dod makes about the argument layer, so the two must change
 * together. An effect runs the destructor of its argument layer itself, so two effects must never
 * hold the same one.
 */
#include "displaylist/CustomEffect.h"

#include "archive/Archive.h"
#include "base/SexpString.h"
#include "coverage/Coverage.h"
#include "cpu/Context.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Contents.h"
#include "displaylist/Layer.h"
#include "displaylist/Predicate.h"
#include "displaylist/fills/Custom.h"
#include "gpu/DrawFormats.h"
#include "gpu/ShaderGlobals.h"
#include "shaders/CompiledFunction.h"
#include "shaders/ImageFilter.h"

#include <cfloat>
#include <cmath>

namespace QX {

namespace {

// Grows each finite axis of the rect by the border's size on both sides.
void grow(Rect& rect, Point2f border) { Coverage::outset_finite(rect, std::fabs(border.x), std::fabs(border.y)); }

bool is_zero(Point2f p) { return p.x == 0 && p.y == 0; }

// A matrix without an inverse comes back unchanged, so callers have no failure to handle.
AffineTransform inverse_or_same(const AffineTransform& m) {
    AffineTransform i = m;
    return i.invert() ? i : m;
}

Rect rect_of(const Bounds& b) {
    // Unbounded bounds are marked by a special width, which must become an infinite rect and not a
    // large finite one.
    if (b.is_infinite()) return Rect::infinite();
    return Rect(float(b.x), float(b.y), float(b.width), float(b.height));
}

Bounds grown(Bounds b, Point2f border) {
    const auto dx = static_cast<int32_t>(std::ceil(std::fabs(border.x)));
    const auto dy = static_cast<int32_t>(std::ceil(std::fabs(border.y)));
    if (!b.is_infinite()) b = Bounds(b.x - dx, b.y - dy, b.width + 2 * dx, b.height + 2 * dy);
    return b;
}

} // namespace

CustomEffect::~CustomEffect() {
    // Only the destructor is run and no memory is freed: copy_object, for one, builds its effects
    // in a recording's arena.
    if (layer) layer->~Layer();
}

// The type bits decide first: a warp is a distortion even with an argument layer, and only type 0
// distinguishes one layer from two. Both remaining values count as colour.
CustomShader::Type CustomEffect::gpu_type() const {
    using CustomShader::Type;
    switch (flags & type_mask) {
    case warp_type: return Type::distortion;
    case 0: return layer ? Type::two_layer : Type::layer;
    default: return Type::color;
    }
}

// Here the argument layer decides first, unlike in gpu_type: a warp with one is two_layer, and a
// colour effect without one is a plain layer function.
CustomShader::Type CustomEffect::imagefilter_type() const {
    using CustomShader::Type;
    if (layer) return Type::two_layer;
    return is_warp() ? Type::distortion : Type::layer;
}

// A uniform scale of 2 takes a border of (3, 5) to (6, 10). Scales of 2 and 3 along the axes take
// the general path below and give (6, 15).
void CustomEffect::transform_border(Point2f& border, const AffineTransform& m) {
    if (is_zero(border)) return;
    const bool uniform = m.a == m.d && m.b == 0 && m.c == 0;
    const bool exchange = m.a == 0 && m.d == 0 && m.b == m.c;
    if (uniform || exchange) {
        // The components keep their axes even when the transform exchanges them.
        const float s = float(std::fabs(m.b != 0 ? m.b : m.a));
        border.x *= s;
        border.y *= s;
        return;
    }
    // The border is treated as a box around the origin, so the translation must be dropped or it
    // would count as border. The farthest edge on each axis is the new border: a quarter turn
    // makes (3, 5) into (5, 3).
    AffineTransform linear = m;
    linear.tx = linear.ty = 0;
    const Rect box = Rect(-border.x, -border.y, 2 * border.x, 2 * border.y).normalized() * linear;
    border.x = std::max(std::fabs(box.origin.x), std::fabs(box.origin.x + box.size.x));
    border.y = std::max(std::fabs(box.origin.y), std::fabs(box.origin.y + box.size.y));
}

void CustomEffect::apply_transform(DisplayList::CachedTransform& ct) {
    // The new matrix goes on the right, so it applies after the transform already held.
    transform = transform * ct.matrix();
    if (!(flags & fixed_borders)) transform_border(border, ct.matrix());
    if (layer) {
        if (!(flags & fixed_borders)) transform_border(layer_border, ct.matrix());
        layer->apply_transform(ct);
    }
}

// The effect computes its own pixels: it is not a single colour.
bool CustomEffect::matches(const DisplayList::Predicate& predicate) const { return predicate.matches_non_color(); }

void CustomEffect::roi(Rect& rect) const { grow(rect, border); }

// With a border of 5, (0, 0, 100, 100) first becomes (-5, -5, 110, 110). An argument layer at
// (200, 0, 50, 50) without a border then widens it to reach x = 250, or leaves nothing when the
// layer narrows the domain. If both layer flags are set, layer_outside_dod wins.
void CustomEffect::dod(Rect& rect) const {
    grow(rect, border);
    if (!layer || (flags & layer_outside_dod)) return;
    Rect layer_rect = layer->bounds();
    grow(layer_rect, layer_border);
    if (flags & layer_narrows_dod) {
        rect.intersect(layer_rect);
    } else {
        rect.Union(layer_rect);
    }
}

// Tells whether the argument layer needs the background and overlaps what has been accumulated so
// far. With no accumulator to ask, the answer has to be yes.
bool CustomEffect::splits_parent(const Bounds& given, const BoundsAccumulator* accumulator) const {
    if (!layer || !(layer->flags & DisplayList::Layer::needs_bg)) return false;
    if (!accumulator) return true;
    Bounds b(layer->bounds());
    b.intersect(given);
    // Growing comes after clipping, so the border may reach past the given bounds. An empty area
    // is not grown, as that would turn it into a real one that could overlap.
    if (!b.is_empty() && !is_zero(layer_border)) b = grown(b, layer_border);
    return accumulator->intersects(b);
}

std::optional<Bounds> CustomEffect::argument_task_bounds(const Bounds& current) const {
    if (!layer) return std::nullopt;
    return is_zero(layer_border) ? current : grown(current, layer_border);
}

// Reserves one buffer region for globals and arguments, marshals the arguments and both layers,
// then draws a single quad over the area the effect reaches. Each step that fails returns before
// the draw, so a missing function, buffer or layer task leaves the pass without this effect.
void CustomEffect::render(RenderPass& pass, const FindLayerTask* find_task, const Rect& destination,
                          const std::array<int32_t, 2>& offset, const Texture* source, InterpolationMode,
                          const AffineTransform& m, const Rect& source_rect, bool fill_flag, float alpha,
                          BlendMode blend_mode) const {
    if (!closure.function) return;
    RenderFrame& frame = pass.frame();
    QX::Function* compiled = closure.function->function(frame, gpu_type(), closure.args.data(), closure.args.size());
    if (!compiled) return;
    const QX::Function::Info& info = compiled->info();
    const uint32_t function_index = use_function(frame, *compiled);
    constexpr uint32_t globals_size = sizeof(Shader::CustomEffectGlobals);
    BufferRegion region = frame.alloc_buffer_region(info.block_size + globals_size, 4, 0);
    if (!region.buffer) return;
    // The globals come first in the region and the function's argument block follows them; the two
    // bindings made before the draw rely on this split.
    uint8_t* block = region.data() + globals_size;

    // E: the layer's space (shifted by the offset) into the effect's.
    AffineTransform E = inverse_or_same(transform);
    // Puts a shift by minus the offset in front of E. If E scales by 0.5 and the offset is (10,
    // 20), the translation changes by (-5, -10).
    const double ox = -offset[0], oy = -offset[1];
    E.tx += E.a * ox + E.c * oy;
    E.ty += E.b * ox + E.d * oy;
    // m applies before E, and S undoes both, leading from the effect's space back to where the
    // source is sampled.
    const AffineTransform S = inverse_or_same(m * E);
    Rect R = destination;
    grow(R, border);

    BufferRegion arrays;
    std::array<const Texture*, 3> textures{};
    const Rect* given_bounds = bounds.is_empty() ? nullptr : &bounds;
    if (!closure.marshal_args(pass, *compiled, pass.color_space, given_bounds, block, arrays, textures)) return;
    // Slot 0 belongs to the source and slot 1 to the argument layer. They are set after
    // marshal_args, which is handed the whole array.
    textures[0] = source;
    if (!closure.marshal_layer_arg(pass, block, info.layer_offsets[0], S, source_rect)) return;

    if (layer) {
        // A null finder means there is no current layer task, so the argument layer cannot be had
        // and nothing is drawn. A finder that yields no texture is different: the draw goes on
        // with an empty layer rect.
        if (!find_task) return;
        const std::optional<LayerTexture> task = (*find_task)(*layer);
        AffineTransform layer_map;
        Rect layer_rect(0, 0, 0, 0);
        if (task && task->texture && task->texture_width > 0 && task->texture_height > 0) {
            const Rect placement = rect_of(task->placement);
            const double tw = task->texture_width, th = task->texture_height;
            // Texture pixels per pass pixel. A texture 50 wide placed over 100 pixels at x = 20
            // gives 0.5, so to_pass takes texture pixel 25 to 25 / 0.5 + 20 = 70. An unbounded
            // placement has no size to divide by and counts as unscaled.
            const double sx = placement.is_infinite() ? 1 : tw / placement.size.x;
            const double sy = placement.is_infinite() ? 1 : th / placement.size.y;
            // Texture pixels to the pass's pixels, then into the effect's space; sampled in
            // texture coordinates normalised by the texture's size.
            const AffineTransform to_pass{1 / sx, 0, 0, 1 / sy, placement.origin.x, placement.origin.y};
            layer_map = inverse_or_same(to_pass * E) * AffineTransform{1 / tw, 0, 0, 1 / th, 0, 0};
            layer_rect = placement;
            // The same three cases as in dod, here in the pass's pixels: leave the area alone, cut
            // it to the argument layer, or widen it to take the layer in.
            if (!(flags & layer_outside_dod)) {
                Rect reach = placement;
                grow(reach, layer_border);
                if (flags & layer_narrows_dod) {
                    R.intersect(reach);
                } else {
                    R.Union(reach);
                }
            }
            // Exact edges let the rect reach half a pixel beyond the placement; otherwise it stops
            // half a pixel inside.
            if (task->edge_flags & LayerTexture::edge_exact) {
                grow(layer_rect, {0.5f, 0.5f});
            } else {
                layer_rect.inset(0.5f, 0.5f);
            }
            // Brings the rect into normalised texture coordinates. In the example of 50 texels
            // over 100 pixels at x = 20, the inset rect starts at 20.5 and is 99 wide, which gives
            // 0.5 * 0.5 / 50 = 0.005 and a width of 0.99. An infinite rect is passed on as it is.
            if (!layer_rect.is_infinite())
                layer_rect = Rect(float((layer_rect.origin.x - placement.origin.x) * sx / tw),
                                  float((layer_rect.origin.y - placement.origin.y) * sy / th),
                                  float(layer_rect.size.x * sx / tw), float(layer_rect.size.y * sy / th));
            textures[1] = task->texture;
        }
        if (!closure.marshal_layer_arg(pass, block, info.layer_offsets[1], layer_map, layer_rect)) return;
    }

    // The argument layer may have made R infinite, so it must be cut to the pass before the plane
    // and the integer bounds of the draw are taken from it.
    R.intersect(Coverage::pass_rect(pass));
    auto& globals = *reinterpret_cast<Shader::CustomEffectGlobals*>(region.data());
    Shader::PlaneGlobals plane;
    Coverage::set_plane(plane, pass, R);
    std::memcpy(globals.axis_x, plane.axis_x, sizeof globals.axis_x);
    std::memcpy(globals.axis_y, plane.axis_y, sizeof globals.axis_y);
    std::memcpy(globals.origin, plane.origin, sizeof globals.origin);
    globals.depth = plane.depth;
    set_custom_matrix_from_inverse(globals.matrix, pass, E);
    globals.alpha = half(alpha);
    globals.pad = 0;

    uint32_t first = Program::custom_effect;
    if (pass.kind == RenderPass::second_kind) first |= uint32_t(second_pass_kind_bit);
    if (fill_flag) first += uint32_t(fill_flag_bit);
    using namespace CustomEffectVariant;
    // The texture count, dithering and the system kind are all part of the render state, so
    // effects that differ in one of them draw with different states.
    const uint32_t variant = (info.texture_count() & texture_count_mask) | ((flags & dither) ? dithered : 0) |
                             ((compiled->system_kind() & system_kind_mask) << system_kind_shift);
    first += variant << coverage_state_shift;
    const RenderState state = RenderState(first) | blend_bits(uint8_t(blend_mode)) |
                              (RenderState(function_index) << custom_function_shift);

    // A slot the function reads must not stay null; the clear texture stands in, for instance when
    // the argument layer had no texture.
    for (uint32_t slot = 0; slot < info.texture_count(); ++slot)
        if (!textures[slot]) textures[slot] = &pass.device().clear_texture();
    pass.custom_globals = pass.binding({region.buffer, region.offset, globals_size});
    pass.custom_args = pass.binding({region.buffer, region.offset + globals_size, info.block_size});
    pass.custom_arrays = pass.binding(arrays);
    for (uint32_t slot = 0; slot < 3; ++slot) pass.set_texture(slot, textures[slot]);
    // Four indices drawn as a strip make the two triangles that cover R.
    IndexRegion quad = pass.device().quad_region();
    quad.count = 4;
    pass.draw_indexed_primitives(state, Bounds(R), PrimitiveType::triangle_strip, quad, 4, 1);
    // Clears the custom bindings so that they do not carry over into later draws of the pass.
    pass.reset_custom_bindings();
}

// Draws through an image filter made from the closure, with the effect's transform applied before
// the context's. If no filter can be made, nothing is applied.
void CustomEffect::render(GXContext& context) const {
    const CustomShader::Function* function = closure.function.get();
    // The system library's distance gradient with exactly one argument has a direct counterpart in
    // the context, so no image filter is built for it. Its argument is read as two floats.
    if (function && function->library().kind() == CustomShader::Library::system &&
        function->system_kind() == CustomShader::Function::distance_gradient && closure.args.size() == 1) {
        const std::array<float, 2> encoding = closure.args[0].float2_value();
        context.apply_distance_filter({0, 0}, {encoding[0], encoding[1]}, 0x842);
        return;
    }
    AffineTransform M = transform * context.context_transform();
    if (const auto filter = closure.make_imagefilter(bounds, M, imagefilter_type()))
        apply_imagefilter(context, *filter, M, true);
}

void CustomEffect::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("custom-filter");
    sexp.printf(false, "#:type %s", is_warp() ? "warp" : "layer");
    if (closure.function) sexp.printf(false, "#:shader %s", closure.function->name().c_str());
    if (flags & dither) sexp.print(false, "#:dither");
    if (flags & alpha_only) sexp.print(false, "#:alpha-only");
    if (!is_zero(border)) sexp.printf(false, "(border %g %g)", border.x, border.y);
    if (!bounds.is_empty())
        sexp.printf(false, "(bounds %g %g %g %g)", bounds.origin.x, bounds.origin.y, bounds.size.x, bounds.size.y);
    // The layer border is printed only together with the layer, as it means nothing without one.
    if (!(print_flags & DisplayList::Item::print_without_layers) && layer) {
        if (!is_zero(layer_border)) sexp.printf(false, "(layer-border %g %g)", layer_border.x, layer_border.y);
        layer->print(sexp, print_flags);
    }
    sexp.pop();
}

// Visits the closure and then the argument layer, the order in which encode writes them.
void CustomEffect::prepare_encode(Encoder& encoder, const LayerWriter& prepare_layer) const {
    closure.prepare_encode(encoder);
    if (layer) prepare_layer(*layer);
}

// Fields that still hold their initial value are left out, so a default effect writes little more
// than its closure. decode relies on this and must start from a fresh effect.
void CustomEffect::encode(Encoder& encoder, const LayerWriter& write_layer) const {
    const auto flag_field = [&](uint32_t field) {
        encoder.key(field, wire_varint);
        encoder.encode_varint(1);
    };
    encoder.message_field(1, [&] { closure.encode(encoder); });
    if (!is_zero(border)) encoder.float2_field(2, {border.x, border.y});
    if (!transform.is_identity()) encoder.message_field(3, [&] { transform.encode(encoder); });
    if (is_warp()) flag_field(4);
    if (flags & dither) flag_field(5);
    if (!bounds.is_empty()) encoder.float4_field(6, {bounds.origin.x, bounds.origin.y, bounds.size.x, bounds.size.y});
    if (flags & alpha_only) flag_field(7);
    if (layer) {
        encoder.message_field(8, [&] { write_layer(*layer); });
        if (!is_zero(layer_border)) encoder.float2_field(9, {layer_border.x, layer_border.y});
    }
    if (flags & (layer_outside_dod | layer_narrows_dod)) {
        encoder.key(10, wire_varint);
        // Both flags share one field, 1 for outside and 2 for narrowing. With both set, 1 is
        // written, which agrees with the order of the tests in dod.
        encoder.encode_varint((flags & layer_outside_dod) ? 1 : 2);
    }
}

// Takes the fields in whatever order they come; a repeated scalar field replaces the earlier
// value, and unknown fields are skipped.
void CustomEffect::decode(Decoder& decoder, const std::function<DisplayList::Layer*()>& read_layer) {
    const auto set = [&](uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; };
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: decoder.message_field(field, [&] { closure.decode(decoder); }); break;
        case 2: {
            const float2 b = decoder.float2_field(field);
            border = {b.x, b.y};
            break;
        }
        case 3: decoder.message_field(field, [&] { transform.decode(decoder); }); break;
        case 4:
            // The type is a two-bit number and not a flag, so both bits are cleared before the
            // warp type goes in. A false value leaves the type alone.
            if (decoder.bool_field(field)) flags = (flags & ~uint32_t(type_mask)) | warp_type;
            break;
        case 5: set(dither, decoder.bool_field(field)); break;
        case 6: {
            const float4 b = decoder.float4_field(field);
            bounds = Rect(b.x, b.y, b.z, b.w);
            break;
        }
        case 7: set(alpha_only, decoder.bool_field(field)); break;
        case 8: decode_layer_field(decoder, field, layer, read_layer); break;
        case 9: {
            const float2 b = decoder.float2_field(field);
            layer_border = {b.x, b.y};
            break;
        }
        case 10: {
            const uint64_t value = decoder.uint_field(field);
            if (value == 1) flags |= layer_outside_dod;
            if (value == 2) flags |= layer_narrows_dod;
            break;
        }
        default: decoder.skip_field(field); break;
        }
    }
}

void CustomEffect::decode_layer_field(Decoder& decoder, uint64_t field, DisplayList::Layer*& layer,
                                      const std::function<DisplayList::Layer*()>& read_layer) {
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        decoder.skip_field(field);
        decoder.fail();
        return;
    }
    // The earlier layer is destroyed before a repeated field is read, and the pointer is cleared
    // so that it never refers to a destroyed layer while the nested message is decoded.
    if (layer) layer->~Layer();
    layer = nullptr;
    decoder.message_field(field, [&] { layer = read_layer(); });
}

// Builds the copy in the arena of the builder's contents.
DisplayList::EffectObject* CustomEffect::copy_object(const CustomEffect& source, DisplayList::Builder& builder) {
    DisplayList::Contents& contents = *builder.contents();
    auto* copy = contents.heap.emplace<DisplayList::GenericEffect<CustomEffect>>();
    // The arena does not run destructors by itself; without this the copy's closure and argument
    // layer would never be torn down.
    contents.destroy_later(copy);
    CustomEffect& effect = copy->effect;
    effect.closure = source.closure;
    effect.border = source.border;
    effect.layer_border = source.layer_border;
    effect.transform = source.transform;
    effect.bounds = source.bounds;
    effect.flags = source.flags;
    // The layer is copied and not shared, because each effect destroys its own and a shared one
    // would be destroyed twice.
    if (source.layer) effect.layer = source.layer->copy(builder, 0);
    return copy;
}

bool operator==(const CustomEffect& a, const CustomEffect& b) {
    // Argument layers are compared by identity: equal effects share them.
    return a.closure == b.closure && a.layer == b.layer && a.border == b.border && a.layer_border == b.layer_border &&
           a.transform == b.transform && a.bounds == b.bounds && a.flags == b.flags;
}

} // namespace QX
