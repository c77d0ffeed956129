// Binding lists of the inspectors: one binding per member to its whole property,
// reads that always ask the member, and writes through its setter, gathered by
// the document into one undo step; a write that changes nothing records none.

#include <gtest/gtest.h>

#include <FacetryKit/InspectorBindings.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Layer = IconComposition::Layer;
using Group = IconComposition::Group;

class InspectorBindings : public SelectionDocumentTest {};

TEST_F(InspectorBindings, OneBindingPerMemberReadingTheLiveValue) {
    open(compositionWith({{"G", {"a", "b", "c"}}, {"H", {}}}));
    const IconMemberSelection::LayerSet none;
    EXPECT_TRUE(specializablePropertyBindings(none, inspectorAccessors::layerOpacity).empty());
    const auto fill = backgroundFillBindings(*document);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].value(), composition()->fill());

    const auto layers = *selectionOf(composition(), {"a", "b", "c"}).homogeneousLayers();
    const auto groups = *selectionOf(composition(), {"G", "H"}).homogeneousGroups();
    const auto bindings = specializablePropertyBindings(layers, inspectorAccessors::layerOpacity);
    ASSERT_EQ(bindings.size(), 3u);
    // Position i belongs to the i-th member of the set's walk.
    std::size_t i = 0;
    for (const auto& layer : layers) {
        layer->setOpacity(SpecializableProperty<double>(0.1 * static_cast<double>(i + 1)));
        EXPECT_EQ(bindings[i].value(), layer->opacity());
        ++i;
    }

    // A mixed selection: the groups' bindings first.
    const auto mixed =
        mixedSelectionBindings(specializablePropertyBindings(groups, inspectorAccessors::groupOpacity), bindings);
    ASSERT_EQ(mixed.size(), 5u);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(mixed[k].value(), SpecializableProperty<double>(1.0));
    for (std::size_t k = 2; k < 5; ++k) EXPECT_EQ(mixed[k].value(), bindings[k - 2].value());
}

TEST_F(InspectorBindings, WritesOfOneEditUndoTogether) {
    open(compositionWith({{"G", {"a", "b", "c"}}}));
    const auto layers = *selectionOf(composition(), {"a", "b", "c"}).homogeneousLayers();
    const auto bindings = specializablePropertyBindings(layers, inspectorAccessors::layerIsHidden);
    SpecializableProperty<bool> hidden(false);
    hidden.setExplicitValue(true, SpecializationSlot::base());
    expectOneUndoStep("Visible Setting", [&] {
        for (const auto& binding : bindings) binding.setValue(hidden);
    });
    for (const auto& layer : layers) EXPECT_EQ(layer->isHidden(), hidden);

    // A write of the value already held is no edit: no observer is told, no undo step opens.
    const auto layer = *layers.begin();
    int told = 0;
    const auto token = layer->observe(Layer::isHiddenKey, [&] { ++told; });
    ASSERT_FALSE(document->isCoalescingUndoGroup());
    bindings[0].setValue(bindings[0].value());
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(document->isCoalescingUndoGroup());
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Visible Setting");
    token->cancel();
}

TEST_F(InspectorBindings, TheBackgroundFillFollowsTheDocument) {
    open(compositionWith({}));
    const auto fill = backgroundFillBindings(*document);
    const SpecializableProperty<IconFill> red(IconFill::solid(IconColor::sRGB(1, 0, 0, 1)));
    expectOneUndoStep("Fill Setting", [&] { fill[0].setValue(red); });
    EXPECT_EQ(composition()->fill(), red);
    composition()->setFill(SpecializableProperty<IconFill>(IconFill::automatic()));
    EXPECT_EQ(fill[0].value(), SpecializableProperty<IconFill>(IconFill::automatic()));
}

} // namespace
} // namespace facetry
