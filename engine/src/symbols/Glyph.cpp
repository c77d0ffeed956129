/*
 * Builds a drawable glyph from one provider glyph, in one rendering mode and writing direction.
 * The constructor works in an order that matters: it takes the metrics, picks the provider's layer
 * list for the mode, builds the layers, ties attachments to the strokes they follow, gathers
 * summaries over the layers, and last exchanges styles or levels for the swapped modes. Each step
 * reads what earlier ones left in the members. Afterwards the const queries read the layers and
 * metrics, while the template image answers are worked out on first request and kept under the
 * glyph's lock.
 */
#include "symbols/Glyph.h"

#include "displaylist/ShapeData.h"
#include "displaylist/fills/FillObject.h"
#include "path/Callbacks.h"
#include "path/ClipStroke.h"
#include "path/Mapper.h"
#include "symbols/GlyphCache.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace QX::Symbol {

// Defined here, with the destructor, because the header only forward-declares the shape and the
// fill, and unique_ptr needs complete types to delete them.
DrawingTools::DrawingTools() : shape_(std::make_unique<QX::Shape>()), fill_(std::make_unique<FillObject>()) {}
DrawingTools::~DrawingTools() = default;

// The direction is left out of the hash, so both directions of a glyph share one hash value and
// only the comparison tells them apart. A null glyph contributes 0, leaving the mode alone as the
// hash.
Glyph::Key Glyph::Key::make(const VectorGlyph* glyph, QXSymbolRenderingMode mode, bool flips_rtl) {
    Key key;
    key.glyph = glyph;
    key.hash = (glyph ? glyph->hash() * 33 : 0) ^ uint64_t(mode);
    key.mode = mode;
    key.flips_rtl = flips_rtl;
    return key;
}

// Compares the cheap fields first, then pointers, and compares glyph contents only for two
// distinct non-null objects. Two separately made but equal glyphs therefore match; a null glyph
// matches only another null.
bool Glyph::Key::operator==(const Key& other) const {
    if (mode != other.mode || flips_rtl != other.flips_rtl) return false;
    if (glyph == other.glyph) return true;
    return glyph && other.glyph && glyph->equals(*other.glyph);
}

namespace {

// Rounds halves away from zero.
double round_away(double value) { return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5); }

// True as soon as one layer carries the tag, so an empty list gives false.
bool has_tag(const std::vector<VectorGlyph::Layer>& layers, const char* tag) {
    for (const auto& layer : layers) {
        if (std::find(layer.tags.begin(), layer.tags.end(), tag) != layer.tags.end()) return true;
    }
    return false;
}

} // namespace

// A null provider glyph leaves the default metrics and no layers.
Glyph::Glyph(GlyphCache& cache, const Key& request) : key(request), rendering_mode(request.mode) {
    provider.reset(request.glyph);
    // Points the key at the object the provider member holds, so the key's raw pointer stays
    // usable as long as this glyph does.
    key.glyph = provider.get();
    if (!provider) return;
    const VectorGlyph& source = *provider;
    if (rendering_mode == kQXSymbolRenderingModePreferred) rendering_mode = source.preferred_rendering_mode();

    point_size = source.point_size();
    scale = source.scale();
    GXRect rect = source.alignment_rect();
    const GXRect content = source.content_bounds();
    // Mirrors the rectangle within the content width: with content 20 wide, a rectangle at x 3 and
    // 10 wide moves to 20 - 13 = 7.
    if (key.flips_rtl) rect.origin.x = content.size.width - (rect.origin.x + rect.size.width);
    alignment_rect = rect;
    font_scale = source.matching_scale_factor();
    if (source.reference_point_size() >= 1 && point_size >= 1) font_scale *= point_size / source.reference_point_size();
    const double s = scale;
    // Snaps to device pixels: the origin goes to the nearest pixel and the size is rounded up. At
    // scale 2, x 1.3 becomes 3 / 2 = 1.5 and width 10.2 becomes 21 / 2 = 10.5.
    pixel_rect = GXRect(round_away(rect.origin.x * s) / s, round_away(rect.origin.y * s) / s,
                        std::ceil(rect.size.width * s) / s, std::ceil(rect.size.height * s) / s);
    const double w = rect.size.width, h = rect.size.height;
    // Turns a y-up point of the alignment rectangle into y-down, mirrored if the glyph is. In a 10
    // by 8 rectangle (3, 2) becomes (3, 6), or (7, 6) when mirrored.
    auto to_top_left = [&](GXPoint p) { return GXPoint(key.flips_rtl ? w - p.x : p.x, h - p.y); };
    GXPoint centre = source.metric_centre().value_or(
        GXPoint(content.size.width * 0.5 - rect.origin.x, source.cap_height() * 0.5 + source.baseline_offset()));
    metric_centre = to_top_left(centre);
    rotation_anchor = source.rotation_anchor() ? to_top_left(*source.rotation_anchor()) : metric_centre;
    const float flip_offset = key.flips_rtl ? float(pixel_rect.size.width) : 0;

    // The provider's list for the mode.
    const std::vector<VectorGlyph::Layer>* list = nullptr;
    bool swap = false;
    switch (rendering_mode) {
    case kQXSymbolRenderingModeMonochrome:
    case kQXSymbolRenderingModeMulticolor:
    case kQXSymbolRenderingModeHierarchical:
    case kQXSymbolRenderingModePalette: list = source.layers(rendering_mode); break;
    case kQXSymbolRenderingModeHierarchicalUnslashed:
        // A slashed hierarchical list is given up for the monochrome one; otherwise this mode is
        // plain hierarchical. From here on rendering_mode names the mode really used, while
        // key.mode keeps the requested one.
        list = source.layers(kQXSymbolRenderingModeHierarchical);
        if (list && has_tag(*list, "_slash")) {
            list = source.layers(kQXSymbolRenderingModeMonochrome);
            rendering_mode = kQXSymbolRenderingModeMonochrome;
        } else {
            rendering_mode = kQXSymbolRenderingModeHierarchical;
        }
        break;
    case kQXSymbolRenderingModeHierarchicalSwapped:
    case kQXSymbolRenderingModePaletteSwapped:
        rendering_mode = rendering_mode == kQXSymbolRenderingModeHierarchicalSwapped
                             ? kQXSymbolRenderingModeHierarchical
                             : kQXSymbolRenderingModePalette;
        list = source.layers(rendering_mode);
        // Only glyphs with a slash or badge layer are swapped. A tag can only be found in a
        // non-empty list, so the monochrome fallback below never runs with swap set.
        swap = list && (has_tag(*list, "_slash") || has_tag(*list, "_badge"));
        break;
    default: break;
    }
    // Also catches modes the switch doesn't handle, whose list is still null.
    if ((!list || list->empty()) && rendering_mode != kQXSymbolRenderingModeMonochrome) {
        list = source.layers(kQXSymbolRenderingModeMonochrome);
        rendering_mode = kQXSymbolRenderingModeMonochrome;
    }
    if (!list) return;

    layers.reserve(list->size());
    for (const VectorGlyph::Layer& layer : *list)
        layers.emplace_back(cache, source, layer, rendering_mode, font_scale, flip_offset);
    // Needs all layers in place, since an attachment names its target by index and may point at a
    // later layer.
    if (std::any_of(layers.begin(), layers.end(),
                    [](const Layer& layer) { return layer.extra_flags & Layer::extra_stroke_keyframes; }))
        resolve_draw_attachments(*list);

    // Summaries.
    std::vector<std::pair<float, uint32_t>> thresholds;
    // Starts null rather than empty at the origin, so that the union covers just the badge layers.
    GXRect badge = GXRect::null();
    uint64_t groups = 0;
    uint32_t ordinal = 0;
    for (Layer& layer : layers) {
        // Must come before the style mask is updated, so that the mask counts the layer as
        // primary.
        if (layer.style() == kQXSymbolStyleNamedColor && layer.color_name == "tintColor")
            layer.set_style(kQXSymbolStylePrimary);
        if (layer.style() != kQXSymbolStyleNone) style_mask |= 1u << layer.style();
        // The glyph flags start out saying that no layer pulses or rotates; the first layer that
        // does clears the bit.
        if (layer.flags & Layer::flag_always_pulses) glyph_flags &= ~glyph_no_layer_pulses;
        if (layer.flags & Layer::flag_always_rotates) glyph_flags &= ~glyph_no_layer_rotates;
        if (layer.variable_end > layer.variable_start) glyph_flags |= glyph_variable_draw;
        layer_flag_union |= layer.flags & Layer::low_flags_mask;
        if (std::isfinite(layer.value_threshold)) thresholds.emplace_back(layer.value_threshold, ordinal);
        if (tags_contains(layer.tags, tag_badge)) badge = badge.unionWith(layer.content_bounds({}));
        // One bit per motion group in use; numbers from 63 up share the last bit.
        groups |= 1ull << std::min<uint32_t>(layer.motion_group, 63);
        ++ordinal;
    }
    if (!badge.isNull() && badge.size.width != 0 && badge.size.height != 0) {
        badge_centre = GXPoint(badge.midX(), badge.midY());
    } else {
        badge_centre = metric_centre;
    }
    group_count = uint32_t(std::popcount(groups));
    // Renumbers the groups without gaps when some numbers are unused. Groups 0, 2 and 5 give the
    // bits 100101, which differ from 111. The test for 64 avoids shifting by the full width, which
    // is undefined.
    if (groups != (group_count >= 64 ? ~0ull : (1ull << group_count) - 1)) {
        for (Layer& layer : layers) {
            // The new number is the count of used groups below the old one: for group 5 among 0, 2
            // and 5 that is 2.
            const uint64_t below = groups & ((1ull << std::min<uint32_t>(layer.motion_group, 63)) - 1);
            layer.motion_group = uint32_t(std::popcount(below));
        }
    }
    if (source.draw_reverses_motion_groups()) glyph_flags |= glyph_reverses_groups;
    // Ranks the finite thresholds in ascending order, counting from 1, with equal ones sharing an
    // index. Thresholds 0.5, 0 and 0.5 give the layers indexes 2, 1 and 2, and a count of 2.
    std::sort(thresholds.begin(), thresholds.end());
    // Differs from every threshold in the list, as only finite ones were added, so the first
    // always opens index 1.
    float previous = INFINITY;
    for (const auto& [threshold, index] : thresholds) {
        if (threshold != previous) ++value_index_count;
        previous = threshold;
        layers[index].value_index = value_index_count;
        layers[index].flags |= Layer::flag_value_index;
    }

    if (!swap) return;
    if (rendering_mode == kQXSymbolRenderingModePalette) {
        const uint32_t others = (1u << kQXSymbolStyleSecondary) | (1u << kQXSymbolStyleTertiary) |
                                (1u << kQXSymbolStyleQuaternary) | (1u << kQXSymbolStyleQuinary);
        // With primary as the only palette style there is nothing to exchange it with.
        if (!(style_mask & others)) return;
        // Rebuilt in the loop, because the layers' styles change.
        style_mask = 0;
        for (Layer& layer : layers) {
            const QXSymbolStyle style = layer.style();
            // Not a plain exchange: secondary to quinary all become primary, while primary becomes
            // secondary. The range test relies on these styles having consecutive values.
            if (style >= kQXSymbolStyleSecondary && style <= kQXSymbolStyleQuinary) {
                layer.set_style(kQXSymbolStylePrimary);
            } else if (style == kQXSymbolStylePrimary) {
                layer.set_style(kQXSymbolStyleSecondary);
            }
            if (layer.style() != kQXSymbolStyleNone) style_mask |= 1u << layer.style();
        }
    } else if (rendering_mode == kQXSymbolRenderingModeHierarchical) {
        const bool any_level_1 =
            std::any_of(layers.begin(), layers.end(), [](const Layer& layer) { return layer.hierarchy_level() == 1; });
        // Without a layer at level 1, moving level 0 down would leave no layer at the top level.
        if (!any_level_1) return;
        for (Layer& layer : layers) {
            // Only primary layers trade levels 0 and 1; deeper levels and other styles keep
            // theirs.
            if (layer.style() != kQXSymbolStylePrimary) continue;
            if (layer.hierarchy_level() == 0) {
                layer.set_hierarchy_level(1);
            } else if (layer.hierarchy_level() == 1) {
                layer.set_hierarchy_level(0);
            }
        }
    }
}

Glyph::~Glyph() = default;

// Answers once and remembers it in two bits, computed and known, so that a negative answer is kept
// too. Only a monochrome glyph whose point size exactly equals one of the provider's sizes
// qualifies.
bool Glyph::has_template_image() const {
    std::lock_guard guard(lock_);
    if (!(template_state_ & template_computed)) {
        bool known = false;
        if (provider && rendering_mode == kQXSymbolRenderingModeMonochrome) {
            const auto& sizes = provider->available_sizes();
            known = std::find(sizes.begin(), sizes.end(), point_size) != sizes.end();
        }
        template_state_ = uint8_t(template_computed | (known ? template_known : 0));
    }
    return template_state_ & template_known;
}

// Pairs sources with layers by index, so it does nothing when the counts differ. It writes to both
// sides: the target's keyframe gets an id, and the following layer's shape gets the records.
void Glyph::resolve_draw_attachments(const std::vector<VectorGlyph::Layer>& sources) {
    if (sources.size() != layers.size()) return;
    // Each (target layer, keyframe) an attachment sits at gets one id, which the target's
    // keyframe carries so that drawing it records where its stroke ends.
    struct Located {
        size_t target;
        uint32_t keyframe;
        uint32_t id;
        GXPoint pair[2];
    };
    std::vector<Located> located;
    const double height = alignment_rect.size.height;
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = layers[i];
        bool received = false;
        if (layer.content_kind() == Layer::content_shape) {
            for (const VectorGlyph::Layer::Attachment& source : sources[i].attachments) {
                if (source.target >= layers.size() || source.values.empty()) continue;
                Layer& target = layers[source.target];
                if (target.content_kind() != Layer::content_shape || target.shape()->keyframes.empty()) continue;
                Shape& target_shape = *target.mutable_shape();
                const double target_scale = target.scale > 0 ? target.scale : 1;
                // Flips y and divides by the target's scale to reach the target path's units: with
                // height 20 and scale 2, (4, 5) becomes (2, 7.5).
                const GXPoint anchor(source.anchor.x / target_scale, (height - source.anchor.y) / target_scale);
                using Flags = VectorGlyph::Layer::Attachment;
                // Such an attachment takes neither position nor turn from the stroke, so no place
                // on it is looked up. It is kept, with id 0, only if it grows in.
                const bool hidden_only = (source.flags & Flags::flag_still) && (source.flags & Flags::flag_unturned);
                if (hidden_only && !(source.flags & Flags::flag_grows_in)) continue;
                uint32_t id = 0;
                GXPoint pair[2];
                if (!hidden_only) {
                    Path::ClipStroke::AttachmentResolver resolver(target_shape.keyframes.data(),
                                                                  target_shape.keyframes.size(), source.keyframe,
                                                                  source.first, GX::Point{anchor.x, anchor.y},
                                                                  0.5 / target_scale);
                    // Walks the keyframed path, or the plain one when that is empty, letting the
                    // resolver look for the keyframe and the points to attach to.
                    Path::map(Path::call_is_empty(target_shape.keyframed_path.get())
                                  ? target_shape.path.get()
                                  : target_shape.keyframed_path.get(),
                              resolver, nullptr);
                    if (resolver.found) {
                        // Attachments at the same keyframe of the same target share one id, so a
                        // keyframe is tagged only once and ids are never merged by the OR below.
                        auto known = std::find_if(located.begin(), located.end(), [&](const Located& entry) {
                            return entry.target == source.target && entry.keyframe == resolver.keyframe_index;
                        });
                        if (known == located.end()) {
                            // Takes points from the target's units to this layer's: with scales 2
                            // and 4, a coordinate of 10 becomes 5.
                            const double ratio = target_scale / (layer.scale > 0 ? layer.scale : 1);
                            Located entry{source.target, resolver.keyframe_index, uint32_t(located.size() + 1), {}};
                            entry.pair[0] = GXPoint(resolver.start.x * ratio, resolver.start.y * ratio);
                            entry.pair[1] = GXPoint(resolver.end.x * ratio, resolver.end.y * ratio);
                            located.push_back(entry);
                            // Set again after push_back, which may have moved the entries and
                            // invalidated the iterator.
                            known = located.end() - 1;
                            // The id sits above the low eight flag bits, so id 3 adds 0x300. Ids
                            // start at 1, leaving 0 for no place found.
                            target_shape.keyframes[resolver.keyframe_index].flags |=
                                (entry.id << 8) | Path::ClipStroke::keyframe_record_caps;
                        }
                        id = known->id;
                        pair[0] = known->pair[0];
                        pair[1] = known->pair[1];
                    }
                }
                for (float value : source.values) {
                    Shape::Attachment record;
                    record.target_layer_id = target.id;
                    // A layer that follows its own stroke leaves this null; a shape holding a
                    // reference to itself would never be freed.
                    if (&target != &layer) record.target_shape = target.shape();
                    record.attachment_id = id;
                    record.value = value;
                    record.resolved[0] = pair[0];
                    record.resolved[1] = pair[1];
                    record.anchor = anchor;
                    if (source.flags & Flags::flag_grows_in) {
                        record.appearance[0] = source.second;
                        // Without a place on the stroke both ends are equal.
                        record.appearance[1] = id != 0 ? source.first : source.second;
                    }
                    record.flags[0] = (source.flags & Flags::flag_still) != 0;
                    record.flags[1] = (source.flags & Flags::flag_unturned) != 0;
                    record.flags[2] = (source.flags & Flags::flag_grows_in) != 0;
                    layer.mutable_shape()->attachments.push_back(record);
                    received = true;
                }
            }
        }
        if (received) {
            layer.extra_flags |= Layer::extra_stroke_keyframes;
            layer.flags |= Layer::flag_stroked;
            auto& records = layer.mutable_shape()->attachments;
            // Groups the records by target; the stable sort keeps those of one target in source
            // and value order.
            std::stable_sort(records.begin(), records.end(),
                             [](const auto& a, const auto& b) { return a.target_layer_id < b.target_layer_id; });
        } else {
            // After this pass the bit remains only on layers that received a record.
            layer.extra_flags &= uint8_t(~Layer::extra_stroke_keyframes);
        }
    }
}

std::optional<GXImage> Glyph::template_image(const std::function<std::optional<GXImage>(const Glyph&)>& make) const {
    // Asked before taking the lock, because has_template_image() takes the same non-recursive
    // mutex.
    if (!has_template_image()) return std::nullopt;
    std::lock_guard guard(lock_);
    if (!template_made_) {
        // Runs with the lock held, so make must not call has_template_image() or template_image()
        // on this glyph. An empty result is kept as well and not tried again.
        template_image_ = make(*this);
        template_made_ = true;
    }
    return template_image_;
}

// Unites the low flags of the layers whose masked bits equal value. Mask 6 with value 2 picks
// layers with the slash bit but not the badge bit; value bits outside the mask match nothing.
uint32_t Glyph::layer_flags(uint32_t mask, uint32_t value) const {
    uint32_t result = 0;
    for (const Layer& layer : layers) {
        const uint32_t low = layer.flags & Layer::low_flags_mask;
        if ((low & mask) == value) result |= low;
    }
    return result;
}

uint32_t Glyph::intersect_layer_flags(uint32_t mask, uint32_t value) const {
    uint32_t result = ~0u;
    bool any = false;
    for (const Layer& layer : layers) {
        const uint32_t low = layer.flags & Layer::low_flags_mask;
        if ((low & mask) != value) continue;
        result &= low;
        any = true;
    }
    // Without a match the result would still be all ones, so 0 is returned instead.
    return any ? result : 0;
}

// Grows with stroke length relative to point size, quickly at first and then levelling off, from
// about 0.133 to 1. At size 100 a length of 291 gives x 0.5, eased to 0.75, and so about 0.783.
// The maximum is reached at roughly 5.82 times the point size.
float Glyph::layer_draw_duration(const Layer& layer) const {
    const float size = point_size > 0 ? point_size : 1;
    const float x = std::clamp(layer.stroke_length() * 0.17182131f / size, 0.0f, 1.0f);
    return 0.13333334f + 0.8666667f * x * (2 - x);
}

} // namespace QX::Symbol
