/*
 * Turns a platform stroke object into flattened lines or particles, into masks for a GXContext,
 * and into archive fields and XML attributes. The settings that drawing needs are copied out of
 * the object, by from for a live stroke and by decode for an archived one, and stroke_type selects
 * between the line and the particle case from then on. The bounds and the particle image are
 * caches that const methods fill on first use. When a stroke is archived, prepare_encode has to
 * run before encode.
 */
#include "displaylist/CustomStroke.h"

#include "archive/Archive.h"
#include "base/Precondition.h"
#include "base/Switches.h"
#include "displaylist/ParticleMask.h"
#include "geometry/PlatformGeometry.h"
#include "stroke/StrokeParticles.h"
#include "stroke/StrokeSource.h"
#include "xml/XMLDocument.h"
#include "xml/XMLValue.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace QX::Coverage {

namespace {

// Floats each element code takes; codes from 5 to 15 take one.
unsigned floats_of(uint8_t code) {
    // The largest count, 6, has to fit in the three bits encode reserves for it above the element
    // code.
    static constexpr uint8_t counts[5] = {2, 2, 4, 6, 0};
    if (code < 5) return counts[code];
    return code < 16 ? 1 : 0;
}

QXLineCap public_cap(LineCap cap) { return qx_line_cap(cap); }

// The part of the stroke's own space that can show through the clip. A matrix without an inverse
// is used as it stands.
Rect visible_rect(const QXStroke& stroke, const AffineTransform& m, const Rect& clip) {
    AffineTransform inverse = m;
    if (!inverse.invert()) inverse = m;
    Rect r = clip * inverse;
    const float border = const_cast<QXStroke&>(stroke).borderWidth();
    // A negative inset grows the rect. Parts of the path just outside the clip can still put ink
    // inside it, so they must not be culled. The growth follows the inverse mapping because the
    // border width is in the stroke's units.
    r.inset(-border, -border);
    return r;
}

// Divides the tolerance by the scale, so that the error stays about the same once m is applied: at
// a scale of 4 the curve is flattened four times as finely.
float flatness_for(const AffineTransform& m) { return bezier_flatness() * refined_reciprocal(m.scale()); }

} // namespace

// Makes the drawing settings from the platform object. A null object gives a line stroke with the
// default cap and join, which draws nothing because the methods that draw test for the stroke
// first.
CustomStroke CustomStroke::from(std::shared_ptr<QXStroke> object, bool aliased) {
    CustomStroke made;
    made.aliased = aliased ? 1 : 0;
    const int32_t type = object ? object->strokeType() : 0;
    if (type == line_stroke) {
        made.stroke_type = line_stroke;
        if (object) {
            made.cap = qx_line_cap(QXLineCap(object->lineCap()));
            made.join = qx_line_join(QXLineJoin(object->lineJoin()));
            made.miter_limit = object->miterLimit();
            // A miter join with no positive limit could never extend to a point, so it is treated
            // as a bevel.
            if (made.join == LineJoin::miter && made.miter_limit <= 0) made.join = LineJoin::bevel;
        }
        // Taking the maximum keeps coverage from adding up where parts of the line overlap.
        made.blend = BlendMode::maximum;
    } else if (type == particle_stroke) {
        made.stroke_type = particle_stroke;
        // Particles have no caps or joins; fixed values keep these fields the same for all
        // particle strokes.
        made.cap = LineCap::round;
        made.join = LineJoin::round;
        made.miter_limit = 10;
        made.blend = qx_alpha_blend_mode(object->blendMode());
        // Made now, so that every item drawn from this shape, in any recording, names the
        // image by the same object, and the device's texture cache finds it again.
        if (object->image()) made.image_object_ = refcounted_ptr<ImageObject>::adopt(new ImageObject(*object->image()));
    } else {
        precondition_failure("invalid stroke type");
    }
    // The object is moved only here, after the last read from it.
    made.stroke = std::move(object);
    return made;
}

// Feeds the consumer the stroke as flattened points, starting from the offset and limited to the
// visible part. Without a stroke it emits nothing.
void CustomStroke::generate(::QX::Stroke::LineConsumer<::QX::Stroke::Point>& consumer, GX::Vector offset,
                            const RenderParams&, const AffineTransform& m, const Rect& clip) const {
    if (!stroke) return;
    const Rect visible = visible_rect(*stroke, m, clip);
    // A stroke that reports no positive maximum width is taken to be at most 1 wide.
    const float max_width = stroke->maxLineWidth() > 0 ? stroke->maxLineWidth() : 1;
    ::QX::Stroke::flatten_points(*stroke, GX::Point{offset.x, offset.y}, consumer, visible, cap, join, miter_limit,
                                 flatness_for(m), max_width);
}

// The visible rect goes to the generator, while flattening is given an infinite one, so the path
// itself is not cut at the clip.
void CustomStroke::generate(::QX::Stroke::ParticleRenderer& renderer, GX::Vector offset, const RenderParams&,
                            const AffineTransform& m, const Rect& clip) const {
    if (!stroke) return;
    const Rect visible = visible_rect(*stroke, m, clip);
    // Zero stands for the default seed. The test is made on all 64 bits, and other seeds then keep
    // only their low 32, so 4294967301 gives the same particles as 5.
    const int64_t seed = stroke->seed();
    ::QX::Stroke::ParticleGenerator generator(renderer, stroke->imageCount(), visible, stroke->rotatesImage(),
                                              seed == 0 ? ::QX::Stroke::ParticleGenerator::default_seed
                                                        : uint32_t(seed));
    ::QX::Stroke::flatten_particles(*stroke, GX::Point{offset.x, offset.y}, generator, Rect::infinite(),
                                    flatness_for(m), 1);
}

// The cache holds the bounds in the stroke's own space and m is applied on each call, so one
// measurement serves every transform.
Rect CustomStroke::bounds(const AffineTransform& m, uint32_t) const {
    // An infinite size marks the cache as not yet filled, the state decode leaves it in.
    if (std::fabs(bounds_cache.size.x) >= FLT_MAX || std::fabs(bounds_cache.size.y) >= FLT_MAX) {
        if (stroke) {
            const GXRect r = stroke->boundingRect();
            bounds_cache = Rect(float(r.origin.x), float(r.origin.y), float(r.size.width), float(r.size.height));
        } else {
            bounds_cache = Rect();
        }
    }
    return bounds_cache * m;
}

namespace {

// The stroke's mask in the context's device space, over the part of it the clip leaves.
std::optional<std::pair<Rect, GXImage>> device_mask(const CustomStroke& stroke, GXContext& context) {
    const AffineTransform ctm = context.transform();
    const Rect clip = context.clip_bounding_box();
    // With nothing visible there is no mask to make, and the callers see the same empty result as
    // for a stroke that yields no mask.
    if (clip.is_empty()) return std::nullopt;
    return particle_mask(stroke, ctm, clip * ctm);
}

// Runs draw with the context in device space, the mask's space.
void in_device_space(GXContext& context, const std::function<void()>& draw) {
    // Only the matrix is saved and put back, not the whole graphics state, so a clip that draw
    // sets stays in force afterwards. The restore is an ordinary statement, so draw has to return
    // normally.
    const GXAffineTransform saved = context.platform().ctm();
    context.platform().setCTM(GXAffineTransform());
    draw();
    context.platform().setCTM(saved);
}

} // namespace

void CustomStroke::clip(GXContext& context) const {
    const auto mask = device_mask(*this, context);
    if (!mask) {
        // Nothing drawn, or a line stroke: nothing gets through.
        context.clip_to_rect(Rect());
        return;
    }
    in_device_space(context, [&] { context.clip_to_mask(mask->first, mask->second); });
}

void CustomStroke::fill(GXContext& context, const Fill::Color& color) const {
    const auto mask = device_mask(*this, context);
    // No mask means no ink, so there is nothing to fill; clip has to answer the same case by
    // shutting everything out.
    if (!mask) return;
    in_device_space(context, [&] { context.fill_through_mask(mask->second, mask->first, color); });
}

// Gives null for anything but a particle stroke with an image. Strokes made by from already have
// the object; for a decoded one it is made on the first call, and later calls return the same one.
const ImageObject* CustomStroke::particle_image() const {
    if (!stroke || stroke_type != particle_stroke || !stroke->image()) return nullptr;
    if (!image_object_) image_object_ = refcounted_ptr<ImageObject>::adopt(new ImageObject(*stroke->image()));
    return image_object_.get();
}

// Without a stroke both results are 1, a single frame at its natural scale.
void CustomStroke::image_frames(uint64_t& image_count, float& image_scale) const {
    image_count = stroke ? stroke->imageCount() : 1;
    image_scale = stroke ? stroke->imageScale() : 1;
}

// Calling particle_image also fills image_object_, which encode reads directly. If this step were
// left out, a decoded particle stroke would be written without its image, and decode rejects such
// a stroke.
void CustomStroke::prepare_encode(Encoder& encoder) const {
    if (const ImageObject* image = particle_image()) encoder.prepare_image(image_kind_platform, image);
}

// The path is written as two parallel fields, one byte for each element and one packed run of all
// their floats. The settings follow in field 4 for a line or field 5 for particles.
void CustomStroke::encode(Encoder& encoder) const {
    if (stroke) {
        struct Collected {
            std::vector<uint8_t> codes;
            std::vector<float> floats;
        } collected;
        // Room for 64 elements of the largest size, 6 floats each; longer strokes simply grow the
        // vectors.
        collected.codes.reserve(64);
        collected.floats.reserve(384);
        stroke->applyFunction(
            [](uint64_t count, const QXStrokeElement* elements, const float* arguments, void* info) {
                auto& into = *static_cast<Collected*>(info);
                for (uint64_t i = 0; i < count; ++i) {
                    const uint8_t code = elements[i];
                    const unsigned n = floats_of(code);
                    // The low five bits hold the code and the top three the number of floats: code
                    // 2 with 4 floats becomes 2 + 128 = 130. Carrying the count lets decode step
                    // over an element it does not take.
                    into.codes.push_back(code < 16 ? uint8_t(code | (n << 5)) : code);
                    into.floats.insert(into.floats.end(), arguments, arguments + n);
                    arguments += n;
                }
            },
            &collected);
        if (!collected.codes.empty()) {
            encoder.key(1, wire_length_delimited);
            encoder.encode_data(collected.codes.data(), collected.codes.size());
        }
        encoder.packed_fixed32_field(2, collected.floats.data(), collected.floats.size());
    }
    if (aliased) {
        encoder.key(3, wire_varint);
        encoder.encode_varint(1);
    }
    const auto varint_field = [&](uint32_t field, uint64_t value) {
        encoder.key(field, wire_varint);
        encoder.encode_varint(value);
    };
    // One of the two nested messages is written even if it turns out empty, because its field
    // number is what tells decode the type of the stroke.
    if (stroke_type == line_stroke) {
        encoder.key(4, wire_length_delimited);
        encoder.begin_length_delimited();
        const QXLineCap pub = public_cap(cap);
        // A round cap, a round join and a limit of 10 are left out.
        if (pub != kQXLineCapRound) varint_field(1, pub);
        if (join != LineJoin::round) varint_field(2, uint8_t(join));
        if (miter_limit != 10) encoder.float_field(3, miter_limit);
        encoder.end_length_delimited();
    } else {
        encoder.key(5, wire_length_delimited);
        encoder.begin_length_delimited();
        const QXAlphaBlendMode mode = qx_alpha_blend_mode(blend);
        if (mode != default_alpha_blend_public) varint_field(1, uint64_t(mode));
        if (image_object_) encoder.image_field(2, image_object_.get());
        if (stroke) {
            if (stroke->imageCount() != 1) varint_field(3, stroke->imageCount());
            if (stroke->imageScale() != 1) encoder.float_field(4, stroke->imageScale());
            if (stroke->rotatesImage()) varint_field(5, 1);
            // Fixed width keeps the size at eight bytes for negative seeds too, where a varint
            // would need ten.
            if (stroke->seed() != 0) {
                encoder.key(6, wire_fixed64);
                encoder.encode_fixed64(uint64_t(stroke->seed()));
            }
        }
        encoder.end_length_delimited();
    }
}

// Collects the settings in a fresh accumulator while reading the fields and adds the path elements
// afterwards, because codes and floats arrive separately and may come in either order. The
// accumulator becomes the stroke only if everything fits together.
void CustomStroke::decode(Decoder& decoder) {
    auto accumulator = std::make_shared<QXStrokeAccumulator>();
    DataRange codes;
    std::vector<float> floats;
    const auto nested = [&](ProtobufDecoder::Field field, auto&& read) {
        if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
            decoder.skip_field(field);
            decoder.fail();
            return;
        }
        decoder.begin_message();
        while (const auto inner = decoder.next_field()) read(inner);
        decoder.end_message();
    };
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            const DataRange read = decoder.data_field(field);
            // An empty field does not replace codes read earlier.
            if (read.length) codes = read;
            break;
        }
        case 2:
            // Never more floats than the message has bytes for.
            if (floats.size() < (size_t(decoder.end() - decoder.cursor()) + 4) * 2) {
                floats.push_back(decoder.float_field(field));
            } else {
                decoder.fail();
            }
            break;
        case 3: aliased = decoder.bool_field(field) ? 1 : 0; break;
        case 4:
            stroke_type = 0;
            // The type is kept both here and in the accumulator, and the two must agree, since
            // some code asks this class and some the stroke object. If fields 4 and 5 both occur,
            // the later one decides.
            accumulator->setStrokeType(0);
            nested(field, [&](ProtobufDecoder::Field inner) {
                switch (ProtobufDecoder::field_number(inner)) {
                case 1: accumulator->setLineCap(int32_t(decoder.uint_field(inner))); break;
                case 2: accumulator->setLineJoin(int32_t(decoder.uint_field(inner))); break;
                case 3: accumulator->setMiterLimit(decoder.float_field(inner)); break;
                default: decoder.skip_field(inner); break;
                }
            });
            break;
        case 5:
            stroke_type = 1;
            accumulator->setStrokeType(1);
            nested(field, [&](ProtobufDecoder::Field inner) {
                switch (ProtobufDecoder::field_number(inner)) {
                case 1: accumulator->setBlendMode(int32_t(decoder.uint_field(inner))); break;
                case 2:
                    // An image of another kind is passed over, which leaves the accumulator
                    // without one and makes the particle stroke fail below.
                    if (const auto image = decoder.image_field(inner))
                        if (image_kind_of(image->kind_word) == image_kind_platform)
                            accumulator->setImage(static_cast<const ImageObject*>(image->object)->image);
                    break;
                case 3: accumulator->setImageCount(decoder.uint_field(inner)); break;
                case 4: accumulator->setImageScale(decoder.float_field(inner)); break;
                case 5: accumulator->setRotatesImage(decoder.bool_field(inner)); break;
                case 6: accumulator->setSeed(int64_t(decoder.uint_field(inner))); break;
                default: decoder.skip_field(inner); break;
                }
            });
            break;
        default: decoder.skip_field(field); break;
        }
    }
    // Returning here leaves the stroke pointer as it was, though the type and the aliased flag may
    // already have changed.
    if (decoder.error()) return;
    size_t next = 0;
    for (size_t i = 0; i < codes.length; ++i) {
        const uint8_t byte = codes.bytes[i];
        const unsigned claimed = byte >> 5;
        // next never exceeds the number of floats, so the subtraction cannot wrap; adding the
        // claim to next and comparing would work as well, but this form shows what is left.
        if (claimed > floats.size() - next) {
            decoder.fail();
            return;
        }
        const uint8_t code = byte & 31;
        // Byte 130 is code 2 with 4 floats, as many as that code takes, so it is added. Codes from
        // 16 up, or with too few floats, are dropped, yet their floats are still stepped over so
        // that later elements read the right ones.
        if (code < 16 && floats_of(code) <= claimed) accumulator->addElement(code, floats.data() + next);
        next += claimed;
    }
    // The codes must use up the floats exactly: two bytes of 64 claim 2 floats each, so a run of 5
    // would leave one over and fail.
    if (next != floats.size()) {
        decoder.fail();
        return;
    }
    if (stroke_type == line_stroke) {
        cap = qx_line_cap(QXLineCap(accumulator->lineCap()));
        join = qx_line_join(QXLineJoin(accumulator->lineJoin()));
        miter_limit = accumulator->miterLimit();
    } else {
        blend = qx_alpha_blend_mode(accumulator->blendMode());
        // A particle stroke cannot be drawn without its image, so it is refused here.
        if (!accumulator->image()) {
            decoder.fail();
            return;
        }
    }
    // Committed after the last element and setting have gone in, and before the accumulator is
    // taken over as the stroke.
    accumulator->commit();
    stroke = std::move(accumulator);
    // Bounds measured for an earlier stroke no longer apply; the infinite rect makes the next call
    // to bounds measure again.
    bounds_cache = Rect::infinite();
}

// Describes the stroke for the XML document, leaving out settings that have their usual value.
// Without a stroke it adds nothing.
void CustomStroke::attributes(XML::Element& element) const {
    if (!stroke) return;
    element.set("stroke", std::make_shared<XML::Value::Stroke>(*stroke));
    if (stroke_type == particle_stroke) {
        element.set("stroke-type", std::make_shared<XML::Value::StrokeType>(particle_stroke));
        if (const std::optional<GXImage>& image = stroke->image())
            element.set("stroke-image", std::make_shared<XML::Value::Image>(0, image, 0, image->width(),
                                                                            image->height(), image->hasAlpha()));
        if (stroke->imageScale() != 1) element.set_float("stroke-image-scale", stroke->imageScale());
        if (stroke->imageCount() != 1) element.set_int("stroke-image-count", int64_t(stroke->imageCount()));
        if (stroke->rotatesImage()) element.set("stroke-rotates-image", true);
        if (stroke->blendMode() != default_alpha_blend_public)
            element.set("stroke-blend", std::make_shared<XML::Value::AlphaBlendMode>(stroke->blendMode()));
        if (stroke->seed() != 0) element.set_int("stroke-seed", stroke->seed());
        // Cap, join and miter limit concern lines only, so a particle stroke ends here.
        return;
    }
    if (stroke->lineCap() != kQXLineCapRound)
        element.set("line-cap", std::make_shared<XML::Value::LineCap>(uint8_t(cap)));
    // The test reads the stroke object but the value written is the join in effect. A miter join
    // with a limit of 0, changed by from, is written as a bevel and gets no miter limit.
    if (stroke->lineJoin() != kQXLineJoinRound) {
        element.set("line-join", std::make_shared<XML::Value::LineJoin>(uint8_t(join)));
        if (join == LineJoin::miter && stroke->miterLimit() != 10)
            element.set_float("miter-limit", stroke->miterLimit());
    }
}

} // namespace QX::Coverage
