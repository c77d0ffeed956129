#pragma once

// The documents behind the pasteboard fixtures (tests/fixtures/pasteboard): the
// group "Sun/Moon" with its two layers, and the layer "Exit / Sortie" whose image
// differs in the dark and has German and French variants.

#include <memory>
#include <string>

#include <DKFoundation/DKPasteboard.h>
#include <DKFoundation/DKUUID.h>
#include <FacetryModel/IconBlendMode.h>
#include <GXGraphics/GXImageCodecs.h>

#include "SelectionTestSupport.h"

namespace facetry::testing {

// A pasteboard of its own, empty, that no other test or program writes to.
inline std::shared_ptr<DKPasteboard> freshPasteboard() {
    auto pasteboard = DKPasteboard::withUniqueName();
    pasteboard->clearContents();
    return pasteboard;
}

inline const SpecializationSlot darkSlot{Idiom::base, Appearance::dark};

inline AssetFile fixtureAsset(const std::string& name) { return AssetFile(pasteboardFixture("assets/" + name)); }

template <typename T>
SpecializableProperty<T> universal(T value, T defaultValue) {
    return SpecializableProperty<T>({{SpecializationSlot::base(), std::move(value)}}, std::move(defaultValue));
}

// A document whose only group is "Sun/Moon": "Rays" (rays.svg, no glass) and "Disc" (disc.svg).
inline std::shared_ptr<IconComposition> sunDocument() {
    auto rays = layerShowingAsset("Rays", "rays.svg");
    rays->setIsGlass(universal(false, true));
    auto disc = layerShowingAsset("Disc", "disc.svg");
    auto group = IconComposition::Group::make("Sun/Moon", {rays, disc});
    group->setOpacity(universal(0.5, 1.0));
    group->setBlendMode(universal(IconBlendMode(IconBlendMode::multiply), IconBlendMode(IconBlendMode::normal)));
    IconAssetStore store;
    for (const char* name : {"rays.svg", "disc.svg"}) store.set(AssetName(name), fixtureAsset(name));
    return IconComposition::make({group}, store);
}

// A document whose group "Signs" holds "Other" then "Exit / Sortie".
inline std::shared_ptr<IconComposition> signDocument() {
    auto sign = IconComposition::Layer::make("Exit / Sortie");
    sign->setImageName(SpecializableProperty<std::optional<AssetName>>(
        {{SpecializationSlot::base(), AssetName("sign.svg")}, {darkSlot, AssetName("sign-dark.svg")}}, std::nullopt));
    sign->setOpacity(SpecializableProperty<double>({{SpecializationSlot::base(), 0.75}, {darkSlot, 0.5}}, 1.0));
    auto group = IconComposition::Group::make("Signs", {IconComposition::Layer::make("Other"), sign});
    IconAssetStore store;
    AssetFile signAsset = fixtureAsset("sign.svg");
    signAsset.setLocalizedVariant(pasteboardFixture("assets/sign-de.svg"), Localization::LanguageID("de"));
    signAsset.setLocalizedVariant(pasteboardFixture("assets/sign-fr.svg"), Localization::LanguageID("fr"));
    store.set(AssetName("sign.svg"), signAsset);
    store.set(AssetName("sign-dark.svg"), fixtureAsset("sign-dark.svg"));
    return IconComposition::make({group}, store);
}

// A 2 x 2 opaque PNG image.
inline std::vector<std::uint8_t> pngBytes() {
    const std::vector<std::uint8_t> pixels(2 * 2 * 4, 0xFF);
    const auto image = GXImage::makeWithBitmap(2, 2, 8, 2 * 4, GXColorSpace::sRGB(),
                                               {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels);
    return GXImageEncodePNG(image);
}

inline DKPasteboardItem pngItem() {
    DKPasteboardItem item;
    item.setData(pngBytes(), DKPasteboardTypePNG);
    return item;
}

inline const DKUUID fixtureDocumentID = *DKUUID::fromString("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// The bytes the pasteboard's item at `index` holds for the type, as text.
inline std::string payloadText(const DKPasteboard& pasteboard, std::size_t index, const std::string& type) {
    const auto items = pasteboard.pasteboardItems();
    if (!items || index >= items->size()) return "<no item>";
    const auto data = (*items)[index].dataForType(type);
    return data ? text(*data) : "<no payload>";
}

inline std::vector<std::string> itemTypes(const DKPasteboard& pasteboard, std::size_t index) {
    const auto items = pasteboard.pasteboardItems();
    if (!items || index >= items->size()) return {};
    return (*items)[index].types();
}

} // namespace facetry::testing
