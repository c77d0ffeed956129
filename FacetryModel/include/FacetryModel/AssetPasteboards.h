#pragma once

// Asset data and property values on the pasteboard, as JSON. A dictionary keyed
// by asset names or language identifiers is written as an array alternating key
// and value ([name, bytes, name, bytes, ...]); bytes are Base64 strings.

#include <FacetryModel/FacetryModelExport.h>

#include <optional>
#include <string>

#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/DKPasteboard.h>
#include <FacetryModel/AssetStoreSnapshot.h>

namespace facetry {

// The type of one language's localized assets.
inline const std::string localizedAssetsSlicePasteboardType = "com.tessaly.Facetry.localized-assets-slice";
// The type of a single property value.
inline const std::string pasteboardPropertyPasteboardType = "com.tessaly.facetry-pasteboardproperty";

// {"baseData": [name, Base64, ...], "variantData": [language, [name, Base64, ...], ...]};
// both keys are required on reading, others are ignored.
struct FACETRY_MODEL_EXPORT IconAssetStore::PasteboardRepresentation {
    IconAssetStoreSnapshot::BaseData baseData;
    IconAssetStoreSnapshot::VariantData variantData;

    static PasteboardRepresentation decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const PasteboardRepresentation&) const = default;
};

// One value on the pasteboard as {"value": ...}, under its own type.
template <typename T>
struct PasteboardProperty {
    T value;

    explicit PasteboardProperty(T value_) : value(std::move(value_)) {}

    // Clears the pasteboard; when the value cannot be encoded nothing is written.
    void write(DKPasteboard& pasteboard) const {
        pasteboard.clearContents();
        std::string text;
        try {
            text = dk::jsonData(*this, false, true);
        } catch (const DKError&) {
            return;
        }
        pasteboard.setData(DKPasteboard::Data(text.begin(), text.end()), pasteboardPropertyPasteboardType);
    }

    // None when the pasteboard holds no property, or one of another type.
    static std::optional<PasteboardProperty> readingFrom(const DKPasteboard& pasteboard) {
        const auto data = pasteboard.dataForType(pasteboardPropertyPasteboardType);
        if (!data) return std::nullopt;
        try {
            return dk::decodeJSONData<PasteboardProperty>(
                std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        } catch (const DKError&) {
            return std::nullopt;
        }
    }

    static PasteboardProperty decode(const dk::Decoder& decoder) {
        return PasteboardProperty(decoder.keyedContainer().template decode<T>("value"));
    }
    void encode(dk::Encoder& encoder) const {
        dk::KeyedEncoder object = encoder.keyedContainer();
        object.encode(value, "value");
    }
};

} // namespace facetry
