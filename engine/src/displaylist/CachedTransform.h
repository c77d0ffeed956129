#pragma once

// What is applied to items copied into a builder: a matrix after their own transform, a
// clip list under their clips, metadata for those that have none. Items that share a
// transform or clip list in the source share the rewritten copy in the destination.

#include "base/Heap.h"
#include "geometry/Geometry.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace QX::DisplayList {

class Builder;
class Clip;
class Layer;
class Style;
struct ClipNode;
struct InvertiblePredicate;
namespace Interpolator {
struct State;
}
struct Metadata;

// A temporary clip list, newest first, in the cached transform's scratch heap.
struct ClipListNode {
    ClipListNode* next;
    Clip* clip;
};

class CachedTransform {
public:
    // The style chain (in the destination's contents) goes under the styles of every
    // outermost item, as the clip list goes under their clips.
    CachedTransform(Builder& builder, const AffineTransform& matrix, const ClipNode* clip_list,
                    Style* style_chain = nullptr);
    // The same destination without clips, its matrix's linear part scaled by one factor
    // and its translation by another.
    CachedTransform(const CachedTransform& other, double linear, double translation);
    CachedTransform(const CachedTransform&) = delete;
    CachedTransform& operator=(const CachedTransform&) = delete;

    Builder& builder() const { return builder_; }
    Heap& scratch() { return scratch_; }
    const AffineTransform& matrix() const { return matrix_; }
    const ClipNode* clip_list() const { return clip_list_; }
    const Style* style_chain() const { return style_chain_; }
    float transform_scale();
    void set_pending_metadata(const Metadata* metadata, uint32_t identity_value) {
        pending_metadata_ = metadata;
        pending_identity_ = identity_value;
    }

    // Styles that decide against the predicate are left out of rewritten chains, and the
    // copies kept are told of it.
    void set_predicate(const InvertiblePredicate* predicate) { predicate_ = predicate; }
    // Set for an item that passes the predicate only through one of its styles.
    void set_kept_by_style(bool kept) { kept_by_style_ = kept; }
    // The transform followed by the matrix, in the destination heap; null is the identity.
    const AffineTransform* transform_ctm(const AffineTransform* m);
    const ProjectionMatrix* transform_projection(const ProjectionMatrix* p);
    // The list rewritten clip by clip; the outermost items also get the transform's own clips.
    const ClipNode* transform_clip(const ClipNode* list, bool outermost);
    std::pair<const Metadata*, uint32_t> transform_metadata(const Metadata* metadata, uint32_t identity_value);
    // The style chain copied into the destination, once however many items share it.
    Style* transform_style(const Style* chain, bool outermost);

    // The two clip lists mixed pair by pair at the state's progress; clips left over after
    // the pairing are dropped.
    const ClipNode* mix_clip(const Interpolator::State& state, const ClipNode* a, const ClipNode* b, bool outermost);
    // The two style chains paired by identity and kind and mixed at the state's progress;
    // styles without a partner fade out (from side) or in (to side).
    Style* mix_style(const Interpolator::State& state, const Style* a, const Style* b, bool outermost);
    // Bounds of the mixed lists; false when a clip cannot tell them.
    static bool mix_clip_bounds(const Interpolator::State& state, Rect& rect, const ClipNode* a, const ClipNode* b);
    // The from layer until the interpolation arrives.
    static Layer* mix_layer(const Interpolator::State& state, Layer* a, Layer* b);

private:
    Builder& builder_;
    alignas(16) char inline_block_[1024];
    Heap scratch_;
    const ClipNode* clip_list_;
    Style* style_chain_ = nullptr;
    AffineTransform matrix_;
    const Metadata* pending_metadata_ = nullptr;
    uint32_t pending_identity_ = 0;
    float scale_ = 0;
    AffineTransform last_ctm_input_{1, 0, 0, 1, NAN, NAN};
    const AffineTransform* last_ctm_result_ = nullptr;
    const ProjectionMatrix* last_projection_input_ = nullptr;
    const ProjectionMatrix* last_projection_result_ = nullptr;
    uintptr_t last_metadata_input_ = 1;
    bool last_metadata_flag_ = false;
    const Metadata* last_metadata_result_ = nullptr;
    uintptr_t last_clip_input_ = UINTPTR_MAX; // no list and flag pair gives this key
    const ClipNode* last_clip_result_ = nullptr;
    std::unordered_map<const Clip*, ClipListNode*> clips_;
    std::unordered_map<uintptr_t, Style*> styles_;
    const InvertiblePredicate* predicate_ = nullptr;
    bool kept_by_style_ = false;
};

} // namespace QX::DisplayList
