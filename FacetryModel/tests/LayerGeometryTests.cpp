/*
 * Checks where icon layers land on the canvas and which points hit them, from asset bytes through
 * placement to covered pixels. An asset's size is scaled by layer and group, centred on the placed
 * point and offset from the canvas centre, which these numbers put at 512 on Pocketa and 544 on
 * Wristal. A layer reaches its asset through its group and the composition's store, so the tests
 * build store, layer, group and composition together and then edit one of them. Several tests read
 * a value before an edit and again after it, so that a size kept from the first read would show.
 * Expected rectangles are exact, so a change to canvas size or placement order moves many of them
 * at once.
 */
#include "AssetTestSupport.h"
#include "CompositionTestSupport.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <GXGraphics/GXImageCodecs.h>

#include <FacetryModel/HitMask.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {
namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

using facetry::testing::bytesOf;

// Encodes a fully opaque white image, since every byte, alpha included, is 0xFF. Tests tell assets
// apart by pixel size alone, so each replacement needs dimensions that differ from those before
// it. A row takes width * 4 bytes without padding: 40 by 30 gives rows of 160 bytes and 4800 bytes
// in all.
AssetFile::Data pngBytes(size_t width, size_t height) {
    std::vector<uint8_t> pixels(width * height * 4, 0xFF);
    const auto image = GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                               {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels);
    return GXImageEncodePNG(image);
}

// Sets the name in the base slot and leaves the fallback empty, so tests can add a name for
// another slot, such as dark, beside it.
SpecializableProperty<std::optional<AssetName>> showing(const char* name) {
    return SpecializableProperty<std::optional<AssetName>>({{SpecializationSlot::base(), AssetName(name)}},
                                                           std::nullopt);
}

SpecializableProperty<IconPosition> placed(double dx, double dy, double scale) {
    return SpecializableProperty<IconPosition>(IconPosition({dx, dy}, scale));
}

using testing::on;

// Gives each test a fresh layer in a group in a composition. The group carries offset 100 and
// scale 2, the layer offset 10 and scale 0.5, so the scales cancel to 1 while the layer's offset
// still doubles: the centre is 512 + 100 + 2 * 10 = 632 across on Pocketa.
class LayerGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        IconComposition::AssetStore store;
        // The size has to come from the root element's width and height, 200 by 100, and not from
        // the 10 by 10 rectangle drawn inside it. The declaration and the comment in front of the
        // root must not stop it being found.
        store.set(AssetName("art.svg"), AssetFile(bytesOf(R"(<?xml version="1.0"?>
<!-- made by hand -->
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="10" height="10"/></svg>)")));
        store.set(AssetName("photo.png"), AssetFile(pngBytes(40, 30)));
        // Storing these bytes succeeds although they are no image; the failure appears later, as a
        // layer without a frame.
        store.set(AssetName("broken.png"), AssetFile(bytesOf("not an image")));
        layer->setImageName(showing("art.svg"));
        layer->setPosition(placed(10, 0, 0.5));
        group->setPosition(placed(100, 0, 2));
        composition = IconComposition::make({group}, store);
    }
    // The group's initialiser uses the layer, and members are initialised in the order they are
    // declared, so the layer must stay above the group. The composition is left null here because
    // it needs the store that SetUp fills.
    std::shared_ptr<Layer> layer = Layer::make("art");
    std::shared_ptr<Group> group = Group::make("g", {layer});
    std::shared_ptr<IconComposition> composition;
};

TEST_F(LayerGeometryTest, FramesFollowGroupAndLayerPlacementPerPlatform) {
    struct Case {
        const char* asset;
        IconPosition groupPosition;
        IconPosition layerPosition;
        Platform platform;
        std::optional<GXRect> frame;
    };
    const IconPosition g{{100, 0}, 2};
    const IconPosition l{{10, 0}, 0.5};
    // The first row places the centre at (632, 512) and the size at 200 by 100, so the origin is
    // (632 - 100, 512 - 50) = (532, 462). Wristal shifts both coordinates by 32. A group scale of
    // 0 gives an empty rectangle at the centre, whereas a name that is not stored or bytes that do
    // not decode give no rectangle at all.
    const Case cases[] = {
        {"art.svg", g, l, Platform::Pocketa, GXRect(532, 462, 200, 100)},
        {"art.svg", g, l, Platform::Deskara, GXRect(532, 462, 200, 100)},
        {"art.svg", g, l, Platform::Wristal, GXRect(564, 494, 200, 100)},
        {"art.svg", IconPosition::zero(), IconPosition::zero(), Platform::Pocketa, GXRect(412, 462, 200, 100)},
        {"photo.png", IconPosition::zero(), IconPosition({-8, 6}, 1), Platform::Pocketa, GXRect(484, 503, 40, 30)},
        {"art.svg", IconPosition({0, 0}, 0), l, Platform::Pocketa, GXRect(512, 512, 0, 0)},
        {"missing.svg", g, l, Platform::Pocketa, std::nullopt},
        {"broken.png", g, l, Platform::Pocketa, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.asset) + " on " + std::string(c.platform.rawValue()));
        // Each pass sets both placements and the image name, so no row depends on the one before
        // it.
        group->setPosition(SpecializableProperty<IconPosition>(c.groupPosition));
        layer->setPosition(SpecializableProperty<IconPosition>(c.layerPosition));
        layer->setImageName(showing(c.asset));
        EXPECT_EQ(layer->frame(on(c.platform)), c.frame);
        // With a single layer the group's bounds equal that layer's frame, and they are likewise
        // absent when the layer has none.
        EXPECT_EQ(group->boundingFrame(on(c.platform)), c.frame);
    }
}

TEST_F(LayerGeometryTest, FramesFollowAnAssetReplacedUnderTheSameName) {
    const auto context = on(Platform::Pocketa);
    ASSERT_EQ(layer->frame(context), GXRect(532, 462, 200, 100));
    ASSERT_EQ(layer->contentSize(SpecializationSlot::base()), GXSize(200, 100));
    // The name now points at other bytes: the size read before must not stay.
    composition->modifyAssetStore([](auto& store) { store.set(AssetName("art.svg"), AssetFile(pngBytes(40, 30))); });
    EXPECT_EQ(layer->contentSize(SpecializationSlot::base()), GXSize(40, 30));
    // The centre stays at (632, 512) when the size changes, so the origin moves to (632 - 20, 512
    // - 15) = (612, 497).
    EXPECT_EQ(layer->frame(context), GXRect(612, 497, 40, 30));
    EXPECT_EQ(layer->transformFromLogicalToAssetSpace(context)->apply(GXPoint(612, 497)), GXPoint(0, 0));
    EXPECT_EQ(layer->transformFromLogicalToAssetSpace(context)->apply(GXPoint(652, 527)), GXPoint(40, 30));

    // A language's variant replaced in place is read anew as well.
    const Localization::LanguageID french("fr");
    const auto frenchContext =
        AssetFile::ResolutionContext::forAssetName(AssetName("photo.png"), std::nullopt, false, french);
    // This takes a copy of the stored file, so the variants added below go to the copy and the
    // composition's store is not written.
    auto asset = *composition->asset(AssetName("photo.png"));
    asset.setLocalizedVariant(pngBytes(8, 4), french);
    ASSERT_EQ(asset.imageSize(frenchContext), GXSize(8, 4));
    asset.setLocalizedVariant(pngBytes(6, 2), french);
    EXPECT_EQ(asset.imageSize(frenchContext), GXSize(6, 2));
    EXPECT_EQ(asset.imageSize(
                  AssetFile::ResolutionContext::forAssetName(AssetName("photo.png"), std::nullopt, true, std::nullopt)),
              GXSize(40, 30))
        << "the base variant, mirrored, keeps its size";
}

TEST_F(LayerGeometryTest, KeptContentSizesFollowEveryStoreWriteAndMove) {
    const auto base = SpecializationSlot::base();
    ASSERT_EQ(layer->contentSize(base), GXSize(200, 100));

    // A whole new store with other bytes under the same name.
    auto store = composition->assetStore();
    store.set(AssetName("art.svg"), AssetFile(pngBytes(12, 34)));
    composition->setAssetStore(store);
    EXPECT_EQ(layer->contentSize(base), GXSize(12, 34));
    EXPECT_EQ(layer->frame(on(Platform::Pocketa)), GXRect(626, 495, 12, 34));

    // The name removed, then stored again with yet other bytes.
    composition->modifyAssetStore([](auto& assets) { assets.set(AssetName("art.svg"), std::nullopt); });
    // An absent size here shows that removing a name also drops the size read from it, and the
    // next write then starts from nothing kept.
    EXPECT_EQ(layer->contentSize(base), std::nullopt);
    EXPECT_EQ(layer->namedAsset(base), std::nullopt);
    composition->modifyAssetStore([](auto& assets) { assets.set(AssetName("art.svg"), AssetFile(pngBytes(6, 8))); });
    EXPECT_EQ(layer->contentSize(base), GXSize(6, 8));

    // An edit that throws has still written the store.
    EXPECT_THROW(composition->modifyAssetStore([](auto& assets) {
        // The write must come before the throw. Reading 9 by 9 afterwards shows both that the
        // store is not rolled back and that the kept size of 6 by 8 is dropped even when the edit
        // ends in an exception.
        assets.set(AssetName("art.svg"), AssetFile(pngBytes(9, 9)));
        throw std::runtime_error("midway");
    }),
                 std::runtime_error);
    EXPECT_EQ(layer->contentSize(base), GXSize(9, 9));

    // Moved into another composition whose store holds other bytes under the name.
    IconComposition::AssetStore otherStore;
    otherStore.set(AssetName("art.svg"), AssetFile(pngBytes(3, 5)));
    // The layer leaves its old group before it joins the new one, so it belongs to one composition
    // at a time and its name is then looked up in the other store.
    group->removeLayers({layer});
    auto otherGroup = Group::make("other", {layer});
    const auto other = IconComposition::make({otherGroup}, otherStore);
    EXPECT_EQ(layer->contentSize(base), GXSize(3, 5));
    const auto named = layer->namedAsset(base);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->name, AssetName("art.svg"));
    // Comparing addresses is deliberate: an equal copy would pass a comparison by value but fail
    // this one.
    EXPECT_EQ(&named->assetFile, other->asset(AssetName("art.svg"))) << "the stored file itself, not a copy";
}

// Bounds space starts at the content's top left corner, while frame space has its origin at the
// placed centre. That is why (0, 0) maps to (532, 462) from the first and to (632, 512) from the
// second.
TEST_F(LayerGeometryTest, PointsMapBetweenBoundsAndChicletSpace) {
    const auto context = on(Platform::Pocketa);
    EXPECT_EQ(layer->chicletPoint({0, 0}, context), GXPoint(532, 462));
    EXPECT_EQ(layer->chicletPoint({100, 50}, context), GXPoint(632, 512))
        << "the content's centre on the placed centre";
    EXPECT_EQ(layer->boundsPoint({532, 462}, context), GXPoint(0, 0));
    EXPECT_EQ(layer->transformFromFrameToChicletSpace(context).apply(GXPoint(0, 0)), GXPoint(632, 512));
    EXPECT_EQ(layer->transformFromChicletSpaceToFrame(context).apply(GXPoint(632, 512)), GXPoint(0, 0));
    EXPECT_EQ(layer->contentBounds(SpecializationSlot::base()), GXRect(0, 0, 200, 100));
}

TEST_F(LayerGeometryTest, SlotSpecificPlacementAndAssets) {
    // The value is stored for Wristal with the base appearance but looked up with the light one,
    // so the lookup has to fall back on appearance. The layer then sits at 544 + 100 = 644 with a
    // total scale of 2, which makes 400 by 200 with its origin at (444, 444).
    layer->modifyPosition([](auto& position) {
        position.setExplicitValue(IconPosition({0, 0}, 1), {Idiom::Wristal, Appearance::base});
    });
    // The dark slot names no idiom, yet the Pocketa dark lookup must find it. The position has no
    // dark value, so the base placement still applies and centres the 40 by 30 photo on (632,
    // 512).
    layer->modifyImageName(
        [](auto& name) { name.setExplicitValue(AssetName("photo.png"), SpecializationSlot::dark()); });
    EXPECT_EQ(layer->frame(on(Platform::Wristal, {Idiom::Wristal, Appearance::light})), GXRect(444, 444, 400, 200));
    EXPECT_EQ(layer->frame(on(Platform::Pocketa, {Idiom::Pocketa, Appearance::dark})), GXRect(612, 497, 40, 30));
}

TEST_F(LayerGeometryTest, WithoutGroupOrAssetOnlyTheFrameTransformRemains) {
    auto loose = Layer::make();
    loose->setImageName(showing("art.svg"));
    loose->setPosition(placed(5, 7, 3));
    const auto context = on(Platform::Wristal);
    EXPECT_EQ(loose->namedAsset(SpecializationSlot::base()), std::nullopt);
    EXPECT_EQ(loose->contentSize(SpecializationSlot::base()), std::nullopt);
    EXPECT_EQ(loose->frame(context), std::nullopt);
    EXPECT_EQ(loose->transformFromBoundToChicletSpace(context), std::nullopt);
    EXPECT_EQ(loose->chicletPoint({0, 0}, context), std::nullopt);
    // This transform needs a placement but no asset size, so it exists where the others are
    // absent. Without a group, the layer's own offset counts from the Wristal centre: 544 + 5 =
    // 549 and 544 + 7 = 551.
    EXPECT_EQ(loose->transformFromFrameToChicletSpace(context).apply(GXPoint(0, 0)), GXPoint(549, 551));

    EXPECT_EQ(Group::make()->boundingFrame(context), std::nullopt);
}

TEST(LayerRenderingTest, ParticipationHidingAndMirroring) {
    auto layer = Layer::make();
    auto group = Group::make("g", {layer});
    auto composition = IconComposition::make({group});
    const auto slot = SpecializationSlot::base();
    const auto dark = SpecializationSlot::dark();

    struct Case {
        double opacity;
        bool glass, layerHidden, groupHiddenInDark;
        bool participatesInBase, participatesInDark;
    };
    // Zero opacity removes a plain layer but not a glass one. NaN counts as visible, so a test
    // written as opacity > 0 would break the fourth row, because comparisons with NaN are false.
    // Hiding wins over both, and a group hidden in dark takes its layer out of dark alone.
    const Case cases[] = {
        {1.0, false, false, false, true, true}, {0.0, false, false, false, false, false},
        {0.0, true, false, false, true, true},  {std::nan(""), false, false, false, true, true},
        {1.0, true, true, false, false, false}, {1.0, true, false, true, true, false},
    };
    for (const auto& c : cases) {
        layer->setOpacity(SpecializableProperty<double>(c.opacity));
        layer->setIsGlass(SpecializableProperty<bool>(c.glass));
        layer->setIsHidden(SpecializableProperty<bool>(c.layerHidden));
        group->setIsHidden(SpecializableProperty<bool>({{dark, c.groupHiddenInDark}}, false));
        EXPECT_EQ(layer->shouldParticipateInRendering(slot), c.participatesInBase);
        EXPECT_EQ(layer->shouldParticipateInRendering(dark), c.participatesInDark);
    }

    // Mirroring: the layer's own setting, else the group's, else the composition's.
    struct Mirroring {
        std::optional<bool> layer, group;
        bool implicit, expected;
    };
    // An explicit false on the layer must beat a true on the group, so an unset value and false
    // have to stay distinct; the fourth row fails if they are merged.
    const Mirroring mirroring[] = {
        {std::nullopt, std::nullopt, false, false},
        {std::nullopt, std::nullopt, true, true},
        {std::nullopt, true, false, true},
        {false, true, true, false},
        {true, false, false, true},
    };
    for (const auto& m : mirroring) {
        layer->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{m.layer}));
        group->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{m.group}));
        composition->setImplicitAssetMirroring(m.implicit);
        EXPECT_EQ(layer->effectiveIsMirrorable(slot), m.expected);
    }
    EXPECT_FALSE(Layer::make()->effectiveIsMirrorable(slot));
    EXPECT_FALSE(Group::make()->effectiveIsMirrorable(slot));
}

TEST(LayerRenderingTest, ResolutionContextsMirrorForRightToLeftLocalisations) {
    auto layer = Layer::make();
    layer->setImageName(showing("art.svg"));
    // No asset is stored here, so the svg type expected below can come from the name's extension
    // alone, not from file contents.
    auto composition = IconComposition::make({Group::make("g", {layer})});
    composition->setAssumedSVGColorSpace(AssumedSVGColorSpace::displayP3);
    const auto slot = SpecializationSlot::base();
    auto language = [](const char* id) { return Localization::language(Localization::LanguageID(id)); };

    struct Case {
        Localization localization;
        bool mirroredWhenMirrorable;
    };
    const Case cases[] = {
        {Localization::base(), false},
        {Localization::leftToRight(), false},
        {Localization::rightToLeft(), true},
        {language("ar"), true},
        {language("fr"), false},
    };
    // Mirroring needs both a mirrorable layer and a right-to-left localisation, whether that is
    // the abstract direction or a language such as Arabic.
    for (bool mirrorable : {true, false}) {
        layer->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{mirrorable}));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.localization.description());
            const auto context = layer->assetResolutionContext(slot, c.localization);
            EXPECT_EQ(context.mirrorBaseAsset, mirrorable && c.mirroredWhenMirrorable);
            EXPECT_EQ(context.assumedFileType, AssetFileType::svg);
            EXPECT_EQ(context.assumedSVGColorSpace, AssumedSVGColorSpace::displayP3);
            EXPECT_EQ(context.languageID, c.localization.languageID());
        }
    }
}

// 4 x 2 pixels: the left half opaque, the right half clear.
AssetFile::Data halfCoveredPNG() {
    std::vector<uint8_t> pixels(4 * 2 * 4, 0);
    for (size_t y = 0; y < 2; ++y) {
        for (size_t x = 0; x < 2; ++x) pixels[(y * 4 + x) * 4 + 3] = 0xFF;
    }
    return GXImageEncodePNG(GXImage::makeWithBitmap(4, 2, 8, 16, GXColorSpace::sRGB(),
                                                    {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels));
}

TEST(LayerHitTestTest, LayersAreHitOnCoveredPixelsInsideTheOutline) {
    IconComposition::AssetStore store;
    store.set(AssetName("half.png"), AssetFile(halfCoveredPNG()));
    auto layer = Layer::make();
    layer->setImageName(showing("half.png"));
    auto group = Group::make("g", {layer});
    // No later line names the composition, but the layer gets its asset through it, so this
    // variable keeps it alive until the test ends.
    auto composition = IconComposition::make({group}, store);
    const auto pocketa = on(Platform::Pocketa);
    const auto rightToLeft = GeometryResolutionContext::visualAndLogicalGeometryLookup(SpecializationSlot::base(),
                                                                                       Platform::Pocketa,
                                                                                       Localization::rightToLeft());

    // The asset lies at (510, 511, 4, 2): its left half is covered.
    EXPECT_EQ(layer->frame(pocketa), GXRect(510, 511, 4, 2));
    struct Case {
        GXPoint point;
        bool hit;
        bool hitMirrored;
    };
    // Subtracting the origin (510, 511) gives the asset point: (512.5, 511.5) becomes (2.5, 0.5),
    // which is clear. Mirrored across the width of 4 it reads 4 - 2.5 = 1.5, which is covered. The
    // last two points lie left of and below the asset and miss either way.
    const Case cases[] = {
        {{510.5, 511.5}, true, false}, {{511.9, 512.9}, true, false},  {{512.5, 511.5}, false, true},
        {{513.5, 512.5}, false, true}, {{509.5, 511.5}, false, false}, {{510.5, 513.5}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point);
        layer->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{}));
        EXPECT_EQ(layer->hitTest(c.point, pocketa), c.hit);
        EXPECT_EQ(layer->hitTest(c.point, rightToLeft), c.hit) << "not mirrorable";
        EXPECT_EQ(group->hitTest(c.point, pocketa), c.hit);
        EXPECT_EQ(layer->asSelectableIconMember().hitTest(c.point, pocketa), c.hit);
        layer->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{true}));
        EXPECT_EQ(layer->hitTest(c.point, rightToLeft), c.hitMirrored);
    }

    // Mirroring is still switched on from the loop's last pass, and the right-to-left expectations
    // below rely on it. The covered half then moves from 510 to 512 across, while the
    // left-to-right context keeps it in place.
    EXPECT_EQ(layer->visualFrame(pocketa), GXRect(510, 511, 2, 2));
    EXPECT_EQ(layer->visualFrame(rightToLeft), GXRect(512, 511, 2, 2));
    EXPECT_EQ(group->boundingVisualFrame(rightToLeft), GXRect(512, 511, 2, 2));
    EXPECT_EQ(layer->alignmentFrame(pocketa), GXRect(510, 511, 2, 2));
    EXPECT_EQ(layer->transformFromLogicalToAssetSpace(pocketa)->apply(GXPoint(512, 512)), GXPoint(2, 1));
    EXPECT_EQ(layer->transformFromAssetToLogicalSpace(pocketa)->apply(GXPoint(2, 1)), GXPoint(512, 512));

    // Hidden groups, points outside the outline and collapsed layers miss.
    group->setIsHidden(SpecializableProperty<bool>(true));
    EXPECT_FALSE(layer->hitTest({510.5, 511.5}, pocketa));
    group->setIsHidden(SpecializableProperty<bool>(false));
    // The offset puts the asset at (1110, 1111), so the point tested next is on a covered pixel
    // and can miss only because it is outside the outline.
    layer->setPosition(placed(600, 600, 1));
    EXPECT_FALSE(layer->hitTest({1110.5, 1111.5}, pocketa));
    layer->setPosition(placed(0, 0, 0));
    // A scale of 0 squeezes the asset into one point, so no inverse exists and the hit test must
    // report a miss without one.
    EXPECT_EQ(layer->transformFromLogicalToAssetSpace(pocketa), std::nullopt);
    EXPECT_FALSE(layer->hitTest({512, 512}, pocketa));
    // A detached layer misses everywhere.
    layer->setPosition(placed(0, 0, 1));
    group->removeLayer(layer);
    EXPECT_FALSE(layer->hitTest({510.5, 511.5}, pocketa));
}

TEST(LayerHitTestTest, VisualFramesFollowTheLocalisationWhileFramesDoNot) {
    AssetFile file(halfCoveredPNG());
    // French has its own variant: twice as large and fully covered.
    std::vector<uint8_t> opaque(8 * 4 * 4, 0xFF);
    file.setLocalizedVariant(
        GXImageEncodePNG(GXImage::makeWithBitmap(8, 4, 8, 32, GXColorSpace::sRGB(),
                                                 {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, opaque)),
        Localization::LanguageID("fr"));
    IconComposition::AssetStore store;
    store.set(AssetName("half.png"), file);
    auto layer = Layer::make();
    layer->setImageName(showing("half.png"));
    layer->setAssetMirroring(SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{true}));
    auto composition = IconComposition::make({Group::make("g", {layer})}, store);

    auto language = [](const char* id) { return Localization::language(Localization::LanguageID(id)); };
    struct Case {
        Localization localization;
        Platform platform;
        GXRect visualFrame;
    };
    // Arabic has no variant of its own, so it shows the base image mirrored. French shows its 8 by
    // 4 variant from the same origin (510, 511) and at the same scale, so its visual frame reaches
    // past the 4 by 2 frame.
    const Case cases[] = {
        {Localization::base(), Platform::Pocketa, GXRect(510, 511, 2, 2)},
        {Localization::leftToRight(), Platform::Deskara, GXRect(510, 511, 2, 2)},
        {Localization::rightToLeft(), Platform::Pocketa, GXRect(512, 511, 2, 2)},
        {language("ar"), Platform::Pocketa, GXRect(512, 511, 2, 2)},
        {language("ar"), Platform::Wristal, GXRect(544, 543, 2, 2)},
        {language("fr"), Platform::Pocketa, GXRect(510, 511, 8, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localization.description() + " on " + std::string(c.platform.rawValue()));
        const auto context = GeometryResolutionContext::visualAndLogicalGeometryLookup(SpecializationSlot::base(),
                                                                                       c.platform, c.localization);
        const double centre = c.platform == Platform::Wristal ? 544 : 512;
        EXPECT_EQ(layer->frame(context), GXRect(centre - 2, centre - 1, 4, 2))
            << "the base content size places the layer";
        EXPECT_EQ(layer->visualFrame(context), c.visualFrame);
    }
}

TEST(HitMaskTest, CoverageAndVisualBounds) {
    // Bytes run row by row, 4 to a row: the 9 at index 5 is pixel (1, 1) and the 7 at index 8 is
    // pixel (0, 2). Any nonzero byte counts as covered, and the two together span columns 0 to 1
    // and rows 1 to 2, hence bounds of (0, 1, 2, 2).
    const HitMask mask({0, 0, 0, 0, 0, 9, 0, 0, 7, 0, 0, 0}, 4, 3);
    struct Case {
        double x, y;
        bool covered;
    };
    // Coordinates round down to a pixel, so 1.9 is still pixel 1 and 0.9 is pixel 0. The right and
    // bottom edges are exclusive: x = 4 and y = 3 are already outside, and NaN must miss instead
    // of being turned into an index.
    const Case cases[] = {
        {1, 1, true},  {1.9, 1.9, true}, {0.9, 1, false},          {-0.1, 1, false},
        {4, 2, false}, {0, 3, false},    {std::nan(""), 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mask.isCovered(c.x, c.y), c.covered) << c.x << ", " << c.y;
    EXPECT_EQ(mask.computeVisualBounds(), GXRect(0, 1, 2, 2));
    EXPECT_EQ(HitMask(3, 2).computeVisualBounds(), std::nullopt);
    // A size of 2 by 2 needs 4 bytes and gets 3; the mismatch ends the process instead of raising
    // an exception, so callers have to match the lengths beforehand.
    EXPECT_DEATH(HitMask({1, 2, 3}, 2, 2), "Hit mask bytes do not match its size");
}

TEST(LayerHitTestTest, TheIconIsHitInsideItsOutline) {
    // With no groups in the composition, the outline alone decides these hits.
    auto composition = IconComposition::make();
    EXPECT_TRUE(composition->hitTest({512, 512}, on(Platform::Pocketa)));
    EXPECT_FALSE(composition->hitTest({1100, 1100}, on(Platform::Pocketa)));
    EXPECT_FALSE(composition->hitTest({20, 20}, on(Platform::Wristal)));
    EXPECT_TRUE(composition->hitTest({544, 544}, on(Platform::Wristal)));
}

} // namespace
} // namespace facetry
