// The property inspectors' value controls, the inspector menus, the sections and
// the composition pane's layout, without widgets: what a control shows for a
// stored value and what a typed or reset value stores, the pickers' entries,
// the copy and paste items, and which sections and inspectors a selection gets.

#include <gtest/gtest.h>

#include <FacetryKit/CompositionInspector.h>
#include <FacetryKit/InspectorMenus.h>
#include <FacetryKit/InspectorSection.h>
#include <FacetryKit/MixedValues.h>
#include <FacetryKit/PasteboardPropertySet.h>
#include <FacetryKit/PropertyInspectors.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using namespace facetry::inspectorControls;
using Slot = SpecializationSlot;

// Bindings over plain values, for the controls' paths.
template <typename T>
std::vector<dk::Binding<T>> bindingsOver(std::vector<T>& values) {
    // Each binding captures a reference to an element of `values`, not a copy, so a write lands
    // directly in the caller's vector. The vector must outlive the bindings and must not grow or
    // reallocate while they are in use, or the references dangle.
    std::vector<dk::Binding<T>> bindings;
    for (auto& value : values) bindings.emplace_back([&value] { return value; }, [&value](T v) { value = v; });
    return bindings;
}

// What typing `text` into a field over these numbers stores.
void type(const std::vector<dk::Binding<double>>& numbers, const std::string& text) {
    // A new field is built for each call, so the text is evaluated against the numbers the
    // bindings hold at that moment. This matters for relative input: typing "+10" over 40 gives
    // 50.
    MultiNumericTextField(numbers, NumberTextFormatter::expressionEvaluatingOneDecimal()).text().setValue(text);
}
std::string shownText(const std::vector<dk::Binding<double>>& numbers) {
    // Numbers that disagree come back as an empty string, which the geometry checks below rely on.
    return MultiNumericTextField(numbers, NumberTextFormatter::expressionEvaluatingOneDecimal()).text().value();
}

// Projected bindings read a whole value, change one part of it and write the whole value back.
// These checks pin down that the other parts survive, that limits apply on writing and not on
// reading, and that a reset does not skip equal values.
TEST(InspectorValuePaths, ProjectionsWriteOnlyTheirPartAndClampOnlyWhatIsWritten) {
    std::vector<IconPosition> positions{{{3, 4}, 0.5}, {{-1, 2}, 2}};
    const auto bindings = bindingsOver(positions);
    // No bindings in gives no bindings out, so an empty selection needs no special case.
    EXPECT_TRUE(projectedBindings(std::vector<dk::Binding<IconPosition>>{}, positionX()).empty());
    // Writing through the second projection turns ({-1, 2}, 2) into ({7, 2}, 2): dy and the scale
    // stay, and so does the first position.
    projectedBindings(bindings, positionX())[1].setValue(7);
    EXPECT_EQ(positions[1], IconPosition({7, 2}, 2));
    EXPECT_EQ(positions[0], IconPosition({3, 4}, 0.5));

    // A stored value outside 0...1 reads back unchanged; a written one is held to it.
    double stored = 1.7;
    // The binding sits over a local so that the stored number can be out of range from the start:
    // 1.7 reads as 170, and writing 40 stores 40 / 100 = 0.4.
    const dk::Binding<double> number([&] { return stored; }, [&](double v) { stored = v; });
    const auto percent = projectedBindings(std::vector{number}, opacityPercent())[0];
    EXPECT_DOUBLE_EQ(percent.value(), 170);
    percent.setValue(40);
    EXPECT_DOUBLE_EQ(stored, 0.4);

    // A reset writes every binding, also those already equal.
    int writes = 0;
    // These wrappers forward to the original bindings and count the writes. `binding` is captured
    // by value because the wrapper outlives the loop iteration, while `writes` must be captured by
    // reference for the count to reach the test.
    std::vector<dk::Binding<IconPosition>> counted;
    for (const auto& binding : bindings) {
        counted.emplace_back([binding] { return binding.value(); },
                             [binding, &writes](IconPosition p) {
                                 ++writes;
                                 binding.setValue(p);
                             });
    }
    // The first position already holds the reset value before the reset runs. A reset that skipped
    // equal values would count one write here instead of two.
    positions[0].translationInPoints.dx = 0;
    resetPositionX(counted);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(positions[1], IconPosition({0, 2}, 2));
}

// Each path runs from stored value to shown text and from typed text back to stored value, so an
// error in either the projection's scaling or the formatter's evaluation shows up.
TEST(InspectorValuePaths, NumberFieldsShowAndStoreThroughTheirConversions) {
    struct Case {
        const char* name;
        double stored;
        std::string shows;
        std::string typed;
        double stores;
    };
    // Opacity: percent, one decimal, held to 0...100 %.
    const Case opacityCases[] = {
        {"a third", 0.333, "33.3", "50", 0.5},
        {"above 100 %", 0.4, "40", "150", 1},
        {"below 0 %", 0.4, "40", "-5", 0},
        {"added to the shown number", 0.4, "40", "+10", 0.5},
        {"no number keeps it", 0.4, "40", "abc", 0.4},
        {"division by zero keeps it", 0.4, "40", "/0", 0.4},
    };
    // A leading plus is relative but a leading minus is a sign: over 40, "+10" gives 50 and stores
    // 0.5, while "-5" is the number -5 and is raised to 0. Had it been a subtraction, 35 would
    // have stored 0.35. Input that yields no number, such as "abc" or "/0", writes nothing that
    // changes the stored value.
    for (const auto& c : opacityCases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values{c.stored};
        const auto percent = projectedBindings(bindingsOver(values), opacityPercent());
        EXPECT_EQ(shownText(percent), c.shows);
        type(percent, c.typed);
        EXPECT_DOUBLE_EQ(values[0], c.stores);
    }

    // Geometry: points as they are, the scale in percent and never below 0.
    std::vector<IconPosition> positions{{{12.34, 0}, 0.4}, {{10, 5}, 1}};
    const auto bindings = bindingsOver(positions);
    // One decimal is shown, so 12.34 appears as "12.3"; the stored number keeps its precision.
    EXPECT_EQ(shownText(projectedBindings(std::vector{bindings[0]}, positionX())), "12.3");
    // The two x offsets, 12.34 and 10, differ, so the field is empty instead of showing one of
    // them.
    EXPECT_EQ(shownText(projectedBindings(bindings, positionX())), "");
    // A relative expression is applied to each number on its own, even though the field shows
    // nothing. +5 - 3 adds 2: 12.34 becomes 14.34 and 10 becomes 12. The first result also shows
    // that the sum starts from the stored 12.34, not from the displayed 12.3.
    type(projectedBindings(bindings, positionX()), "+5 - 3");
    EXPECT_DOUBLE_EQ(positions[0].translationInPoints.dx, 14.34);
    EXPECT_DOUBLE_EQ(positions[1].translationInPoints.dx, 12);
    EXPECT_DOUBLE_EQ(positions[1].translationInPoints.dy, 5);
    // The minus is again a sign, so -20 % is raised to the lower limit of 0.
    type(projectedBindings(bindings, scalePercent()), "-20");
    EXPECT_EQ(positions[0].scale, 0);
    // Unlike opacity, the scale has no upper limit at 100 %: 150 is stored as 1.5.
    type(projectedBindings(bindings, scalePercent()), "150");
    EXPECT_DOUBLE_EQ(positions[1].scale, 1.5);
    // The scale is moved off its initial value first, so that the reset has something to restore.
    // It must touch the scale alone, which is why the x offset of 14.34 is checked again at the
    // end.
    positions[0].scale = 0.4;
    resetScale(bindings);
    EXPECT_EQ(positions[0].scale, 1);
    EXPECT_EQ(shownText(projectedBindings(std::vector{bindings[0]}, scalePercent())), "100");
    EXPECT_EQ(positions[0].translationInPoints.dx, 14.34);
}

// For translucency, blur and shadow, the strength and the on state live in one value, and editing
// the strength also changes the state. Code that writes these values has to keep the two in step.
TEST(InspectorValuePaths, TypingAStrengthSwitchesTheEffectOnAndResetsRestoreTheInitialValues) {
    // Translucency off at 0.3: the switch is off, the field shows 30.
    std::vector<IconTranslucency> translucency{{false, 0.3}};
    const auto translucent = bindingsOver(translucency);
    EXPECT_FALSE(MultiToggle(projectedBindings(translucent, translucencyEnabled())).state() == MultiToggle::State::on);
    EXPECT_EQ(shownText(projectedBindings(translucent, translucencyPercent())), "30");
    // One write changes both parts: (off, 0.3) becomes (on, 0.4).
    type(projectedBindings(translucent, translucencyPercent()), "40");
    EXPECT_EQ(translucency[0], IconTranslucency(true, 0.4));
    // The value is set to off at 0.9 so that the reset has to change both the switch and the
    // amount to reach (on, 0.5).
    translucency[0] = {false, 0.9};
    resetTranslucency(translucent);
    EXPECT_EQ(translucency[0], IconTranslucency(true, 0.5));

    std::vector<IconBlurMaterial> blur{{false, 0.2}, {true, 0.8}};
    const auto blurred = bindingsOver(blur);
    // Only the first binding is passed, so the switched-off blur goes from 0.2 to on at 0.4 and
    // the second blur is left out of the edit.
    type(projectedBindings(std::vector{blurred[0]}, blurStrengthPercent()), "40");
    EXPECT_EQ(blur[0], IconBlurMaterial(true, 0.4));
    // 250 % is held to 1 for a stored strength, and the edit goes to both bindings.
    type(projectedBindings(blurred, blurStrengthPercent()), "250");
    EXPECT_EQ(blur[0], IconBlurMaterial(true, 1));
    resetBlur(std::vector{blurred[1]});
    EXPECT_EQ(blur[1], IconBlurMaterial::initial());

    // A shadow that is off comes back neutral when its opacity is edited or
    // reset; choosing "Off" afterwards keeps the opacity.
    std::vector<IconShadow> shadows{{IconShadow::Kind::none, 0.2}, {IconShadow::Kind::layerColor, 0.9}};
    const auto shadowed = bindingsOver(shadows);
    // The kind `none` stands for the off state, so an opacity edit has to pick a kind as well: 75
    // gives a neutral shadow at 0.75.
    type(projectedBindings(std::vector{shadowed[0]}, shadowOpacityPercent()), "75");
    EXPECT_EQ(shadows[0], IconShadow(IconShadow::Kind::neutral, 0.75));
    // A shadow that is already on keeps its kind, so `layerColor` stays and 120 % is held to 1.
    // The first shadow is written too, which is why its opacity is 1 and no longer 0.75 in the
    // next check.
    type(projectedBindings(shadowed, shadowOpacityPercent()), "120");
    EXPECT_EQ(shadows[1], IconShadow(IconShadow::Kind::layerColor, 1));
    // Pickers work on case numbers, so the kind goes through `caseNumberBindings` and is written
    // as an int. The kind projection changes the kind alone and leaves the opacity at 1.
    caseNumberBindings(projectedBindings(std::vector{shadowed[0]}, shadowKind()))[0].setValue(
        int(IconShadow::Kind::none));
    EXPECT_EQ(shadows[0], IconShadow(IconShadow::Kind::none, 1));
    // The reset follows the same rule as typing: `none` becomes neutral, an existing `layerColor`
    // is kept, and both opacities go to 0.5.
    resetShadowOpacity(shadowed);
    EXPECT_EQ(shadows[0], IconShadow(IconShadow::Kind::neutral, 0.5));
    EXPECT_EQ(shadows[1], IconShadow(IconShadow::Kind::layerColor, 0.5));

    // Visibility is the hidden flag turned round.
    bool hidden = true;
    // Both directions are inverted: hidden reads as an off switch, and switching on writes false.
    const dk::Binding<bool> hiddenBinding([&] { return hidden; }, [&](bool value) { hidden = value; });
    MultiToggle visible(projectedBindings(std::vector{hiddenBinding}, visibility()));
    EXPECT_EQ(visible.state(), MultiToggle::State::off);
    visible.set(true);
    EXPECT_FALSE(hidden);

    std::vector<double> opacity{0.4};
    resetOpacity(bindingsOver(opacity));
    EXPECT_EQ(opacity[0], 1);
}

TEST(InspectorValuePaths, PickersOfferTheirEntriesInDisplayGroups) {
    // The menus are reduced to their titles, nested by group, so that a comparison covers the
    // order of the entries and where the separations fall.
    const auto titles = [](const PickerMenu& menu) {
        std::vector<std::vector<std::string>> groups;
        for (const auto& group : menu) {
            auto& names = groups.emplace_back();
            for (const auto& entry : group) names.push_back(entry.title);
        }
        return groups;
    };
    using Groups = std::vector<std::vector<std::string>>;
    // The outer lists are the display groups. Moving an entry across a group boundary fails this
    // check even when the overall order stays the same.
    EXPECT_EQ(titles(blendModeMenu()), (Groups{{"Normal"},
                                               {"Darken", "Multiply", "Plus Darker"},
                                               {"Lighten", "Screen", "Plus Lighter"},
                                               {"Overlay", "Soft Light", "Hard Light"}}));
    // "Automatic" is shown for a stored shadow but never offered.
    EXPECT_EQ(titles(shadowKindMenu()), (Groups{{"Neutral", "Chromatic"}, {"Off"}}));
    EXPECT_EQ(shadowKindTitle(IconShadow::Kind::automatic), "Automatic");
    EXPECT_EQ(titles(mirroringMenu()), (Groups{{"Inherited"}, {"Never", "In Right to Left"}}));
    EXPECT_EQ(titles(lightingMenu()), (Groups{{"Individual", "Combined"}}));
    EXPECT_EQ(lightingMenu()[0][0].image, "custom.image.mode.individual");

    // Mirroring choices both ways.
    const std::pair<std::optional<bool>, MirroringChoice> mirroring[] = {{std::nullopt, MirroringChoice::inherited},
                                                                         {false, MirroringChoice::fixed},
                                                                         {true, MirroringChoice::mirror}};
    // The absent value is a choice of its own, distinct from false: nullopt means inherited, false
    // means fixed. `written` starts as true, so writing the first two choices has to change it,
    // including clearing it back to nullopt.
    for (const auto& [mirrorable, choice] : mirroring) {
        EXPECT_EQ(mirroringChoice().read(IconAssetMirroring{mirrorable}), int(choice));
        IconAssetMirroring written{true};
        mirroringChoice().write(written, int(choice));
        EXPECT_EQ(written.mirrorable, mirrorable);
    }

    // Two groups with different blend modes show "Multiple"; a choice sets both.
    std::vector<IconBlendMode> modes{IconBlendMode::normal, IconBlendMode::multiply};
    // The picker holds ints, so the title function has to turn the number back into a case before
    // asking for its name.
    MultiPicker<int> picker(caseNumberBindings(bindingsOver(modes)), [](const int& mode) {
        return std::string(IconBlendMode(IconBlendMode::Case(mode)).name());
    });
    EXPECT_EQ(picker.valueTitle(), "Multiple");
    // Choosing writes to every binding, whatever each held before: normal and multiply both become
    // screen.
    picker.choose(int(IconBlendMode::screen));
    EXPECT_EQ(modes, (std::vector<IconBlendMode>{IconBlendMode::screen, IconBlendMode::screen}));
}

// A focused section edits one slot, and its label names that slot along the section's own
// component. The same configuration therefore reads "Dark" in an appearance section and "Pocketa /
// Deskara" in an idiom section.
TEST(InspectorSections, TheFocusMenuNamesThePreviewedSlotAlongThePrimaryComponent) {
    struct Case {
        Platform platform;
        Rendition rendition;
        SupportedPlatforms platforms;
        Slot::Component component;
        std::string label;
    };
    // With unique shapes for the platforms, the idiom label names a single platform: "Deskara"
    // here, where the default platforms give the shared "Pocketa / Deskara".
    const SupportedPlatforms unique{SupportedPlatforms::Squares::makeUnique(true, true),
                                    SupportedPlatforms::Circles::makeUnique(true)};
    const Case cases[] = {
        {Platform::Pocketa, Rendition::darkColor, SupportedPlatforms::defaultValue(), Slot::Component::appearance,
         "Dark"},
        {Platform::Pocketa, Rendition::lightColor, SupportedPlatforms::defaultValue(), Slot::Component::appearance,
         "Default"},
        {Platform::Pocketa, Rendition::lightTint, SupportedPlatforms::defaultValue(), Slot::Component::appearance,
         "Mono"},
        {Platform::Deskara, Rendition::darkColor, SupportedPlatforms::defaultValue(), Slot::Component::idiom,
         "Pocketa / Deskara"},
        {Platform::Deskara, Rendition::darkColor, unique, Slot::Component::idiom, "Deskara"},
        {Platform::Wristal, Rendition::darkColor, unique, Slot::Component::idiom, "Wristal"},
    };
    bool focused = true;
    for (const auto& c : cases) {
        // Platform and rendition are set through the unvalidated fields, while the section is
        // compared with the validated slot, so the expectation follows whatever validation makes
        // of the combination.
        auto configuration = EnvironmentValues::defaultRenderingConfiguration();
        configuration.unvalidatedPlatform = c.platform;
        configuration.unvalidatedRendition = c.rendition;
        configuration.supportedPlatforms = c.platforms;
        // The focus flag is a binding to the local `focused`. Assigning that local below therefore
        // changes what the section reports without rebuilding it.
        const InspectorSection section{"Color",
                                       c.component,
                                       true,
                                       {[&] { return focused; }, [&](bool value) { focused = value; }}};
        // The first argument picks the label: false names the slice, true gives "All" whatever the
        // slot is.
        EXPECT_EQ(section.focusedSliceLabel(false, configuration), c.label);
        EXPECT_EQ(section.focusedSliceLabel(true, configuration), "All");
        // The previous iteration left the flag false, so it has to be set again before the focused
        // state is checked.
        focused = true;
        EXPECT_EQ(section.exclusiveSlot(configuration), configuration.validatedSpecializationSlot());
        // The section passes its focus and its component to its content through the environment,
        // so the controls inside learn from there which slot component they edit.
        const auto inside = section.contentEnvironment(EnvironmentValues());
        EXPECT_TRUE(inside.focusOnPrimarySlotComponent);
        EXPECT_EQ(inside.primarySlotComponent, c.component);
        // Without focus there is no exclusive slot, which nullopt expresses; it must not fall back
        // to the base slot.
        focused = false;
        EXPECT_EQ(section.exclusiveSlot(configuration), std::nullopt);
    }

    // The outline starts at the header text: the first section has no gap above it.
    const GXRect bounds(0, 0, 300, 200);
    // The inset of 4 applies to the left and right edges, so the width is 300 - 2 * 4 = 292. A
    // later section also leaves out 20 points at the top: y becomes 20 and the height 200 - 20 =
    // 180.
    EXPECT_EQ(InspectorSection::selectionIndicatorRect(bounds, true, 4), GXRect(4, 0, 292, 200));
    EXPECT_EQ(InspectorSection::selectionIndicatorRect(bounds, false, 4), GXRect(4, 20, 292, 180));
}

class InspectorMenus : public SelectionDocumentTest {};

TEST_F(InspectorMenus, CopyAndPasteItemsNameThePropertyAndFollowTheSelectionAndPasteboard) {
    // Three layers in one group give a source, a target for the whole property and a target for a
    // single slot, so the steps do not overwrite each other's results.
    open(compositionWith({{"G", {"a", "b", "c"}}}));
    // The layer is looked up by name in the current composition on each call, so no reference is
    // held across an edit.
    const auto layer = [&](const std::string& name) { return memberNamed(composition(), name).layer(); };
    // The value is 1.0 by default and 0.25 in the dark slot alone. A copy of the wrong slot would
    // therefore give 1.0.
    SpecializableProperty<double> dark(1.0);
    dark.setExplicitValue(0.25, Slot::dark());
    layer("a")->setOpacity(dark);
    layer("b")->setOpacity(SpecializableProperty<double>(1.0));
    // The properties pasteboard is reached through a static accessor and may hold earlier content.
    // It has to be empty for the check below that paste starts out disabled.
    PasteboardPropertySet::propertiesPasteboard()->clearContents();
    int beeps = 0;
    // A handler is made for each call from the selection at that time. The callback counts beeps
    // instead of sounding them, so a refused command can be detected.
    const auto handler = [&](std::initializer_list<std::string> names) {
        return PropertiesPasteboardCommandHandler{selectionOf(composition(), names), composition(), [&] { ++beeps; }};
    };

    // The items come in a fixed order, copy at index 0 and paste at index 1, which the rest of the
    // test depends on.
    const auto slice = sliceContextMenuItems(handler({"a"}), CopyablePropertyType::opacity, Slot::dark(), false);
    ASSERT_EQ(slice.size(), 2u);
    EXPECT_EQ(slice[0].title, "Copy Opacity");
    EXPECT_EQ(slice[0].systemImage, "document.on.document");
    EXPECT_EQ(slice[1].title, "Paste Opacity");
    EXPECT_EQ(slice[1].systemImage, "document.on.clipboard");
    EXPECT_TRUE(slice[0].enabled);
    EXPECT_FALSE(slice[1].enabled);
    const auto all = allVariantsContextMenuItems(handler({"a"}), CopyablePropertyType::fill);
    EXPECT_EQ(all[0].title, "Copy All Fill Variants");
    EXPECT_EQ(all[1].title, "Paste Fill Variants");
    // Members that disagree cannot be copied from.
    EXPECT_FALSE(
        sliceContextMenuItems(handler({"a", "b"}), CopyablePropertyType::opacity, Slot::dark(), false)[0].enabled);

    // A row's slot copied and pasted into another member's row slot.
    slice[0].action();
    // These items are made after the copy, because `enabled` reflects the pasteboard at the time
    // the menu is built.
    const auto into = sliceContextMenuItems(handler({"c"}), CopyablePropertyType::opacity, Slot::base(), false);
    ASSERT_TRUE(into[1].enabled);
    // The undo name is set before the action runs, since the paste edits the document.
    document->setPendingUndoActionName("Paste Opacity");
    into[1].action();
    // The source and target slots may differ: 0.25 was copied from the dark slot of "a" and is now
    // stored explicitly in the base slot of "c".
    EXPECT_EQ(layer("c")->opacity().effectiveValue(Slot::base()), 0.25);
    EXPECT_TRUE(layer("c")->opacity().hasSpecializationExactly(Slot::base()));

    // The only row outside a focused section pastes the whole property.
    allVariantsContextMenuItems(handler({"a"}), CopyablePropertyType::opacity)[0].action();
    // The last argument is true here, so the paste replaces the whole property although a single
    // slot is passed. "b" ends up equal to `dark`, with its dark specialization and not just a
    // base value.
    sliceContextMenuItems(handler({"b"}), CopyablePropertyType::opacity, Slot::base(), true)[1].action();
    EXPECT_EQ(layer("b")->opacity(), dark);
    EXPECT_EQ(beeps, 0);

    // The pasteboard still holds the opacity copied above, and the section covers that property,
    // so its paste item is enabled as well.
    const auto section =
        sectionContextMenuItems(handler({"a"}), "Color", {CopyablePropertyType::opacity}, std::nullopt);
    EXPECT_EQ(section[0].title, "Copy All Color Styles");
    EXPECT_EQ(section[1].title, "Paste Color Styles");
    EXPECT_TRUE(section[0].enabled && section[1].enabled);
    settle();
}

// The layout is computed from the kind of selection and the internal flag alone, so it can be
// checked as plain data without a document.
TEST(CompositionInspectorLayout, EachKindOfSelectionGetsItsSectionsAndInspectors) {
    using K = PropertyInspectorKind;
    using Content = IconMemberSelection::HomogeneousContent::Kind;
    struct Expected {
        std::string title;
        std::vector<K> inspectors;
    };
    const auto layout = [](Content kind, bool internal) {
        std::vector<Expected> sections;
        for (const auto& section : compositionInspectorSections(kind, internal))
            sections.push_back({section.title, section.inspectors});
        return sections;
    };
    // `Expected` has no comparison of its own, so titles and inspectors are compared one by one,
    // in order. The size check has to come first, because the loop indexes both lists by the
    // length of `a`.
    const auto equal = [](const std::vector<Expected>& a, const std::vector<Expected>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].title != b[i].title || a[i].inspectors != b[i].inspectors) return false;
        }
        return true;
    };
    EXPECT_TRUE(equal(layout(Content::layers, false), {{"Color", {K::opacity, K::blendMode, K::fill}},
                                                       {"Vitrine", {K::layerSpecular}},
                                                       {"Composition", {K::isHidden, K::imageAsset, K::geometry}}}));
    // The internal flag adds the localization section at the end. The layers above and the mixed
    // selection below are asked for without it and do not get one.
    EXPECT_TRUE(equal(layout(Content::groups, true),
                      {{"Color", {K::opacity, K::blendMode}},
                       {"Vitrine", {K::groupEffects, K::groupSpecular, K::blurMaterial, K::translucency, K::shadow}},
                       {"Composition", {K::isHidden, K::geometry}},
                       {"Localization (Internal)", {K::assetMirroring}}}));
    // A mixed selection gets what layers and groups have in common: blend mode is left out,
    // although both kinds offer it separately, and so is the whole "Vitrine" section.
    EXPECT_TRUE(equal(layout(Content::layersAndGroups, false),
                      {{"Color", {K::opacity}}, {"Composition", {K::isHidden, K::geometry}}}));
    EXPECT_TRUE(equal(layout(Content::icon, true),
                      {{"Color", {K::iconBackground}}, {"Localization (Internal)", {K::iconAssetMirroring}}}));

    // Only "Color" starts focused; every section keeps its own defaults key.
    const auto sections = compositionInspectorSections(Content::groups, true);
    EXPECT_TRUE(sections[0].isFirst && sections[0].focusedByDefault);
    std::vector<std::string> keys;
    for (const auto& section : sections) {
        // The first section is recognised by its address, so the loop has to iterate by reference;
        // a copy would never compare equal.
        EXPECT_EQ(section.isFirst, &section == &sections[0]);
        if (&section != &sections[0]) EXPECT_FALSE(section.focusedByDefault);
        keys.push_back(section.focusDefaultsKey);
    }
    // The focus state is stored under these keys. Two sections with the same key would share one
    // state, and a renamed key would lose the state saved under the old one.
    EXPECT_EQ(keys, (std::vector<std::string>{"appearance-focused", "vitrine-focused", "composition-focused",
                                              "localization-focused"}));
    EXPECT_EQ(sections[2].primarySlotComponent, Slot::Component::idiom);
}

class CompositionInspectorBindings : public SelectionDocumentTest {};

// Layers and groups are different types with separate accessors, yet an inspector has to edit them
// as one list and leave a single undo step behind.
TEST_F(CompositionInspectorBindings, AMixedSelectionEditsItsGroupsAndLayersInOneUndoStep) {
    open(compositionWith({{"G", {"a"}}, {"H", {"b", "c"}}}));
    const auto content = *selectionOf(composition(), {"G", "H", "a", "b", "c"}).homogeneousContent();
    ASSERT_EQ(content.kind, IconMemberSelection::HomogeneousContent::Kind::layersAndGroups);
    // One accessor is given for each type, and the result is one flat list of bindings: 2 groups
    // and 3 layers make 5.
    const auto bindings = contentBindings(content, inspectorAccessors::layerOpacity, inspectorAccessors::groupOpacity);
    ASSERT_EQ(bindings.size(), 5u);
    // Five separate writes have to end up in one undo step, so that a single undo takes back the
    // whole edit.
    expectOneUndoStep("Opacity Setting", [&] {
        for (const auto& binding : bindings) binding.setValue(SpecializableProperty<double>(0.5));
    });
    // Groups and layers are checked separately, because a list built from one accessor alone would
    // leave the other kind unchanged.
    for (const auto& group : composition()->groups()) EXPECT_EQ(group->opacity(), SpecializableProperty<double>(0.5));
    for (const auto& layer : composition()->flattenedLayers())
        EXPECT_EQ(layer->opacity(), SpecializableProperty<double>(0.5));
}

} // namespace
} // namespace facetry
