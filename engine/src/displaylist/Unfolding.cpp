/*
 * Counts how many items a drawing unfolds to and how deeply its layers nest, by walking it
 * recursively from the root layer. Layers lead to items, items to clips, styles, effects and
 * further layers, and all of them report to the one Unfolding object that holds the running
 * totals. Clip chains, style chains and detached layers go through once, so a repeat adds the
 * stored count without another walk. Going past the nesting limit ends the walk early.
 */
#include "displaylist/Unfolding.h"

#include "archive/Archive.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/EffectObject.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Style.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/filters/LayerFilter.h"
#include "displaylist/styles/AlphaEffects.h"
#include "displaylist/styles/FilterStyle.h"
#include "displaylist/styles/PredicateStyles.h"
#include "displaylist/styles/StyleCodec.h"

#include <utility>

namespace QX::DisplayList {

namespace {

// The walk the archive's writer takes through a drawing, counting only: every layer, item,
// clip, style and effect it reaches, a shared object once.
class Measure {
public:
    Measure() { encoder_.set_collect_only(true); }

    Unfolded measure(const Layer& root) {
        // Lifts the limit on items, so a large drawing is still counted to the end; only nesting
        // too deep can stop the walk.
        unfolding_.count_items(false);
        layer(root);
        // The root layer is level 1, so one is subtracted to get the levels below it: a drawing
        // with no nested layer gives 0. The cap makes anything too deep come out as
        // max_layer_nesting + 1.
        return {unfolding_.items(), std::min(unfolding_.deepest(), max_layer_nesting + 2) - 1};
    }

private:
    void layer(const Layer& layer) {
        if (unfolding_.enter_layer()) {
            for (const Item* item = layer.items; item && !unfolding_.exceeded(); item = item->next) this->item(*item);
            for (const LayerFilter* filter = layer.filters; filter; filter = filter->next) {
                if (const auto* blur = dynamic_cast<const GenericFilter<Filter::GaussianBlur>*>(filter);
                    blur && blur->filter.mask)
                    item(*blur->filter.mask);
            }
        }
        // enter_layer raises the depth even when it refuses, so this runs on both paths.
        unfolding_.leave_layer();
    }

    template <typename Walk>
    void once(const void* object, Walk&& walk) {
        unfolding_.once(object, std::forward<Walk>(walk));
    }

    // Keyed by the chain's head: two chains that join at a shared parent are still walked
    // separately.
    void clip_chain(const ClipNode* chain) {
        once(chain, [&] {
            for (const ClipNode* node = chain; node; node = node->parent)
                if (node->clip()) clip(*node->clip());
        });
    }

    void item(const Item& item) {
        unfolding_.count_item();
        if (unfolding_.exceeded()) return;
        if (item.clip) clip_chain(item.clip);
        if (const Style* chain = item.styles) once(chain, [&] { styles(chain); });
        if (const auto* layer_item = dynamic_cast<const LayerItem*>(&item)) {
            if (layer_item->layer) layer(*layer_item->layer);
            effect(layer_item->effect);
        }
        // Unlike a layer item's own layer above, this one is keyed by its address and walked only
        // at its first reference.
        if (const auto* detached = dynamic_cast<const DetachedLayerItem*>(&item); detached && detached->layer)
            once(detached->layer, [&] { layer(*detached->layer); });
    }

    void styles(const Style* chain) {
        for (const Style* style = chain; style; style = style->previous) {
            if (style->clip) clip_chain(style->clip);
            // A cross-fade's earlier item and a variable blur's mask are drawn with the style.
            if (style->type_id() == CrossFadeStyle::type) {
                if (const Item* source = static_cast<const CrossFadeStyle*>(style)->source) item(*source);
            }
            if (const auto* blur = dynamic_cast<const FilterStyle<Filter::GaussianBlur>*>(style);
                blur && blur->filter.mask)
                item(*blur->filter.mask);
            prepare_style_encode(encoder_, *style, [&](const Layer& nested) { layer(nested); });
        }
    }

    void clip(const Clip& clip) {
        if (const auto* layer_clip = dynamic_cast<const LayerClip*>(&clip)) {
            if (layer_clip->layer) layer(*layer_clip->layer);
            effect(layer_clip->effect);
        } else if (const auto* item_clip = dynamic_cast<const ItemClip*>(&clip)) {
            if (item_clip->item) item(*item_clip->item);
        }
    }

    void effect(const Layer::Effect& effect) {
        if (const EffectObject* object = effect.object())
            object->prepare_encode(encoder_, [&](const Layer& nested) { layer(nested); });
    }

    // Styles and effects name the layers they draw through the archive's preparing walk; this
    // encoder only collects, and what it collects is dropped.
    Encoder encoder_{nullptr, nullptr};
    Unfolding unfolding_;
};

} // namespace

// A fresh Measure each time, since the totals and the extents keyed by address belong to one
// drawing.
Unfolded measure_unfolded(const Contents& contents) { return Measure().measure(contents.root); }

} // namespace QX::DisplayList
