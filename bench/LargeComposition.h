#pragma once

// The generated document the benches share: 10 groups of 100 layers, each layer showing its
// own SVG asset of a few kilobytes in its own colour.

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <string>

namespace bench {

constexpr int kLargeGroupCount = 10;
constexpr int kLargeLayersPerGroup = 100;

// An SVG of a few kilobytes, different per asset.
inline facetry::AssetFile::Data largeCompositionSVG(int index) {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\">";
    for (int i = 0; i < 40; ++i) {
        text += "<circle cx=\"" + std::to_string((i * 37 + index) % 256) + "\" cy=\"" + std::to_string((i * 53) % 256) +
                "\" r=\"" + std::to_string(4 + i % 9) + "\" fill=\"#ff8800\"/>";
    }
    text += "</svg>\n";
    return facetry::AssetFile::Data(text.begin(), text.end());
}

// With `spread`, the layers sit at a quarter of their size on a 20 × 20 grid, so each one
// can be told apart on the canvas; without, they all cover the whole icon.
inline facetry::IconComposition::Snapshot largeComposition(bool spread) {
    using namespace facetry;
    IconAssetStore store;
    IconComposition::GroupList groups;
    int index = 0;
    for (int g = 0; g < kLargeGroupCount; ++g) {
        IconComposition::LayerList layers;
        for (int l = 0; l < kLargeLayersPerGroup; ++l, ++index) {
            const AssetName name("shape " + std::to_string(index) + ".svg");
            store.set(name, AssetFile(largeCompositionSVG(index)));
            auto layer = IconComposition::Layer::make("Layer " + std::to_string(index));
            layer->modifyImageName([&](auto& image) { image.setExplicitValue(name, SpecializationSlot::base()); });
            const double shade = double(index) / (kLargeGroupCount * kLargeLayersPerGroup);
            layer->setFill(SpecializableProperty<IconFill>(IconFill::solid(IconColor::sRGB(shade, 0.5, 1 - shade, 1))));
            if (spread) {
                layer->modifyPosition([&](SpecializableProperty<IconPosition>& position) {
                    IconPosition value = position.effectiveValue(SpecializationSlot::base());
                    value.translationInPoints.dx = (index % 20) * 20 - 200;
                    value.translationInPoints.dy = (index / 20 % 20) * 20 - 200;
                    value.scale = 0.25;
                    position.setExplicitValue(value, SpecializationSlot::base());
                });
            }
            layers.push_back(layer);
        }
        groups.push_back(IconComposition::Group::make("Group " + std::to_string(g), layers));
    }
    return IconComposition::make(groups, store)->snapshot();
}

} // namespace bench
