/*
 * Writes a recording as a protobuf-style archive and reads it back. Writing takes two walks: the
 * first counts what the drawing unfolds to and registers shared entries such as clip chains, style
 * chains and detached layers, and the second writes messages that refer to them. Reading is a
 * recursion of field loops that build items, clips and layers in the heap of the contents. Both
 * directions charge an Unfolding, which bounds layer nesting and item count. Field numbers pair
 * the encode methods with the read methods, so a change on one side needs the same change on the
 * other.
 */
#include "displaylist/DisplayListArchive.h"

#include "base/ObjectTable.h"
#include "color/EnumConverters.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/Identity.h"
#include "displaylist/Item.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Metadata.h"
#include "displaylist/Style.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/filters/CustomFilter.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/filters/LayerFilter.h"
#include "displaylist/filters/LayerFilterCodec.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/AlphaEffects.h"
#include "displaylist/styles/FilterStyle.h"
#include "displaylist/styles/PredicateStyles.h"
#include "displaylist/styles/StyleCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <variant>

namespace QX::DisplayList {

namespace {

using Field = ProtobufDecoder::Field;
using TypedCoverage = std::variant<std::monostate, Coverage::Primitive, Coverage::Path, Coverage::Stroke,
                                   Coverage::CustomStroke, Coverage::Glyphs>;

// Messages nest inside one another; input nested deeper than this is refused rather than
// read on a stack it could exhaust. A few messages make one level of layer nesting, and
// shared entries followed from one another add some more: what the writer accepts stays
// well inside.
constexpr unsigned max_nesting = 1024;

// A cleared flag leaves no bytes, and the readers of these fields start from false, so absence and
// false mean the same.
void flag_field(Encoder& encoder, uint32_t field, bool set) {
    if (!set) return;
    encoder.key(field, wire_varint);
    encoder.encode_varint(1);
}

// Calls fn with the item as its generic kind; false for other kinds.
template <typename Fn>
bool visit_generic_item(const Item& item, Fn&& fn) {
    // Set by the first cast that succeeds; the remaining kinds are then passed over, so fn runs at
    // most once for an item.
    bool found = false;
    const auto try_kind = [&](auto* typed) {
        using T = std::remove_pointer_t<decltype(typed)>;
        if (found) return;
        if (const auto* hit = dynamic_cast<const T*>(&item)) {
            found = true;
            fn(*hit);
        }
    };
    const auto with_fill = [&](auto* fill) {
        using F = std::remove_pointer_t<decltype(fill)>;
        // The null pointers carry nothing but a type into the generic lambda and are never
        // dereferenced. Five coverages by five fills give the 25 item kinds tried here; a new fill
        // or coverage must be added to these lists, or its items count as not generic and lose
        // their shape and fill in the archive.
        try_kind(static_cast<GenericItem<Coverage::Primitive, F>*>(nullptr));
        try_kind(static_cast<GenericItem<Coverage::Path, F>*>(nullptr));
        try_kind(static_cast<GenericItem<Coverage::Stroke, F>*>(nullptr));
        try_kind(static_cast<GenericItem<Coverage::CustomStroke, F>*>(nullptr));
        try_kind(static_cast<GenericItem<Coverage::Glyphs, F>*>(nullptr));
    };
    with_fill(static_cast<Fill::Color*>(nullptr));
    with_fill(static_cast<Fill::Gradient*>(nullptr));
    with_fill(static_cast<Fill::MeshGradient*>(nullptr));
    with_fill(static_cast<Fill::Image*>(nullptr));
    with_fill(static_cast<Fill::Custom*>(nullptr));
    return found;
}

// The clip counterpart of visit_generic_item. The comma expression runs fn and then yields true,
// whatever fn returns. Layer clips and item clips come back as false, which callers use to try
// those kinds next.
template <typename Fn>
bool visit_generic_clip(const Clip& clip, Fn&& fn) {
    if (const auto* c = dynamic_cast<const GenericClip<Coverage::Primitive>*>(&clip)) return fn(*c), true;
    if (const auto* c = dynamic_cast<const GenericClip<Coverage::Path>*>(&clip)) return fn(*c), true;
    if (const auto* c = dynamic_cast<const GenericClip<Coverage::Stroke>*>(&clip)) return fn(*c), true;
    if (const auto* c = dynamic_cast<const GenericClip<Coverage::CustomStroke>*>(&clip)) return fn(*c), true;
    if (const auto* c = dynamic_cast<const GenericClip<Coverage::Glyphs>*>(&clip)) return fn(*c), true;
    return false;
}

// The kind of a coverage is stored as the number of the field that holds it, taken from
// CoverageKind. read_typed_coverage switches on that number to choose the type to build, so the
// two must agree. A plain stroke is written by its source, which is handed the stroke as well.
template <typename C>
void encode_typed_coverage(Encoder& encoder, const C& coverage) {
    encoder.message_field(CoverageKind<C>::number, [&] {
        if constexpr (std::is_same_v<C, Coverage::Stroke>) {
            coverage.source.encode(coverage, encoder);
        } else if constexpr (std::is_same_v<C, Coverage::CustomStroke>) {
            coverage.encode(encoder);
        } else {
            coverage.encode(encoder);
        }
    });
}

// Copies the fill into a FillData so that the prepare and encode code there serves every fill type
// an item can have, and fill.decode in read_generic_item can take the same message apart.
template <typename F>
FillData fill_data_of(const F& fill) {
    FillData data;
    data.data = fill;
    return data;
}

// Holds both walks of the writing side. The prepare methods must have covered a layer before
// encode_layer writes it, because the encode methods only refer to shared clips, styles and
// detached layers by pointer and rely on their entries being registered. Anything that gains a
// shared reference in an encode method therefore needs a matching step in the prepare method for
// the same object. Failures are noted on the encoder, where encode_contents looks for them between
// the walks.
class ContentsWriter {
public:
    explicit ContentsWriter(Encoder& encoder) : encoder_(encoder) {}

    // What the prepared drawing unfolds to, as the reader will count it.
    uint64_t unfolded_items() const { return unfolding_.items(); }

    // Refuses the drawing, and stops walking it, once it nests or unfolds past the bounds.
    void prepare_layer(const Layer& layer) {
        // leave_layer is called whether or not enter_layer accepted the layer, so the pair stays
        // balanced on the refusing path too. read_layer keeps the same pattern.
        const bool within = unfolding_.enter_layer();
        if (within) {
            // Sequencers cannot be archived. Marking the error makes encode_contents return
            // nothing instead of an archive that lacks the animation; the reader likewise fails on
            // field 16.
            if (layer.sequencer) encoder_.set_error();
            for (const Item* item = layer.items; item && !unfolding_.exceeded(); item = item->next) prepare_item(*item);
            for (const LayerFilter* filter = layer.filters; filter; filter = filter->next) {
                // Of the filters, custom shaders have shared libraries to register and a variable
                // blur has a mask item, which may itself hold shared clips, styles or layers. The
                // other filters are passed over.
                if (const auto* shader = dynamic_cast<const GenericFilter<Filter::Custom>*>(filter))
                    shader->filter.prepare_encode(encoder_);
                if (const auto* blur = dynamic_cast<const GenericFilter<Filter::GaussianBlur>*>(filter);
                    blur && blur->filter.mask)
                    prepare_item(*blur->filter.mask);
            }
        }
        unfolding_.leave_layer();
        if (unfolding_.exceeded()) encoder_.set_error();
    }

    // Wraps the walk of an object that several items may point to, with its address as the key.
    // Clip chains, style chains and detached layers go through here, while layers held directly by
    // an item are walked at each use, just as they are written at each use.
    template <typename Walk>
    void prepare_once(const void* object, Walk&& walk) {
        unfolding_.once(object, std::forward<Walk>(walk));
    }

    // Prepares the contents of the clips before the chain itself, since a layer clip or item clip
    // may refer to further shared entries. The entry lists the clips from the head of the chain
    // towards its last parent, and read_clip_node depends on that order. Nodes without a clip are
    // left out.
    void prepare_clip_chain(const ClipNode* chain) {
        prepare_once(chain, [&] {
            for (const ClipNode* node = chain; node; node = node->parent)
                if (node->clip()) prepare_clip(*node->clip());
            encoder_.prepare_shared(Encoder::shared_clip_nodes, chain, nullptr, [&, chain] {
                for (const ClipNode* node = chain; node; node = node->parent)
                    if (node->clip()) encoder_.message_field(1, [&] { encode_clip(*node->clip()); });
            });
        });
    }

    // Registers everything the later encode_item call for this item will refer to. The item is
    // counted before anything else, so a drawing over the bound stops being walked at once instead
    // of after its clips and styles.
    void prepare_item(const Item& item) {
        unfolding_.count_item();
        if (unfolding_.exceeded()) return;
        if (item.clip) prepare_clip_chain(item.clip);
        if (const Style* chain = item.styles) {
            prepare_once(chain, [&] {
                for (const Style* style = chain; style; style = style->previous) {
                    if (style->clip) prepare_clip_chain(style->clip);
                    // A cross-fade's earlier item refers to shared entries like any item.
                    if (style->type_id() == CrossFadeStyle::type) {
                        if (const Item* source = static_cast<const CrossFadeStyle*>(style)->source)
                            prepare_item(*source);
                    }
                    // So does a variable blur's mask.
                    if (const auto* blur = dynamic_cast<const FilterStyle<Filter::GaussianBlur>*>(style);
                        blur && blur->filter.mask)
                        prepare_item(*blur->filter.mask);
                    // The style's own data is prepared by the style code, which calls back here
                    // for layers it holds. This loop runs ahead of the registration of the chain
                    // below, so entries that the styles refer to are registered first.
                    prepare_style_encode(encoder_, *style, [&](const Layer& layer) { prepare_layer(layer); });
                }
                encoder_.prepare_shared(Encoder::shared_styles, chain, nullptr,
                                        [&, chain] { encode_style_chain(encoder_, chain, &style_references_); });
            });
        }
        // Fills and coverages can bring shared entries of their own. Layer items and detached
        // layer items match none of the generic kinds and are handled by the casts that follow.
        visit_generic_item(item, [&](const auto& generic) {
            fill_data_of(generic.fill).prepare_encode(encoder_);
            prepare_coverage(generic.coverage);
        });
        // An item's own layer is prepared without prepare_once: encode_item writes it inline, so
        // two items holding equal layers cost their full size each.
        if (const auto* layer_item = dynamic_cast<const LayerItem*>(&item)) {
            if (layer_item->layer) prepare_layer(*layer_item->layer);
            prepare_effect(layer_item->effect);
        }
        if (const auto* detached = dynamic_cast<const DetachedLayerItem*>(&item)) {
            // Keyed by the layer, not by the item, so several items drawing one detached layer
            // share an entry. The first callback prepares the layer's contents and the second
            // writes them; the effect is left empty because each detached item writes its own.
            if (detached->layer)
                prepare_once(detached->layer, [&] {
                    encoder_.prepare_shared(
                        Encoder::shared_layer, detached->layer, [&] { prepare_layer(*detached->layer); },
                        [&] { encode_layer(*detached->layer, {}); });
                });
        }
    }

    template <typename C>
    void prepare_coverage(const C& coverage) {
        // Stroke objects and the fonts of glyph runs become shared entries.
        if constexpr (std::is_same_v<C, Coverage::CustomStroke> || std::is_same_v<C, Coverage::Glyphs>)
            coverage.prepare_encode(encoder_);
    }

    // Clips can contain whole drawings: a layer clip holds a layer with an optional effect, and an
    // item clip holds an item. Both go back into the walk above and count towards the same bounds.
    void prepare_clip(const Clip& clip) {
        visit_generic_clip(clip, [&](const auto& generic) { prepare_coverage(generic.coverage); });
        if (const auto* layer_clip = dynamic_cast<const LayerClip*>(&clip)) {
            if (layer_clip->layer) prepare_layer(*layer_clip->layer);
            prepare_effect(layer_clip->effect);
        } else if (const auto* item_clip = dynamic_cast<const ItemClip*>(&clip)) {
            if (item_clip->item) prepare_item(*item_clip->item);
        }
    }

    // Only object effects have something to prepare. A projection matrix or an absent effect gives
    // a null object and is skipped.
    void prepare_effect(const Layer::Effect& effect) {
        if (const EffectObject* object = effect.object())
            object->prepare_encode(encoder_, [&](const Layer& layer) { prepare_layer(layer); });
    }

    // Writes field 3 of the surrounding message, which is the effect's number in a layer message
    // and in a detached item message alike. Within it, field 1 is a projection matrix and other
    // effects supply their own number through field(). A tag of 0 means no effect, and then
    // nothing is written.
    void encode_effect(const Layer::Effect& effect) {
        if (effect.tag() == 0) return;
        encoder_.message_field(3, [&] {
            if (const ProjectionMatrix* matrix = effect.matrix()) {
                encoder_.message_field(1, [&] { matrix->encode(encoder_); });
            } else if (const EffectObject* object = effect.object()) {
                encoder_.message_field(object->field(), [&] {
                    object->encode(encoder_, [&](const Layer& layer) { encode_layer(layer, {}); });
                });
            }
        });
    }

    // The effect is a separate argument because it belongs to the item or clip that draws the
    // layer, yet is stored inside the layer's message. The root, detached layers and the layers of
    // styles and effects pass an empty one. Items and filters go out in list order, and the reader
    // appends them in the order it meets them, so drawing order survives.
    void encode_layer(const Layer& layer, const Layer::Effect& effect) {
        for (const Item* item = layer.items; item; item = item->next)
            encoder_.message_field(1, [&] { encode_item(*item); });
        for (const LayerFilter* filter = layer.filters; filter; filter = filter->next) {
            encoder_.message_field(2, [&] {
                // A shader filter's closure refers to shared libraries: only this encoder writes it.
                if (const auto* shader = dynamic_cast<const GenericFilter<Filter::Custom>*>(filter)) {
                    encoder_.message_field(Filter::Custom::archive_field, [&] { shader->filter.encode(encoder_); });
                } else if (const auto* blur = dynamic_cast<const GenericFilter<Filter::GaussianBlur>*>(filter)) {
                    // A variable blur's mask is an item message of these contents.
                    const Filter::GaussianBlur::ItemWriter write = [&](uint32_t field, const Item& item) {
                        encoder_.message_field(field, [&] { encode_item(item); });
                    };
                    encoder_.message_field(Filter::GaussianBlur::archive_field,
                                           [&] { blur->filter.encode(encoder_, &write); });
                } else {
                    filter->encode(encoder_);
                }
            });
        }
        encode_effect(effect);
        // Zero is not written for the scale or either headroom; the reader then leaves the value
        // its new layer started with.
        if (layer.scale != 0) encoder_.float_field(4, layer.scale);
        // These numbers are repeated in the table of read_layer_fields, and both must change
        // together. The gaps are taken: 12 and 14 are the headrooms, and 16 is refused by the
        // reader.
        const std::pair<uint32_t, uint32_t> flags[] = {
            {5, Layer::needs_bg},       {6, Layer::linear},          {7, Layer::non_linear},
            {8, Layer::alpha_only},     {9, Layer::dither},          {10, Layer::filter_scale},
            {11, Layer::only_metadata}, {13, Layer::tone_map_layer}, {15, Layer::ignored_by_needs_bg},
        };
        for (const auto& [field, flag] : flags) flag_field(encoder_, field, layer.flags & flag);
        if (float(layer.content_headroom) != 0) encoder_.float_field(12, layer.content_headroom);
        if (float(layer.target_headroom) != 0) encoder_.float_field(14, layer.target_headroom);
    }

    // Wraps the metadata of an item in field 7. With neither metadata nor an identifier no message
    // is written, so plain items stay small. Clips and styles call encode_metadata_fields directly
    // under field numbers of their own.
    void encode_metadata(const Metadata* metadata, uint32_t identifier) {
        if (!metadata && identifier == 0) return;
        encoder_.message_field(7, [&] { encode_metadata_fields(metadata, identifier); });
    }

    // Field 1 pairs the identifier with its namespace; a namespace is written only beside a
    // nonzero identifier. When none is found the field is omitted, and read_metadata falls back on
    // the namespace of the whole archive.
    void encode_metadata_fields(const Metadata* metadata, uint32_t identifier) {
        if (identifier != 0) {
            encoder_.message_field(1, [&] {
                encoder_.key(1, wire_varint);
                encoder_.encode_varint(identifier);
                if (const UUID* ns = Metadata::find_namespace(metadata)) encoder_.uuid_field(2, *ns);
            });
        }
        if (const std::optional<float> value = Metadata::find_numeric_value(metadata)) encoder_.float_field(3, *value);
        if (const TextIdentity* text = Metadata::find_text_identity(metadata)) {
            encoder_.message_field(4, [&] {
                encoder_.packed_uint32_field(1, text->indices(), text->count());
                flag_field(encoder_, 2, text->flags() & TextIdentity::right_to_left);
                flag_field(encoder_, 3, text->flags() & TextIdentity::non_monotonic);
            });
        }
        if (const std::optional<AnimationLayer> layer = Metadata::find_animation_layer(metadata)) {
            encoder_.message_field(5, [&] {
                // Index 0 and count 1 are omitted, and read_metadata starts from a fresh
                // AnimationLayer before reading either. Layer 2 of 5, for instance, writes both
                // numbers.
                if (layer->layer_index != 0) {
                    encoder_.key(1, wire_varint);
                    encoder_.encode_varint(layer->layer_index);
                }
                if (layer->layer_count != 1) {
                    encoder_.key(2, wire_varint);
                    encoder_.encode_varint(layer->layer_count);
                }
            });
        }
    }

    // Writes one message for the kind of the item, at field 1, 2 or 9, followed by the attributes
    // shared by all kinds. Default values are left out and read_item starts from the same
    // defaults: alpha 1, source-over blending, and no clip, metadata or styles.
    void encode_item(const Item& item) {
        const bool generic = visit_generic_item(item, [&](const auto& g) {
            encoder_.message_field(1, [&] {
                encoder_.message_field(1, [&] { encode_typed_coverage(encoder_, g.coverage); });
                encoder_.message_field(2, [&] { fill_data_of(g.fill).encode(encoder_); });
                // An identity transform is omitted, as the reader begins with identity and changes
                // it only when the field is present.
                if (g.transform && !g.transform->is_identity())
                    encoder_.message_field(3, [&] { g.transform->encode(encoder_); });
            });
        });
        if (!generic) {
            if (const auto* layer_item = dynamic_cast<const LayerItem*>(&item)) {
                encoder_.message_field(2, [&] {
                    if (layer_item->layer)
                        encoder_.message_field(1, [&] { encode_layer(*layer_item->layer, layer_item->effect); });
                });
            } else if (const auto* detached = dynamic_cast<const DetachedLayerItem*>(&item)) {
                encoder_.message_field(9, [&] {
                    // The layer must already be registered by prepare_item. Raster transform,
                    // effect and raster flags sit beside the reference rather than in the entry,
                    // so items may draw one shared layer in different ways.
                    if (detached->layer) encoder_.shared_field(1, detached->layer);
                    if (detached->raster_transform && !detached->raster_transform->is_identity())
                        encoder_.message_field(2, [&] { detached->raster_transform->encode(encoder_); });
                    encode_effect(detached->effect);
                    if (detached->raster_flags != 0) {
                        encoder_.key(4, wire_varint);
                        encoder_.encode_varint(detached->raster_flags);
                    }
                });
            }
        }
        if (float(item.alpha) != 1) encoder_.float_field(4, item.alpha);
        // The archive stores the public blend mode value, not the engine's own, so renumbering
        // BlendMode does not change the meaning of archives.
        const QXBlendMode mode = qx_blend_mode(item.blend_mode());
        if (mode != default_blend_public) {
            encoder_.key(5, wire_varint);
            // Going through uint32_t keeps a negative mode to 32 bits instead of extending its
            // sign to 64. A mode of -1 is written as 4294967295, and the int32_t cast in read_item
            // turns that back into -1.
            encoder_.encode_varint(uint64_t(uint32_t(mode)));
        }
        if (item.clip) encoder_.shared_field(6, item.clip);
        encode_metadata(item.metadata, item.identifier);
        if (item.styles) encoder_.shared_field(8, item.styles);
    }

    // Has the same shape as encode_item, with fields 1, 2 and 3 for the three kinds. The bounds of
    // a clip are not written; the reader gets them anew when it builds the clip.
    void encode_clip(const Clip& clip) {
        const bool generic = visit_generic_clip(clip, [&](const auto& g) {
            encoder_.message_field(1, [&] {
                encoder_.message_field(1, [&] { encode_typed_coverage(encoder_, g.coverage); });
                if (g.transform && !g.transform->is_identity())
                    encoder_.message_field(2, [&] { g.transform->encode(encoder_); });
                if (g.alpha != 1) encoder_.float_field(3, g.alpha);
            });
        });
        if (!generic) {
            if (const auto* layer_clip = dynamic_cast<const LayerClip*>(&clip)) {
                encoder_.message_field(2, [&] {
                    if (layer_clip->layer)
                        encoder_.message_field(1, [&] { encode_layer(*layer_clip->layer, layer_clip->effect); });
                    if (layer_clip->alpha != 1) encoder_.float_field(2, layer_clip->alpha);
                });
            } else if (const auto* item_clip = dynamic_cast<const ItemClip*>(&clip)) {
                encoder_.message_field(3, [&] {
                    if (item_clip->item) encoder_.message_field(1, [&] { encode_item(*item_clip->item); });
                });
            }
        }
        flag_field(encoder_, 4, clip.mode == ClipMode::inverse);
        if (clip.metadata || clip.identifier != 0)
            encoder_.message_field(5, [&] { encode_metadata_fields(clip.metadata, clip.identifier); });
    }

private:
    // Style messages refer to the shared clip chains and carry metadata as items do.
    class StyleReferences final : public StyleEncodeReferences {
    public:
        // Lets the style code write the parts of a style that belong to this writer, so that
        // clips, metadata, items and layers inside styles have the same form as elsewhere.
        explicit StyleReferences(ContentsWriter& writer) : writer_(writer) {}
        // Writes a reference only; prepare_item registered this list when it walked the style that
        // holds it.
        void encode_clip_list(uint32_t field, const ClipNode* list) override {
            writer_.encoder_.shared_field(field, list);
        }
        void encode_metadata(uint32_t field, const Metadata* metadata, uint32_t identifier) override {
            writer_.encoder_.message_field(field, [&] { writer_.encode_metadata_fields(metadata, identifier); });
        }
        void encode_item(uint32_t field, const Item& item) override {
            writer_.encoder_.message_field(field, [&] { writer_.encode_item(item); });
        }
        Encoder* archive_encoder() override { return &writer_.encoder_; }
        // A style's layer has no effect of its own in the archive, hence the empty one.
        // decode_layer on the reading side passes null for the effect to match.
        void encode_layer(const Layer& layer) override { writer_.encode_layer(layer, {}); }

    private:
        ContentsWriter& writer_;
    };

    Encoder& encoder_;
    Unfolding unfolding_;
    // Keeps a reference to this very writer, so a copied writer would send its style callbacks to
    // the first one. It is declared last, and its constructor merely binds the reference.
    StyleReferences style_references_{*this};
};

// Reads into contents under construction; every error leaves the decoder failed.
class ContentsReader {
public:
    // A reader for a shared layer is given the depth of the reader that met the reference, so
    // nesting is counted along the whole path and not afresh for each shared entry. The decoder
    // and the unfolding counter are common to all of them.
    ContentsReader(Decoder& decoder, Contents& contents, Unfolding& unfolding, unsigned depth = 0)
        : decoder_(decoder), contents_(contents), unfolding_(unfolding), depth_(depth) {}

    bool root_read() const { return root_read_; }

    // A shared object, read at its first reference; every reference is charged what it
    // unfolds to.
    const void* read_shared(Field field, Encoder::SharedType kind, const std::function<const void*()>& read) {
        // Charging repeated references matters because a few bytes can unfold enormously: 30
        // shared layers, each drawing the next one twice, come to about a thousand million items.
        // The first reference is measured between the mark and end_shared while it is read.
        const Unfolding::Mark mark = unfolding_.begin_shared();
        bool first = false;
        const void* object = decoder_.shared_field(field, kind, [&] {
            first = true;
            return read();
        });
        // The object is passed on only when this call read it. A later reference hands over null
        // here and is charged by reuse_shared instead. The bound is checked after both, so a reuse
        // can fail the decoder as well.
        unfolding_.end_shared(first ? object : nullptr, mark);
        if (object && !first) unfolding_.reuse_shared(object);
        if (unfolding_.exceeded()) decoder_.fail();
        return object;
    }

    // Confirms that a field is length-delimited before it is opened as a message. Another wire
    // type means the data does not follow the format, so the field is skipped and the whole decode
    // fails.
    bool message(Field field) {
        if (ProtobufDecoder::wire_type(field) == wire_length_delimited) return true;
        decoder_.skip_field(field);
        decoder_.fail();
        return false;
    }

    // The common way into a nested message, which makes it the place where recursion is bounded.
    // With depth_ at 1023 one more message is accepted; at 1024 it is refused, and the increment
    // is undone so the count stays right. The callback reads fields until next_field returns zero,
    // which happens at the end of this message and not of the outer one. When the message is
    // refused the callback does not run, so callers must give their result a usable starting
    // value.
    template <typename Read>
    void read_nested(Field field, Read&& read) {
        if (!message(field)) return;
        if (++depth_ > max_nesting) {
            decoder_.fail();
            --depth_;
            return;
        }
        decoder_.begin_message();
        read();
        decoder_.end_message();
        --depth_;
    }

    // Begins with no effect and keeps the last one read if several fields are present. Effect
    // objects need contents to own them, so without contents those fields are skipped like unknown
    // ones.
    Layer::Effect read_effect() {
        Layer::Effect effect;
        while (const Field field = decoder_.next_field()) {
            if (ProtobufDecoder::field_number(field) == 1) {
                ProjectionMatrix matrix;
                read_nested(field, [&] { matrix.decode(decoder_); });
                effect = Layer::Effect::projection(heap(), matrix);
            } else if (ProtobufDecoder::field_number(field) == CustomEffect::archive_field && decoder_.contents()) {
                effect = Layer::Effect::object(read_custom_effect(field));
            } else if (is_alpha_effect_field(ProtobufDecoder::field_number(field)) && decoder_.contents()) {
                if (EffectObject* alpha = read_alpha_effect(field)) effect = Layer::Effect::object(alpha);
            } else {
                decoder_.skip_field(field);
            }
        }
        return effect;
    }

    // A threshold, gradient-map or glass effect; null with the decoder failed when it
    // cannot be read.
    EffectObject* read_alpha_effect(Field field) {
        EffectObject* object = nullptr;
        read_nested(field, [&] {
            object = decode_alpha_effect(ProtobufDecoder::field_number(field), decoder_, *decoder_.contents());
        });
        return object;
    }

    // The object is handed to destroy_later before its fields are decoded. If decoding fails
    // halfway, its destructor still runs with the contents and nothing here has to clean up.
    // Layers inside the effect are read back through read_layer and count towards the same bounds.
    EffectObject* read_custom_effect(Field field) {
        auto* object = heap().emplace<GenericEffect<CustomEffect>>();
        decoder_.contents()->destroy_later(object);
        read_nested(field, [&] {
            object->effect.decode(decoder_, [&] {
                Layer* layer = new_layer();
                read_layer(*layer, nullptr);
                return layer;
            });
        });
        return object;
    }

    // Callers pass a null effect where an effect has no place to go: the root, shared layers, and
    // the layers of styles and custom effects. A layer nested beyond the bound is left unread and
    // fails the decoder.
    void read_layer(Layer& layer, Layer::Effect* effect) {
        const bool within = unfolding_.enter_layer();
        if (within) read_layer_fields(layer, effect);
        unfolding_.leave_layer();
        if (!within) decoder_.fail();
    }

    void read_layer_fields(Layer& layer, Layer::Effect* effect) {
        while (const Field field = decoder_.next_field()) {
            const uint32_t number = ProtobufDecoder::field_number(field);
            switch (number) {
            case 1: {
                Item* item = nullptr;
                read_nested(field, [&] { item = read_item(); });
                // An item finished while the decoder is in error is not attached to the layer, so
                // a list never ends in an item read from broken data.
                if (item && !decoder_.error()) layer.append_item(item);
                break;
            }
            case 2: {
                LayerFilter* filter = nullptr;
                // Handed to the filter decoder for masks of variable blurs. It returns either a
                // complete item or null.
                const std::function<Item*(Field)> read_mask = [&](Field inner) {
                    Item* item = nullptr;
                    read_nested(inner, [&] { item = read_item(); });
                    if (item && decoder_.error()) {
                        // Items live in the contents' heap, so discarding one means calling its
                        // destructor by hand; delete would be wrong here. The same holds for the
                        // clips and layers thrown away further down.
                        item->~Item();
                        item = nullptr;
                    }
                    return item;
                };
                read_nested(field, [&] { filter = decode_layer_filter(decoder_, contents_, &decoder_, &read_mask); });
                if (filter) layer.append_filter(filter);
                break;
            }
            case 3: {
                // The effect is read into a local even when the caller wants none, so its bytes
                // are consumed and the next field starts in the right place.
                Layer::Effect read;
                read_nested(field, [&] { read = read_effect(); });
                if (effect) *effect = read;
                break;
            }
            case 4: layer.scale = decoder_.float_field(field); break;
            case 12: layer.content_headroom = half(decoder_.float_field(field)); break;
            case 14: layer.target_headroom = half(decoder_.float_field(field)); break;
            case 16: decoder_.fail(); break; // animation sequencers have no archive form yet
            default: {
                static constexpr uint32_t flags[16] = {0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       Layer::needs_bg,
                                                       Layer::linear,
                                                       Layer::non_linear,
                                                       Layer::alpha_only,
                                                       Layer::dither,
                                                       Layer::filter_scale,
                                                       Layer::only_metadata,
                                                       0,
                                                       Layer::tone_map_layer,
                                                       0,
                                                       Layer::ignored_by_needs_bg};
                // The table is indexed by field number, so the range test has to come first. Field
                // 9, for example, sets Layer::dither, while a zero entry marks a number that
                // stands for no flag and is skipped. Flags are only added: a stored false leaves
                // the layer as it is.
                if (number < 16 && flags[number]) {
                    if (decoder_.bool_field(field)) layer.flags |= flags[number];
                } else {
                    decoder_.skip_field(field);
                }
                break;
            }
            }
        }
    }

    // The layer's id comes from the decoder and not from the archive. Whoever calls this must
    // attach the layer to an item, clip or style, or destroy it by hand when giving up.
    Layer* new_layer() {
        Layer* layer = heap().emplace<Layer>(decoder_.next_layer_id(), 0u);
        return layer;
    }

    // Returns the last coverage in the message. Without a known one the result stays
    // std::monostate, for which the callers build nothing and return null.
    TypedCoverage read_typed_coverage() {
        TypedCoverage coverage;
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1: {
                Coverage::Primitive primitive;
                // The kind a primitive has when decoding does not set another.
                primitive.kind = Coverage::Primitive::rect;
                read_nested(field, [&] { primitive.decode(decoder_); });
                coverage = primitive;
                break;
            }
            case 2: {
                // The variant is switched to the new type first and the message is then decoded in
                // place. The std::get in the callback relies on that order, and a refused message
                // leaves an empty path rather than the previous coverage.
                coverage = Coverage::Path();
                read_nested(field, [&] { std::get<Coverage::Path>(coverage).decode(decoder_); });
                break;
            }
            case 3: {
                coverage = Coverage::Stroke();
                read_nested(field, [&] {
                    auto& stroke = std::get<Coverage::Stroke>(coverage);
                    stroke.source.decode(stroke, decoder_);
                });
                break;
            }
            case 4: {
                coverage = Coverage::CustomStroke();
                read_nested(field, [&] { std::get<Coverage::CustomStroke>(coverage).decode(decoder_); });
                break;
            }
            case 5: {
                coverage = Coverage::Glyphs();
                read_nested(field, [&] { std::get<Coverage::Glyphs>(coverage).decode(decoder_); });
                break;
            }
            default: decoder_.skip_field(field); break;
            }
        }
        return coverage;
    }

    // Reads shape, fill and transform first, and builds the item when the message is complete,
    // because the factory chooses the item type from both coverage and fill. The alpha and blend
    // mode given to it are neutral values; read_item sets the stored ones afterwards, since they
    // lie in the outer message.
    Item* read_generic_item() {
        TypedCoverage coverage;
        FillData fill;
        const AffineTransform* transform = &AffineTransform::identity();
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1: read_nested(field, [&] { coverage = read_typed_coverage(); }); break;
            case 2: read_nested(field, [&] { fill.decode(decoder_); }); break;
            case 3: transform = decoder_.affine_transform_field(field); break;
            default: decoder_.skip_field(field); break;
            }
        }
        // A transform that could not be read is null, and the factory takes the pointer as it is,
        // so this test has to come before it.
        if (decoder_.error() || !transform) return nullptr;
        ItemFactory factory{heap(), transform, 1.0f, BlendMode::source_over, std::nullopt};
        factory.fill = &fill;
        // An empty coverage calls no factory overload. The result then stays unset, and read_item
        // treats that as an item without a kind.
        std::visit(
            [&](const auto& c) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, std::monostate>) factory(c);
            },
            coverage);
        return factory.result;
    }

    // The effect comes from inside the layer's message but ends up on the item, the reverse of
    // what encode_layer does. A repeated layer field replaces the earlier layer, whose destructor
    // is called first. A message with no layer at all fails the decoder.
    Item* read_layer_item() {
        Layer* layer = nullptr;
        Layer::Effect effect;
        while (const Field field = decoder_.next_field()) {
            if (ProtobufDecoder::field_number(field) == 1) {
                if (layer) layer->~Layer();
                layer = new_layer();
                read_nested(field, [&] { read_layer(*layer, &effect); });
            } else {
                decoder_.skip_field(field);
            }
        }
        if (!layer) {
            decoder_.fail();
            return nullptr;
        }
        auto* item = heap().emplace<LayerItem>(1.0f, BlendMode::source_over, layer);
        item->effect = effect;
        // This item flag is not stored in the archive. It is derived from the layer's needs_bg
        // flag here and for detached layers below, and an item made without it would not be marked
        // as reading its background.
        if (layer->flags & Layer::needs_bg) item->flags |= Item::reads_bg;
        return item;
    }

    Item* read_detached_layer_item() {
        const Contents* owner = nullptr;
        const Layer* layer = nullptr;
        const AffineTransform* raster = &AffineTransform::identity();
        Layer::Effect effect;
        uint32_t raster_flags = 0;
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1:
                // A shared layer is read into contents of its own, which every item drawing it
                // holds, so that copies of those items may outlive these contents.
                owner = static_cast<const Contents*>(read_shared(field, Encoder::shared_layer, [&]() -> const void* {
                    // The new contents go to the object table before anything is read into them,
                    // so they have an owner even if reading fails.
                    auto* shared = new Contents(decoder_.next_layer_id());
                    contents_.heap.make_object_table().adopt(shared);
                    // While the callback runs, the decoder allocates from the heap of the shared
                    // contents, so whatever it makes lives as long as they do. The separate reader
                    // is needed for the same reason: its layers, items and clips go to that heap
                    // too. It continues at the current depth.
                    decoder_.with_heap(shared->heap, [&] {
                        ContentsReader reader(decoder_, *shared, unfolding_, depth_);
                        reader.read_layer(shared->root, nullptr);
                    });
                    return shared;
                }));
                // A failed shared read gives a null owner and so a null layer, which the test
                // after the loop turns into a failed decode.
                layer = owner ? &owner->root : nullptr;
                break;
            case 2: raster = decoder_.affine_transform_field(field); break;
            case 3: read_nested(field, [&] { effect = read_effect(); }); break;
            case 4: raster_flags = uint32_t(decoder_.uint_field(field)); break;
            default: decoder_.skip_field(field); break;
            }
        }
        if (!layer || !raster) {
            decoder_.fail();
            return nullptr;
        }
        auto* item =
            heap().emplace<DetachedLayerItem>(1.0f, BlendMode::source_over, layer, owner, raster, raster_flags);
        item->effect = effect;
        if (layer->flags & Layer::needs_bg) item->flags |= Item::reads_bg;
        return item;
    }

    // Gathers the attributes in locals and applies them at the end, because fields may come in any
    // order and the item exists only once its kind has been read. The item is charged to the
    // unfolding before any field is looked at, so an archive over its limit stops before more is
    // allocated. Returns null without an item when no kind was found or the decoder has failed.
    Item* read_item() {
        Item* item = nullptr;
        float alpha = 1;
        BlendMode mode = BlendMode::source_over;
        const ClipNode* clip = nullptr;
        Style* styles = nullptr;
        const Metadata* metadata = nullptr;
        uint32_t identifier = 0;
        // A second kind field takes the place of the first. The old item is destroyed even when
        // the new one is null, so an unreadable later field never leaves the earlier item in
        // force.
        const auto replace = [&](Item* made) {
            if (item) item->~Item();
            item = made;
        };
        unfolding_.count_item();
        if (unfolding_.exceeded()) {
            decoder_.fail();
            return nullptr;
        }
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1: read_nested(field, [&] { replace(read_generic_item()); }); break;
            case 2: read_nested(field, [&] { replace(read_layer_item()); }); break;
            case 9: read_nested(field, [&] { replace(read_detached_layer_item()); }); break;
            case 3: decoder_.fail(); break; // backdrop colour matrices have no archive form yet
            case 4: alpha = decoder_.float_field(field); break;
            case 5: mode = qx_blend_mode(QXBlendMode(int32_t(decoder_.uint_field(field)))); break;
            case 6:
                clip = static_cast<const ClipNode*>(
                    read_shared(field, Encoder::shared_clip_nodes, [&] { return read_clip_node(); }));
                break;
            case 7: read_nested(field, [&] { read_metadata(metadata, identifier); }); break;
            case 8:
                // The casts are needed because read_shared returns a const pointer for every type
                // of entry. The chain itself may be shared with other items, so changing it
                // through this item would change theirs too.
                styles = static_cast<Style*>(
                    const_cast<void*>(read_shared(field, Encoder::shared_styles, [&]() -> const void* {
                        return decode_style_chain(decoder_, contents_, &style_references_);
                    })));
                break;
            default: decoder_.skip_field(field); break;
            }
        }
        if (!item || decoder_.error()) {
            if (item) item->~Item();
            return nullptr;
        }
        // The archive holds alpha as a float, while the item takes it as a half.
        item->alpha = half(alpha);
        item->set_blend_mode(mode);
        item->clip = clip;
        item->styles = styles;
        item->metadata = metadata;
        item->identifier = identifier;
        return item;
    }

    // Collects the clips in a list before making nodes, because a node needs its parent when it is
    // built and the archive lists the head first. An entry without clips is refused, so a clip
    // reference that was read successfully has at least one clip behind it.
    const void* read_clip_node() {
        vector<Clip*, 8> clips;
        while (const Field field = decoder_.next_field()) {
            if (ProtobufDecoder::field_number(field) != 1) {
                decoder_.skip_field(field);
                continue;
            }
            Clip* clip = nullptr;
            read_nested(field, [&] { clip = read_clip(); });
            // read_clip has failed the decoder by the time it returns null, or the message was
            // refused outright. Reading on would be wasted work, and the test below returns null
            // either way.
            if (!clip) break;
            clips.push_back(clip);
        }
        if (clips.size() == 0 || decoder_.error()) {
            decoder_.fail();
            return nullptr;
        }
        const ClipNode* parent = nullptr;
        // Goes from the last clip to the first. For clips A and B in the archive it makes a node
        // for B without a parent, then a node for A whose parent is B, and returns A's node: the
        // order in which prepare_clip_chain wrote them.
        for (uint32_t i = clips.size(); i-- > 0;) parent = heap().emplace<ClipNode>(clips.data()[i], parent);
        return parent;
    }

    // Unlike read_item, fails the decoder whenever no clip results. A missing item only draws
    // less, but dropping a clip from a chain would let drawing through that it was meant to hide.
    Clip* read_clip() {
        Clip* clip = nullptr;
        bool inverse = false;
        const Metadata* metadata = nullptr;
        uint32_t identifier = 0;
        const auto replace = [&](Clip* made) {
            if (clip) clip->~Clip();
            clip = made;
        };
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1: read_nested(field, [&] { replace(read_generic_clip()); }); break;
            case 2: read_nested(field, [&] { replace(read_layer_clip()); }); break;
            case 3: read_nested(field, [&] { replace(read_item_clip()); }); break;
            case 4: inverse = decoder_.bool_field(field); break;
            case 5: read_nested(field, [&] { read_metadata(metadata, identifier); }); break;
            default: decoder_.skip_field(field); break;
            }
        }
        if (!clip || decoder_.error()) {
            if (clip) clip->~Clip();
            decoder_.fail();
            return nullptr;
        }
        // From here the contents run the clip's destructor. Registration waits for the final clip,
        // since earlier candidates and failed ones were destroyed by hand and must not be
        // destroyed twice.
        contents_.destroy_later(clip);
        clip->metadata = metadata;
        clip->identifier = identifier;
        // The flag can come before or after the shape, so clips are built in normal mode and
        // switched here. An inverse clip lets through what lies outside its shape, so the bounds
        // of the shape no longer limit it and are widened to infinity.
        if (inverse) {
            clip->mode = ClipMode::inverse;
            clip->bounds = Rect::infinite();
        }
        return clip;
    }

    // Follows read_generic_item with alpha in place of a fill. A null result, from an error or a
    // missing coverage, is left for read_clip to turn into a failure.
    Clip* read_generic_clip() {
        TypedCoverage coverage;
        const AffineTransform* transform = &AffineTransform::identity();
        float alpha = 1;
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1: read_nested(field, [&] { coverage = read_typed_coverage(); }); break;
            case 2: transform = decoder_.affine_transform_field(field); break;
            case 3: alpha = decoder_.float_field(field); break;
            default: decoder_.skip_field(field); break;
            }
        }
        if (decoder_.error() || !transform) return nullptr;
        ClipFactory factory{heap(), alpha, ClipMode::normal, transform, false};
        std::visit(
            [&](const auto& c) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, std::monostate>) factory(c);
            },
            coverage);
        return factory.clip;
    }

    // Keeps the effect on the clip, as read_layer_item keeps it on the item. Until the LayerClip
    // exists the layer belongs to no one, so the error path destroys it here.
    Clip* read_layer_clip() {
        Layer* layer = nullptr;
        Layer::Effect effect;
        float alpha = 1;
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1:
                if (layer) layer->~Layer();
                layer = new_layer();
                read_nested(field, [&] { read_layer(*layer, &effect); });
                break;
            case 2: alpha = decoder_.float_field(field); break;
            default: decoder_.skip_field(field); break;
            }
        }
        if (!layer || decoder_.error()) {
            if (layer) layer->~Layer();
            return nullptr;
        }
        return heap().emplace<LayerClip>(layer, effect, alpha, ClipMode::normal);
    }

    Clip* read_item_clip() {
        Item* item = nullptr;
        while (const Field field = decoder_.next_field()) {
            if (ProtobufDecoder::field_number(field) == 1) {
                if (item) item->~Item();
                // Cleared before the next read because read_nested may refuse the message without
                // running its callback; otherwise the pointer would still name the item just
                // destroyed.
                item = nullptr;
                read_nested(field, [&] { item = read_item(); });
            } else {
                decoder_.skip_field(field);
            }
        }
        if (!item || decoder_.error()) {
            if (item) item->~Item();
            return nullptr;
        }
        return heap().emplace<ItemClip>(item, 1.0f, ClipMode::normal);
    }

    // Reads into locals and builds the chain at the end. The chain is started afresh, so a second
    // metadata message replaces the first instead of adding to it. Both outputs are written even
    // when the message holds no fields.
    void read_metadata(const Metadata*& chain, uint32_t& identifier) {
        Identity identity;
        bool namespace_read = false;
        // NaN stands for no value, so a stored NaN is dropped as if the field were missing.
        float numeric = std::nanf("");
        const TextIdentity* text = nullptr;
        std::optional<AnimationLayer> animation;
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1:
                read_nested(field, [&] {
                    while (const Field inner = decoder_.next_field()) {
                        if (ProtobufDecoder::field_number(inner) == 1) {
                            identity.identifier = uint32_t(decoder_.uint_field(inner));
                        } else if (ProtobufDecoder::field_number(inner) == 2) {
                            decoder_.uuid_field(inner, identity.ns);
                            namespace_read = true;
                        } else {
                            decoder_.skip_field(inner);
                        }
                    }
                });
                break;
            case 3: numeric = decoder_.float_field(field); break;
            case 4: read_nested(field, [&] { text = read_text_identity(); }); break;
            case 5:
                animation = AnimationLayer{};
                read_nested(field, [&] {
                    while (const Field inner = decoder_.next_field()) {
                        if (ProtobufDecoder::field_number(inner) == 1) {
                            animation->layer_index = uint32_t(decoder_.uint_field(inner));
                        } else if (ProtobufDecoder::field_number(inner) == 2) {
                            animation->layer_count = uint32_t(decoder_.uint_field(inner));
                        } else {
                            decoder_.skip_field(inner);
                        }
                    }
                });
                break;
            default: decoder_.skip_field(field); break;
            }
        }
        // The archive's namespace is used when the message names none. That works because
        // encode_contents writes the namespace ahead of the root layer and read_contents has
        // passed it to the decoder by then.
        if (!namespace_read) identity.ns = decoder_.name_space();
        identifier = identity.identifier;
        chain = nullptr;
        if (!std::isnan(numeric)) {
            uint32_t bits;
            // Metadata values are integers, so the float is kept by its bit pattern: 1.0 becomes
            // 0x3F800000. A plain conversion would lose the fraction.
            std::memcpy(&bits, &numeric, sizeof bits);
            Metadata::push(heap(), chain, Metadata::numeric_value, bits);
        }
        if (text) Metadata::push(heap(), chain, Metadata::text_identity, reinterpret_cast<uintptr_t>(text));
        // Packs both numbers into one 64-bit value, the index in the low half and the count in the
        // high half. Layer 2 of 5 becomes 0x0000000500000002. The casts to uint64_t come before
        // the shift, as shifting a 32-bit value by 32 is undefined.
        if (animation)
            Metadata::push(heap(), chain, Metadata::animation_layer,
                           uint64_t(animation->layer_index) | (uint64_t(animation->layer_count) << 32));
        // The chain stores a pointer, and the local identity ends with this method, so the
        // namespace is interned in the contents and that copy is referred to. A null namespace is
        // not recorded.
        if (!identity.ns.is_null())
            Metadata::push(heap(), chain, Metadata::identity_namespace,
                           reinterpret_cast<uintptr_t>(contents_.intern_uuid(&identity.ns)));
    }

    const TextIdentity* read_text_identity() {
        vector<uint32_t, 256> indices;
        uint32_t flags = 0;
        // Separates an empty message, which gives null, from one that holds flags but no indices,
        // which still gives a text identity. A flag stored as false counts as present.
        bool any = false;
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 1:
                // No more indices than the bytes left could hold.
                if (indices.size() >= (1u << 24)) {
                    decoder_.fail();
                    break;
                }
                // The writer packs the indices into a single field, and this loop takes one index
                // on each pass through next_field.
                indices.push_back(uint32_t(decoder_.uint_field(field)));
                any = true;
                break;
            case 2:
                if (decoder_.bool_field(field)) flags |= TextIdentity::right_to_left;
                any = true;
                break;
            case 3:
                if (decoder_.bool_field(field)) flags |= TextIdentity::non_monotonic;
                any = true;
                break;
            default: decoder_.skip_field(field); break;
            }
        }
        if (!any || decoder_.error()) return nullptr;
        // The object is made at its final size and filled afterwards, so the indices are collected
        // first, on the stack for up to 256 of them.
        TextIdentity* text = TextIdentity::make(heap(), indices.size(), flags);
        std::copy(indices.begin(), indices.end(), text->indices());
        return text;
    }

    // Reads the outermost message. Shared entries and the namespace have to be known before the
    // root layer that uses them, so the order in encode_contents matters. An entry in field 15 is
    // only noted at this point and is read at its first reference.
    void read_contents() {
        while (const Field field = decoder_.next_field()) {
            switch (ProtobufDecoder::field_number(field)) {
            case 15: decoder_.push_shared(field); break;
            case 4: {
                UUID ns;
                decoder_.uuid_field(field, ns);
                decoder_.set_namespace(ns);
                break;
            }
            case 1:
                // Set before reading, so it tells that a root layer was present and not that it
                // was sound; decode_contents checks the decoder's error as well.
                root_read_ = true;
                read_nested(field, [&] { read_layer(contents_.root, nullptr); });
                break;
            case 3: {
                const DataRange metadata = decoder_.data_field(field);
                if (!decoder_.error() && decoder_.delegate()) decoder_.delegate()->decode_metadata(metadata);
                break;
            }
            // The writer stores 1 for an optimized recording and otherwise omits the field, in
            // which case the contents keep the value they were created with.
            case 5: contents_.unoptimized = decoder_.uint_field(field) == 0; break;
            default: decoder_.skip_field(field); break;
            }
        }
    }

private:
    // The reading side of the writer's class of the same name. Through it the style code gets
    // clips, metadata, items and layers from this reader, under the same depth and unfolding
    // bounds.
    class StyleReferences final : public StyleDecodeReferences {
    public:
        explicit StyleReferences(ContentsReader& reader) : reader_(reader) {}
        const ClipNode* decode_clip_list(Field field) override {
            return static_cast<const ClipNode*>(
                reader_.read_shared(field, Encoder::shared_clip_nodes, [&] { return reader_.read_clip_node(); }));
        }
        void decode_metadata(Field field, const Metadata*& metadata, uint32_t& identifier) override {
            reader_.read_nested(field, [&] { reader_.read_metadata(metadata, identifier); });
        }
        Item* decode_item(Field field) override {
            Item* item = nullptr;
            reader_.read_nested(field, [&] { item = reader_.read_item(); });
            // An item returned in spite of an error would have no owner, so it is destroyed and
            // the style code sees null.
            if (item && reader_.decoder_.error()) {
                item->~Item();
                item = nullptr;
            }
            return item;
        }
        Decoder* archive_decoder() override { return &reader_.decoder_; }
        Layer* decode_layer() override {
            // Layers of styles nest like any other: bounded alike.
            if (reader_.depth_ + 1 > max_nesting) {
                reader_.decoder_.fail();
                return nullptr;
            }
            // Counted by hand because this layer is read from the message that is already open,
            // without passing through read_nested. The layer is returned even if reading it
            // failed; the error stays on the decoder.
            ++reader_.depth_;
            Layer* layer = reader_.new_layer();
            reader_.read_layer(*layer, nullptr);
            --reader_.depth_;
            return layer;
        }

    private:
        ContentsReader& reader_;
    };

    Heap& heap() { return contents_.heap; }

    Decoder& decoder_;
    Contents& contents_;
    // Held by reference so that readers of shared layers add to the same totals, and splitting a
    // drawing over many shared layers gains no extra allowance.
    Unfolding& unfolding_;
    unsigned depth_ = 0;
    bool root_read_ = false;
    StyleReferences style_references_{*this};
};

// The client's delegate, with the contents being read.
class ContentsDelegate final : public Decoder::Delegate {
public:
    // Passes each request on to the client's delegate, or answers with nothing when there is none.
    // A drawing can therefore be decoded without a client, and the contents are available to the
    // decoder in both cases.
    ContentsDelegate(Decoder::Delegate* client, Contents& contents) : client_(client), contents_(contents) {}
    void decode_metadata(DataRange bytes) override {
        if (client_) client_->decode_metadata(bytes);
    }
    std::optional<GXFont> decode_font(DataRange bytes) override {
        return client_ ? client_->decode_font(bytes) : std::nullopt;
    }
    std::optional<Decoder::DecodedFont> decode_font_with_metadata(DataRange bytes) override {
        return client_ ? client_->decode_font_with_metadata(bytes) : std::nullopt;
    }
    std::optional<Decoder::Image> decode_image(DataRange bytes) override {
        return client_ ? client_->decode_image(bytes) : std::nullopt;
    }
    // The source of what decoder_.contents() needs while reading effects, which require contents
    // to own their objects.
    Contents* display_list_contents() override { return &contents_; }
    bool is_client() const override { return client_ != nullptr; }
    CustomShader::Library* decode_shader_library(DataRange bytes) override {
        return client_ ? client_->decode_shader_library(bytes) : nullptr;
    }

private:
    Decoder::Delegate* client_;
    Contents& contents_;
};

} // namespace

// Runs the steps in a fixed order: prepare the drawing, prepare the fonts, write the small header
// fields, then the root layer. The delegate may be null, in which case no metadata is written.
// Nullopt means the drawing could not be archived, and no partial bytes are handed out.
std::optional<OwnedBytes> encode_contents(const Contents& contents, Encoder::Delegate* delegate,
                                          Encoder::FontSet* fonts) {
    Encoder encoder(delegate, fonts);
    ContentsWriter writer(encoder);
    writer.prepare_layer(contents.root);
    // A drawing nested or unfolding past the bounds is not walked again.
    if (encoder.error()) return std::nullopt;
    // Fonts wait until the whole drawing has been prepared, because the glyph runs met on that
    // walk are what register them.
    encoder.prepare_fonts();
    encoder.uuid_field(4, Encoder::local_namespace());
    // The root layer comes last: any cut of the archive loses it, or ends inside it, and
    // is refused rather than read as a smaller drawing.
    if (delegate) {
        if (const std::optional<Bytes> metadata = delegate->encode_metadata(); metadata && !metadata->empty()) {
            encoder.key(3, wire_length_delimited);
            encoder.encode_data(metadata->data(), metadata->size());
        }
    }
    flag_field(encoder, 5, !contents.unoptimized);
    encoder.message_field(1, [&] { writer.encode_layer(contents.root, {}); });
    std::optional<OwnedBytes> bytes = encoder.take_data();
    // The reader bounds what an archive may unfold to by its size as well: an archive it
    // would refuse is not written, so that what is written always reads back.
    if (bytes && writer.unfolded_items() > max_unfolded_items_for_archive(bytes->size)) return std::nullopt;
    return bytes;
}

// Runs the prepare walk alone, for the fonts it puts into the set. The encoder is in collect-only
// mode, has no delegate and is dropped at the end, so no archive comes of it.
void collect_fonts(const Contents& contents, Encoder::FontSet& fonts) {
    Encoder encoder(nullptr, &fonts);
    encoder.set_collect_only(true);
    ContentsWriter(encoder).prepare_layer(contents.root);
}

// Returns a null pointer for any archive that cannot be read in full; the half-built contents are
// released with the local reference. The item limit grows with the length of the input and is set
// before reading starts, so a short archive cannot demand the work of a large one.
refcounted_ptr<Contents> decode_contents(const uint8_t* bytes, size_t length, Decoder::Delegate* delegate) {
    auto contents = refcounted_ptr<Contents>::adopt(new Contents(0));
    ContentsDelegate with_contents(delegate, *contents);
    {
        Decoder decoder(bytes, bytes + length, contents->heap, &with_contents);
        Unfolding unfolding;
        unfolding.limit_items(max_unfolded_items_for_archive(length));
        ContentsReader reader(decoder, *contents, unfolding);
        reader.read_contents();
        // Bytes cut before the root layer are not an empty drawing but a broken archive.
        if (!reader.root_read() || decoder.error() || decoder.cursor() > bytes + length) return {};
    }
    // Measured on the finished contents once the decoder is gone, so the stored figure describes
    // what was built and not the charges made while reading.
    contents->unfolded = measure_unfolded(*contents);
    return contents;
}

} // namespace QX::DisplayList
