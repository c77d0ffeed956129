// The generic property editor of the inspector column against a real document:
// which rows a selection shows, what a row's value and flags are, which slot an
// edit writes, the variation options and the add and remove actions, label
// clicks that switch the preview, and the undo names.

#include <gtest/gtest.h>

#include <FacetryKit/SpecializablePropertyInspector.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Slot = SpecializationSlot;

// Drives the opacity editor of the inspector over two layers of an open document, with the
// previewed configuration held by the fixture. preview() sets that configuration, opacity() builds
// an inspector on it, rows() describes what would be shown, and slices and actions write back to
// the layers or to the preview. The inspector reads the configuration through a closure and so
// follows later changes of platform and rendition. The supported platforms are also handed over
// when it is built, so a change of those needs a new inspector. Rows are values and have to be
// fetched again after a change.
constexpr Slot baseDark{Idiom::base, Appearance::dark};
constexpr Slot squareDark{Idiom::square, Appearance::dark};
constexpr Slot squareBase{Idiom::square, Appearance::base};
constexpr Slot squareLight{Idiom::square, Appearance::light};
constexpr Slot pocketaBase{Idiom::Pocketa, Appearance::base};
constexpr Slot wristalBase{Idiom::Wristal, Appearance::base};

// A property whose default is 1.0 and whose explicit entries are just those listed. An empty list
// means that no slot is specialised and the value comes from the default.
SpecializableProperty<double> opacityWith(std::initializer_list<std::pair<Slot, double>> entries) {
    SpecializableProperty<double> property(1.0);
    for (const auto& [slot, value] : entries) property.setExplicitValue(value, slot);
    return property;
}

// With shared squares Pocketa and Deskara use one square slot; with unique squares Pocketa is
// offered variations of its own. The same dark Pocketa preview therefore offers "Vary for Pocketa
// / Deskara" with the first and "Vary for Pocketa" with the second.
const SupportedPlatforms squaresShared = SupportedPlatforms::defaultValue();
const SupportedPlatforms squaresUnique{SupportedPlatforms::Squares::makeUnique(true, true),
                                       SupportedPlatforms::Circles::makeUnique(true)};

class SpecializablePropertyInspectorTest : public SelectionDocumentTest {
protected:
    void SetUp() override {
        SelectionDocumentTest::SetUp();
        // The composition has to be open before its layers are fetched. Tests go on reading these
        // two pointers after an undo and redo, so they count on the layers staying the same
        // objects.
        open(compositionWith({{"G", {"a", "b"}}}));
        a = *composition()->flattenedLayers().begin();
        b = composition()->flattenedLayers().at(1);
        preview(Platform::Pocketa, Rendition::lightColor, squaresShared);
    }

    void preview(Platform platform, Rendition rendition, SupportedPlatforms platforms) {
        // Starts again from the default configuration, so nothing from an earlier row of a table
        // carries over.
        configuration = EnvironmentValues::defaultRenderingConfiguration();
        configuration.unvalidatedPlatform = platform;
        configuration.unvalidatedRendition = rendition;
        configuration.supportedPlatforms = platforms;
        // The composition gets the same platforms as the configuration, so that document and
        // preview agree on them.
        composition()->setSupportedPlatforms(platforms);
    }

    // The opacity editor of the layers named, in a section focused (or not) on a component.
    SpecializablePropertyInspector<double> opacity(std::vector<std::shared_ptr<IconComposition::Layer>> layers,
                                                   std::optional<Slot::Component> component = std::nullopt,
                                                   bool focused = false) {
        // The second closure lets the inspector change the preview: a label click ends up in the
        // fixture's configuration, where the tests read it.
        InspectorContext context{InspectedDocument::of(document),
                                 {[this] { return configuration; },
                                  [this](RenderingConfiguration value) { configuration = std::move(value); }},
                                 EnvironmentValues().with([&](EnvironmentValues& values) {
                                     values.inspectorEnvironmentValue = configuration.supportedPlatforms;
                                     values.primarySlotComponent = component;
                                     values.focusOnPrimarySlotComponent = focused;
                                 })};
        // The last argument suggests the value of a new variation, half of what the slot inherits,
        // so 0.8 gives 0.4. Halving makes a suggested value easy to tell from a copied one.
        return {CopyablePropertyType::opacity, "square.on.square.intersection.dashed",
                specializablePropertyBindings(layers, inspectorAccessors::layerOpacity), context,
                [](const Slot&, const double& inherited) { return inherited / 2; }};
    }

    static std::vector<Slot> slotsOf(const std::vector<SpecializationRow>& rows) {
        std::vector<Slot> slots;
        for (const auto& row : rows) slots.push_back(row.slot);
        return slots;
    }

    RenderingConfiguration configuration = EnvironmentValues::defaultRenderingConfiguration();
    std::shared_ptr<IconComposition::Layer> a;
    std::shared_ptr<IconComposition::Layer> b;
};

TEST_F(SpecializablePropertyInspectorTest, TheListShowsTheBaseRowFirstThenEverySpecialisedSlotInDisplayOrder) {
    // The two layers share only the dark slot, so the rows below must be the union of their slots
    // and tell the shared one from the others.
    a->setOpacity(opacityWith({{pocketaBase, 0.2}, {baseDark, 0.3}}));
    b->setOpacity(opacityWith({{squareDark, 0.4}, {baseDark, 0.5}}));
    const auto inspector = opacity({a, b});
    const auto rows = inspector.rows();
    // The base row is listed although neither layer has an explicit base value.
    EXPECT_EQ(slotsOf(rows), (std::vector<Slot>{Slot::base(), baseDark, squareDark, pocketaBase}));
    EXPECT_EQ(rows[0].label, "Opacity");
    EXPECT_EQ(rows[1].label, "Dark");
    EXPECT_EQ(rows[2].label, "Pocketa / Deskara Dark");
    EXPECT_TRUE(rows[0].isFirst && rows[0].isBase && !rows[0].isOnly);
    // Both have a dark variation; only one has the others, which read "Multiple".
    EXPECT_TRUE(rows[1].showsControl());
    EXPECT_FALSE(rows[2].showsControl());
    EXPECT_FALSE(rows[3].showsControl());

    // Nothing specialised, or nothing selected: the base row alone.
    a->setOpacity(opacityWith({}));
    // No layer at all and one layer without entries must look alike: a single base row that counts
    // as uniformly present.
    for (const auto& members : {std::vector<std::shared_ptr<IconComposition::Layer>>{},
                                std::vector<std::shared_ptr<IconComposition::Layer>>{a}}) {
        const auto only = opacity(members).rows();
        ASSERT_EQ(only.size(), 1u);
        EXPECT_TRUE(only[0].isOnly && only[0].isUniformlyPresent && only[0].isUniformlyPrimarySource);
    }
}

TEST_F(SpecializablePropertyInspectorTest, ARowEditsItsOwnSlotAndIsEnabledOnlyWhileItSuppliesThePreview) {
    a->setOpacity(opacityWith({{baseDark, 0.3}}));
    b->setOpacity(opacityWith({{baseDark, 0.3}}));
    const auto inspector = opacity({a, b});
    // Previewing light: the base row supplies the value.
    auto rows = inspector.rows();
    // Both layers specialise only dark, so in a light preview the value comes from the default,
    // which the base row stands for.
    EXPECT_TRUE(rows[0].isEnabled());
    EXPECT_FALSE(rows[1].isEnabled());
    const auto dark = inspector.slice(rows[1], false);
    // One binding per inspected layer; an edit of the row has to write through both.
    ASSERT_EQ(dark.specializedBindings.size(), 2u);
    EXPECT_EQ(dark.specializedBindings[0].value(), 0.3);
    EXPECT_EQ(dark.sliceID, (PropertySlotID{"Opacity", baseDark}));

    // The platforms stay as they were, so the existing inspector can be kept and only its rows are
    // fetched again.
    preview(Platform::Pocketa, Rendition::darkColor, squaresShared);
    rows = inspector.rows();
    EXPECT_FALSE(rows[0].isEnabled());
    EXPECT_TRUE(rows[1].isEnabled());
    expectOneUndoStep("Opacity Setting", [&] {
        // Writes the base slot while dark is previewed, so the row is not enabled, yet its binding
        // still reaches its own slot and leaves the dark 0.3 alone. The two writes fall into one
        // burst and make one undo step.
        for (const auto& binding : inspector.slice(rows[0], false).specializedBindings) binding.setValue(0.6);
    });
    EXPECT_EQ(a->opacity(), opacityWith({{Slot::base(), 0.6}, {baseDark, 0.3}}));
    EXPECT_EQ(b->opacity(), a->opacity());
}

TEST_F(SpecializablePropertyInspectorTest, AnEditNamesItsUndoStepOnlyWhenItChangesTheValueYetAlwaysWrites) {
    const auto inspector = opacity({a});
    const auto base = inspector.slice(inspector.rows()[0], false).specializedBindings[0];
    // A marker: it survives the first write only if that write sets no name of its own.
    document->setPendingUndoActionName("Earlier");
    // The default value supplied it: writing the same value adds an explicit entry, unnamed.
    base.setValue(1.0);
    // Ends the burst, so that the next write becomes an undo step with its own name.
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Earlier");
    EXPECT_EQ(a->opacity(), opacityWith({{Slot::base(), 1.0}}));
    // The value really changes now, from 1.0 to 0.5, and the step takes the name of the property.
    base.setValue(0.5);
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Opacity Setting");
}

TEST_F(SpecializablePropertyInspectorTest, TheFocusedRowWritesTheSlotOfItsSectionsRule) {
    struct Case {
        const char* name;
        Slot::Component component;
        Platform platform;
        Rendition rendition;
        SupportedPlatforms platforms;
        std::optional<Slot> source; // the slot supplying the value; none: the default value
        Slot written;
    };
    // The appearance section keeps the idiom of the supplying slot and takes the previewed
    // appearance, so square base becomes square dark. The idiom section does the reverse: dark on
    // every idiom becomes Pocketa dark. In a light preview a base source is written in place
    // instead of gaining a light entry.
    const Case cases[] = {
        {"appearance, Deskara dark from base", Slot::Component::appearance, Platform::Deskara, Rendition::darkColor,
         squaresUnique, std::nullopt, baseDark},
        {"appearance, dark from square", Slot::Component::appearance, Platform::Deskara, Rendition::darkColor,
         squaresShared, squareBase, squareDark},
        {"appearance, light from base", Slot::Component::appearance, Platform::Pocketa, Rendition::lightColor,
         squaresShared, Slot::base(), Slot::base()},
        {"appearance, light from square light", Slot::Component::appearance, Platform::Pocketa, Rendition::lightColor,
         squaresShared, squareLight, squareLight},
        {"idiom, Pocketa dark from dark", Slot::Component::idiom, Platform::Pocketa, Rendition::darkColor,
         squaresUnique, baseDark, pocketaDark},
        {"idiom, Pocketa dark from base", Slot::Component::idiom, Platform::Pocketa, Rendition::darkColor,
         squaresUnique, Slot::base(), pocketaBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preview(c.platform, c.rendition, c.platforms);
        // At most one entry, so it is clear which slot supplies the value; without any, the
        // default 1.0 does.
        const auto start = c.source ? opacityWith({{*c.source, 0.4}}) : opacityWith({});
        a->setOpacity(start);
        const auto inspector = opacity({a}, c.component, true);
        ASSERT_TRUE(inspector.isFocusedMode());
        const auto rows = inspector.rows();
        ASSERT_EQ(rows.size(), 1u);
        // The focused row has an ID of its own and carries the base slot, whichever slot its
        // binding writes.
        EXPECT_EQ(rows[0].id, (PropertySlotID{"Opacity.focused", Slot::base()}));
        EXPECT_TRUE(rows[0].isEnabled() && rows[0].showsControl());
        EXPECT_EQ(inspector.focusedWriteSlot(start, c.component == Slot::Component::appearance), c.written);
        const auto binding = inspector.slice(rows[0], false).specializedBindings[0];
        EXPECT_EQ(binding.value(), c.source ? 0.4 : 1.0);
        binding.setValue(0.7);
        // The entry that supplied the value has to stay. Where the written slot is the same one,
        // its 0.4 is replaced instead.
        auto expected = start;
        expected.setExplicitValue(0.7, c.written);
        EXPECT_EQ(a->opacity(), expected);
        // Reading back gives 0.7 only if the written slot now supplies the preview, so this also
        // checks that the rule picked a slot that wins over the source.
        EXPECT_EQ(binding.value(), 0.7);
    }
    // The writes above were not settled one by one; this lets their burst finish before the
    // fixture is torn down.
    settle();
}

TEST_F(SpecializablePropertyInspectorTest, VariationOptionsFollowThePreviewAndThePlatforms) {
    struct Case {
        const char* name;
        Platform platform;
        Rendition rendition;
        SupportedPlatforms platforms;
        std::vector<std::string> titles;
        // Set only where exactly one variation is on offer, and then it is the slot of that one.
        std::optional<Slot> single;
    };
    // A dark preview adds the dark option, and an idiom option appears only where there is another
    // platform to differ from: Pocketa alone offers just dark. The combined "Pocketa Dark" comes
    // only with unique squares.
    const Case cases[] = {
        {"Pocketa dark, squares unique",
         Platform::Pocketa,
         Rendition::darkColor,
         squaresUnique,
         {"Vary for Dark", "Vary for Pocketa", "Vary for Pocketa Dark"},
         std::nullopt},
        {"Wristal with other platforms",
         Platform::Wristal,
         Rendition::lightColor,
         squaresShared,
         {"Vary for Wristal"},
         wristalBase},
        {"one square platform alone",
         Platform::Pocketa,
         Rendition::darkColor,
         SupportedPlatforms::only(Platform::Pocketa),
         {"Vary for Dark"},
         baseDark},
        {"squares shared with Wristal, previewing dark",
         Platform::Pocketa,
         Rendition::darkColor,
         squaresShared,
         {"Vary for Dark", "Vary for Pocketa / Deskara"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preview(c.platform, c.rendition, c.platforms);
        // Removes the entries of the layer, so that no option of this row is already taken.
        a->setOpacity(opacityWith({}));
        const auto inspector = opacity({a});
        std::vector<std::string> titles;
        for (const auto& option : inspector.variationOptions()) titles.push_back(option.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(inspector.singleVariationSlot(), c.single);
        const auto base = inspector.rows()[0];
        EXPECT_EQ(inspector.accessory(base, false), SliceAccessory::icon);
        // The same row with the second argument true: the icon gives way to the add button as long
        // as a variation can still be added.
        EXPECT_EQ(inspector.accessory(base, true), SliceAccessory::addVariation);
    }

    // Once every member has the single option's variation, the base row offers no add.
    preview(Platform::Wristal, Rendition::lightColor, squaresShared);
    a->setOpacity(opacityWith({{wristalBase, 0.5}}));
    const auto inspector = opacity({a});
    const auto rows = inspector.rows();
    // The only option here is Wristal, and the layer has it already, so the base row keeps its
    // icon even with the second argument true.
    EXPECT_EQ(inspector.accessory(rows[0], true), SliceAccessory::icon);
    EXPECT_EQ(inspector.accessory(rows[1], true), SliceAccessory::removeVariation);
    EXPECT_EQ(inspector.accessory(rows[1], false), SliceAccessory::none);
    // A focused row always shows the image.
    EXPECT_EQ(opacity({a}, Slot::Component::appearance, true).accessory(rows[0], true), SliceAccessory::icon);
}

TEST_F(SpecializablePropertyInspectorTest, AddingAndRemovingVariationsAreOneNamedUndoStepEach) {
    preview(Platform::Pocketa, Rendition::darkColor, squaresUnique);
    // The two layers reach dark by different ways: the first inherits its base value there, the
    // second has a dark entry already.
    a->setOpacity(opacityWith({{Slot::base(), 0.8}}));
    b->setOpacity(opacityWith({{baseDark, 0.6}}));
    const auto inspector = opacity({a, b});
    // The first option is dark. It stays enabled while at least one of the layers lacks that
    // variation, here the first.
    ASSERT_TRUE(inspector.variationOptions()[0].enabled);
    // The suggestion halves what the slot inherits; a member that had the variation gets it replaced.
    expectOneUndoStep("Add Opacity Variation", [&] { inspector.addVariation(baseDark); });
    // Half of the inherited 0.8 is 0.4. The second layer goes from its own 0.6 to 0.3; half of the
    // default would have been 0.5, so the present dark value is what was halved.
    EXPECT_EQ(a->opacity(), opacityWith({{Slot::base(), 0.8}, {baseDark, 0.4}}));
    EXPECT_EQ(b->opacity(), opacityWith({{baseDark, 0.3}}));
    EXPECT_FALSE(inspector.variationOptions()[0].enabled);

    expectOneUndoStep("Remove Opacity Variation", [&] { inspector.removeVariation(baseDark); });
    // Removing drops the dark entry from both layers and keeps the base 0.8. The second layer ends
    // without entries and does not get its earlier 0.6 back.
    EXPECT_EQ(a->opacity(), opacityWith({{Slot::base(), 0.8}}));
    EXPECT_EQ(b->opacity(), opacityWith({}));

    // Nothing selected: adding and removing do nothing.
    const auto none = opacity({});
    // With no layers there is nothing to write to; both calls must return quietly, and the base
    // row is still listed.
    none.addVariation(baseDark);
    none.removeVariation(baseDark);
    EXPECT_EQ(none.rows().size(), 1u);
    settle();
}

TEST_F(SpecializablePropertyInspectorTest, ClickingARowLabelSwitchesThePreviewToItsSlot) {
    struct Case {
        const char* name;
        Platform platform;
        Rendition rendition;
        SupportedPlatforms platforms;
        Slot row;
        // What a click on the label should do; none means that the label does nothing in this
        // preview.
        std::optional<SelectAction> action;
        Slot previewedAfter;
    };
    // A base row keeps the platform and asks for the base appearance, which the preview then
    // reports as light. The Wristal row switches the platform as well. A row for a platform the
    // document lacks, or one that already supplies the preview, has no action. Dark reads as
    // Pocketa dark where Pocketa is alone and as square dark where the squares are shared.
    const Case cases[] = {
        {"base row while previewing dark", Platform::Pocketa, Rendition::darkColor, squaresShared, Slot::base(),
         SelectAction{Platform::Pocketa, Appearance::base}, squareBase.setting(Appearance::light)},
        {"Wristal row while previewing Pocketa", Platform::Pocketa, Rendition::darkColor, squaresShared, wristalBase,
         SelectAction{Platform::Wristal, Appearance::base}, Slot(Idiom::Wristal, Appearance::light)},
        {"Wristal row without Wristal", Platform::Pocketa, Rendition::darkColor,
         SupportedPlatforms::only(Platform::Pocketa), wristalBase, std::nullopt, pocketaDark},
        {"dark row already previewed", Platform::Pocketa, Rendition::darkColor, squaresShared, baseDark, std::nullopt,
         squareDark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preview(c.platform, c.rendition, c.platforms);
        a->setOpacity(opacityWith({{baseDark, 0.3}, {wristalBase, 0.2}}));
        const auto inspector = opacity({a});
        const auto action = inspector.selectAction(inspector.listRow(c.row));
        EXPECT_EQ(action, c.action);
        // Goes through the setter of the context and changes the fixture's configuration, which
        // the next check reads.
        if (action) inspector.performSelectAction(*action);
        EXPECT_EQ(configuration.validatedSpecializationSlot(), c.previewedAfter);
        // The point of the click: afterwards the row supplies the previewed value and can be
        // edited. The row is fetched anew because the earlier one describes the old preview.
        if (action) EXPECT_TRUE(inspector.listRow(c.row).isEnabled());
    }
}

} // namespace
} // namespace facetry
