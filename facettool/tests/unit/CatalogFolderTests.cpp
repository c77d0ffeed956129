// The catalog tree built in memory from compositions made in code: set and folder names,
// references between them, and the errors that stop an export before anything is written.

#include "catalog/CatalogWriter.h"
#include "catalog/IconStackFolders.h"

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <gtest/gtest.h>

using namespace facetry;
using namespace facetry::AssetCatalog;
using Layer = IconComposition::Layer;
using Group = IconComposition::Group;

namespace {

// Every regular file of the tree by its path, with its bytes as text.
void flatten(const DKFileWrapper::Children& children, const std::string& prefix,
             std::map<std::string, std::string>& files) {
    // Walks the tree depth first and joins names with "/". A folder adds no entry of its own, so
    // it shows up in the result through the files beneath it.
    for (const auto& [name, child] : children) {
        const std::string path = prefix + name;
        if (child->isDirectory()) {
            flatten(*child->fileWrappers(), path + "/", files);
        } else {
            const auto& bytes = *child->regularFileContents();
            files.emplace(path, std::string(bytes.begin(), bytes.end()));
        }
    }
}
// The map sorts by path and so loses the order of the composition. Tests that care about group or
// layer order have to look inside the manifests.
std::map<std::string, std::string> files(const DKFileWrapper::Children& children) {
    std::map<std::string, std::string> result;
    flatten(children, "", result);
    return result;
}
// Paths come out in byte order, and expected lists must be written that way: "Shape
// 2.iconstacklayer" precedes "Shape.iconstacklayer" because a space sorts before a dot.
std::vector<std::string> paths(const std::map<std::string, std::string>& tree) {
    std::vector<std::string> result;
    for (const auto& entry : tree) result.push_back(entry.first);
    return result;
}

// The image is set for the light Pocketa slot while the default stays empty. The layer's image
// array therefore starts with a base entry whose value is null, which the image set test below
// relies on.
std::shared_ptr<Layer> imageLayer(std::optional<std::string> name, const std::string& asset) {
    auto layer = Layer::make(std::move(name));
    SpecializableProperty<std::optional<AssetName>> image(std::nullopt);
    image.setExplicitValue(AssetName(asset), SpecializationSlot(Idiom::Pocketa, Appearance::light));
    layer->setImageName(image);
    return layer;
}

AssetFile asset(const std::string& bytes) { return AssetFile(AssetFile::Data(bytes.begin(), bytes.end())); }

// Returns the message of a DKError, or a marker that matches no expected message, so a call that
// fails to throw shows up as a plain mismatch. Exceptions of other types pass through and fail the
// test by themselves.
std::string thrownDescription(const std::function<void()>& call) {
    try {
        call();
    } catch (const DKError& error) {
        return error.localizedDescription();
    }
    return "(nothing thrown)";
}

} // namespace

// Names are handed out in composition order. The first "Front" is taken by the empty group, so the
// second becomes "Front 2"; the nil name becomes "Group" and the blank one "Group 2". Inside
// "Front 2" the layers become "Shape", "Shape 2" and "Layer". Slashes turn into "_", so "../x"
// stays a single folder name, ".._x", and cannot climb out of its group.
TEST(CatalogFolders, GroupAndLayerFoldersAreNamedUniquelyAndSafely) {
    auto emptyFront = Group::make("Front");
    auto front = Group::make("Front", {Layer::make("Shape"), Layer::make("Shape"), Layer::make()});
    auto unnamed = Group::make(std::nullopt, {Layer::make("Shape")});
    auto slashed = Group::make("A/B", {Layer::make("../x")});
    auto blank = Group::make("", {Layer::make("")});
    auto composition = IconComposition::make({emptyFront, front, unnamed, slashed, blank});
    // An automatic fill refers to no colour or gradient set, which keeps Sun_Assets down to its
    // manifest.
    composition->setFill(SpecializableProperty<IconFill>(IconFill::automatic()));

    const auto tree = files(makeAssetCatalogWrapper("Sun", *composition, {}));
    EXPECT_EQ(paths(tree), (std::vector<std::string>{
                               "Contents.json",
                               "Sun.iconstack/A_B.iconstackgroup/.._x.iconstacklayer/Contents.json",
                               "Sun.iconstack/A_B.iconstackgroup/Contents.json",
                               "Sun.iconstack/Contents.json",
                               // The group without layers took "Front" and is left out.
                               "Sun.iconstack/Front 2.iconstackgroup/Contents.json",
                               "Sun.iconstack/Front 2.iconstackgroup/Layer.iconstacklayer/Contents.json",
                               "Sun.iconstack/Front 2.iconstackgroup/Shape 2.iconstacklayer/Contents.json",
                               "Sun.iconstack/Front 2.iconstackgroup/Shape.iconstacklayer/Contents.json",
                               "Sun.iconstack/Group 2.iconstackgroup/Contents.json",
                               "Sun.iconstack/Group 2.iconstackgroup/Layer.iconstacklayer/Contents.json",
                               "Sun.iconstack/Group.iconstackgroup/Contents.json",
                               // Layer names are unique within their group only.
                               "Sun.iconstack/Group.iconstackgroup/Shape.iconstacklayer/Contents.json",
                               "Sun_Assets/Contents.json",
                           }));
    // The sorted paths say nothing about stacking order, so the order of the groups is read from
    // the stack's manifest: "Front 2", "Group", then "A_B", as in the composition.
    const std::string& stack = tree.at("Sun.iconstack/Contents.json");
    const auto first = stack.find("Front 2.iconstackgroup");
    const auto second = stack.find("\"Group.iconstackgroup\"");
    const auto third = stack.find("A_B.iconstackgroup");
    EXPECT_TRUE(first < second && second < third) << stack;
    const std::string& group = tree.at("Sun.iconstack/Front 2.iconstackgroup/Contents.json");
    EXPECT_LT(group.find("\"Shape.iconstacklayer\""), group.find("\"Shape 2.iconstacklayer\""));
    EXPECT_LT(group.find("\"Shape 2.iconstacklayer\""), group.find("\"Layer.iconstacklayer\""));
}

// The three manifests are written even with nothing to list, and "groups" stays as an empty array
// instead of being dropped.
TEST(CatalogFolders, ACompositionWithoutGroupsOrAssetsHasEmptyFolders) {
    auto composition = IconComposition::make();
    composition->setFill(SpecializableProperty<IconFill>(IconFill::none()));
    const auto tree = files(makeAssetCatalogWrapper("Sun", *composition, {}));
    EXPECT_EQ(paths(tree),
              (std::vector<std::string>{"Contents.json", "Sun.iconstack/Contents.json", "Sun_Assets/Contents.json"}));
    EXPECT_NE(tree.at("Sun.iconstack/Contents.json").find("\"groups\" : []"), std::string::npos);
}

// Set names drop the extension, so logo.png and logo.svg compete for "logo". The png sorts first
// and gets it, and the svg becomes "logo 2", although the svg layer comes first in the group. The
// file inside is called "image" and keeps the asset's extension.
TEST(CatalogFolders, ImageSetsAreMadeForReferencedAssetsInNameOrder) {
    auto composition =
        IconComposition::make({Group::make("G", {imageLayer("Svg", "logo.svg"), imageLayer("Png", "logo.png"),
                                                 imageLayer("Accent", "Gr\u00FC\u00DFe 1.png")})},
                              IconAssetStore({{AssetName("logo.svg"), asset("<svg/>")},
                                              {AssetName("logo.png"), asset("png")},
                                              {AssetName("Gr\u00FC\u00DFe 1.png"), asset("umlaut")},
                                              {AssetName("unused.png"), asset("unused")}}));
    IconComposition::SpecializationResults results;
    // This list decides which assets get a set: unused.png is in the store but not named here, so
    // no path may mention it.
    results.referencedAssetNames = {AssetName("logo.svg"), AssetName("logo.png"), AssetName("Gr\u00FC\u00DFe 1.png")};

    const auto tree = files(makeAssetCatalogWrapper("Sun", *composition, results));
    EXPECT_EQ(tree.at("Sun_Assets/logo.imageset/image.png"), "png");
    EXPECT_EQ(tree.at("Sun_Assets/logo 2.imageset/image.svg"), "<svg/>");
    EXPECT_EQ(tree.at("Sun_Assets/Gr__e 1.imageset/image.png"), "umlaut");
    for (const auto& path : paths(tree)) EXPECT_EQ(path.find("unused"), std::string::npos) << path;

    const std::string& layer = tree.at("Sun.iconstack/G.iconstackgroup/Accent.iconstacklayer/Contents.json");
    EXPECT_NE(layer.find(R"("name" : "Sun_Assets\/Gr__e 1")"), std::string::npos) << layer;
    EXPECT_NE(layer.find(R"("type" : "image-set")"), std::string::npos) << layer;
    // The default value belongs to no slot: the base entry of the image array has no image.
    EXPECT_NE(layer.find("\"image\" : [\n      {\n        \"prismary-appearance\" : \"unspecified\",\n"
                         "        \"prismary-idiom\" : \"unspecified\",\n"
                         "        \"prismary-localization\" : \"unspecified\",\n        \"value\" : null\n      },"),
              std::string::npos)
        << layer;
}

// French is added before German, yet German comes first in the manifest, so the order follows the
// language code and not the calls.
TEST(CatalogFolders, LocalisedAndMirrorableImagesGetTheirOwnFilesInLanguageOrder) {
    AssetFile logo = asset("<svg>base</svg>");
    logo.setLocalizedVariant(AssetFile::Data{'f', 'r'}, Localization::LanguageID("fr"));
    logo.setLocalizedVariant(AssetFile::Data{'d', 'e'}, Localization::LanguageID("de"));
    auto composition = IconComposition::make({Group::make("G", {imageLayer("L", "logo.svg")})},
                                             IconAssetStore({{AssetName("logo.svg"), logo}}));
    // Ends up in the image set as "color-space-for-untagged-svg-colors".
    composition->setAssumedSVGColorSpace(AssumedSVGColorSpace::displayP3);
    IconComposition::SpecializationResults results;
    results.referencedAssetNames = {AssetName("logo.svg")};
    // Being mirrorable gives the base image its "left-to-right" file name and direction. The
    // localized variants carry a locale instead and no direction.
    results.mirrorableAssetNames = {AssetName("logo.svg")};

    const auto tree = files(makeAssetCatalogWrapper("Sun", *composition, results));
    EXPECT_EQ(tree.at("Sun_Assets/logo.imageset/image-left-to-right-base.svg"), "<svg>base</svg>");
    EXPECT_EQ(tree.at("Sun_Assets/logo.imageset/image-base-de.svg"), "de");
    EXPECT_EQ(tree.at("Sun_Assets/logo.imageset/image-base-fr.svg"), "fr");
    EXPECT_EQ(tree.at("Sun_Assets/logo.imageset/Contents.json"), R"({
  "images" : [
    {
      "filename" : "image-left-to-right-base.svg",
      "idiom" : "universal",
      "language-direction" : "left-to-right"
    },
    {
      "filename" : "image-base-de.svg",
      "idiom" : "universal",
      "locale" : "de"
    },
    {
      "filename" : "image-base-fr.svg",
      "idiom" : "universal",
      "locale" : "fr"
    }
  ],
  "info" : {
    "author" : "anvilry",
    "version" : 1
  },
  "properties" : {
    "color-space-for-untagged-svg-colors" : "display-p3",
    "localizable" : true
  }
}
)");
}

// Numbers are given out on first use, starting with the background. The system light fill takes
// Color-1, Color-2 and Gradient-1. Layer "First" adds red as Color-3, and "Second" reuses it for
// its default fill. Its dark gradient becomes Gradient-2 and adds only blue, as Color-4.
TEST(CatalogFolders, ColoursAndGradientsGetOneSetEachInOrderOfFirstUse) {
    const IconColor red = IconColor::sRGB(1, 0, 0, 1);
    const IconColor blue = IconColor::displayP3(0, 0, 1, 1);
    auto first = Layer::make("First");
    first->setFill(SpecializableProperty<IconFill>(IconFill::solid(red)));
    auto second = Layer::make("Second");
    SpecializableProperty<IconFill> secondFill(IconFill::solid(red));
    secondFill.setExplicitValue(IconFill::linearGradient(red, blue), SpecializationSlot::dark());
    second->setFill(secondFill);
    auto composition = IconComposition::make({Group::make("G", {first, second})});
    // The background is set after the layers were built and still gets the first numbers, so the
    // order comes from walking the composition and not from the order of the setters.
    composition->setFill(SpecializableProperty<IconFill>(IconFill::systemLight()));

    const auto tree = files(makeAssetCatalogWrapper("Sun", *composition, {}));
    // The system light gradient's two grays come first, from the background.
    EXPECT_NE(tree.at("Sun_Assets/Color-1.colorset/Contents.json").find("\"white\" : \"1.000\""), std::string::npos);
    EXPECT_NE(tree.at("Sun_Assets/Color-2.colorset/Contents.json").find("\"white\" : \"0.925\""), std::string::npos);
    EXPECT_NE(tree.at("Sun_Assets/Color-3.colorset/Contents.json").find("\"red\" : \"1.000\""), std::string::npos);
    EXPECT_NE(tree.at("Sun_Assets/Color-4.colorset/Contents.json").find("\"color-space\" : \"display-p3\""),
              std::string::npos);
    // A fifth colour set would mean that red, used by two solid fills and a gradient, was not
    // recognised as the same colour.
    EXPECT_FALSE(tree.contains("Sun_Assets/Color-5.colorset/Contents.json"));

    // The system gradient is spelled out as an ordinary linear gradient from (0.5, 0) to (0.5, 1).
    // Its colours are references to colour sets, so those sets need their names before this
    // manifest can be written.
    EXPECT_EQ(tree.at("Sun_Assets/Gradient-1.iconstackgradient/Contents.json"), R"({
  "info" : {
    "author" : "anvilry",
    "version" : 1
  },
  "properties" : {
    "orientation" : {
      "start" : {
        "x" : 0.5,
        "y" : 0
      },
      "stop" : {
        "x" : 0.5,
        "y" : 1
      }
    },
    "primary-color" : {
      "matching-style" : "fully-qualified-name",
      "name" : "Sun_Assets\/Color-1",
      "type" : "color-set"
    },
    "secondary-color" : {
      "matching-style" : "fully-qualified-name",
      "name" : "Sun_Assets\/Color-2",
      "type" : "color-set"
    },
    "type" : "linear-gradient"
  }
}
)");
    // Blue is the second colour of the dark gradient, so its set must be the one referenced here.
    EXPECT_NE(tree.at("Sun_Assets/Gradient-2.iconstackgradient/Contents.json").find("Sun_Assets\\/Color-4"),
              std::string::npos);
    EXPECT_FALSE(tree.contains("Sun_Assets/Gradient-3.iconstackgradient/Contents.json"));
    EXPECT_NE(tree.at("Sun.iconstack/Contents.json").find("Sun_Assets\\/Gradient-1"), std::string::npos);
}

// Two ways for an image reference to fail: the name is not in the asset store, or a slot has
// explicitly no image.
TEST(CatalogFolders, ImageReferenceErrorsNameTheLayerAndTheAsset) {
    auto missing = imageLayer("Back", "missing.png");
    auto unnamedImage = Layer::make("Front");
    SpecializableProperty<std::optional<AssetName>> image(AssetName("present.png"));
    // The reverse of imageLayer: the default has an image and the light Pocketa slot takes it
    // away. An empty default is accepted by the tests above, while this explicit empty value stops
    // the export.
    image.setExplicitValue(std::nullopt, SpecializationSlot(Idiom::Pocketa, Appearance::light));
    unnamedImage->setImageName(image);

    struct Case {
        std::shared_ptr<Layer> layer;
        std::string message;
    };
    const Case cases[] = {
        {missing, "The layer \u201CBack\u201D references an image named \u201Cmissing.png\u201D that does not exist."},
        {unnamedImage, "The layer \u201CFront\u201D does not have an image name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto composition = IconComposition::make({Group::make("G", {c.layer})},
                                                 IconAssetStore({{AssetName("present.png"), asset("p")}}));
        IconComposition::SpecializationResults results;
        // Names just the asset that exists, so the error has to come from the layer's own
        // reference and not from making the image sets.
        results.referencedAssetNames = {AssetName("present.png")};
        EXPECT_EQ(thrownDescription([&] { makeAssetCatalogWrapper("Sun", *composition, results); }), c.message);
    }
}
