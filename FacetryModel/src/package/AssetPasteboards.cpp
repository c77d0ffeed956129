#include <FacetryModel/AssetPasteboards.h>

#include <algorithm>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <DKFoundation/DKJSONWriter.h>

namespace facetry {

namespace {

using BaseData = IconAssetStoreSnapshot::BaseData;
using VariantData = IconAssetStoreSnapshot::VariantData;

void encodeBytes(dk::UnkeyedEncoder& array, const SharedAssetBytes& bytes) { array.encode(*bytes); }

// [name, Base64, name, Base64, ...]
void encodeNamedBytes(dk::UnkeyedEncoder array, const BaseData& data) {
    for (const auto& [name, bytes] : data) {
        array.encode(name);
        encodeBytes(array, bytes);
    }
}

BaseData decodeNamedBytes(dk::UnkeyedDecoder array) {
    BaseData data;
    while (!array.isAtEnd()) {
        auto name = array.decode<AssetName>();
        data.insert_or_assign(std::move(name), SharedAssetBytes(array.decode<AssetFile::Data>()));
    }
    return data;
}

} // namespace

IconAssetStore::PasteboardRepresentation IconAssetStore::PasteboardRepresentation::decode(const dk::Decoder& decoder) {
    const auto object = decoder.keyedContainer();
    PasteboardRepresentation representation;
    representation.baseData = decodeNamedBytes(object.nestedUnkeyedContainer("baseData"));
    auto variants = object.nestedUnkeyedContainer("variantData");
    while (!variants.isAtEnd()) {
        auto languageID = variants.decode<Localization::LanguageID>();
        representation.variantData.insert_or_assign(std::move(languageID),
                                                    decodeNamedBytes(variants.nestedUnkeyedContainer()));
    }
    return representation;
}

void IconAssetStore::PasteboardRepresentation::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    encodeNamedBytes(object.nestedUnkeyedContainer("baseData"), baseData);
    auto variants = object.nestedUnkeyedContainer("variantData");
    for (const auto& [languageID, data] : variantData) {
        variants.encode(languageID);
        encodeNamedBytes(variants.nestedUnkeyedContainer(), data);
    }
}

IconAssetStore::PasteboardRepresentation IconAssetStore::pasteboardRepresentation() const {
    const auto whole = snapshot();
    return {whole.baseData(), whole.variantData()};
}

IconAssetStore IconAssetStore::create(const PasteboardRepresentation& representation) {
    // The snapshot refuses names and languages that could not be entries of a package.
    return create(IconAssetStoreSnapshot(representation.baseData, representation.variantData));
}

bool IconAssetStore::canPasteLocalizedAssets(const DKPasteboard& pasteboard) const {
    const auto types = pasteboard.types();
    if (!types) return false;
    return std::find(types->begin(), types->end(), localizedAssetsSlicePasteboardType) != types->end();
}

void IconAssetStore::copyLocalizedAssets(const Localization::LanguageID& languageID, DKPasteboard& pasteboard) const {
    pasteboard.clearContents();
    const auto whole = snapshot();
    const auto found = whole.variantData().find(languageID);
    const BaseData slice = found == whole.variantData().end() ? BaseData{} : found->second;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    {
        dk::Encoder encoder(array);
        encodeNamedBytes(encoder.unkeyedContainer(), slice);
    }
    DKJSONWritingOptions options;
    options.prettyPrinted = true;
    options.sortedKeys = true;
    options.appendNewline = true;
    const std::string text = DKJSONWriter::write(array, options);
    pasteboard.setData(DKPasteboard::Data(text.begin(), text.end()), localizedAssetsSlicePasteboardType);
}

bool IconAssetStore::pasteLocalizedAssets(const DKPasteboard& pasteboard, const Localization::LanguageID& languageID) {
    const auto data = pasteboard.dataForType(localizedAssetsSlicePasteboardType);
    if (!data) return false;
    // Decoded whole before anything changes.
    const nlohmann::json parsed =
        dk::parseJSONData(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    const BaseData slice = decodeNamedBytes(dk::Decoder(parsed).unkeyedContainer());
    for (auto& [name, file] : assets) {
        if (auto found = slice.find(name); found != slice.end()) {
            file.setLocalizedVariant(found->second.shared(), languageID);
        } else {
            file.setLocalizedVariant(std::optional<AssetFile::Data>(), languageID);
        }
    }
    return true;
}

} // namespace facetry
