/*
 * Carries a shader closure and its region to the GPU, to a 2-D context, to an XML description and
 * to an archive. For a GPU draw, function() gives the compiled function; set_fill_state() packs it
 * and the flags into the pipeline state, set_custom() writes the globals and binds the closure's
 * arguments, and reset_custom() resets the pass's custom bindings. On a 2-D context fill() goes
 * through an image filter instead. The field numbers and omitted defaults in encode() must stay
 * matched with decode().
 */
#include "displaylist/fills/Custom.h"

#include "archive/Archive.h"
#include "color/EnumConverters.h"
#include "cpu/Context.h"
#include "displaylist/fills/GradientRendering.h"
#include "gpu/DrawFormats.h"
#include "shaders/CompiledFunction.h"
#include "shaders/ImageFilter.h"
#include "xml/XMLDocument.h"

#include <cstring>

namespace QX {

void set_custom_matrix(float matrix[6], const RenderPass& pass, const AffineTransform& m) {
    AffineTransform i = m;
    // m is copied again after a failed inversion, so the result does not depend on what invert()
    // left in i.
    if (!i.invert()) i = m;
    set_custom_matrix_from_inverse(matrix, pass, i);
}

// Clip x becomes pixel x as (x + 1) * hw and clip y becomes pixel y as (1 - y) * hh, since clip y
// points up and pixel y down; i is then applied to that pixel. With device scales 0.02 and 0.04,
// hw is 50 and hh is 25, so an identity i sends clip (-1, 1) to (0, 0) and (1, -1) to (100, 50).
// Both scales must be non-zero.
void set_custom_matrix_from_inverse(float matrix[6], const RenderPass& pass, const AffineTransform& i) {
    const double hw = 1.0 / pass.device_scale[0], hh = 1.0 / pass.device_scale[1];
    matrix[0] = float(i.a * hw);
    matrix[1] = float(i.b * hw);
    matrix[2] = float(-i.c * hh);
    matrix[3] = float(-i.d * hh);
    matrix[4] = float(i.a * hw + i.c * hh + i.tx);
    matrix[5] = float(i.b * hw + i.d * hh + i.ty);
}

namespace CustomShader {

XML::Value::Ref xml_value(const Closure& closure) {
    std::vector<XML::Value::Shader::Argument> arguments;
    for (const Value& value : closure.args) {
        XML::Value::Shader::Argument argument;
        argument.flags = value.flags() & (Value::by_reference | Value::with_count);
        argument.type = value.kind();
        const uint8_t* bytes = value.data_ptr();
        const uint64_t held = value.data_size();
        if (value.kind() >= float_value_type && value.kind() <= float4_value_type) {
            // The kind's number doubles as the component count. The held bytes cap the result:
            // count 3 of kind 4 asks for 12 floats, but 40 held bytes give 10.
            argument.floats.resize(std::min<uint64_t>(uint64_t(value.count()) * value.kind(), held / 4));
            std::memcpy(argument.floats.data(), bytes, argument.floats.size() * 4);
        } else if (value.kind() == int_value) {
            argument.integers.resize(std::min<uint64_t>(value.count(), held / 4));
            std::memcpy(argument.integers.data(), bytes, argument.integers.size() * 4);
        } else if (value.kind() == color_value) {
            // A colour takes 16 bytes, so the division drops a partial one at the end.
            argument.colors.resize(std::min<uint64_t>(value.count(), held / 16));
            std::memcpy(argument.colors.data(), bytes, argument.colors.size() * 16);
            argument.color_space = qx_color_space(
                value.color_space() ? std::optional<ColorSpaceByte>(value.color_space()->value) : std::nullopt);
        } else if (const ImageTexture* image = value.image()) {
            const ImageDescription description(image->kind_word, image->object);
            const GXImage* platform = image->gx_image();
            argument.image =
                std::make_shared<XML::Value::Image>(image->kind_word,
                                                    platform ? std::optional<GXImage>(*platform) : std::nullopt,
                                                    description.identifier, description.width, description.height,
                                                    description.has_alpha);
        }
        // An argument that matched no branch is still pushed, with just its flags and type, so the
        // positions of the others hold.
        arguments.push_back(std::move(argument));
    }
    return std::make_shared<XML::Value::Shader>(closure.function ? closure.function->name() : std::string(),
                                                std::move(arguments));
}

} // namespace CustomShader

namespace Fill {

QX::Function* Custom::function(const RenderPass& pass) const {
    if (!closure.function) return nullptr;
    return closure.function->function(pass.frame(), CustomShader::Type::color, closure.args.data(),
                                      closure.args.size());
}

bool Custom::set_custom(Shader::CustomGlobals& globals, const QX::Function& compiled, uint8_t* block, float alpha,
                        RenderPass& pass, const AffineTransform& m) const {
    // The matrix and alpha are written before binding can fail, so the globals have changed even
    // when this returns false.
    set_custom_matrix(globals.matrix, pass, m);
    globals.alpha = half(alpha);
    // A shader working on linear colour gets its colours in the linear form of the pass's space.
    const ColorSpace target = (flags & linear_color) ? ColorSpace(uint8_t(pass.color_space.value & 15))
                                                     : pass.color_space;
    BufferRegion arrays;
    std::array<const Texture*, 3> textures{};
    if (!closure.marshal_args(pass, compiled, target, &region, block, arrays, textures)) return false;
    pass.custom_arrays = pass.binding(arrays);
    // All three slots are written, with null where marshal_args() gave no texture, so the pass is
    // not left with an earlier fill's choice.
    for (uint32_t slot = 0; slot < 3; ++slot) pass.set_texture(slot, textures[slot]);
    return true;
}

void Custom::reset_custom(RenderPass& pass) const { pass.reset_custom_bindings(); }

void Custom::set_fill_state(RenderState& state, QX::Function& compiled, RenderPass& pass) const {
    // Clamping keeps a large count out of the neighbouring key bits: with a mask of 3, a count of
    // 5 is stored as 3.
    uint32_t key = std::min<uint32_t>(compiled.info().texture_count(), CustomFillKey::texture_count_mask);
    if (flags & dither) key |= CustomFillKey::dithered;
    // In a pass that is already linear the flag adds nothing to the key, so fills with and without
    // it can share a pipeline state.
    if ((flags & linear_color) && !pass.color_space.is_linear()) key |= CustomFillKey::linear;
    // The old key bits are cleared first, so a state used for another fill carries none of them
    // over.
    state = (state & ~(RenderState(CustomFillKey::bits) << fill_state_shift)) | (RenderState(key) << fill_state_shift);
    const uint32_t index = use_function(pass.frame(), compiled);
    // The index owns the bits from custom_function_shift upwards: the mask keeps those below and
    // clears the rest. RenderState(1) makes the shift happen in the state's own width.
    state = (state & ((RenderState(1) << custom_function_shift) - 1)) | (RenderState(index) << custom_function_shift);
}

// Blends this fill towards other in place. The flags are not mixed, so dithering and linear colour
// stay as this fill has them.
void Custom::mix(const DisplayList::Interpolator::Op&, const Custom& other, float t, Heap&) {
    closure.mix(other.closure, t);
    region = QX::mix(region, other.region, t);
    transform = QX::mix(transform, other.transform, t);
}

// The bounds are not consulted: the extent handed to the filter is the fill's own region.
void Custom::fill(GXContext& context, const Bounds&) const {
    AffineTransform m = transform * context.context_transform();
    const std::shared_ptr<ImageFilter> filter = closure.make_imagefilter(region, m, CustomShader::Type::color);
    if (filter) apply_imagefilter(context, *filter, m, false);
}

void Custom::attributes(XML::Element& element) const {
    element.set("shader", CustomShader::xml_value(closure));
    if (closure.function && closure.function->library().kind() == CustomShader::Library::system)
        element.set("shader-library", std::make_shared<XML::Value::ConstantString>("system"));
    if (!region.is_empty())
        element.set("bounds", XML::Value::Vec4(region.origin.x, region.origin.y, region.size.x, region.size.y));
    if (flags & dither) element.set("dither", true);
    if (flags & linear_color) element.set("linear-color", true);
}

// Field 1 is written even for an empty closure. The others are left out at their defaults, so a
// reader has to start from a default fill, as FillData::decode() does.
void Custom::encode(Encoder& encoder) const {
    encoder.message_field(1, [&] { closure.encode(encoder); });
    if (!transform.is_identity()) encoder.message_field(2, [&] { transform.encode(encoder); });
    if (flags & dither) {
        encoder.key(3, wire_varint);
        encoder.encode_varint(1);
    }
    if (!region.is_empty()) encoder.float4_field(4, {region.origin.x, region.origin.y, region.size.x, region.size.y});
    if (flags & linear_color) {
        encoder.key(5, wire_varint);
        encoder.encode_varint(1);
    }
}

// A field absent from the message keeps its present value, which is why the fill should be fresh.
// Unknown numbers are skipped so that the fields after them can still be read.
void Custom::decode(Decoder& decoder) {
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: decoder.message_field(field, [&] { closure.decode(decoder); }); break;
        case 2: decoder.message_field(field, [&] { transform.decode(decoder); }); break;
        case 3: flags = decoder.bool_field(field) ? flags | dither : flags & ~dither; break;
        case 4: {
            // Origin first, then size, in the order encode() writes them.
            const float4 r = decoder.float4_field(field);
            region = Rect(r.x, r.y, r.z, r.w);
            break;
        }
        case 5: flags = decoder.bool_field(field) ? flags | linear_color : flags & ~linear_color; break;
        default: decoder.skip_field(field); break;
        }
    }
}

} // namespace Fill

} // namespace QX
