// Transparency layers: a Cairo group, composited at the end with the alpha,
// blend mode and mask clip of the state in force at the begin.

#include "context/ContextImpl.h"

#include <DKFoundation/DKError.h>

void GXContext::beginTransparencyLayer() {
    auto& impl = *impl_;
    impl.layerDepths.push_back(impl.states.size());
    impl.states.push_back(impl.states.back());
    auto& inside = impl.state();
    // The layer as a whole gets these at its end; inside it they start afresh,
    // so they are not applied twice.
    inside.alpha = 1;
    inside.blendMode = GXBlendMode::normal;
    inside.mask.reset();
    // The path goes on into the layer as Cairo's, where the layer's device space is its own.
    impl.settlePath();
    impl.saveCairoState();
    cairo_push_group(impl.cr.get());
}

void GXContext::endTransparencyLayer() {
    auto& impl = *impl_;
    DK_ASSERT(!impl.layerDepths.empty(), "endTransparencyLayer without a matching beginTransparencyLayer");
    DK_ASSERT(impl.states.size() == impl.layerDepths.back() + 1,
              "endTransparencyLayer with graphics states still saved inside the layer");
    impl.settlePath();
    CairoPatternPtr group(cairo_pop_group(impl.cr.get()));
    impl.states.pop_back();
    impl.layerDepths.pop_back();
    const auto& s = impl.state();
    impl.compositeGroup(std::move(group), s.alpha, s.blendMode, s.mask.get());
}
