// The inspector column's pane as widgets, offscreen, driven as a person drives
// it: the sections a selection shows, typing into a focused row, adding a
// variation from the base row's add control, a label click that switches the
// preview, the shadow's kind picker and scrubbed opacity, and copying a row
// from its context menu into another row.

#include "PixelProbes.h"
#include "QtTestApplication.h"

#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/FillInspectorView.h>
#include <FacetryKitViews/IconColorPickerView.h>
#include <FacetryKitViews/ImageAssetInspectorView.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/MixedValueViews.h>
#include <FacetryKitViews/ScrubModifier.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <FacetryKit/IconDocument.h>
#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/PasteboardPropertySet.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <DKFoundation/DKPasteboard.h>
#include <DKFoundation/UserDefaults.h>

#include <nlohmann/json.hpp>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace facetry {
namespace {

using testing::show;
using Slot = SpecializationSlot;
using Layer = IconComposition::Layer;
using Group = IconComposition::Group;

// Drives a live CompositionInspectorView over a small document and checks what its rows show and
// what they write into the model. The fixture holds the selection and the rendering configuration,
// and the pane reaches both through getter and setter pairs. A test may set them directly, but
// must then tell the pane through selectionDidChange or modelDidChange. Edits go the other way,
// from a widget's signal into the composition, where the tests read them back by specialization
// slot. Where the pane lays out its rows after the event, the event loop has to run before they
// are looked up.
class InspectorPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Layers a and b sit in group G and layer c in group H. The lookups below go by name, so
        // the names have to stay unique.
        IconComposition::LayerList first{Layer::make("a"), Layer::make("b")};
        IconComposition::LayerList second{Layer::make("c")};
        composition = IconComposition::make({Group::make("G", first), Group::make("H", second)});
        document = IconDocument::make();
        document->setIconComposition(composition);
        configuration = EnvironmentValues::defaultRenderingConfiguration();
        configuration.supportedPlatforms = composition->supportedPlatforms();
        // A fresh start: "Color" focused, the other sections on every slot.
        for (const auto* key : {"appearance-focused", "vitrine-focused", "composition-focused"})
            dk::UserDefaults::setValue(key, std::nullopt, applicationDefaultsDomain);
        // Ties the selection to the composition before the pane gets a getter for it, in place of
        // the null one the field starts with.
        selection = IconMemberSelection(composition);
        // The callbacks capture this and read the fields at each call, so a later assignment is
        // what the pane gets next. The false leaves the internal features off; the last test makes
        // the pane again with true.
        pane = new CompositionInspectorView(InspectedDocument::of(document),
                                            {[this] { return selection; },
                                             [this](IconMemberSelection value) { selection = std::move(value); }},
                                            {[this] { return configuration; },
                                             [this](RenderingConfiguration value) { configuration = value; }},
                                            false, &window);
        window.resize(340, 900);
        show(window);
    }
    void TearDown() override {
        // The pane is a child of window. A deleted QObject takes itself off its parent's list, so
        // the window does not delete it a second time.
        delete pane;
        // SetUp resets the other three focus keys but not this one, so it is cleared here before
        // the next test makes its pane.
        dk::UserDefaults::setValue("localization-focused", std::nullopt, applicationDefaultsDomain);
    }

    // Looks through the layers of all groups at once, so the caller need not know the group. An
    // unknown name gives null; the tests pass names made in SetUp.
    std::shared_ptr<Layer> layer(const std::string& name) const {
        for (const auto& layer : composition->flattenedLayers()) {
            if (layer->name() == name) return layer;
        }
        return nullptr;
    }
    std::shared_ptr<Group> group(const std::string& name) const {
        for (const auto& group : composition->groups()) {
            if (group->name() == name) return group;
        }
        return nullptr;
    }
    // Replaces the whole member set and does not add to it. The selection is set before the pane
    // is told, because the pane reads it back through its getter and would otherwise show the old
    // members.
    void select(std::initializer_list<SelectableIconMember> members) {
        selection.setMembers(IconMemberSelection::MemberSet(members));
        pane->selectionDidChange();
    }
    // What the window does after a model change: the pane shows it once the event is over.
    void changed() {
        pane->modelDidChange();
        // The condition is never true, so the loop runs until its limit ends it. That lets work
        // the pane put off to the end of the event happen before the caller looks.
        processEventsUntil([] { return false; }, 3);
    }
    // Control+A selects the old text so that the typing replaces it; without it, 50 would be mixed
    // with the digits already there. Return then commits the value.
    static void typeInto(InspectorNumberField* field, const char* text) {
        field->field()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(field->field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field->field(), QString::fromUtf8(text));
        QTest::keyClick(field->field(), Qt::Key_Return);
    }
    // Keeps the pane's order, so a comparison with a list of titles checks the order of the
    // sections too.
    std::vector<std::string> sectionTitles() const {
        std::vector<std::string> titles;
        for (const auto* section : pane->sections()) titles.push_back(section->section().title);
        return titles;
    }
    // Chooses the item, then lets the views show what it did. A menu of no
    // parent is the caller's and goes.
    static void trigger(QMenu* menu, const QString& title) {
        // A menu of no parent lives until this function returns, so its action is still there
        // while it is triggered and the events after it run.
        const std::unique_ptr<QMenu> owned(menu->parent() ? nullptr : menu);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // The loop does not stop at a match, so of two actions with one title the last is
            // chosen.
            if (action->text() == title) chosen = action;
        }
        // A failed ASSERT returns from this helper only. The calling test goes on with the failure
        // recorded.
        ASSERT_NE(chosen, nullptr) << title.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << title.toStdString();
        chosen->trigger();
        processEventsUntil([] { return false; }, 3);
    }

    // The tests read the pane's edits back from this object, so the document has to edit it and
    // not a copy.
    std::shared_ptr<IconComposition> composition;
    std::shared_ptr<IconDocument> document;
    RenderingConfiguration configuration = EnvironmentValues::defaultRenderingConfiguration();
    IconMemberSelection selection{nullptr};
    // Declared after the model fields, so it is destroyed before them, along with any widget it
    // still owns.
    QWidget window;
    CompositionInspectorView* pane = nullptr;
};

// One pane goes through six selections in turn, so each case after the first also checks that
// nothing is left over from the one before.
TEST_F(InspectorPaneTest, EachSelectionShowsItsSectionsAndProperties) {
    using P = CopyablePropertyType;
    struct Case {
        const char* name;
        std::vector<SelectableIconMember> members;
        std::vector<std::string> sections;
        std::vector<P> properties;
        // Empty where the pane shows sections instead of a message.
        std::string placeholder;
    };
    // The mixed case is not a plain intersection: blendMode stands in both the layer list and the
    // group list, yet a group and a layer together do not show it. Vitrine is left out there as
    // well.
    const Case cases[] = {
        {"layers",
         {SelectableIconMember::layer(layer("a"))},
         {"Color", "Vitrine", "Composition"},
         {P::opacity, P::blendMode, P::fill, P::isGlass, P::isHidden, P::imageName, P::position},
         ""},
        {"groups",
         {SelectableIconMember::group(group("G"))},
         {"Color", "Vitrine", "Composition"},
         {P::opacity, P::blendMode, P::lighting, P::specular, P::blurMaterial, P::translucency, P::shadow, P::isHidden,
          P::position},
         ""},
        {"a group and a layer",
         {SelectableIconMember::group(group("H")), SelectableIconMember::layer(layer("a"))},
         {"Color", "Composition"},
         {P::opacity, P::isHidden, P::position},
         ""},
        {"the icon", {SelectableIconMember::icon(composition)}, {"Color"}, {P::fill}, ""},
        {"nothing", {}, {}, {}, "No Selection"},
        {"the icon and a layer",
         {SelectableIconMember::icon(composition), SelectableIconMember::layer(layer("a"))},
         {},
         {},
         "Not Applicable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper select takes an initializer list, so the vector is passed by its iterators
        // and the pane is told by hand.
        selection.setMembers(IconMemberSelection::MemberSet(c.members.begin(), c.members.end()));
        pane->selectionDidChange();
        EXPECT_EQ(sectionTitles(), c.sections);
        // The properties of all sections go into one list, which fixes their order across the pane
        // but not which section holds which.
        std::vector<P> shown;
        for (const auto* section : pane->sections()) {
            for (const auto* inspector : section->inspectors()) shown.push_back(inspector->copyablePropertyType());
        }
        EXPECT_EQ(shown, c.properties);
        EXPECT_EQ(pane->placeholder() ? pane->placeholder()->text().toStdString() : "", c.placeholder);
    }
    // The first section is focused on the appearance, the others edit every slot.
    select({SelectableIconMember::group(group("G"))});
    EXPECT_EQ(pane->section("Color")->focusMenu()->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(pane->section("Vitrine")->focusMenu()->currentText(), QStringLiteral("All"));
}

TEST_F(InspectorPaneTest, AVariationAddedFromTheBaseRowIsEditedInItsOwnRow) {
    // Set before select, whose notice to the pane is what makes it read the dark preview.
    configuration.unvalidatedRendition = Rendition::darkColor;
    select({SelectableIconMember::layer(layer("a"))});
    // Edit every slot of the colour section.
    pane->section("Color")->focusMenu()->activated(1);
    // The section lays out its rows again after the event, so the inspector is looked up once the
    // loop has run.
    processEventsUntil([] { return false; }, 3);
    auto* opacity = pane->inspector(CopyablePropertyType::opacity);
    ASSERT_NE(opacity, nullptr);
    // No variation is set yet, so there is the base row alone even with every slot on show.
    ASSERT_EQ(opacity->rows().size(), 1u);

    // The add control appears while the pointer is over the base row.
    EXPECT_EQ(opacity->accessoryButton(0), nullptr);
    // Sets the hover state directly in place of moving a pointer over the row.
    opacity->setHoveredRow(0);
    QToolButton* add = opacity->accessoryButton(0);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->menu(), nullptr);
    trigger(add->menu(), QStringLiteral("Vary for Dark"));
    // The new variation takes the row after the base row, so index 1 is the dark one from here on.
    ASSERT_EQ(opacity->rows().size(), 2u);
    EXPECT_EQ(opacity->rowLabel(1)->text(), QStringLiteral("Dark"));

    // The dark row shows the dark preview: its field takes the typing, the base row's does not.
    auto* darkField = descendantWidget<InspectorNumberField>(*opacity->rowWidget(1));
    ASSERT_NE(darkField, nullptr);
    EXPECT_FALSE(descendantWidget<InspectorNumberField>(*opacity->rowWidget(0))->isEnabled());
    ASSERT_TRUE(darkField->isEnabled());
    typeInto(darkField, "50");
    // The field takes percent and the model holds a fraction, so 50 becomes 0.5. The explicit
    // value is the dark slot's own entry, and the base still gives its default of 1.0.
    EXPECT_EQ(layer("a")->opacity().explicitValue(Slot::dark()), 0.5);
    EXPECT_EQ(layer("a")->opacity().effectiveValue(Slot::base()), 1.0);
    EXPECT_EQ(document->pendingUndoActionName(), std::optional<std::string>("Opacity Setting"));

    // A click on the base row's label switches the preview back to light; the rows follow.
    QTest::mouseClick(opacity->rowLabel(0), Qt::LeftButton);
    // The click writes the configuration through the setter at once, so it can be read before the
    // loop runs. The rows need the loop first.
    EXPECT_EQ(configuration.validatedSpecializationSlot().appearance, Appearance::light);
    processEventsUntil([] { return false; }, 3);
    EXPECT_TRUE(descendantWidget<InspectorNumberField>(*opacity->rowWidget(0))->isEnabled());
    EXPECT_FALSE(descendantWidget<InspectorNumberField>(*opacity->rowWidget(1))->isEnabled());

    // Removing it from the row's remove button.
    opacity->setHoveredRow(1);
    // On the base row the accessory is a menu that adds; on a variation's row it is a plain button
    // that removes.
    ASSERT_NE(opacity->accessoryButton(1), nullptr);
    opacity->accessoryButton(1)->click();
    processEventsUntil([] { return false; }, 3);
    // Asks for the dark slot's own entry. An effective value would not do, since it may come from
    // the base.
    EXPECT_FALSE(layer("a")->opacity().hasSpecializationExactly(Slot::dark()));
    EXPECT_EQ(opacity->rows().size(), 1u);
}

TEST_F(InspectorPaneTest, TheShadowKindIsPickedAndItsOpacityScrubbedAcrossTheSelectedGroups) {
    // Both groups are selected, so each edit below has to reach the two of them.
    select({SelectableIconMember::group(group("G")), SelectableIconMember::group(group("H"))});
    auto* shadow = pane->inspector(CopyablePropertyType::shadow);
    ASSERT_NE(shadow, nullptr);
    auto* kind = descendantWidget<MultiPickerView>(*shadow, QStringLiteral("shadowKind"));
    ASSERT_NE(kind, nullptr);
    // Neutral, Chromatic, a divider, Off: "Automatic" is never offered.
    QStringList items;
    for (int i = 0; i < kind->picker()->count(); ++i) items << kind->picker()->itemText(i);
    EXPECT_EQ(items, (QStringList{"Neutral", "Chromatic", "", "Off"}));
    // QComboBox sends activated for a person's choice and not for an index set by code, so the
    // signal is emitted here by hand.
    kind->picker()->activated(kind->picker()->findText(QStringLiteral("Chromatic")));
    // Only the kind was picked. The opacity of 0.5 is the starting point for the scrub below.
    for (const auto* name : {"G", "H"})
        EXPECT_EQ(group(name)->shadow().effectiveValue(Slot::base()), IconShadow(IconShadow::Kind::layerColor, 0.5));

    auto* opacity = descendantWidget<InspectorNumberField>(*shadow, QStringLiteral("shadowOpacity"));
    ASSERT_NE(opacity, nullptr);
    // The drag goes to the scrubber's own surface and not to the text field, which takes typing.
    QWidget* surface = opacity->fieldScrubber()->surface();
    const QPoint start = surface->rect().center();
    QTest::mousePress(surface, Qt::LeftButton, {}, start);
    // The first 6 points only start the drag. The value moves with the rest, 46 - 6 = 40 points,
    // which at half a percent each adds 20 to the 50 percent.
    QTest::mouseMove(surface, start + QPoint(6, 0));
    QTest::mouseMove(surface, start + QPoint(46, 0));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, start + QPoint(46, 0));
    // Half a percent per point over 40 points: 50 % to 70 %, kind kept.
    for (const auto* name : {"G", "H"})
        EXPECT_EQ(group(name)->shadow().effectiveValue(Slot::base()), IconShadow(IconShadow::Kind::layerColor, 0.7));
    // The field is the widget found before the scrub, so this also checks that a model change
    // updates it in place.
    changed();
    EXPECT_EQ(opacity->field()->text(), QStringLiteral("70"));
}

TEST_F(InspectorPaneTest, ARowsValueIsCopiedFromItsContextMenuAndPastedIntoAnotherSlot) {
    SpecializableProperty<double> opacity(1.0);
    // Set before the selection, so the layer already has a base row and a dark row when the pane
    // lays them out.
    opacity.setExplicitValue(0.3, Slot::dark());
    layer("a")->setOpacity(opacity);
    select({SelectableIconMember::layer(layer("a"))});
    auto* color = pane->section("Color");
    // Index 1 of the focus menu shows every slot. The default, index 0, would leave a single row,
    // and there would be no second one to copy from.
    color->focusMenu()->activated(1);
    processEventsUntil([] { return false; }, 3);
    auto* rows = pane->inspector(CopyablePropertyType::opacity);
    ASSERT_EQ(rows->rows().size(), 2u);
    // The first label of several rows offers every variation; every row its own slot.
    std::unique_ptr<QMenu> all(rows->makeAllVariantsMenu());
    // This menu is not triggered, so the test owns it itself; trigger would free a menu of no
    // parent.
    EXPECT_EQ(all->actions().at(0)->text(), QStringLiteral("Copy All Opacity Variants"));
    // Row 1 is the dark one with 0.3 and row 0 the base. The second menu is made after the copy,
    // so its paste item is built with the value already on the pasteboard.
    trigger(rows->makeSliceMenu(1), QStringLiteral("Copy Opacity"));
    trigger(rows->makeSliceMenu(0), QStringLiteral("Paste Opacity"));
    EXPECT_EQ(layer("a")->opacity().explicitValue(Slot::base()), 0.3);
    // Copying leaves the source slot as it was.
    EXPECT_EQ(layer("a")->opacity().explicitValue(Slot::dark()), 0.3);

    // The section's header copies and pastes every property it shows.
    std::unique_ptr<QMenu> header(pane->section("Color")->makeContextMenu());
    EXPECT_EQ(header->actions().at(0)->text(), QStringLiteral("Copy All Color Styles"));
    EXPECT_EQ(header->actions().at(1)->text(), QStringLiteral("Paste Color Styles"));
}

// The kind picker's entries as a person reads them, dividers as empty titles.
QStringList pickerItems(const QComboBox* picker) {
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    return items;
}

// findText gives -1 for a title that is not there, so the index is checked before use. The index
// is set first, so a handler that reads the picker finds the new choice, and activated is then
// emitted because setCurrentIndex does not send it.
void choose(QComboBox* picker, const char* title) {
    const int index = picker->findText(QString::fromUtf8(title));
    ASSERT_GE(index, 0) << title;
    picker->setCurrentIndex(index);
    picker->activated(index);
}

TEST_F(InspectorPaneTest, EachFillRowWritesItsOwnSlotAndShowsTheWellsOfItsKind) {
    const IconColor red = IconColor::sRGB(1, 0, 0, 1);
    const IconColor blue = IconColor::sRGB(0, 0, 1, 1);
    const IconFill darkFill = IconFill::linearGradient(red, blue);
    // Layer a gets a base and a dark fill and layer b a base fill only. The base row then has two
    // colours of one kind, and the dark row belongs to one layer of the two.
    layer("a")->setFill(
        SpecializableProperty<IconFill>({{Slot::base(), IconFill::solid(red)}, {Slot::dark(), darkFill}}, IconFill()));
    layer("b")->setFill(SpecializableProperty<IconFill>({{Slot::base(), IconFill::solid(blue)}}, IconFill()));
    select({SelectableIconMember::layer(layer("a")), SelectableIconMember::layer(layer("b"))});
    pane->section("Color")->focusMenu()->activated(1);
    processEventsUntil([] { return false; }, 3);

    auto* fill = dynamic_cast<FillInspectorView*>(pane->inspector(CopyablePropertyType::fill));
    ASSERT_NE(fill, nullptr);
    ASSERT_EQ(fill->rows().size(), 2u);
    EXPECT_EQ(fill->rowLabel(0)->text(), QStringLiteral("Fill"));
    ASSERT_NE(fill->kindPicker(0), nullptr);
    EXPECT_EQ(pickerItems(fill->kindPicker(0)), (QStringList{"None", "Automatic", "", "Solid", "Gradient", ""}));
    // The picker compares kinds and not whole fills: red and blue differ, but both are solid.
    EXPECT_EQ(fill->kindPicker(0)->currentText(), QStringLiteral("Solid"));
    ASSERT_NE(fill->firstWell(0), nullptr);
    // A solid fill has one colour, so the second well is missing rather than disabled.
    EXPECT_EQ(fill->secondWell(0), nullptr);
    // Only one layer has the dark variation: its row reads "Multiple", without controls.
    EXPECT_EQ(fill->kindPicker(1), nullptr);
    EXPECT_EQ(fill->colorControls(1), nullptr);

    // "Gradient" in the base row makes both base fills automatic gradients of
    // their colours; the dark variation stays, and two wells show at once.
    choose(fill->kindPicker(0), "Gradient");
    // Each layer keeps its own colour, red for a and blue for b. One colour is not spread over
    // both.
    EXPECT_EQ(layer("a")->fill().explicitValue(Slot::base()), IconFill::automaticGradient(red));
    EXPECT_EQ(layer("b")->fill().explicitValue(Slot::base()), IconFill::automaticGradient(blue));
    EXPECT_EQ(layer("a")->fill().explicitValue(Slot::dark()), darkFill);
    EXPECT_EQ(document->pendingUndoActionName(), std::optional<std::string>("Fill Setting"));
    // The model changes at once, as the checks above show, but the second well comes with a later
    // layout, so the test waits for it.
    ASSERT_TRUE(processEventsUntil([&] { return fill->secondWell(0) != nullptr; }));
    EXPECT_EQ(fill->firstWell(0)->picker().overlayLabel(), "Auto");

    // Alone and previewed dark, the layer's dark row edits the dark slot only.
    configuration.unvalidatedRendition = Rendition::darkColor;
    select({SelectableIconMember::layer(layer("a"))});
    // Looked up again after the new selection, so the test does not rest on the old pointer.
    fill = dynamic_cast<FillInspectorView*>(pane->inspector(CopyablePropertyType::fill));
    ASSERT_NE(fill->kindPicker(1), nullptr);
    // Under the dark preview the base row is shown but locked, so the edit below can go to the
    // dark slot alone.
    EXPECT_FALSE(fill->kindPicker(0)->isEnabled());
    ASSERT_TRUE(fill->kindPicker(1)->isEnabled());
    EXPECT_EQ(fill->kindPicker(1)->currentText(), QStringLiteral("Gradient"));
    choose(fill->kindPicker(1), "None");
    // Choosing None stores a fill of kind none and does not remove the variation. Without an
    // entry, the explicit value read here would be empty.
    EXPECT_EQ(layer("a")->fill().explicitValue(Slot::dark())->kind, IconFill::Kind::none);
    EXPECT_EQ(layer("a")->fill().explicitValue(Slot::base()), IconFill::automaticGradient(red));
    // The controls still exist for None but are hidden. isVisibleTo asks about their own state
    // within the inspector, whether or not the window is on screen.
    ASSERT_TRUE(
        processEventsUntil([&] { return fill->colorControls(1) && !fill->colorControls(1)->isVisibleTo(fill); }));
}

TEST_F(InspectorPaneTest, TheFocusedFillRowWritesTheVariationOfThePreviewedAppearance) {
    const IconColor blue = IconColor::sRGB(0, 0, 1, 1);
    // The layer has no dark entry, so the edit below has to make one and not change an existing
    // one.
    layer("b")->setFill(SpecializableProperty<IconFill>({{Slot::base(), IconFill::solid(blue)}}, IconFill()));
    configuration.unvalidatedRendition = Rendition::darkColor;
    select({SelectableIconMember::layer(layer("b"))});
    auto* fill = dynamic_cast<FillInspectorView*>(pane->inspector(CopyablePropertyType::fill));
    ASSERT_NE(fill, nullptr);
    ASSERT_TRUE(fill->model().isFocusedMode());
    // Focused mode shows one row for the previewed slot, whether or not that slot has an entry of
    // its own.
    ASSERT_EQ(fill->rows().size(), 1u);
    choose(fill->kindPicker(), "Gradient");
    // The gradient takes the blue that the dark slot got from the base, and the result goes into
    // the dark slot while the base stays solid.
    EXPECT_EQ(layer("b")->fill().explicitValue(Slot::dark()), IconFill::automaticGradient(blue));
    EXPECT_EQ(layer("b")->fill().explicitValue(Slot::base()), IconFill::solid(blue));
}

TEST_F(InspectorPaneTest, AMonoFillVariationAddedFromTheBaseRowStartsInGreys) {
    const IconColor blue = IconColor::sRGB(0, 0, 1, 1);
    layer("b")->setFill(SpecializableProperty<IconFill>({{Slot::base(), IconFill::solid(blue)}}, IconFill()));
    // A tinted rendition previews the slot that the menu calls Mono and the model calls tinted.
    configuration.unvalidatedRendition = Rendition::lightTint;
    select({SelectableIconMember::layer(layer("b"))});
    pane->section("Color")->focusMenu()->activated(1);
    processEventsUntil([] { return false; }, 3);
    auto* fill = pane->inspector(CopyablePropertyType::fill);
    ASSERT_NE(fill, nullptr);
    fill->setHoveredRow(0);
    QToolButton* add = fill->accessoryButton(0);
    // Tests the pointer before asking it for its menu, so a missing button fails the test and does
    // not crash it.
    ASSERT_TRUE(add && add->menu());
    trigger(add->menu(), QStringLiteral("Vary for Mono"));
    const auto mono = layer("b")->fill().explicitValue(Slot::tinted());
    // The lines below reach into the optional, so it has to hold a value first.
    ASSERT_TRUE(mono.has_value());
    EXPECT_EQ(mono->kind, IconFill::Kind::solid);
    // The new variation keeps the base fill's kind and puts its colour through grayscale, so it
    // starts as a grey of the same blue.
    EXPECT_EQ(mono->primaryColor, grayscale(blue));
    EXPECT_EQ(layer("b")->fill().explicitValue(Slot::base()), IconFill::solid(blue));
    // Adding a variation has its own undo name, apart from the "Fill Setting" that a change of
    // kind gets.
    EXPECT_EQ(document->pendingUndoActionName(), std::optional<std::string>("Add Fill Variation"));
}

TEST_F(InspectorPaneTest, TheBackgroundRowsOfferTheBackgroundKindsOnlyInTheColourRenditions) {
    select({SelectableIconMember::icon(composition)});
    auto* fill = dynamic_cast<FillInspectorView*>(pane->inspector(CopyablePropertyType::fill));
    ASSERT_NE(fill, nullptr);
    // The icon's fill offers the two system kinds and has no None, unlike the fill of a layer.
    EXPECT_EQ(pickerItems(fill->kindPicker()),
              (QStringList{"Automatic", "", "Solid", "Gradient", "", "System Light", "System Dark"}));
    choose(fill->kindPicker(), "System Dark");
    EXPECT_EQ(composition->fill().effectiveValue(Slot::base()).kind, IconFill::Kind::systemDark);

    // The test sets the rendition behind the pane's back, so changed is needed to make it look
    // again.
    configuration.unvalidatedRendition = Rendition::darkTint;
    changed();
    // The fill rows are gone in the tinted rendition, not just disabled, and the note takes their
    // place.
    EXPECT_EQ(pane->inspector(CopyablePropertyType::fill), nullptr);
    auto* note = descendantWidget<QLabel>(*pane, QStringLiteral("backgroundNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("The background layer cannot be edited in Mono mode."));

    configuration.unvalidatedRendition = Rendition::lightColor;
    changed();
    // The earlier pointer belongs to rows that were taken away, so the inspector has to be looked
    // up anew.
    fill = dynamic_cast<FillInspectorView*>(pane->inspector(CopyablePropertyType::fill));
    ASSERT_NE(fill, nullptr);
    // The kind comes from the model, so the time spent in the tinted rendition does not lose it.
    EXPECT_EQ(fill->kindPicker()->currentText(), QStringLiteral("System Dark"));
}

TEST_F(InspectorPaneTest, EachImageRowNamesTheImageOfItsSlot) {
    using Names = SpecializableProperty<std::optional<AssetName>>;
    // Layer a names an image for the base and the dark slot and layer b for the base alone, so the
    // two rows differ in how they treat a mixed selection.
    layer("a")->setImageName(
        Names({{Slot::base(), AssetName("a.svg")}, {Slot::dark(), AssetName("a-dark.svg")}}, std::nullopt));
    layer("b")->setImageName(Names({{Slot::base(), AssetName("b.svg")}}, std::nullopt));
    // A row may have no slice view. The lambda gives a fixed text for that case in place of
    // following a null pointer.
    const auto title = [](ImageAssetInspectorView* rows, std::size_t row) {
        auto* slice = rows->sliceView(row);
        return slice ? slice->menuButton()->text() : QStringLiteral("no control");
    };

    select({SelectableIconMember::layer(layer("a")), SelectableIconMember::layer(layer("b"))});
    auto* image = dynamic_cast<ImageAssetInspectorView*>(pane->inspector(CopyablePropertyType::imageName));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->rows().size(), 2u);
    EXPECT_EQ(image->rowLabel(0)->text(), QStringLiteral("Image"));
    // Both layers have a base image, a.svg and b.svg, so the row keeps its control and reads
    // "Multiple". The dark image belongs to one layer only, so that row has no control.
    EXPECT_EQ(title(image, 0), QStringLiteral("Multiple"));
    EXPECT_EQ(title(image, 1), QStringLiteral("no control"));

    select({SelectableIconMember::layer(layer("a"))});
    // With layer a alone nothing is mixed, and each row names its own slot's image.
    image = dynamic_cast<ImageAssetInspectorView*>(pane->inspector(CopyablePropertyType::imageName));
    EXPECT_EQ(title(image, 0), QStringLiteral("a.svg"));
    EXPECT_EQ(title(image, 1), QStringLiteral("a-dark.svg"));
    // Another image for the dark slot shows once the model tells the pane.
    layer("a")->setImageName(
        Names({{Slot::base(), AssetName("a.svg")}, {Slot::dark(), AssetName("night.png")}}, std::nullopt));
    changed();
    EXPECT_EQ(title(image, 1), QStringLiteral("night.png"));
}

TEST_F(InspectorPaneTest, MovingTheSelectionToAnotherLayerKeepsTheRowsAndShowsThatLayersValues) {
    using Names = SpecializableProperty<std::optional<AssetName>>;
    layer("a")->setOpacity(SpecializableProperty<double>(0.25));
    layer("b")->setOpacity(SpecializableProperty<double>(0.75));
    // Layer a has one image row and layer b two, so the move from a to b has to add a row inside
    // sections that stay.
    layer("a")->setImageName(Names({{Slot::base(), AssetName("a.svg")}}, std::nullopt));
    layer("b")->setImageName(
        Names({{Slot::base(), AssetName("b.svg")}, {Slot::dark(), AssetName("b-dark.svg")}}, std::nullopt));

    select({SelectableIconMember::layer(layer("a"))});
    // A copy of the pointers, compared below to show that the sections are the same objects in the
    // same order.
    const std::vector<InspectorSectionView*> sections = pane->sections();
    auto* opacity = pane->inspector(CopyablePropertyType::opacity);
    ASSERT_NE(opacity, nullptr);
    auto* field = descendantWidget<InspectorNumberField>(*opacity, QStringLiteral("opacity"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->field()->text(), QStringLiteral("25"));

    // Guarded: a widget made again at a freed one's address would compare equal.
    const QPointer<InspectorSectionView> color(pane->section("Color"));
    const QPointer<InspectorNumberField> kept(field);
    select({SelectableIconMember::layer(layer("b"))});
    // Stops the test here if a widget was freed, because the lines below go on using the raw field
    // pointer.
    ASSERT_TRUE(color && kept);
    EXPECT_EQ(pane->sections(), sections);
    EXPECT_EQ(pane->inspector(CopyablePropertyType::opacity), opacity);
    // The same widget now shows 75 for layer b, where it showed 25 for layer a.
    EXPECT_EQ(field->field()->text(), QStringLiteral("75"));
    auto* image = dynamic_cast<ImageAssetInspectorView*>(pane->inspector(CopyablePropertyType::imageName));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->rows().size(), 2u);
    ASSERT_NE(image->sliceView(0), nullptr);
    EXPECT_EQ(image->sliceView(0)->menuButton()->text(), QStringLiteral("b.svg"));
    // The kept field now writes the newly selected layer only.
    typeInto(field, "40");
    // The typed 40 is stored as 0.4 in layer b, and layer a keeps its 0.25.
    EXPECT_EQ(layer("b")->opacity().effectiveValue(Slot::base()), 0.4);
    EXPECT_EQ(layer("a")->opacity().effectiveValue(Slot::base()), 0.25);

    // Another kind of member lays the sections out for it.
    select({SelectableIconMember::group(group("G"))});
    // Groups have no fill and layers no shadow, so this pair shows which kind the pane is laid out
    // for.
    EXPECT_EQ(pane->inspector(CopyablePropertyType::fill), nullptr);
    EXPECT_NE(pane->inspector(CopyablePropertyType::shadow), nullptr);
}

TEST_F(InspectorPaneTest, GoingBackToTheKindShownBeforeTakesItsRowsAgainForTheNewMembers) {
    using Names = SpecializableProperty<std::optional<AssetName>>;
    layer("a")->setOpacity(SpecializableProperty<double>(0.25));
    layer("b")->setOpacity(SpecializableProperty<double>(0.75));
    layer("b")->setImageName(
        Names({{Slot::base(), AssetName("b.svg")}, {Slot::dark(), AssetName("b-dark.svg")}}, std::nullopt));
    select({SelectableIconMember::layer(layer("a"))});
    // Guarded: a widget made again at a freed one's address would compare equal.
    const QPointer<InspectorSectionView> layerColor(pane->section("Color"));
    // Kept across both selection changes to show that the very same field comes back.
    const QPointer<InspectorNumberField> field(
        descendantWidget<InspectorNumberField>(*pane->inspector(CopyablePropertyType::opacity),
                                               QStringLiteral("opacity")));
    ASSERT_TRUE(layerColor && field);

    select({SelectableIconMember::group(group("G"))});
    // Held as well, since the group's rows should be set aside and taken again just like the
    // layer's.
    const QPointer<InspectorSectionView> groupColor(pane->section("Color"));
    ASSERT_TRUE(groupColor && layerColor);
    EXPECT_NE(groupColor, layerColor);
    // The layer's rows are aside: no search of the pane finds them.
    EXPECT_EQ(pane->inspector(CopyablePropertyType::fill), nullptr);
    // The guarded pointer still holds, so the section exists but is hidden.
    EXPECT_FALSE(layerColor->isVisible());
    // An edit while they are aside shows once they are back.
    layer("b")->setOpacity(SpecializableProperty<double>(0.6));

    select({SelectableIconMember::layer(layer("b"))});
    // All three have to be alive: the layer's rows are back on show and the group's are now the
    // ones set aside.
    ASSERT_TRUE(layerColor && field && groupColor);
    EXPECT_EQ(pane->section("Color"), layerColor);
    EXPECT_TRUE(layerColor->isVisible());
    EXPECT_EQ(pane->inspector(CopyablePropertyType::shadow), nullptr);
    // 60 is the value set while the rows were aside. A field that kept its old text would show 25,
    // and one filled in before that edit 75.
    EXPECT_EQ(field->field()->text(), QStringLiteral("60"));
    auto* image = dynamic_cast<ImageAssetInspectorView*>(pane->inspector(CopyablePropertyType::imageName));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->rows().size(), 2u);
    EXPECT_EQ(image->sliceView(0)->menuButton()->text(), QStringLiteral("b.svg"));
    // The rows taken again write the newly selected layer only.
    typeInto(field, "40");
    EXPECT_EQ(layer("b")->opacity().effectiveValue(Slot::base()), 0.4);
    EXPECT_EQ(layer("a")->opacity().effectiveValue(Slot::base()), 0.25);

    // The other group takes the group's rows again.
    select({SelectableIconMember::group(group("H"))});
    // The rows go with the kind of member and not with one member: they were made for G and now
    // serve H.
    EXPECT_EQ(pane->section("Color"), groupColor);

    // A new focus lays the rows out for it, and lets the ones aside go: they were made for the old one.
    pane->section("Vitrine")->focusMenu()->activated(0);
    processEventsUntil([] { return false; }, 3);
    // QPointer turns null when its object is deleted, so this tells rows that were freed from rows
    // that are merely hidden.
    EXPECT_TRUE(layerColor.isNull());
    select({SelectableIconMember::layer(layer("a"))});
    ASSERT_NE(pane->section("Vitrine"), nullptr);
    // The layer's rows are made anew here and have to take up the focus chosen while a group was
    // selected.
    EXPECT_EQ(pane->section("Vitrine")->focusMenu()->currentIndex(), 0);
    // The new rows read layer a's value, 0.25, which the edits to layer b above did not touch.
    EXPECT_EQ(descendantWidget<InspectorNumberField>(*pane->inspector(CopyablePropertyType::opacity),
                                                     QStringLiteral("opacity"))
                  ->field()
                  ->text(),
              QStringLiteral("25"));
}

TEST_F(InspectorPaneTest, WithTheInternalFeaturesMirroringIsChosenPerMemberAndSwitchedForTheDocument) {
    // The pane from SetUp is deleted first, so the window holds one pane at a time. The new one
    // goes into the same field, where TearDown will delete it.
    delete pane;
    pane = new CompositionInspectorView(InspectedDocument::of(document),
                                        {[this] { return selection; },
                                         [this](IconMemberSelection value) { selection = std::move(value); }},
                                        {[this] { return configuration; },
                                         [this](RenderingConfiguration value) { configuration = value; }},
                                        true, &window);
    // A known starting value, so the click on the switch below has to turn it on.
    composition->setImplicitAssetMirroring(false);

    select({SelectableIconMember::layer(layer("a"))});
    // This section appears with the internal features on, and its title is the key it is looked up
    // by.
    auto* localization = pane->section("Localization (Internal)");
    ASSERT_NE(localization, nullptr);
    auto* mirroring = descendantWidget<MultiPickerView>(*localization, QStringLiteral("mirroring"));
    ASSERT_NE(mirroring, nullptr);
    QStringList items;
    for (int i = 0; i < mirroring->picker()->count(); ++i) items << mirroring->picker()->itemText(i);
    // The empty titles are dividers, one of them at the very end.
    EXPECT_EQ(items, (QStringList{"Inherited", "", "Never", "In Right to Left", ""}));
    EXPECT_EQ(mirroring->picker()->currentText(), QStringLiteral("Inherited"));
    mirroring->picker()->activated(mirroring->picker()->findText(QStringLiteral("Never")));
    // The setting has three states: false for Never, true for mirroring, and no value for
    // Inherited.
    EXPECT_EQ(layer("a")->assetMirroring().effectiveValue(Slot::base()).mirrorable, std::optional<bool>(false));

    // The icon's switch is the document's own setting; no member's mirroring moves.
    select({SelectableIconMember::icon(composition)});
    // The icon gets the localization section as well, next to the one section it has without the
    // internal features.
    EXPECT_EQ(sectionTitles(), (std::vector<std::string>{"Color", "Localization (Internal)"}));
    auto* wide = descendantWidget<MultiToggleView>(*pane, QStringLiteral("iconAssetMirroring"));
    ASSERT_NE(wide, nullptr);
    // A click turns the switch over from the false set above and writes to the composition itself.
    wide->toggle()->click();
    EXPECT_TRUE(composition->implicitAssetMirroring());
    EXPECT_EQ(layer("a")->assetMirroring().effectiveValue(Slot::base()).mirrorable, std::optional<bool>(false));
    // Layer b was not edited, so it still has no value of its own, although the document's setting
    // is now on.
    EXPECT_EQ(layer("b")->assetMirroring().effectiveValue(Slot::base()).mirrorable, std::nullopt);
}

} // namespace
} // namespace facetry
