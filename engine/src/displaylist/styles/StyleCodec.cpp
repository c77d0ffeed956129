/*
 * Converts single styles and whole style chains to and from protobuf messages. A style message
 * holds shared parts (transform, clip, metadata) and one payload field naming the kind, with
 * filters, effects, colour filters and geometry nested one level deeper in group fields. Decoding
 * collects the shared parts separately, lets a reader own the kind read last, and joins the two
 * only once the message has been read without error. Clips, items, layers and shader closures go
 * through a references object, which may be null, and content that cannot do without it then puts
 * the coder into its error state.
 */
#include "displaylist/styles/StyleCodec.h"

#include "archive/Archive.h"
#include "base/Vector.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/styles/ColorStyles.h"
#include "displaylist/styles/CustomEffectStyle.h"
#include "displaylist/styles/EffectStyles.h"
#include "displaylist/styles/FilterStyle.h"
#include "displaylist/styles/GeometryStyles.h"
#include "displaylist/styles/PathProjectionStyle.h"
#include "displaylist/styles/PredicateStyles.h"
#include "displaylist/styles/ShadowStyle.h"

namespace QX::DisplayList {

// Writes the shared parts first, then the payload. Kinds that need the references or an archive
// are picked out one by one before the virtual encode() at the end handles the others, so a new
// kind with such needs has to be added above that call.
void encode_style(ProtobufEncoder& encoder, const Style& style, StyleEncodeReferences* references) {
    // An identity transform is left out, since decode_style() starts from identity.
    if (style.transform && !style.transform->is_identity()) {
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        style.transform->encode(encoder);
        encoder.end_length_delimited();
    }
    // These parts can only be written through the references, and the check also protects the two
    // dereferences below it. On failure the transform may already have been written, so the output
    // is unusable once the error is set.
    if ((style.clip || style.metadata || style.identifier) && !references) {
        encoder.set_error();
        return;
    }
    if (style.clip) references->encode_clip_list(2, style.clip);
    // The identifier goes with the metadata message, also when there is no other metadata.
    if (style.metadata || style.identifier) references->encode_metadata(3, style.metadata, style.identifier);
    if (style.type_id() == CrossFadeStyle::type) {
        static_cast<const CrossFadeStyle&>(style).encode(encoder, references);
        return;
    }
    if (const auto* custom = dynamic_cast<const CustomEffectStyle*>(&style)) {
        Encoder* archive = references ? references->archive_encoder() : nullptr;
        // The payload must land in the same stream as the message around it. If the references
        // belonged to another archive, the bytes would go there, so the two encoders are compared
        // by address.
        if (!archive || archive != &encoder) {
            encoder.set_error();
            return;
        }
        custom->encode(*archive, [&](const Layer& layer) { references->encode_layer(layer); });
        return;
    }
    // Only a blur with a mask needs this path; one without a mask goes on to the general call
    // below.
    if (const auto* blur = dynamic_cast<const FilterStyle<Filter::GaussianBlur>*>(&style);
        blur && blur->filter.mask && references) {
        // A variable blur's mask is an item message, written through the references.
        const Filter::GaussianBlur::ItemWriter write = [&](uint32_t field, const Item& item) {
            references->encode_item(field, item);
        };
        // Two messages are opened, the filter group (field 6) and the blur's member field inside
        // it, which is the nesting that group() and read_filter() expect. Each needs its own end
        // call.
        encoder.key(6, wire_length_delimited);
        encoder.begin_length_delimited();
        encoder.key(Filter::GaussianBlur::archive_field, wire_length_delimited);
        encoder.begin_length_delimited();
        blur->filter.encode(encoder, &write);
        encoder.end_length_delimited();
        encoder.end_length_delimited();
        return;
    }
    // Follows the same rule as the custom effect: the closure can be written only when the current
    // encoder is the references' archive.
    if (const auto* shader = dynamic_cast<const FilterStyle<Filter::Custom>*>(&style)) {
        Encoder* archive = references ? references->archive_encoder() : nullptr;
        if (!archive || archive != &encoder) {
            encoder.set_error();
            return;
        }
        archive->message_field(6, [&] {
            archive->message_field(Filter::Custom::archive_field, [&] { shader->filter.encode(*archive); });
        });
        return;
    }
    style.encode(encoder);
}

// Acts only on the two kinds whose payload encode_style() writes to an archive encoder; for other
// kinds it does nothing. Layers are passed back through the callback only for the custom effect.
void prepare_style_encode(Encoder& encoder, const Style& style,
                          const std::function<void(const Layer&)>& prepare_layer) {
    if (const auto* custom = dynamic_cast<const CustomEffectStyle*>(&style))
        custom->prepare_encode(encoder, prepare_layer);
    if (const auto* shader = dynamic_cast<const FilterStyle<Filter::Custom>*>(&style))
        shader->filter.prepare_encode(encoder);
}

// Each style becomes a field 1 message, in order from the head along the previous links.
// decode_style_chain() depends on this order to rebuild the links. A null chain writes nothing.
void encode_style_chain(ProtobufEncoder& encoder, const Style* chain, StyleEncodeReferences* references) {
    for (const Style* style = chain; style; style = style->previous) {
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        encode_style(encoder, *style, references);
        encoder.end_length_delimited();
    }
}

namespace {

// Called before a nested message is opened, since only this wire type carries the length that
// begin_message() needs. A mismatch fails the decoder, so callers need only return.
bool length_delimited(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    if (ProtobufDecoder::wire_type(field) == wire_length_delimited) return true;
    decoder.fail();
    return false;
}

// Reads one style message, keeping the last kind it names.
class StyleReader {
public:
    StyleReader(ProtobufDecoder& decoder, Contents& contents) : decoder_(decoder), contents_(contents) {}
    // Destroys a style that was never taken, which is what happens when decoding ends in an error.
    ~StyleReader() { replace(nullptr); }

    Style* take() {
        Style* made = candidate_;
        // Gives up ownership; without this the reader's destructor would destroy the style just
        // handed out.
        candidate_ = nullptr;
        return made;
    }

    // Reads a kind's payload message into a new style made with the kind's defaults.
    template <typename S, typename Read>
    void make(ProtobufDecoder::Field field, Read&& read) {
        // With the wrong wire type nothing is made and an earlier candidate stays in place; the
        // failed decoder then makes decode_style() drop it.
        if (!length_delimited(decoder_, field)) return;
        S* style = contents_.heap.emplace<S>();
        decoder_.begin_message();
        read(*style);
        decoder_.end_message();
        // The style becomes the candidate even if its payload failed to read. That way the reader
        // owns it and destroys it when decode_style() finds the error.
        replace(style);
    }

    template <typename T>
    void make_color_filter(ProtobufDecoder::Field field) {
        if (!length_delimited(decoder_, field)) return;
        auto* style = contents_.heap.emplace<ColorFilterStyle<T>>(T{}, 0);
        decoder_.begin_message();
        while (const ProtobufDecoder::Field inner = decoder_.next_field()) {
            // The colour function gets the first look at every field. Only those it turns down are
            // tried as flags, and the rest are skipped.
            if (style->function.decode_field(decoder_, inner)) continue;
            const uint32_t number = ProtobufDecoder::field_number(inner);
            if (number >= 8 && number <= 10) {
                // Fields 8 to 10 map to bits 0 to 2, so field 9 gives 1 << 1 = 2. Clearing the bit
                // first lets a later false override an earlier true.
                const uint32_t bit = 1u << (number - 8);
                style->flags &= ~bit;
                if (decoder_.bool_field(inner)) style->flags |= bit;
            } else {
                decoder_.skip_field(inner);
            }
        }
        decoder_.end_message();
        replace(style);
    }

    // Reads a group field: one style per known member.
    template <typename Member>
    void group(ProtobufDecoder::Field field, Member&& member) {
        if (!length_delimited(decoder_, field)) return;
        decoder_.begin_message();
        while (const ProtobufDecoder::Field inner = decoder_.next_field()) {
            // The callback must return true exactly when it has consumed the field. Returning
            // false after reading it would skip twice, and returning true without reading it would
            // leave the decoder in the middle of the field.
            if (!member(inner)) decoder_.skip_field(inner);
        }
        decoder_.end_message();
    }

private:
    // A later kind field wins; the earlier style is destroyed (its memory stays in the heap).
    void replace(Style* style) {
        // Calls the destructor directly because the memory belongs to the contents heap and is not
        // released one style at a time.
        if (candidate_) candidate_->~Style();
        candidate_ = style;
    }

    ProtobufDecoder& decoder_;
    Contents& contents_;
    Style* candidate_ = nullptr;
};

// Maps the members of style field 10 to their colour functions. An unknown number returns false
// with nothing read, which leaves the skipping to group().
bool read_color_filter(StyleReader& reader, ProtobufDecoder::Field field) {
    switch (ProtobufDecoder::field_number(field)) {
    case 1: reader.make_color_filter<ColorStyle::ColorMultiply>(field); return true;
    case 2: reader.make_color_filter<ColorStyle::AlphaMultiply>(field); return true;
    case 3: reader.make_color_filter<ColorStyle::HueRotation>(field); return true;
    case 4: reader.make_color_filter<ColorStyle::Saturation>(field); return true;
    case 5: reader.make_color_filter<ColorStyle::Brightness>(field); return true;
    case 6: reader.make_color_filter<ColorStyle::Contrast>(field); return true;
    case 7: reader.make_color_filter<ColorStyle::LuminanceToAlpha>(field); return true;
    case 8: reader.make_color_filter<ColorStyle::ColorMonochrome>(field); return true;
    case 9: reader.make_color_filter<ColorStyle::ColorInvert>(field); return true;
    default: return false;
    }
}

bool read_filter(StyleReader& reader, ProtobufDecoder& decoder, Contents& contents, StyleDecodeReferences* references,
                 ProtobufDecoder::Field field) {
    // The argument is a null pointer used purely to carry the type, and it is not dereferenced. It
    // lets each case name its style class in a single call.
    const auto make = [&](auto* kind) {
        using S = std::remove_pointer_t<decltype(kind)>;
        reader.make<S>(field, [&](S& s) { s.filter.decode(decoder, contents.heap); });
        return true;
    };
    switch (ProtobufDecoder::field_number(field)) {
    case Filter::ColorMatrix::archive_field: return make(static_cast<FilterStyle<Filter::ColorMatrix>*>(nullptr));
    case Filter::LuminanceCurve::archive_field: return make(static_cast<FilterStyle<Filter::LuminanceCurve>*>(nullptr));
    case Filter::GaussianBlur::archive_field: {
        // A variable blur's mask item is read through the references, when there are any.
        const Filter::GaussianBlur::ItemReader read_item = [&](ProtobufDecoder::Field inner) {
            return references->decode_item(inner);
        };
        reader.make<FilterStyle<Filter::GaussianBlur>>(field, [&](FilterStyle<Filter::GaussianBlur>& s) {
            s.filter.decode(decoder, contents.heap, references ? &read_item : nullptr);
        });
        return true;
    }
    case Filter::RGBACurves::archive_field: return make(static_cast<FilterStyle<Filter::RGBACurves>*>(nullptr));
    case Filter::Distance::archive_field: return make(static_cast<FilterStyle<Filter::Distance>*>(nullptr));
    case Filter::Custom::archive_field: {
        // The closure refers to the archive's shared libraries.
        Decoder* archive = references ? references->archive_decoder() : nullptr;
        // The closure has to come from the very decoder being read, mirroring the encoder's check.
        // The field is skipped and the result is still true, so that group() does not skip it a
        // second time.
        if (!archive || archive != &decoder) {
            decoder.skip_field(field);
            decoder.fail();
            return true;
        }
        reader.make<FilterStyle<Filter::Custom>>(field,
                                                 [&](FilterStyle<Filter::Custom>& s) { s.filter.decode(*archive); });
        return true;
    }
    default: return false;
    }
}

// Reads the members of style field 13. Their numbers are local to that group, so 1 to 6 here have
// nothing to do with the same numbers in a style message or in the other groups.
bool read_geometry(StyleReader& reader, ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    const auto make = [&](auto* kind) {
        using S = std::remove_pointer_t<decltype(kind)>;
        reader.make<S>(field, [&](S& s) { s.function.decode(decoder); });
        return true;
    };
    switch (ProtobufDecoder::field_number(field)) {
    case 1: return make(static_cast<GeometryMatrixStyle<GeometryStyle::Rotation>*>(nullptr));
    case 2: return make(static_cast<GeometryMatrixStyle<GeometryStyle::Scale>*>(nullptr));
    case 3: return make(static_cast<GeometryMatrixStyle<GeometryStyle::Rotation3D>*>(nullptr));
    case 4: return make(static_cast<GeometryMatrixStyle<GeometryStyle::Translation>*>(nullptr));
    case 5: return make(static_cast<GeometryMatrixStyle<GeometryStyle::Affine>*>(nullptr));
    case 6: return make(static_cast<GeometryMatrixStyle<GeometryStyle::Projection>*>(nullptr));
    default: return false;
    }
}

// Fills in a cross-fade whose source item can be read only through the references; without them,
// or when the item does not decode, the whole decode fails. Returning early is enough, as make()
// still closes the message and decode_style() checks for the error.
void read_cross_fade(ProtobufDecoder& decoder, CrossFadeStyle& style, StyleDecodeReferences* references) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            if (!length_delimited(decoder, field)) return;
            if (!references) {
                decoder.fail();
                return;
            }
            Item* item = references->decode_item(field);
            if (!item) {
                decoder.fail();
                return;
            }
            // A repeated source field replaces the earlier item, which has to be destroyed here
            // because nothing would point to it afterwards.
            if (style.source) style.source->~Item();
            style.source = item;
            break;
        }
        case 2: style.progress = decoder.float_field(field); break;
        case 3: style.target_alpha = decoder.float_field(field); break;
        default: decoder.skip_field(field); break;
        }
    }
}

// A shader closure refers to the archive's shared libraries: outside an archive the style
// cannot be read.
void read_custom_effect(StyleReader& reader, ProtobufDecoder& decoder, StyleDecodeReferences* references,
                        ProtobufDecoder::Field field) {
    Decoder* archive = references ? references->archive_decoder() : nullptr;
    if (!archive || archive != &decoder) {
        decoder.skip_field(field);
        decoder.fail();
        return;
    }
    // The references can be used unchecked in here: a non-null archive could only have come from
    // them.
    reader.make<CustomEffectStyle>(field, [&](CustomEffectStyle& s) {
        s.decode(*archive, [&] { return references->decode_layer(); });
    });
}

} // namespace

// Reads one style message up to its end. The caller opens and closes the message, as
// decode_style_chain() does, and gets null with the decoder failed if anything in it could not be
// read.
Style* decode_style(ProtobufDecoder& decoder, Contents& contents, StyleDecodeReferences* references) {
    // The shared parts wait in locals because they may come before or after the kind field, and
    // because a later kind replaces the style made by an earlier one.
    AffineTransform transform = AffineTransform::identity();
    const ClipNode* clip = nullptr;
    const Metadata* metadata = nullptr;
    uint32_t identifier = 0;
    StyleReader reader(decoder, contents);
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
            if (!length_delimited(decoder, field)) break;
            decoder.begin_message();
            transform.decode(decoder);
            decoder.end_message();
            break;
        case 2:
            // A clip that cannot be resolved is an error, since ignoring it would change what is
            // drawn. Metadata in the next case is skipped instead.
            if (!references) {
                decoder.fail();
                break;
            }
            clip = references->decode_clip_list(field);
            break;
        case 3:
            if (references) {
                references->decode_metadata(field, metadata, identifier);
            } else {
                decoder.skip_field(field);
            }
            break;
        case 4: reader.make<ShadowStyle>(field, [&](ShadowStyle& s) { s.decode(decoder); }); break;
        case 5: reader.make<PathProjectionStyle>(field, [&](PathProjectionStyle& s) { s.decode(decoder); }); break;
        case 6:
            reader.group(field, [&](ProtobufDecoder::Field inner) {
                return read_filter(reader, decoder, contents, references, inner);
            });
            break;
        case 7:
            reader.group(field, [&](ProtobufDecoder::Field inner) {
                const uint32_t member = ProtobufDecoder::field_number(inner);
                // The shared effect table is asked first and calls back with a typed null pointer
                // for a number it knows. The members handled below need something other than the
                // common effect decoding.
                if (read_effect_style(member, [&](auto* kind) {
                        using S = std::remove_pointer_t<decltype(kind)>;
                        reader.make<S>(inner, [&](S& s) { s.effect.decode(decoder, contents.heap); });
                    }))
                    return true;
                switch (member) {
                case 1:
                    reader.make<ProjectionStyle>(inner, [&](ProjectionStyle& s) { s.function.decode(decoder); });
                    return true;
                case CustomEffect::archive_field: read_custom_effect(reader, decoder, references, inner); return true;
                default: return false;
                }
            });
            break;
        case 10:
            reader.group(field, [&](ProtobufDecoder::Field inner) { return read_color_filter(reader, inner); });
            break;
        case 13:
            reader.group(field, [&](ProtobufDecoder::Field inner) { return read_geometry(reader, decoder, inner); });
            break;
        case 8: reader.make<PredicateStyle>(field, [&](PredicateStyle& s) { s.predicate.decode(decoder); }); break;
        case 9:
            reader.make<TransformStyle>(field, [&](TransformStyle& s) { s.transform_terms.decode(decoder); });
            break;
        case 11: reader.make<AnimationStyle>(field, [&](AnimationStyle& s) { s.decode(decoder); }); break;
        case 14:
            reader.make<CrossFadeStyle>(field, [&](CrossFadeStyle& s) { read_cross_fade(decoder, s, references); });
            break;
        default: decoder.skip_field(field); break;
        }
    }
    // The style is taken only when there was no error; otherwise it stays with the reader, whose
    // destructor disposes of it. A message that names no known kind, such as one holding just a
    // transform, also ends up null and fails the decoder.
    Style* style = decoder.error() ? nullptr : reader.take();
    if (!style) {
        decoder.fail();
        return nullptr;
    }
    // The shared identity object saves an allocation in the common case. Any other transform is
    // copied to the heap, because the local one is gone when this function returns.
    style->transform = transform.is_identity() ? &AffineTransform::identity()
                                               : contents.heap.emplace<AffineTransform>(transform);
    style->clip = clip;
    style->metadata = metadata;
    style->identifier = identifier;
    // The reader no longer owns the style, so the contents are made responsible for its
    // destruction. This comes after the last failure exit, so a style is never both registered
    // here and destroyed by the reader.
    contents.destroy_later(style);
    return style;
}

// Collects the styles first and links them only when the whole chain has been read. Both an empty
// chain and a failed one return null, so a caller that needs to tell them apart has to check the
// decoder's error state.
Style* decode_style_chain(ProtobufDecoder& decoder, Contents& contents, StyleDecodeReferences* references) {
    vector<Style*, 16> styles;
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        if (ProtobufDecoder::field_number(field) != 1) {
            decoder.skip_field(field);
            continue;
        }
        if (!length_delimited(decoder, field)) break;
        decoder.begin_message();
        Style* style = decode_style(decoder, contents, references);
        decoder.end_message();
        // Stops at the first bad style. Those already read are registered with the contents, so
        // dropping the list does not leak them.
        if (!style || decoder.error()) break;
        styles.push_back(style);
    }
    if (decoder.error()) return nullptr;
    // Each style points to the one after it in the data: for A, B, C, A.previous is B and
    // B.previous is C, and A is returned as the head. With one style or none the loop does not
    // run.
    for (uint32_t i = 1; i < styles.size(); ++i) styles[i - 1]->previous = styles[i];
    return styles.empty() ? nullptr : styles[0];
}

} // namespace QX::DisplayList
