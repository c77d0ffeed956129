// The translation of a composition into the renderer's model, style and light.

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include <FacetryKit/LumaformContext.h>
#include <Vantrel/QXDevice.h>

#include <thread>

#include "DocumentTestSupport.h"
#include "KitTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using LFill = lmf::Icon::Fill;

// Holds a store with two SVG documents of different sizes, one bitmap and one entry that cannot be
// decoded, and turns compositions over it into renderer models.
class LumaformContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.set(AssetName("a.svg"), svgAsset(100, "red"));
        store.set(AssetName("b.svg"), svgAsset(200, "blue", "circle"));
        store.set(AssetName("photo.png"), pngAsset(8, 4, {0, 255, 0, 255}));
        // Present in the store but not an image. This is a different case from gone.svg, which has
        // no entry at all.
        store.set(AssetName("broken.png"), AssetFile(bytes("not an image")));
    }

    // Builds a new context on each call. A composition that has not been shared is therefore read
    // again each time, and tests may edit it between calls.
    lmf::Icon icon(const std::shared_ptr<IconComposition>& composition, Rendition rendition = Rendition::lightColor,
                   Platform platform = Platform::Pocketa) const {
        return LumaformContext(composition, configuration(rendition, platform)).icon();
    }

    // One group with one layer, so the layer is found at layers[0].elements[0] of the model as
    // long as it can be drawn.
    std::shared_ptr<IconComposition> withOneLayer(const std::shared_ptr<Layer>& layer) const {
        return IconComposition::make({Group::make("g", {layer})}, store);
    }

    IconComposition::AssetStore store;
};

// A layer of the renderer's model corresponds to a group of the composition, so these are the
// group opacities, back to front. The opacities of the composition's layers are on the elements.
std::vector<double> layerOpacities(const lmf::Icon& icon) {
    std::vector<double> result;
    for (const auto& layer : icon.layers) result.push_back(layer.opacity);
    return result;
}

TEST_F(LumaformContextTest, GroupsAndTheirLayersReachTheRendererBackToFront) {
    auto front = Group::make("A", {layerShowing("a.svg", 0.1), layerShowing("b.svg", 0.2)});
    auto middle = Group::make("B", {layerShowing("a.svg", 0.3)});
    auto back = Group::make("C", {layerShowing("photo.png", 0.4)});
    front->setOpacity(SpecializableProperty<double>(0.5));
    middle->setOpacity(SpecializableProperty<double>(0.6));
    back->setOpacity(SpecializableProperty<double>(0.7));
    const auto model = icon(IconComposition::make({front, middle, back}, store));
    // The composition lists its front group first and the renderer its back one, so 0.5, 0.6, 0.7
    // arrive as 0.7, 0.6, 0.5.
    EXPECT_EQ(layerOpacities(model), (std::vector<double>{0.7, 0.6, 0.5}));
    ASSERT_EQ(model.layers.back().elements.size(), 2u);
    // The order is reversed inside a group too: b.svg, second in group A, becomes element 0.
    EXPECT_EQ(model.layers.back().elements[0].opacity, 0.2);
    EXPECT_EQ(model.layers.back().elements[1].opacity, 0.1);
    // SVG assets go as documents, bitmaps as images; bounds are canvas points.
    EXPECT_NE(model.layers.back().elements[0].contents.svgDocument(), nullptr);
    EXPECT_NE(model.layers.front().elements[0].contents.bitmap(), nullptr);
    // The 200-point asset is centred on the 1024 canvas: (1024 - 200) / 2 = 412 on both axes.
    EXPECT_EQ(model.layers.back().elements[0].bounds, GXRect(412, 412, 200, 200));
    EXPECT_EQ(model.canvasSize, GXSize(1024, 1024));
    EXPECT_FALSE(model.name);
}

TEST_F(LumaformContextTest, MembersThatCannotBeDrawnAreLeftOut) {
    auto hiddenLayer = layerShowing("a.svg");
    // The first argument lists explicit values by slot and the second is the value where none
    // applies. Here the base slot hides the layer.
    hiddenLayer->setIsHidden(SpecializableProperty<bool>({{SpecializationSlot::base(), true}}, false));
    auto hiddenInDarkOnly = layerShowing("a.svg");
    // With a value for dark alone, the light rendition falls through to false and shows the layer.
    hiddenInDarkOnly->setIsHidden(SpecializableProperty<bool>({{SpecializationSlot::dark(), true}}, false));
    auto hiddenGroup = Group::make("hidden", {layerShowing("a.svg")});
    hiddenGroup->setIsHidden(SpecializableProperty<bool>(true));

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Layer>> layers;
        Rendition rendition;
        // A group whose layers all drop out is dropped as well, so 0 is checked on model.layers
        // and not on an empty list of elements.
        size_t expectedElements; // 0: the group is not passed at all
    };
    const Case cases[] = {
        {"all layers hidden", {hiddenLayer}, Rendition::lightColor, 0},
        {"hidden only in the dark appearance, light", {hiddenInDarkOnly}, Rendition::lightColor, 1},
        {"hidden only in the dark appearance, dark",
         {layerShowing("a.svg"), hiddenInDarkOnly},
         Rendition::darkColor,
         1},
        {"no asset name", {Layer::make("empty")}, Rendition::lightColor, 0},
        {"asset missing from the store", {layerShowing("gone.svg")}, Rendition::lightColor, 0},
        {"undecodable asset", {layerShowing("broken.png"), layerShowing("a.svg")}, Rendition::lightColor, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = Group::make("g");
        // Cloned because hiddenInDarkOnly serves two cases, and each case builds a group of its
        // own.
        for (const auto& layer : c.layers) group->appendLayer(layer->clone());
        const auto model = icon(IconComposition::make({group}, store), c.rendition);
        if (c.expectedElements == 0) {
            EXPECT_TRUE(model.layers.empty());
        } else {
            // The next line indexes the first group, so an empty model has to stop this case here.
            ASSERT_EQ(model.layers.size(), 1u);
            EXPECT_EQ(model.layers[0].elements.size(), c.expectedElements);
        }
    }
    // Its layer could be drawn; it is the group's own flag that leaves the group out.
    EXPECT_TRUE(icon(IconComposition::make({hiddenGroup}, store)).layers.empty());
    EXPECT_TRUE(icon(IconComposition::make({}, store)).layers.empty());
}

TEST_F(LumaformContextTest, BackgroundFillPerRenditionNeverCarriesAPlacement) {
    const auto red = IconColor::sRGB(1, 0, 0, 1), blue = IconColor::sRGB(0, 0, 1, 1);
    const auto clear = LFill::solid(lmf::IconColor::clear());
    const auto lightPlate = LFill::systemLightChicletGradient(), darkPlate = LFill::systemDarkChicletGradient();
    struct Case {
        const char* name;
        IconFill fill;
        Rendition rendition;
        LFill expected;
    };
    // Automatic and none behave alike for the background: the system plate in the two colour
    // renditions, clear in the tinted and clear ones checked. A solid colour is passed on, and
    // systemLight and systemDark keep their plate whatever the appearance. The gradients are
    // authored left to right, yet their expected placement is empty.
    const Case cases[] = {
        {"automatic, light", IconFill::automatic(), Rendition::lightColor, lightPlate},
        {"automatic, dark", IconFill::automatic(), Rendition::darkColor, darkPlate},
        {"automatic, tinted", IconFill::automatic(), Rendition::lightTint, clear},
        {"automatic, dark clear", IconFill::automatic(), Rendition::darkClear, clear},
        {"none, light", IconFill::none(), Rendition::lightColor, lightPlate},
        {"none, dark", IconFill::none(), Rendition::darkColor, darkPlate},
        {"none, clear", IconFill::none(), Rendition::lightClear, clear},
        {"solid", IconFill::solid(red), Rendition::darkTint, LFill::solid(lmf::IconColor(red.gxColor()))},
        {"automatic gradient", IconFill::automaticGradient(red, IconFill::Orientation::leftToRight()),
         Rendition::lightColor, LFill::automaticGradient(lmf::IconColor(red.gxColor()), std::nullopt)},
        {"linear gradient", IconFill::linearGradient(red, blue, IconFill::Orientation::leftToRight()),
         Rendition::lightColor,
         LFill::gradient(lmf::IconColor(red.gxColor()), lmf::IconColor(blue.gxColor()), std::nullopt)},
        {"system light in dark", IconFill::systemLight(), Rendition::darkColor, lightPlate},
        {"system dark in light", IconFill::systemDark(), Rendition::lightColor, darkPlate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No groups are needed, since the background is read from the composition itself.
        auto composition = IconComposition::make({}, store);
        composition->setFill(SpecializableProperty<IconFill>(c.fill));
        EXPECT_EQ(icon(composition, c.rendition).chiclet, c.expected);
    }
}

TEST_F(LumaformContextTest, LayerFillsFallBackToTheLightFillOfTheSameIdiom) {
    const auto red = IconColor::sRGB(1, 0, 0, 1), blue = IconColor::sRGB(0, 0, 1, 1);
    const auto redFill = LFill::solid(lmf::IconColor(red.gxColor()));
    // Red is set explicitly for light alone and the default is automatic, so the other renditions
    // can get red only through the fallback to light.
    const auto lightRed = SpecializableProperty<IconFill>({{{Idiom::base, Appearance::light}, IconFill::solid(red)}},
                                                          IconFill::automatic());
    // End points that match no simple direction, so a placement that was rounded or replaced by a
    // default would be noticed.
    const auto gradient = IconFill::linearGradient(red, blue, IconFill::Orientation({0, 0.5}, {1, 0.25}));
    struct Case {
        const char* name;
        SpecializableProperty<IconFill> fill;
        std::optional<LFill> expectedInEveryRendition;
    };
    // Automatic and none both reach the renderer as an absent fill. Unlike the background, a
    // layer's gradient keeps its end points.
    const Case cases[] = {
        {"automatic everywhere", SpecializableProperty<IconFill>(IconFill::automatic()), std::nullopt},
        {"none", SpecializableProperty<IconFill>(IconFill::none()), std::nullopt},
        {"automatic, red in light", lightRed, redFill},
        {"linear gradient keeps its placement", SpecializableProperty<IconFill>(gradient),
         LFill::gradient(lmf::IconColor(red.gxColor()), lmf::IconColor(blue.gxColor()),
                         lmf::Icon::GradientPlacement{{0, 0.5}, {1, 0.25}})},
    };
    for (const auto& c : cases) {
        // Runs each fill through every rendition against one expected value, as the fallback gives
        // the same fill in light, dark, tinted and clear.
        for (const Rendition rendition : Rendition::allCases()) {
            SCOPED_TRACE(::testing::Message() << c.name << " in " << rendition.rawValue());
            auto layer = layerShowing("a.svg");
            layer->setFill(c.fill);
            const auto model = icon(withOneLayer(layer), rendition);
            ASSERT_EQ(model.layers.size(), 1u);
            EXPECT_EQ(model.layers[0].elements[0].fill, c.expectedInEveryRendition);
        }
    }
    // A fill authored for the dark appearance wins there over the light fallback.
    auto layer = layerShowing("a.svg");
    auto fill = lightRed;
    // Red remains set for light in this copy, so the blue below shows that an explicit dark value
    // is looked up before the fallback.
    fill.setExplicitValue(IconFill::solid(blue), SpecializationSlot::dark());
    layer->setFill(fill);
    EXPECT_EQ(icon(withOneLayer(layer), Rendition::darkColor).layers[0].elements[0].fill,
              LFill::solid(lmf::IconColor(blue.gxColor())));
}

TEST_F(LumaformContextTest, GroupSettingsBecomeTheGlassMaterial) {
    struct Case {
        const char* name;
        IconShadow shadow;
        IconBlurMaterial blur;
        IconTranslucency translucency;
        bool specular;
        IconLighting lighting;
        // The order here is specular, shadow style, shadow opacity, translucency, blur. In the
        // first case blur is 0.4 and translucency 0.6, so the row ends in 0.6, 0.4, the reverse of
        // the inputs above it.
        lmf::Icon::GlassMaterial expected;
        // True for individual lighting and false for combined.
        bool byElement;
    };
    using Style = lmf::Icon::GlassMaterial::ShadowStyle;
    // The shadow opacity is passed whatever the kind: none still carries 0.8. Blur and
    // translucency are different: switched off, 0.9 and 0.7 both arrive as 0.
    const Case cases[] = {
        {"layer colour is vibrant",
         {IconShadow::Kind::layerColor, 0.3},
         {true, 0.4},
         {true, 0.6},
         true,
         IconLighting::individual,
         {true, Style::vibrant, 0.3, 0.6, 0.4},
         true},
        {"opacity passed even for none",
         {IconShadow::Kind::none, 0.8},
         {true, 1},
         {true, 0},
         false,
         IconLighting::combined,
         {false, Style::none, 0.8, 0, 1},
         false},
        {"disabled blur and translucency pass 0",
         {IconShadow::Kind::neutral, 0.5},
         {false, 0.9},
         {false, 0.7},
         true,
         IconLighting::individual,
         {true, Style::neutral, 0.5, 0, 0},
         true},
        {"automatic",
         {IconShadow::Kind::automatic, 0.25},
         {true, 0},
         {true, 1},
         true,
         IconLighting::combined,
         {true, Style::automatic, 0.25, 1, 0},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = Group::make("g", {layerShowing("a.svg")});
        group->setShadow(SpecializableProperty<IconShadow>(c.shadow));
        group->setBlurMaterial(SpecializableProperty<IconBlurMaterial>(c.blur));
        group->setTranslucency(SpecializableProperty<IconTranslucency>(c.translucency));
        group->setSpecular(SpecializableProperty<bool>(c.specular));
        group->setLighting(SpecializableProperty<IconLighting>(c.lighting));
        // The same in each case and absent from the material: a group's blend mode goes on the
        // model's layer, next to the material.
        group->setBlendMode(SpecializableProperty<IconBlendMode>(IconBlendMode::plusDarker));
        const auto model = icon(IconComposition::make({group}, store));
        ASSERT_EQ(model.layers.size(), 1u);
        EXPECT_EQ(model.layers[0].material, c.expected);
        EXPECT_EQ(model.layers[0].performsLightingByElement, c.byElement);
        EXPECT_EQ(model.layers[0].blendMode, lmf::Icon::BlendMode::plusDarker);
    }
}

TEST_F(LumaformContextTest, BlendModesMapByName) {
    const std::pair<IconBlendMode, lmf::Icon::BlendMode> pairs[] = {
        {IconBlendMode::normal, lmf::Icon::BlendMode::normal},
        {IconBlendMode::plusLighter, lmf::Icon::BlendMode::plusLighter},
        {IconBlendMode::plusDarker, lmf::Icon::BlendMode::plusDarker},
        {IconBlendMode::overlay, lmf::Icon::BlendMode::overlay},
        {IconBlendMode::multiply, lmf::Icon::BlendMode::multiply},
        {IconBlendMode::softLight, lmf::Icon::BlendMode::softLight},
        {IconBlendMode::hardLight, lmf::Icon::BlendMode::hardLight},
        {IconBlendMode::darken, lmf::Icon::BlendMode::darken},
        {IconBlendMode::lighten, lmf::Icon::BlendMode::lighten},
        {IconBlendMode::screen, lmf::Icon::BlendMode::screen},
    };
    // Each mode is set on the composition's layer and read from the element; the glass test covers
    // the same setting on a group.
    for (const auto& [model, renderer] : pairs) {
        auto layer = layerShowing("a.svg");
        layer->setBlendMode(SpecializableProperty<IconBlendMode>(model));
        EXPECT_EQ(icon(withOneLayer(layer)).layers[0].elements[0].blendMode, renderer);
    }
}

TEST_F(LumaformContextTest, AppearanceCodesAreZeroForMembersThatAdaptByThemselves) {
    struct Case {
        const char* name;
        Rendition rendition;
        bool specialiseForDark;
        bool specialiseForTinted;
        // 0 when the member adapts by itself, 1 for values of its own in dark, 2 for values of its
        // own in tinted.
        int expected;
    };
    // The clear renditions read the tinted slot: values authored for tinted give 2 under
    // lightClear, while those authored for dark are not consulted and give 0. Values authored for
    // light alone give 0 in dark.
    const Case cases[] = {
        {"light colour", Rendition::lightColor, false, false, 0},
        {"dark, values authored for light", Rendition::darkColor, false, false, 0},
        {"dark, values authored for dark", Rendition::darkColor, true, false, 1},
        {"tinted, values authored for tinted", Rendition::darkTint, false, true, 2},
        {"clear, values authored for tinted", Rendition::lightClear, false, true, 2},
        {"clear, values authored for dark", Rendition::lightClear, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = layerShowing("a.svg");
        auto group = Group::make("g", {layer});
        auto composition = IconComposition::make({group}, store);
        // With neither flag set this comes out as the tinted slot, which goes unused because the
        // block below is skipped.
        const auto slot = c.specialiseForDark ? SpecializationSlot::dark() : SpecializationSlot::tinted();
        if (c.specialiseForDark || c.specialiseForTinted) {
            const auto solid = IconFill::solid(IconColor::sRGB(0, 1, 0, 1));
            // Background, layer and group are all given values in the slot, so the three levels
            // are expected to report the same code. The next test takes them apart.
            composition->modifyFill([&](auto& fill) { fill.setExplicitValue(solid, slot); });
            layer->modifyFill([&](auto& fill) { fill.setExplicitValue(solid, slot); });
            layer->modifyOpacity([&](auto& opacity) { opacity.setExplicitValue(0.9, slot); });
            layer->modifyBlendMode([&](auto& mode) { mode.setExplicitValue(IconBlendMode::normal, slot); });
            group->modifyOpacity([&](auto& opacity) { opacity.setExplicitValue(0.9, slot); });
            group->modifyBlendMode([&](auto& mode) { mode.setExplicitValue(IconBlendMode::normal, slot); });
        }
        const auto model = icon(composition, c.rendition);
        EXPECT_EQ(model.appearance.rawValue(), c.expected);
        EXPECT_EQ(model.layers[0].appearance.rawValue(), c.expected);
        EXPECT_EQ(model.layers[0].elements[0].appearance.rawValue(), c.expected);
    }
    // The automatic fill always adapts, wherever it was set.
    auto composition = IconComposition::make({}, store);
    // The automatic fill is explicit in the dark slot and the default is a solid red. The code is
    // 0 all the same, where a solid fill in that slot would give 1.
    composition->setFill(SpecializableProperty<IconFill>({{SpecializationSlot::dark(), IconFill::automatic()}},
                                                         IconFill::solid(IconColor::sRGB(1, 0, 0, 1))));
    EXPECT_EQ(icon(composition, Rendition::darkColor).appearance.rawValue(), 0);
}

// Each member is judged on its own properties: a value authored for dark on one
// member keeps only that member's dark code, and a layer without a fill never
// adapts, while an automatic fill always does.
TEST_F(LumaformContextTest, EachMemberAdaptsOnItsOwnProperties) {
    // The expected codes in the order of the model: the icon as a whole, its one layer, that
    // layer's one element.
    struct Codes {
        int icon, group, element;
    };
    struct Case {
        const char* name;
        // Receives all three members, so a case can author a value on one of them and the codes of
        // the other two show whether it leaked.
        std::function<void(IconComposition&, Group&, Layer&)> author;
        Codes expected;
    };
    const auto dark = SpecializationSlot::dark();
    const auto green = IconFill::solid(IconColor::sRGB(0, 1, 0, 1));
    // One property authored for dark is enough to give its member a 1: opacity or blend mode for a
    // group, fill or blend mode for a layer. A layer with the fill none gets 1 with nothing
    // authored for dark, and automatic fills in the dark slot stay at 0.
    const Case cases[] = {
        {"nothing authored for dark", [](IconComposition&, Group&, Layer&) {}, {0, 0, 0}},
        {"background authored for dark",
         [&](IconComposition& c, Group&, Layer&) {
             c.modifyFill([&](auto& fill) { fill.setExplicitValue(green, dark); });
         },
         {1, 0, 0}},
        {"group opacity authored for dark",
         [&](IconComposition&, Group& g, Layer&) { g.modifyOpacity([&](auto& o) { o.setExplicitValue(0.5, dark); }); },
         {0, 1, 0}},
        {"group blend mode authored for dark",
         [&](IconComposition&, Group& g, Layer&) {
             g.modifyBlendMode([&](auto& m) { m.setExplicitValue(IconBlendMode::multiply, dark); });
         },
         {0, 1, 0}},
        {"layer blend mode authored for dark",
         [&](IconComposition&, Group&, Layer& l) {
             l.modifyBlendMode([&](auto& m) { m.setExplicitValue(IconBlendMode::screen, dark); });
         },
         {0, 0, 1}},
        {"layer fill authored for dark",
         [&](IconComposition&, Group&, Layer& l) {
             l.modifyFill([&](auto& fill) { fill.setExplicitValue(green, dark); });
         },
         {0, 0, 1}},
        {"layer without a fill",
         [](IconComposition&, Group&, Layer& l) { l.setFill(SpecializableProperty<IconFill>(IconFill::none())); },
         {0, 0, 1}},
        {"automatic fills authored for dark",
         [&](IconComposition& c, Group&, Layer& l) {
             c.modifyFill([&](auto& fill) { fill.setExplicitValue(IconFill::automatic(), dark); });
             l.modifyFill([&](auto& fill) { fill.setExplicitValue(IconFill::automatic(), dark); });
         },
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = layerShowing("a.svg");
        auto group = Group::make("g", {layer});
        auto composition = IconComposition::make({group}, store);
        // The composition holds these same group and layer objects, so authoring them after it was
        // built still reaches the model.
        c.author(*composition, *group, *layer);
        const auto model = icon(composition, Rendition::darkColor);
        ASSERT_EQ(model.layers.size(), 1u);
        EXPECT_EQ(model.appearance.rawValue(), c.expected.icon);
        EXPECT_EQ(model.layers[0].appearance.rawValue(), c.expected.group);
        EXPECT_EQ(model.layers[0].elements[0].appearance.rawValue(), c.expected.element);
    }
}

TEST_F(LumaformContextTest, PlatformPicksTheCanvasAndTheStyle) {
    auto composition = IconComposition::make({}, store);
    struct Case {
        const char* name;
        // What the composition supports outranks what the viewer asked for; the last two cases
        // depend on the two disagreeing.
        SupportedPlatforms supported;
        Platform requested;
        GXSize canvas;
        lmf::IconPlatform style;
    };
    // With Wristal alone supported, a request for Pocketa gives the 1088 canvas and the Wristal
    // style. With nothing supported, a request for Wristal falls back to 1024 and main.
    const Case cases[] = {
        {"Wristal", SupportedPlatforms::defaultValue(), Platform::Wristal, {1088, 1088}, lmf::IconPlatform::Wristal},
        {"Deskara", SupportedPlatforms::defaultValue(), Platform::Deskara, {1024, 1024}, lmf::IconPlatform::main},
        {"only Wristal supported",
         SupportedPlatforms::uniqueWristal(),
         Platform::Pocketa,
         {1088, 1088},
         lmf::IconPlatform::Wristal},
        {"nothing supported",
         {SupportedPlatforms::Squares::makeUnique(false, false), SupportedPlatforms::Circles::makeUnique(false)},
         Platform::Wristal,
         {1024, 1024},
         lmf::IconPlatform::main},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = configuration(Rendition::lightColor, c.requested);
        config.supportedPlatforms = c.supported;
        EXPECT_EQ(LumaformContext(composition, config).icon().canvasSize, c.canvas);
        // Canvas and style come from two separate functions fed with one configuration. They have
        // to settle on the same platform, or a canvas of one size would be drawn in the other's
        // style.
        EXPECT_EQ(iconStyle(config).platform, c.style);
    }
}

TEST(LumaformConfiguration, StylePerRendition) {
    using Mode = lmf::IconStyle::RenderingMode::Kind;
    using Look = lmf::IconStyle::SystemAppearance;
    // A rendition splits into two independent parts, a light or dark look and a colour, tinted or
    // clear mode; the six rows are the full product.
    const std::tuple<Rendition, Look, Mode> rows[] = {
        {Rendition::lightColor, Look::light, Mode::color}, {Rendition::darkColor, Look::dark, Mode::color},
        {Rendition::lightTint, Look::light, Mode::tinted}, {Rendition::darkTint, Look::dark, Mode::tinted},
        {Rendition::lightClear, Look::light, Mode::clear}, {Rendition::darkClear, Look::dark, Mode::clear},
    };
    for (const auto& [rendition, look, mode] : rows) {
        SCOPED_TRACE(rendition.rawValue());
        const auto config = configuration(rendition, Platform::Deskara);
        const auto style = iconStyle(config);
        EXPECT_EQ(style.appearance, look);
        EXPECT_EQ(style.renderingMode.kind(), mode);
        // The tint colour is compared in tinted mode alone, the mode it belongs to.
        if (mode == Mode::tinted) {
            EXPECT_EQ(style.renderingMode.tintColor(), lmf::IconColor(tintColor(config).gxColor()));
        }
    }
}

TEST(LumaformConfiguration, LightAndLegacySwitches) {
    auto config = configuration(Rendition::lightColor);
    // Degrees here, radians in the result: 90 becomes pi / 2.
    config.lightAngle = 90;
    config.shouldApplyPreRidgemoorEffects = false;
    config.globalEffectsEnabled = false;
    config.drawMitigatedVersion = true;
    auto global = globalConfiguration(config);
    // Two lights are passed on. The first stays at 0 and the second carries the configured angle.
    EXPECT_NEAR(global.lightAngles()[0], 0, 1e-12);
    EXPECT_NEAR(global.lightAngles()[1], std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(global.lightIntensity, 1.0);
    // With the older effects off, the inset is an explicit 0 and the drop shadow an explicit
    // false. Switched on below, the inset is left unset for the renderer to choose and the shadow
    // becomes true.
    EXPECT_EQ(global.relativeIconInset, std::optional<double>(0));
    EXPECT_EQ(global.chicletDropShadow, std::optional<bool>(false));
    EXPECT_FALSE(global.effectsAreEnabled);
    EXPECT_TRUE(global.drawMitigatedVersion);

    config.shouldApplyPreRidgemoorEffects = true;
    config.lightAngle = -270; // the same direction as 90
    global = globalConfiguration(config);
    EXPECT_EQ(global.relativeIconInset, std::nullopt);
    EXPECT_EQ(global.chicletDropShadow, std::optional<bool>(true));
    // The direction is compared and not the angle, since -270 and 90 are different numbers for one
    // direction: cosine 0, sine 1.
    EXPECT_NEAR(global.lightDirection.x, 0, 1e-12);
    EXPECT_NEAR(global.lightDirection.y, 1, 1e-12);
}

TEST(LumaformConfiguration, InitialViewerStateAndDefaultLight) {
    EXPECT_DOUBLE_EQ(defaultLightAngle(), 90);
    const auto& state = initialViewerState();
    EXPECT_EQ(state.unvalidatedPlatform, Platform::Pocketa);
    EXPECT_EQ(state.supportedPlatforms, SupportedPlatforms::defaultValue());
    EXPECT_EQ(state.unvalidatedRendition, Rendition::lightColor);
    EXPECT_EQ(state.localization, Localization::base());
    EXPECT_EQ(state.previewSize, RasterSize::square(1024, 1));
    EXPECT_EQ(state.background, RenderingConfiguration::Background::initial());
    EXPECT_FALSE(state.shouldApplyPreRidgemoorEffects);
    EXPECT_EQ(state.lightAngle, defaultLightAngle());
    EXPECT_TRUE(state.globalEffectsEnabled);
    EXPECT_FALSE(state.drawMitigatedVersion);
    EXPECT_EQ(state.tintSpectrumPosition, 0.75);
    EXPECT_EQ(state.tintAlpha, 0.625);
    // The same object is returned each time, so callers may keep the reference.
    EXPECT_EQ(&state, &initialViewerState());
}

TEST(LumaformConfiguration, TintColourIsTheSpectrumAtThePositionWithTheTintAlpha) {
    auto config = configuration(Rendition::lightTint);
    // Position 0 is the first colour of the spectrum exactly. Its alpha does not come from the
    // spectrum: tintAlpha, 0.4, takes its place.
    config.tintSpectrumPosition = 0;
    config.tintAlpha = 0.4;
    const auto start = tintColor(config).displayP3Components();
    const auto first =
        IconColor::fromGXColor(RenderingConfiguration::tintLogicalSpectrumColors().front())->displayP3Components();
    EXPECT_NEAR(start.red, first.red, 1e-6);
    EXPECT_NEAR(start.green, first.green, 1e-6);
    EXPECT_NEAR(start.alpha, 0.4, 1e-9);
    // Halfway between the second and third of the seven stops.
    config.tintSpectrumPosition = 1.5 / 6;
    const auto colors = RenderingConfiguration::tintLogicalSpectrumColors();
    // Seven stops leave six intervals, so 1.5 / 6 = 0.25 lies 1.5 intervals in, between stops 1
    // and 2. The result is converted to the stops' own colour space first, because the mean below
    // is taken of their components there.
    const auto mid = tintColor(config).rgbaComponents(colors[1].colorSpace());
    EXPECT_NEAR(mid.green, (colors[1].components()[1] + colors[2].components()[1]) / 2, 1e-6);
}

TEST_F(LumaformContextTest, RenderDrawsTheCompositionAtTheConfiguredSize) {
    auto composition = withOneLayer(layerShowing("a.svg"));
    // Blue behind a red asset, so the two show up in different channels of the pixels read below.
    composition->setFill(SpecializableProperty<IconFill>(IconFill::solid(IconColor::sRGB(0, 0, 1, 1))));
    // 32 points at scale 2, hence the 64 pixels on each side expected below.
    auto config = configuration(Rendition::lightColor, Platform::Pocketa, 32, 2);
    // Without the glass the asset shows its own colour.
    config.globalEffectsEnabled = false;
    const auto image = LumaformContext(composition, config).render();
    // The image is dereferenced from here on, so a failed render must end the test.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 64u);
    EXPECT_EQ(image->height(), 64u);
    const auto pixels = image->straightRGBA8();
    // Four bytes to a pixel and 64 pixels to a row: at(32, 8) starts at byte (8 * 64 + 32) * 4 =
    // 2176, with red at offset 0 and blue at offset 2.
    const auto at = [&](size_t x, size_t y) { return pixels.data() + (y * 64 + x) * 4; };
    // The red asset (100 points of 1024) sits at the centre over the blue plate.
    EXPECT_GT(at(32, 32)[0], 200);
    // The asset covers about 100 / 1024 * 64 = 6 pixels around the centre, so row 8 is well clear
    // of it and shows the plate alone.
    EXPECT_GT(at(32, 8)[2], 200);
    EXPECT_LT(at(32, 8)[0], 60);
}

} // namespace
} // namespace facetry

namespace facetry {
namespace {

TEST(SharedDevice, OneDeviceForTheWholeProcess) {
    QXDevice* first = QXDevice::sharedDefaultDevice();
    // The lines below call through the pointer, so a missing device must stop the test.
    ASSERT_NE(first, nullptr);
    // A Vulkan GPU where one can be used, the CPU path otherwise (and then it says why);
    // icons are drawn on the CPU either way.
    EXPECT_EQ(first->kind() == QXDevice::Kind::cpu, !first->cpuReason().empty());
    EXPECT_FALSE(first->name().empty());
    EXPECT_GE(first->concurrency(), 1u);
    // Sized before the threads start and not resized afterwards, so the references they hold stay
    // valid.
    std::vector<QXDevice*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes a slot of its own, which is why no lock is needed around the results.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = QXDevice::sharedDefaultDevice(); });
    // All threads are joined before the slots are read; reading earlier would race with their
    // writes, and destroying a joinable thread ends the process.
    for (auto& thread : threads) thread.join();
    for (QXDevice* device : seen) EXPECT_EQ(device, first);
}

} // namespace
} // namespace facetry

namespace facetry {
namespace {

using namespace facetry::testing;

TEST(LumaformContextMirroring, MirroredDocumentsGoAsDocumentsDrawnAtThePicturesScale) {
    // Left half red, right half empty: a sharp vertical edge down the middle.
    IconComposition::AssetStore store;
    store.set(AssetName("half.svg"), AssetFile(bytes("<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>"
                                                     "<rect width='150' height='200' fill='red'/></svg>")));
    auto composition = IconComposition::make({Group::make("g", {layerShowing("half.svg")})}, store);
    // Lets a right-to-left localization turn assets over without being told to for each one. The
    // localization set further down is what triggers it.
    composition->setImplicitAssetMirroring(true);

    for (const std::int64_t scale : {2, 3}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        // 768 points give a picture 1536 pixels wide at scale 2 and 2304 at scale 3, so an asset
        // rasterised once at a fixed size and then enlarged would show a soft edge.
        auto config = configuration(Rendition::lightColor, Platform::Pocketa, 768, scale);
        // Leaves the glass out, so the comparison is between the plates and the flat assets.
        config.globalEffectsEnabled = false;
        const auto forwards = LumaformContext(composition, config).render();
        // Changed after the first render, so both pictures come from one composition and differ in
        // localization alone.
        config.localization = Localization::rightToLeft();
        const auto model = LumaformContext(composition, config).icon();
        ASSERT_EQ(model.layers.size(), 1u);
        // Mirroring must not turn the asset into a bitmap: it is still passed as a document and
        // drawn at the scale of the picture.
        EXPECT_NE(model.layers[0].elements[0].contents.svgDocument(), nullptr);
        const auto mirrored = LumaformContext(composition, config).render();
        ASSERT_TRUE(forwards && mirrored);

        // The plate is symmetric, so the right-to-left picture is the left-to-right one
        // turned over, its edge as crisp: one soft pixel at most, not a blurred band.
        const std::size_t side = forwards->width();
        const auto a = forwards->straightRGBA8(), b = mirrored->straightRGBA8();
        int largest = 0;
        // A band of 80 rows about the middle is enough, as the edge is vertical: rows 728 to 807
        // at scale 2.
        for (std::size_t y = side / 2 - 40; y < side / 2 + 40; ++y) {
            for (std::size_t x = 0; x < side; ++x) {
                for (std::size_t c = 0; c < 4; ++c) {
                    // Column x is compared with column side - 1 - x, so at 1536 pixels column 0
                    // meets column 1535. The index takes side as the row length as well, which
                    // relies on the picture being square.
                    largest = std::max(largest, std::abs(int(a[(y * side + x) * 4 + c]) -
                                                         int(b[(y * side + side - 1 - x) * 4 + c])));
                }
            }
        }
        // Out of 255, so rounding may differ while an edge shifted by a whole pixel fails.
        EXPECT_LE(largest, 3);
    }
}

TEST_F(LumaformContextTest, AWindowsRenderersShareOneModelUntilTheCompositionChanges) {
    auto group = Group::make("g", {layerShowing("a.svg", 0.4)});
    auto composition = IconComposition::make({group}, store);
    const auto groupOpacity = [&](Rendition rendition) { return layerOpacities(icon(composition, rendition)); };
    // A token whose lifetime stands for the window. The bool is not read in this test; what counts
    // is whether the pointer is still held.
    auto window = std::make_shared<bool>(true);
    SharedRenderModels::share(composition, window);
    // The group's opacity was never set and is 1; the 0.4 belongs to its layer.
    EXPECT_EQ(groupOpacity(Rendition::lightColor), (std::vector<double>{1.0}));

    // Changed without a word: the model read before is handed out again, for the
    // same reading only.
    group->setOpacity(SpecializableProperty<double>(0.5));
    EXPECT_EQ(groupOpacity(Rendition::lightColor), (std::vector<double>{1.0}));
    // The dark model had not been asked for yet, so it is read now and gets the new 0.5 while the
    // light one still says 1. Models are kept per rendition.
    EXPECT_EQ(groupOpacity(Rendition::darkColor), (std::vector<double>{0.5}));

    // Told of the change, or the window shown the composition afresh: read again.
    SharedRenderModels::compositionDidChange(composition.get());
    // The composition did not announce the change by itself here, so the explicit call is what
    // discards the kept model.
    EXPECT_EQ(groupOpacity(Rendition::lightColor), (std::vector<double>{0.5}));
    group->setOpacity(SpecializableProperty<double>(0.6));
    SharedRenderModels::share(composition, window);
    EXPECT_EQ(groupOpacity(Rendition::lightColor), (std::vector<double>{0.6}));

    // Once the window is gone, nothing is shared.
    window.reset();
    // Resetting the pointer ended the sharing, so this change shows at once, with neither
    // compositionDidChange nor share being called.
    group->setOpacity(SpecializableProperty<double>(0.7));
    EXPECT_EQ(groupOpacity(Rendition::lightColor), (std::vector<double>{0.7}));

    // A composition no window shows is read on every request.
    auto other = IconComposition::make({Group::make("h", {layerShowing("a.svg", 0.4)})}, store);
    EXPECT_EQ(layerOpacities(icon(other)), (std::vector<double>{1.0}));
    // other was never passed to share, so its change from 1 to 0.3 shows at the next reading.
    other->groups().front()->setOpacity(SpecializableProperty<double>(0.3));
    EXPECT_EQ(layerOpacities(icon(other)), (std::vector<double>{0.3}));
}

// A window's models follow its document through every change (an edit, an undo, a
// redo, the assets, the structure), whether or not the window said so, while each
// layer is read again only when its own values changed.
class DocumentRenderModelsTest : public DocumentRunLoopTest {
protected:
    // The layers already exist as field initialisers. The composition is shared last, once the
    // document holds it, because sharing is tied to that composition object.
    void SetUp() override {
        DocumentRunLoopTest::SetUp();
        store.set(AssetName("a.svg"), svgAsset(100, "red"));
        store.set(AssetName("b.svg"), svgAsset(200, "blue", "circle"));
        front = Group::make("front", {a, b});
        back = Group::make("back", {c});
        document->setIconComposition(IconComposition::make({front, back}, store));
        document->setUndoManager(undoManager);
        SharedRenderModels::share(document->iconComposition(), window);
    }

    // Per group back to front, its opacity then each element's opacity and width, back to front.
    std::vector<std::vector<double>> seen(Rendition rendition) const {
        // A new context on every call, so a kept value can only come from what is shared for the
        // composition and not from the context.
        const auto model = LumaformContext(document->iconComposition(), configuration(rendition)).icon();
        std::vector<std::vector<double>> groups;
        for (const auto& layer : model.layers) {
            // Element k has its opacity at index 1 + 2k and its width at 2 + 2k; index 0 is the
            // group's own opacity.
            std::vector<double> values{layer.opacity};
            for (const auto& element : layer.elements) {
                values.push_back(element.opacity);
                // Bounds are dereferenced without a check, which holds as long as the layers all
                // show assets that can be measured.
                values.push_back(element.bounds->width());
            }
            groups.push_back(values);
        }
        return groups;
    }

    IconComposition::AssetStore store;
    // a and c show the same asset from different groups, so replacing a.svg has to reach both
    // groups while b keeps its width.
    std::shared_ptr<Layer> a = layerShowing("a.svg"), b = layerShowing("b.svg"), c = layerShowing("a.svg");
    std::shared_ptr<Group> front, back;
    // Declared ahead of undoManager because that field is built from it: fields are initialised in
    // order of declaration and destroyed in reverse.
    dk::NotificationCenter center;
    std::shared_ptr<IconDocument> document = IconDocument::make();
    std::shared_ptr<dk::UndoManager> undoManager = std::make_shared<dk::UndoManager>(center);
    // Held by the fixture for the whole test, so the composition stays shared throughout.
    std::shared_ptr<bool> window = std::make_shared<bool>(true);
};

TEST_F(DocumentRenderModelsTest, KeptReadingsFollowEveryChangeOfTheDocument) {
    // Index 0 is the back group, which holds c, and index 1 the front one, whose first element is
    // b. Index 2 in each is the width of that first element.
    const double aWidth = seen(Rendition::lightColor)[0][2], bWidth = seen(Rendition::lightColor)[1][2];
    // With equal widths the expected rows could not tell which asset an element shows.
    ASSERT_NE(aWidth, bWidth);
    struct Case {
        const char* change;
        std::function<void()> make;
        // As `seen` gives them; the same under both renditions read.
        std::vector<std::vector<double>> expected;
    };
    // Replaces the asset under the same name, so the layers that show it are not edited themselves
    // and must still be read again.
    const auto wider = [&] {
        auto assets = document->iconComposition()->assetStore();
        assets.set(AssetName("a.svg"), svgAsset(400, "red"));
        document->iconComposition()->setAssetStore(assets);
    };
    // The replacement is 400 points wide where the first was 100, hence the factor of 4.
    const double widerA = 4 * aWidth;
    // The steps build on one another: the 0.3 brought back by redo stays until b is removed, and
    // the 0.5 of the front group stays to the end. Moving c empties the back group, which then
    // vanishes from the model. Inserted at index 0, c is frontmost and so comes last in its row.
    const Case cases[] = {
        {"as opened", [] {}, {{1, 1, aWidth}, {1, 1, bWidth, 1, aWidth}}},
        {"a layer's opacity",
         [&] { b->setOpacity(SpecializableProperty<double>(0.3)); },
         {{1, 1, aWidth}, {1, 0.3, bWidth, 1, aWidth}}},
        {"undone", [&] { settle(), undoManager->undo(); }, {{1, 1, aWidth}, {1, 1, bWidth, 1, aWidth}}},
        {"redone", [&] { undoManager->redo(); }, {{1, 1, aWidth}, {1, 0.3, bWidth, 1, aWidth}}},
        {"a group's opacity",
         [&] { front->setOpacity(SpecializableProperty<double>(0.5)); },
         {{1, 1, aWidth}, {0.5, 0.3, bWidth, 1, aWidth}}},
        {"a layer of the other group",
         [&] { c->setOpacity(SpecializableProperty<double>(0.7)); },
         {{1, 0.7, aWidth}, {0.5, 0.3, bWidth, 1, aWidth}}},
        {"an asset replaced", wider, {{1, 0.7, widerA}, {0.5, 0.3, bWidth, 1, widerA}}},
        {"a layer removed", [&] { front->removeLayer(b); }, {{1, 0.7, widerA}, {0.5, 1, widerA}}},
        {"a layer moved to another group",
         [&] { back->removeLayer(c), front->insertLayer(c, 0); },
         {{0.5, 1, widerA, 0.7, widerA}}},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.change);
        step.make();
        // Both renditions are read after each step because their models are kept separately, and
        // either one could go stale alone.
        for (const Rendition rendition : {Rendition::lightColor, Rendition::darkColor}) {
            // Read twice: the second reading takes what the first kept.
            EXPECT_EQ(seen(rendition), step.expected);
            EXPECT_EQ(seen(rendition), step.expected);
        }
        // As the window says so after each change, and shows the composition again:
        // nothing kept is lost by it.
        SharedRenderModels::compositionDidChange(document->iconComposition().get());
        // Shares the same composition with the same window again, which must neither bring back an
        // old model nor lose the current one.
        SharedRenderModels::share(document->iconComposition(), window);
        // The changes so far were followed without the window's help; this reading shows that its
        // notice does no harm when it does come.
        EXPECT_EQ(seen(Rendition::lightColor), step.expected);
    }
}

} // namespace
} // namespace facetry
