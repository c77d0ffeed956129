// The small interface additions, the window's environment and focused values,
// and the asset view's rules.

#include <gtest/gtest.h>

#include <FacetryKit/AssetView.h>
#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/MixedValues.h>
#include <FacetryKit/WindowEnvironment.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SpecializationSlot.h>

#include <DKFoundation/DKFileManager.h>

#include <cmath>
#include <numbers>

#include "KitTestSupport.h"

namespace facetry {
namespace {

// These tests check the kit's small helpers one at a time, then the values a window passes to its
// views and the rules of the asset view. Each test builds what it needs itself. Where a binding is
// involved, it reads and writes a local variable of the test, so changing that variable later
// changes what the object under test sees. The folder test works on disk and removes its temporary
// folder at the end.
TEST(InterfaceAdditions, AnglesNormaliseIntoTheSignedHalfTurn) {
    // Each pair is an input and its expected result in degrees. Whole turns are taken off, so 540
    // becomes 180 and 181 becomes -179. The half turn itself comes out positive, -180 as 180,
    // which leaves a range above -180 and up to 180.
    const double cases[][2] = {{540, 180}, {-90, -90}, {181, -179}, {360, 0}, {-180, 180}};
    for (const auto& c : cases)
        EXPECT_NEAR(radiansToDegrees(normalizedSigned(degreesToRadians(c[0]))), c[1], 1e-9) << c[0];
    // The two conversions must undo each other, or a stored light angle would drift each time the
    // control reads it and writes it back.
    EXPECT_NEAR(lightAngleControlStored(lightAngleControlAngle(0.3)), 0.3, 1e-12);
}

// The number goes before the extension and starts at 2. The function returns the path it really
// created, which callers must use instead of the one they asked for.
TEST(InterfaceAdditions, ATakenFolderNameGetsTheNextFreeNumber) {
    char pattern[] = "/tmp/unique-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    EXPECT_EQ(createUniqueDirectory(folder + "/Export.icon", false, true), folder + "/Export.icon");
    // Occupies the first numbered name by hand, so the next call has to step past 2 and settle on
    // 3.
    DKFileManager::createDirectory(folder + "/Export 2.icon", false);
    EXPECT_EQ(createUniqueDirectory(folder + "/Export.icon", false, true), folder + "/Export 3.icon");
    try {
        // With the last argument false, a taken name is not renamed but reported by a thrown
        // DKError. The failure line after it runs only if nothing was thrown.
        createUniqueDirectory(folder + "/Export.icon", false, false);
        ADD_FAILURE() << "a taken name without renaming is an error";
    } catch (const DKError& error) {
        EXPECT_TRUE(hasPlatformErrorCode(error, DKFileWriteFileExistsError));
    }
    // Neither a nor b exists yet, so the second argument is true here to have the parent folders
    // made as well.
    EXPECT_EQ(createUniqueDirectory(folder + "/a/b/Deep", true, true), folder + "/a/b/Deep");
    DKFileManager::removeItemIfPresent(folder);
}

TEST(InterfaceAdditions, UniformValuesDeDuplicationAndWritesThatActOnlyOnChange) {
    EXPECT_EQ(uniformValue(std::vector<int>{7}), 7);
    // Differing values and an empty list both give no value, so a caller cannot tell the two cases
    // apart by the result.
    EXPECT_FALSE(uniformValue(std::vector<int>{7, 8}));
    EXPECT_FALSE(uniformValue(std::vector<int>{}));
    // The first occurrence of each value stays in its place, so the result is 3, 1, 2 and not a
    // sorted list.
    EXPECT_EQ(uniqued(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
    // The starting point counts too: x runs from 1 to 7 and y from 2 to 9, which gives origin 1, 2
    // and size 6 by 7. With no further points the rectangle is empty and sits at the starting
    // point.
    EXPECT_EQ(rectEnclosing({5, 5}, {{1, 9}, {7, 2}}), GXRect(1, 2, 6, 7));
    EXPECT_EQ(rectEnclosing({5, 5}, {}), GXRect(5, 5, 0, 0));

    int stored = 1, actions = 0, writes = 0;
    const dk::Binding<int> binding([&] { return stored; },
                                   [&](int v) {
                                       stored = v;
                                       ++writes;
                                   });
    const auto watched = binding.onWillChange([&] {
        // Runs before the write: the old value is still there.
        EXPECT_EQ(stored, 1);
        ++actions;
    });
    // Writing the value already held skips the action but still reaches the setter, hence no
    // action and one write.
    watched.setValue(1);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(writes, 1);
    watched.setValue(2);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(writes, 2);
}

TEST(InterfaceAdditions, ACastToTheWrongTypeNamesBoth) {
    auto layer = std::static_pointer_cast<FacetryDocumentMember>(IconComposition::Layer::make());
    EXPECT_EQ(FACETRY_CAST_OR_FAIL(IconComposition::Layer, layer).get(), layer.get());
    // The statement runs in a child process, so the failed cast can end that process without
    // stopping the other tests. The message must name the expected type first and the actual one
    // second.
    EXPECT_DEATH(FACETRY_CAST_OR_FAIL(IconComposition::Group, layer),
                 "Assertion Failure: Expected value to be Group but was Layer");
}

// The first disappear has nothing to clean up. The second appear replaces the stored cleanup
// without running it, so "cleanup 1" does not show up in the events. The next disappear runs
// cleanup 2 and lets go of it, which leaves the last disappear without effect.
TEST(InterfaceAdditions, AnAppearanceKeepsItsCleanupUntilTheViewGoesAndAReappearanceDropsTheOldOne) {
    std::vector<std::string> events;
    int appearances = 0;
    OnAppearWithCleanup modifier([&] {
        const int n = ++appearances;
        events.push_back("appear " + std::to_string(n));
        // n is captured by value so that each cleanup reports its own appearance; by reference it
        // would refer to a local that is gone by then.
        return [&events, n] { events.push_back("cleanup " + std::to_string(n)); };
    });
    modifier.disappear();
    modifier.appear();
    modifier.appear();
    modifier.disappear();
    modifier.disappear();
    EXPECT_EQ(events, (std::vector<std::string>{"appear 1", "appear 2", "cleanup 2"}));
    EXPECT_FALSE(modifier.holdsCleanup());
}

TEST(InterfaceAdditions, TheSharedColourSpacesAreTheNamedOnesMadeOnce) {
    EXPECT_EQ(linearGrayColorSpace(), *GXColorSpace::withName(GXColorSpaceName::linearGray));
    EXPECT_EQ(displayP3ColorSpace().name(), GXColorSpaceName::displayP3);
    // Compares addresses, not values: repeated calls must hand out the same object.
    EXPECT_EQ(&linearGrayColorSpace(), &linearGrayColorSpace());
}

TEST(WindowEnvironmentTest, DefaultsAndFocusedValuesOfNoWindow) {
    const EnvironmentValues outside;
    EXPECT_FALSE(outside.focusOnPrimarySlotComponent);
    EXPECT_FALSE(outside.primarySlotComponent);
    EXPECT_EQ(outside.renderingConfiguration, initialViewerState());
    EXPECT_EQ(outside.inspectorEnvironmentValue, SupportedPlatforms::defaultValue());
    EXPECT_EQ(outside.dragIndicatorDrawBugWorkaround, &DragIndicatorDrawBugWorkaround::shared());
    EXPECT_EQ(outside.dragIndicatorDrawBugWorkaround->nonce(), 1);
    // with applies the change to the environment it returns and leaves the outer one as it was,
    // which the next two checks confirm.
    const auto inner = outside.with([](EnvironmentValues& values) { values.documentDisplayName = "Icon"; });
    EXPECT_EQ(inner.documentDisplayName, "Icon");
    EXPECT_FALSE(outside.documentDisplayName);

    const IconDocumentViewState fresh;
    EXPECT_EQ(fresh.zoomLevel, 1.0);
    EXPECT_EQ(fresh.inspectorPane, InspectorPane::content);
    EXPECT_EQ(fresh.gridStyle, AppIconGridStyle::dark);
    EXPECT_EQ(fresh.navigationSplitViewVisibility, NavigationSplitViewVisibility::all);

    FocusedWindowRegistry registry;
    EXPECT_FALSE(registry.focusedValues().zoomLevel);
    double zoom = 2;
    // Only the address matters; it serves as the window's identity in the registry.
    int window = 0;
    FocusedValues values;
    values.zoomLevel = dk::Binding<double>([&] { return zoom; }, [&](double v) { zoom = v; });
    // Publishing alone shows nothing. The values become visible once their window is the focused
    // one, and disappear again when that window is removed.
    registry.publish(&window, values);
    EXPECT_FALSE(registry.focusedValues().zoomLevel);
    registry.setFocusedWindow(&window);
    registry.focusedValues().zoomLevel->setValue(3);
    EXPECT_EQ(zoom, 3);
    registry.remove(&window);
    EXPECT_FALSE(registry.focusedValues().zoomLevel);
}

// Both layers show the same asset, but only one carries its name without the extension. That
// difference decides further down which layer is renamed when the asset is replaced.
TEST(AssetViewRules, SizeClassReplacementAndTint) {
    using namespace facetry::testing;
    auto composition = IconComposition::make();
    auto group = Group::make("Group");
    auto named = layerShowing("Old.svg");
    named->setName("Old");
    auto other = layerShowing("Old.svg");
    other->setName("Custom");
    group->appendLayers({named, other});
    composition->appendGroups({group});
    auto store = composition->assetStore();
    store.set(AssetName("Old.svg"), svgAsset(32, "black"));
    composition->setAssetStore(store);

    std::optional<AssetName> name = AssetName("Old.svg");
    IconFill fill;
    // The view reads name and fill through bindings to the locals above, so one view made here
    // follows later changes to them; only the width is fixed per call.
    const auto make = [&](double width) {
        return AssetView(composition, {named, other},
                         dk::Binding<std::optional<AssetName>>([&] { return name; }, [&](auto n) { name = n; }),
                         dk::Binding<IconFill>([&] { return fill; }, [&](IconFill f) { fill = f; }), std::nullopt,
                         {{width, width}, 2});
    };
    // The size class changes at exactly 100 points: 99.9 still gets the small corner radius 4 and
    // squares of 6, while 100 gets 12 for both.
    EXPECT_EQ(make(99.9).cornerRadius(), 4);
    EXPECT_EQ(make(99.9).checkerboard(false).squareSize, 6);
    EXPECT_EQ(make(100).cornerRadius(), 12);
    EXPECT_EQ(make(100).checkerboard(true).squareSize, 12);

    const auto view = make(32);
    const auto thumbnail = view.thumbnail(1);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->thumbnailSize, GXSize(28, 28));
    EXPECT_EQ(view.tint().kind, AssetView::Tint::Kind::none);
    fill.kind = IconFill::Kind::solid;
    EXPECT_EQ(view.tint().kind, AssetView::Tint::Kind::solid);
    fill.kind = IconFill::Kind::automaticGradient;
    EXPECT_EQ(view.tint().kind, AssetView::Tint::Kind::linearGradient);
    EXPECT_EQ(view.tint().endColor, fill.primaryColor);

    // A name the store does not hold gives no thumbnail. The name is put back afterwards because
    // the drop and the replacement below read it through the binding.
    name = AssetName("Missing.svg");
    EXPECT_FALSE(view.thumbnail(1));
    name = AssetName("Old.svg");

    view.dropped({});
    EXPECT_EQ(name, AssetName("Old.svg"));
    // Replacing adds the new asset, points the name binding at it and renames the layer called
    // "Old" to "Sun". The layer called "Custom" keeps its name, and the old asset stays in the
    // store.
    view.replaceAsset(AssetName("Sun.svg"), svgAsset(16, "yellow"));
    EXPECT_EQ(named->name(), "Sun");
    EXPECT_EQ(other->name(), "Custom");
    EXPECT_EQ(name, AssetName("Sun.svg"));
    EXPECT_TRUE(composition->assetStore()[AssetName("Old.svg")]);
    EXPECT_TRUE(composition->assetStore()[AssetName("Sun.svg")]);
}

} // namespace
} // namespace facetry
