// The gradient the canvas's knobs edit: shown only for one selected layer with a
// gradient, an automatic gradient as the linear gradient it is drawn as, and a
// moved end stored as that linear gradient for the slot, undoably.

#include "DocumentTestSupport.h"
#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryKit/AssetView.h>
#include <FacetryKit/CanvasGradientKnobs.h>

#include <DKFoundation/UndoManager.h>

namespace facetry {
namespace {

using namespace facetry::testing;
using Member = SelectableIconMember;

// Checks which selections give the canvas a gradient to edit, and what moving its ends writes back
// to the layer. The fixture puts two layers in one group of a document with an undo manager, and
// the tests set fills straight on those layers. One test asks canvasGradientSubject for the
// gradient and its frame; the other writes through the two end bindings and reads the layer's
// fill. Both work at the base slot, so a fill is read where it was stored.
class CanvasGradientKnobs : public DocumentRunLoopTest {
protected:
    void SetUp() override {
        DocumentRunLoopTest::SetUp();
        IconComposition::AssetStore store;
        store.set(AssetName("a.svg"), svgAsset(100, "red"));
        a = layerShowing("a.svg");
        b = layerShowing("a.svg");
        document = IconDocument::make();
        document->setIconComposition(IconComposition::make({Group::make("g", {a, b})}, store));
        undoManager = std::make_shared<dk::UndoManager>(center);
        document->setUndoManager(undoManager);
    }
    void TearDown() override {
        DocumentRunLoopTest::TearDown();
        document.reset();
    }
    GeometryResolutionContext context() const {
        return GeometryResolutionContext(SpecializationSlot::base(), Platform::Pocketa, Localization::base());
    }
    void setFill(const std::shared_ptr<Layer>& layer, const IconFill& fill) {
        layer->setFill(SpecializableProperty<IconFill>(fill));
    }

    // Declared before the undo manager built on it: members are destroyed in reverse order, so the
    // centre goes last.
    dk::NotificationCenter center;
    std::shared_ptr<dk::UndoManager> undoManager;
    std::shared_ptr<IconDocument> document;
    std::shared_ptr<Layer> a, b;
};

TEST_F(CanvasGradientKnobs, OnlyOneSelectedLayerWithAGradientShowsKnobsOverItsFrameInViewPoints) {
    const IconColor red = IconColor::sRGB(1, 0, 0, 1), blue = IconColor::sRGB(0, 0, 1, 1);
    const GXAffineTransform zoom{2, 0, 0, 2, 10, 20};
    struct Case {
        const char* name;
        IconFill fill;
        CanvasMemberSet selection;
        bool shown;
    };
    const Case cases[] = {
        {"linear", IconFill::linearGradient(red, blue), {Member::layer(a)}, true},
        {"automatic", IconFill::automaticGradient(red), {Member::layer(a)}, true},
        {"solid", IconFill::solid(red), {Member::layer(a)}, false},
        {"two layers", IconFill::linearGradient(red, blue), {Member::layer(a), Member::layer(b)}, false},
        {"a group", IconFill::linearGradient(red, blue), {Member::group(a->group())}, false},
    };
    for (const auto& c : cases) {
        // Both layers get the fill, so the two-layer and group cases are refused for their
        // selection and not for lack of a gradient.
        setFill(a, c.fill);
        setFill(b, c.fill);
        const auto subject = canvasGradientSubject(c.selection, context(), zoom);
        ASSERT_EQ(subject.has_value(), c.shown) << c.name;
        if (!subject) continue;
        EXPECT_EQ(subject->subjectFrame, zoom.apply(*a->visualFrame(context()))) << c.name;
        EXPECT_EQ(subject->shownFill.kind, IconFill::Kind::linearGradient) << c.name;
    }
    // The loop compares only the kind; this also pins the colours and the ends. The last case left
    // a linear fill, so the automatic one is set again.
    setFill(a, IconFill::automaticGradient(red));
    EXPECT_EQ(canvasGradientSubject({Member::layer(a)}, context(), zoom)->shownFill, contrastingOverlay(red));
}

TEST_F(CanvasGradientKnobs, MovingAnEndOfAnAutomaticGradientStoresItsLinearGradientUndoably) {
    const IconColor red = IconColor::sRGB(1, 0, 0, 1);
    setFill(a, IconFill::automaticGradient(red));
    settle();
    const auto start = gradientEndBinding(a, SpecializationSlot::base(), true);
    const auto stop = gradientEndBinding(a, SpecializationSlot::base(), false);
    EXPECT_EQ(start.value(), contrastingOverlay(red).orientation.start);

    start.setValue(GXPoint(0, 0.25));
    // This write must build on the fill the first one stored, or the new start would be lost. Ends
    // may lie outside 0 to 1: 1.5 and -0.5 are kept as they are.
    stop.setValue(GXPoint(1.5, -0.5));
    settle();
    IconFill expected = contrastingOverlay(red);
    expected.orientation = IconFill::Orientation({0, 0.25}, {1.5, -0.5});
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()), expected);
    // One undo covers both moves made since the first settle: the fill is automatic again, not
    // linear with only its start moved.
    undoManager->undo();
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()), IconFill::automaticGradient(red));
}

} // namespace
} // namespace facetry
