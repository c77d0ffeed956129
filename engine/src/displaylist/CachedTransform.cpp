/*
 * Maps the parts of a copied item (transform, projection, clip list, style chain, metadata) into
 * the destination builder and remembers what it made, so that items sharing an input share the
 * output. The last transform, projection, clip list and metadata are kept as single entries, while
 * single clips and whole style chains are kept in maps. transform_style() drives the others,
 * calling them for each style it copies. Most keys are addresses, so a source must stay alive and
 * unchanged while this object is in use. Results go into the builder's contents, and copied clips
 * and styles are registered there for destruction exactly once.
 */
#include "displaylist/CachedTransform.h"

#include "animation/Transition.h"
#include "base/ObjectTable.h"
#include "base/Vector.h"
#include "displaylist/Builder.h"
#include "displaylist/Clip.h"
#include "displaylist/Identity.h"
#include "displaylist/Metadata.h"
#include "displaylist/Style.h"

#include <tuple>

#include <cstring>

namespace QX::DisplayList {

CachedTransform::CachedTransform(Builder& builder, const AffineTransform& matrix, const ClipNode* clip_list,
                                 Style* style_chain)
    : builder_(builder), scratch_(inline_block_, sizeof inline_block_, 0), clip_list_(clip_list),
      style_chain_(style_chain), matrix_(matrix) {}

// Caches start empty, because nothing made for the other matrix fits this one, and the predicate
// is not carried over. With linear 2 and translation 0, {1, 0, 0, 1, 10, 20} becomes {2, 0, 0, 2,
// 0, 0}.
CachedTransform::CachedTransform(const CachedTransform& other, double linear, double translation)
    : CachedTransform(other.builder_,
                      AffineTransform{other.matrix_.a * linear, other.matrix_.b * linear, other.matrix_.c * linear,
                                      other.matrix_.d * linear, other.matrix_.tx * translation,
                                      other.matrix_.ty * translation},
                      nullptr) {
    pending_metadata_ = other.pending_metadata_;
    pending_identity_ = other.pending_identity_;
}

// Zero means not yet computed, so a matrix whose scale is 0 is simply measured again on each call.
float CachedTransform::transform_scale() {
    if (scale_ == 0) scale_ = matrix_.scale();
    return scale_;
}

const AffineTransform* CachedTransform::transform_ctm(const AffineTransform* m) {
    const AffineTransform& input = m ? *m : AffineTransform::identity();
    // Inputs are compared by value, so equal matrices at different addresses share one result, and
    // null matches an explicit identity.
    if (last_ctm_result_ && input == last_ctm_input_) return last_ctm_result_;
    auto* made = static_cast<AffineTransform*>(builder_.contents()->heap.alloc(sizeof(AffineTransform), 15));
    new (made) AffineTransform(input * matrix_);
    last_ctm_input_ = input;
    last_ctm_result_ = made;
    return made;
}

// Unlike transform_ctm(), this compares the input by address and needs a non-null projection,
// since it is dereferenced on a miss.
const ProjectionMatrix* CachedTransform::transform_projection(const ProjectionMatrix* p) {
    if (p == last_projection_input_ && last_projection_result_) return last_projection_result_;
    AffineTransform inverse = matrix_;
    // A matrix without an inverse stands in for its own inverse; assigning it again means nothing
    // that invert() left behind is used.
    if (!inverse.invert()) inverse = matrix_;
    const ProjectionMatrix result = inverse * (*p * matrix_);
    last_projection_input_ = p;
    last_projection_result_ = builder_.contents()->heap.emplace<ProjectionMatrix>(result);
    return last_projection_result_;
}

const ClipNode* CachedTransform::transform_clip(const ClipNode* list, bool outermost) {
    // A ClipNode holds pointers, so bit 0 of its address is free to carry the flag. An empty list
    // gives key 0 or 1.
    const uintptr_t key = reinterpret_cast<uintptr_t>(list) | (outermost ? 1 : 0);
    if (key == last_clip_input_) return last_clip_result_;
    vector<const ClipNode*, 16> nodes;
    // The list runs from the newest clip outwards, but a new node needs its parent first, so the
    // nodes are collected here and then handled from the back.
    for (const ClipNode* node = list; node; node = node->parent) nodes.push_back(node);
    const ClipNode* result = outermost ? clip_list_ : nullptr;
    Contents& contents = *builder_.contents();
    for (uint32_t i = nodes.size(); i-- > 0;) {
        const Clip* clip = nodes[i]->clip();
        // This may also reset result to null and return false; the clip is then still added and
        // starts the chain afresh.
        if (builder_.optimized() && ClipNode::elide_append(result, clip)) continue;
        auto found = clips_.find(clip);
        ClipListNode* chain;
        if (found != clips_.end()) {
            chain = found->second;
        } else {
            chain = clip->copy(*this, nullptr, false);
            // Registered only when the copies are made. Doing it on a cache hit as well would have
            // the same clip destroyed twice.
            for (ClipListNode* made = chain; made; made = made->next) contents.destroy_later(made->clip);
            // A clip whose copy yields nothing is remembered as a null chain, so later lists skip
            // it without copying again. Only the clips are shared between lists; the nodes below
            // are new each time, as their parents differ.
            clips_.emplace(clip, chain);
        }
        for (ClipListNode* made = chain; made; made = made->next)
            result = contents.heap.emplace<ClipNode>(made->clip, result);
    }
    last_clip_input_ = key;
    last_clip_result_ = result;
    return result;
}

Style* CachedTransform::transform_style(const Style* chain, bool outermost) {
    if (!chain) return outermost ? style_chain_ : nullptr;
    // A chain kept by a style is rewritten differently from the same chain kept by its
    // item's content (its copies are told so), so the two take separate entries.
    const uintptr_t key = reinterpret_cast<uintptr_t>(chain) | (outermost ? 1 : 0) | (kept_by_style_ ? 2 : 0);
    if (auto found = styles_.find(key); found != styles_.end()) return found->second;
    vector<const Style*, 16> sources;
    for (const Style* style = chain; style; style = style->previous)
        if (!predicate_ || !excluded_by(*style, *predicate_)) sources.push_back(style);
    Style* result = outermost ? style_chain_ : nullptr;
    bool first = true;
    Contents& contents = *builder_.contents();
    // Going from the oldest style to the newest lets each copy point at the one already finished,
    // which keeps the source order.
    for (uint32_t i = sources.size(); i-- > 0;) {
        const Style* source = sources[i];
        Style* made = source->copy(builder_);
        // A style may decline to be copied. It leaves first untouched, so the next style that is
        // copied still receives the transform's own clips.
        if (!made) continue;
        if (predicate_) made->apply_predicate(*predicate_, kept_by_style_);
        made->transform = transform_ctm(source->transform);
        // Only the deepest copied style of an outermost item gets clip_list_; the styles above it
        // have just their own clips rewritten.
        made->clip = transform_clip(source->clip, outermost && first);
        first = false;
        std::tie(made->metadata, made->identifier) = transform_metadata(source->metadata, source->identifier);
        // disable_mix follows the source whatever copy() did with it, and the other flags stay as
        // the copy has them.
        made->style_flags = (made->style_flags & ~Style::disable_mix) | (source->style_flags & Style::disable_mix);
        made->apply_transform(*this, outermost);
        made->previous = result;
        contents.destroy_later(made);
        result = made;
    }
    styles_.emplace(key, result);
    return result;
}

std::pair<const Metadata*, uint32_t> CachedTransform::transform_metadata(const Metadata* metadata,
                                                                         uint32_t identity_value) {
    // The item's own identity wins, and the pending one fills in only when it is 0.
    const uint32_t value = identity_value ? identity_value : pending_identity_;
    if (builder_.optimized() || (!metadata && !pending_metadata_)) return {nullptr, value};
    const bool flag = pending_identity_ != 0;
    // last_metadata_input_ starts at 1, which no aligned pointer equals, so a first call with null
    // metadata is not taken for a hit.
    if (reinterpret_cast<uintptr_t>(metadata) == last_metadata_input_ && flag == last_metadata_flag_)
        return {last_metadata_result_, value};

    const Metadata* own[Metadata::kind_count] = {};
    const Metadata* pending[Metadata::kind_count] = {};
    for (int kind = 0; kind < Metadata::kind_count; ++kind) {
        own[kind] = Metadata::find(metadata, Metadata::Kind(kind));
        pending[kind] = Metadata::find(pending_metadata_, Metadata::Kind(kind));
    }
    Contents& contents = *builder_.contents();
    const Metadata* chain = nullptr;
    const auto add = [&](Metadata::Kind kind, uint64_t payload) {
        Metadata::push(contents.heap, chain, kind, payload);
    };
    for (Metadata::Kind kind : {Metadata::animation_layer, Metadata::text_identity, Metadata::numeric_value}) {
        const Metadata* source = own[kind] ? own[kind] : pending[kind];
        if (!source) continue;
        uint64_t payload = source->payload;
        // The payload is a pointer here, so the text identity itself is copied into the
        // destination heap instead of being shared with the source.
        if (kind == Metadata::text_identity && payload)
            payload = reinterpret_cast<uintptr_t>(reinterpret_cast<const TextIdentity*>(payload)->copy(contents.heap));
        add(kind, payload);
    }
    {
        const auto* mine = own[1] ? reinterpret_cast<const Transition*>(own[1]->payload) : nullptr;
        const auto* theirs = pending[1] ? reinterpret_cast<const Transition*>(pending[1]->payload) : nullptr;
        // The item's own transition wins unless it is replaceable and a pending one exists. With
        // neither present, nothing is added.
        const Transition* chosen = (!mine || (mine->replaceable && theirs)) ? theirs : mine;
        if (chosen) {
            // Metadata holds the transition as a plain integer word, so the reference taken here
            // is handed to the heap's object table, which keeps it.
            chosen->retain();
            contents.heap.make_object_table().adopt(chosen);
            add(Metadata::transition, reinterpret_cast<uintptr_t>(chosen));
        }
    }
    const Metadata* ns = nullptr;
    // The item's own namespace counts only together with its own identity; otherwise the pending
    // namespace is used, provided there is a pending identity.
    if (identity_value && own[0]) {
        ns = own[0];
    } else if (pending_identity_ && pending[0]) {
        ns = pending[0];
    }
    if (ns && ns->payload)
        add(Metadata::identity_namespace,
            reinterpret_cast<uintptr_t>(contents.intern_uuid(reinterpret_cast<const UUID*>(ns->payload))));
    last_metadata_input_ = reinterpret_cast<uintptr_t>(metadata);
    last_metadata_flag_ = flag;
    last_metadata_result_ = chain;
    return {chain, value};
}

} // namespace QX::DisplayList
