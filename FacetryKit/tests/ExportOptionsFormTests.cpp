// The export options form without widgets: the pickers' entries, the size
// titles, the scale and light-angle fields and what each change sets off.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <FacetryKit/ExportOptionsForm.h>
#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/LumaformConfiguration.h>

namespace facetry {
namespace {

using Squares = SupportedPlatforms::Squares;
using Circles = SupportedPlatforms::Circles;

// A form over options it keeps itself, as the sheet keeps them.
struct FormFixture {
    // Members are built in declaration order, so this one exists before the form whose binding
    // reads and writes it through the captured this. A fixture has to stay where it was built: the
    // form in a copy would still edit the first fixture's options.
    ResolvedExportOptions options;
    int submits = 0;
    ExportOptionsForm form;

    // The platforms and languages are set before shown() runs, so the form is shown against the
    // document under test. The binding hands out copies of the options, but the copies share one
    // composition through its pointer, which is why setup done after the form is built still
    // reaches it.
    explicit FormFixture(SupportedPlatforms supported, bool internal = true,
                         IconComposition::LanguageIDSet languages = {})
        : options{ExportOptions(initialViewerState()), IconComposition::make()},
          form(
              dk::Binding<ResolvedExportOptions>([this] { return options; },
                                                 [this](ResolvedExportOptions o) { options = std::move(o); }),
              [this] { ++submits; }, internal) {
        options.iconComposition->setSupportedPlatforms(supported);
        if (!languages.empty()) options.iconComposition->addSpecializableLanguageIDs(languages);
        form.shown();
    }
    // The binding's setter assigns into the same member, so a reference taken here stays valid and
    // shows the result of later changes.
    const ExportOptions& chosen() const { return options.exportOptions; }
};

// Dividers become "--", so a single comparison checks the wording and the grouping of a picker.
template <typename Value>
std::vector<std::string> titles(const std::vector<PickerItem<Value>>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.isDivider() ? "--" : item.title);
    return result;
}

// The first square flag stands for Pocketa and the second for Deskara, as the "Pocketa alone" case
// below shows; the circle flag stands for Wristal.
const SupportedPlatforms formPlatforms{Squares::makeUnique(true, true), Circles::makeUnique(true)};

TEST(ExportOptionsForm, PlatformEntriesFollowTheDocumentsPlatforms) {
    struct Case {
        const char* name;
        SupportedPlatforms supported;
        std::vector<std::string> titles;
    };
    // Platforms that share a design get one entry with their names joined. The pre-Ridgemoor entry
    // depends on Deskara: with Pocketa alone, both the entry and the divider ahead of it are gone.
    const Case cases[] = {
        {"every platform",
         formPlatforms,
         {"All", "--", "Pocketa", "Deskara", "Wristal", "--", "Deskara pre-Ridgemoor"}},
        {"one shared square design",
         SupportedPlatforms(Squares::makeShared(), Circles::makeUnique(false)),
         {"All", "--", "Pocketa, Deskara", "--", "Deskara pre-Ridgemoor"}},
        {"Pocketa alone",
         SupportedPlatforms(Squares::makeUnique(true, false), Circles::makeUnique(false)),
         {"All", "--", "Pocketa"}},
    };
    for (const Case& c : cases) {
        FormFixture fixture(c.supported);
        EXPECT_EQ(titles(fixture.form.platformItems()), c.titles) << c.name;
    }
    // With these platforms the pre-Ridgemoor entry comes last, as in the first case, so back()
    // reaches it.
    FormFixture fixture(formPlatforms);
    EXPECT_EQ(fixture.form.platformItems().back().subtitle, "Use legacy metrics");
    // Three platforms can be exported, so the row is a picker.
    EXPECT_FALSE(fixture.form.fixedPlatformName());
}

TEST(ExportOptionsForm, ChangingThePlatformReconcilesSizeAndRendition) {
    FormFixture fixture(formPlatforms);
    fixture.form.choosePlatform(PlatformSelection::one(Platform::Pocketa));
    // One platform: its suggested sizes, widest first, after the hero size.
    const auto sizes = fixture.form.sizeItems();
    // The checks below index up to 4, so a shorter list has to end the test here.
    ASSERT_GE(sizes.size(), 5u);
    EXPECT_EQ(titles(sizes)[0], "All");
    EXPECT_TRUE(sizes[2].value->value()->isHero());
    EXPECT_TRUE(sizes[3].isDivider());
    EXPECT_EQ(sizes[4].title, "83.5pt @2x");

    fixture.form.chooseSize(*sizes[4].value);
    EXPECT_EQ(fixture.chosen().overrideScale, 2); // the size's own scale
    // Pocketa has this rendition and Wristal does not, so the move to every platform below has to
    // deal with a rendition that is no longer shared.
    fixture.form.chooseRendition(AxisChoice<Rendition>::one(Rendition::darkTint));

    // Every platform: only the hero size is left, the fixed size becomes it.
    fixture.form.choosePlatform(PlatformSelection::all());
    // Three entries remain because the divider at index 3, which led to Pocketa's suggested sizes,
    // is gone along with them.
    EXPECT_EQ(titles(fixture.form.sizeItems()).size(), 3u);
    EXPECT_TRUE(fixture.chosen().previewSize.value()->isHero());
    // The square platforms have a hero size of 1024 and Wristal one of 1088, so a single title has
    // to join several sizes.
    const StyledTitle hero = fixture.form.sizeTitle(fixture.chosen().previewSize);
    EXPECT_NE(hero.plainText().find(" / "), std::string::npos) << hero.plainText();
    // The renditions shared by all three platforms are offered; a tinted one is not.
    const auto appearances = titles(fixture.form.appearanceItems());
    EXPECT_EQ(appearances.front(), "All");
    // The expected count is worked out from the shared renditions. Wristal brings that set down to
    // lightColor, so here it is 0.
    EXPECT_EQ(std::count(appearances.begin(), appearances.end(), "Tinted Dark"),
              fixture.options.commonRenditions().contains(Rendition::darkTint) ? 1 : 0);
    // isAll() has to be asked first, since the choice "All" holds no rendition to dereference.
    EXPECT_TRUE(fixture.chosen().rendition.isAll() ||
                fixture.options.commonRenditions().contains(*fixture.chosen().rendition.value()));
}

TEST(ExportOptionsForm, SizeChoicesSetTheScaleAndAllHidesIt) {
    FormFixture fixture(SupportedPlatforms::only(Platform::Deskara));
    const auto sizes = fixture.form.sizeItems();
    // The entry is looked up by title, so the test does not depend on its position; dividers are
    // passed over.
    const auto fixed2x = std::find_if(sizes.begin(), sizes.end(),
                                      [](const auto& item) { return !item.isDivider() && item.title == "256pt @2x"; });
    ASSERT_NE(fixed2x, sizes.end());
    fixture.form.chooseSize(*fixed2x->value);
    EXPECT_EQ(fixture.chosen().overrideScale, 2);
    EXPECT_TRUE(fixture.form.showsScaleField());
    fixture.form.chooseSize(AxisChoice<ExportSize>::one(ExportSize::hero()));
    EXPECT_EQ(fixture.chosen().overrideScale, 1);
    // None of the size choices above sets 4, so finding 4 again after "All" proves that "All"
    // leaves the stored scale alone while hiding its field.
    fixture.form.scaleValue().setValue(4);
    fixture.form.chooseSize(AxisChoice<ExportSize>::all());
    EXPECT_FALSE(fixture.form.showsScaleField());
    EXPECT_EQ(fixture.chosen().overrideScale, 4);
    EXPECT_EQ(fixture.form.sizeTitle(AxisChoice<ExportSize>::all()).plainText(), "All");
}

TEST(ExportOptionsForm, TypedScalesAreWholeNumbersFromOneToAHundred) {
    FormFixture fixture(formPlatforms);
    const struct {
        const char* typed;
        // Zero marks text that must be rejected. It cannot be mistaken for a real result, because
        // accepted scales start at 1.
        std::int64_t stored;
    } cases[] = {{"2.7", 2}, {"0.5", 1}, {"150", 100}, {"2*3", 6}, {"-4", 1}, {"1e300", 100}, {"nonsense", 0}};
    // Fractions are cut off, so 2.7 gives 2, and 0.5 is raised to the minimum of 1. Arithmetic is
    // worked out, so 2*3 gives 6. The value 1e300 does not fit in 64 bits, so it has to be limited
    // to 100 before it becomes an integer.
    for (const auto& c : cases) {
        // Starting from 3, which no accepted text produces, tells an untouched scale from a newly
        // stored one.
        fixture.form.scaleValue().setValue(3);
        fixture.form.scaleField().text().setValue(c.typed);
        // Text that is no number leaves the scale as it was.
        EXPECT_EQ(fixture.chosen().overrideScale, c.stored ? c.stored : 3) << c.typed;
    }
    // This goes past the text field straight to the value. NaN compares false with both limits, so
    // clamping by comparison alone would not stop it. The 3 expected next was left by the last
    // pass of the loop.
    fixture.form.scaleValue().setValue(std::nan(""));
    EXPECT_EQ(fixture.chosen().overrideScale, 3);
    fixture.form.resetScale();
    EXPECT_EQ(fixture.chosen().overrideScale, 1);
}

// The field shows the stored angle shifted by a full turn: 300 reads as -60 and -90 as 270, while
// 0 stays 0. The dial sits 90 degrees below the field and works in radians, so a field of -60 puts
// it at -150 degrees.
TEST(ExportOptionsForm, LightAngleFieldAndDialShowAndStoreTheSameLight) {
    FormFixture fixture(formPlatforms);
    const struct {
        double stored;
        double field;
        double dialDegrees;
    } shown[] = {{300, -60, -150}, {-90, 270, 180}, {0, 0, -90}, {-270, 90, 0}};
    for (const auto& c : shown) {
        // Writing to the options directly, past the form, shows that both values are read from the
        // store on each call.
        fixture.options.exportOptions.lightAngle = c.stored;
        EXPECT_DOUBLE_EQ(fixture.form.lightAngleFieldValue().value(), c.field) << c.stored;
        EXPECT_NEAR(fixture.form.lightAngleDialValue().value(), degreesToRadians(c.dialDegrees), 1e-12) << c.stored;
    }
    // What is entered is stored one turn lower: 45 - 360 = -315, which the field then shows as 45
    // again.
    fixture.form.lightAngleField().text().setValue("45");
    EXPECT_DOUBLE_EQ(fixture.chosen().lightAngle, -315);
    EXPECT_DOUBLE_EQ(fixture.form.lightAngleFieldValue().value(), 45);
    // A dial at -150 degrees is a field value of -60, stored as -60 - 360 = -420. That is two
    // turns away from 300.
    fixture.form.lightAngleDialValue().setValue(degreesToRadians(-150));
    EXPECT_DOUBLE_EQ(fixture.chosen().lightAngle, -420); // the same light as 300
    fixture.form.resetLightAngle();
    EXPECT_DOUBLE_EQ(fixture.chosen().lightAngle, defaultLightAngle());
}

TEST(ExportOptionsForm, GlassChicletNeedsATintedOrClearRendition) {
    FormFixture fixture(SupportedPlatforms::only(Platform::Pocketa));
    const struct {
        AxisChoice<Rendition> rendition;
        bool enabled;
    } cases[] = {{AxisChoice<Rendition>::one(Rendition::lightColor), false},
                 {AxisChoice<Rendition>::one(Rendition::darkColor), false},
                 {AxisChoice<Rendition>::one(Rendition::lightTint), true},
                 {AxisChoice<Rendition>::one(Rendition::darkClear), true},
                 {AxisChoice<Rendition>::all(), true}};
    // "All" counts as enabled because the renditions it covers include tinted and clear ones.
    for (const auto& c : cases) {
        fixture.form.chooseRendition(c.rendition);
        EXPECT_EQ(fixture.form.glassChicletEnabled(), c.enabled);
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(titles(ExportOptionsForm::glassChicletItems()), (std::vector<std::string>{"Included", "Excluded"}));
    fixture.form.chooseGlassChiclet(false);
    EXPECT_FALSE(fixture.chosen().mitigateGlassExports);
}

TEST(ExportOptionsForm, LocalizationsListTheAbstractOnesThenLanguagesByName) {
    FormFixture fixture(formPlatforms, true, {Localization::LanguageID("fr"), Localization::LanguageID("de")});
    const auto items = titles(fixture.form.localizationItems());
    // Nine is "All", the base entry, two writing directions, two languages and three dividers. The
    // indexes below rely on this count.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 7),
              (std::vector<std::string>{"All", "--", Localization::base().displayName(), "--", "Left to Right",
                                        "Right to Left", "--"}));
    // The two names are compared as a set first and their order is checked separately, so the test
    // does not have to know which language sorts first.
    const std::set<std::string> languages = {items[7], items[8]};
    EXPECT_EQ(languages, (std::set<std::string>{Localization::LanguageID("de").displayName(),
                                                Localization::LanguageID("fr").displayName()}));
    EXPECT_LT(items[7], items[8]);
    EXPECT_TRUE(FormFixture(formPlatforms, true).form.showsInternalRows());
    EXPECT_FALSE(FormFixture(formPlatforms, false).form.showsInternalRows());
}

TEST(ExportSizeTitles, PointsThenTheScaleInTheSecondaryStyle) {
    // The size is deliberately not square: only its width of 1024 appears in the title.
    const StyledTitle title = exportSheetSizeTitle(RasterSize({1024, 512}, 2));
    EXPECT_EQ(title.plainText(), "1024pt @2x");
    ASSERT_EQ(title.runs.size(), 3u);
    EXPECT_EQ(title.runs[2].color, StyledTitle::Color::secondaryLabel);
    EXPECT_TRUE(title.runs[2].captionFont);
    EXPECT_EQ(exportSheetSizeTitle(RasterSize({83.5, 83.5}, -1)).plainText(), "83.5pt @-1x");
    EXPECT_EQ(joinedSizeTitles({RasterSize({1024, 1024}, 1), RasterSize({512, 512}, 2)}, " / ").plainText(),
              "1024pt @1x / 512pt @2x");
    // An empty list gives an empty title, with no stray separator.
    EXPECT_EQ(joinedSizeTitles({}, " / ").plainText(), "");
}

} // namespace
} // namespace facetry
