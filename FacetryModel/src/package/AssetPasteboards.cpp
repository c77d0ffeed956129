/*
 * Carries an asset store, or the variants of one language, to and from JSON for a pasteboard. Both
 * forms rest on the same flat array, in which each asset name is followed by its bytes, so the
 * encoding and decoding helpers must change together. A whole store is written from a snapshot and
 * rebuilt through create, which checks names and languages before any store exists. A language
 * slice is applied to the assets a store already holds and adds none.
 */
#include <FacetryModel/AssetPasteboards.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <DKFoundation/DKJSONWriter.h>

#include "PackageEntryNames.h"

namespace facetry {

namespace {

using BaseData = IconAssetStoreSnapshot::BaseData;
using VariantData = IconAssetStoreSnapshot::VariantData;

void encodeBytes(dk::UnkeyedEncoder& array, const SharedAssetBytes& bytes) { array.encode(*bytes); }

// The keys of a map in byte order, so equal stores always give the same bytes.
template <typename Map, typename Text>
std::vector<typename Map::key_type> sortedKeys(const Map& map, Text text) {
    std::vector<typename Map::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    // The comparison is on the text each key gives, so "B.png" comes before "a.png".
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return text(a) < text(b); });
    return keys;
}

// [name, Base64, name, Base64, ...]
void encodeNamedBytes(dk::UnkeyedEncoder array, const BaseData& data) {
    for (const auto& name : sortedKeys(data, [](const AssetName& key) { return key.fileName; })) {
        // The name has to precede its bytes, because decodeNamedBytes reads the pair in that
        // order.
        array.encode(name);
        encodeBytes(array, data.at(name));
    }
}

// A pasted name would name a hidden file of the package once saved.
void requireVisibleAssetName(const AssetName& name) {
    if (name.fileName.starts_with(".")) detail::throwUnusableAssetName(name);
}

// A language subtag: one to eight ASCII letters or digits.
bool isSubtag(std::string_view text) {
    // The test for empty text is what refuses doubled and trailing separators. The lambda takes
    // unsigned char because isalnum is undefined for negative values.
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Locale identifiers such as "fr", "pt-BR", "zh_Hant_TW": a language of two to
// eight letters, then subtags joined by "-" or "_". Anything else names no
// language, whatever folder name it would make.
bool isLocaleIdentifier(std::string_view text) {
    // Walks the text one subtag at a time. For "zh_Hant_TW" the starts are 0, 3 and 8, giving
    // "zh", "Hant" and "TW".
    size_t start = 0;
    bool first = true;
    while (true) {
        const size_t end = text.find_first_of("-_", start);
        // Without a further separator the count is npos, which takes the rest of the text.
        const std::string_view subtag = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!isSubtag(subtag)) return false;
        // The first subtag is held to more than the others: "e-US" is too short and "e1" has a
        // digit, while "419" is accepted in a later place.
        if (first && (subtag.size() < 2 || !std::all_of(subtag.begin(), subtag.end(),
                                                        [](unsigned char c) { return std::isalpha(c) != 0; }))) {
            return false;
        }
        first = false;
        if (end == std::string_view::npos) return true;
        // After a trailing separator, as in "fr-", start equals the length of the text. substr
        // allows that and gives an empty subtag, which the next round refuses.
        start = end + 1;
    }
}

void requireLocaleIdentifier(const Localization::LanguageID& languageID) {
    if (!isLocaleIdentifier(languageID.localeID)) detail::throwUnusableLanguageID(languageID);
}

BaseData decodeNamedBytes(dk::UnkeyedDecoder array) {
    BaseData data;
    while (!array.isAtEnd()) {
        // Each decode moves the array forward, so the name is read in a statement of its own.
        // Inside the call below, the order in which the arguments are evaluated would not be
        // fixed. If a name occurs twice, the later bytes win.
        auto name = array.decode<AssetName>();
        data.insert_or_assign(std::move(name), SharedAssetBytes(array.decode<AssetFile::Data>()));
    }
    return data;
}

} // namespace

// Rebuilds the maps without judging their names; create does that before a store is made from
// them.
IconAssetStore::PasteboardRepresentation IconAssetStore::PasteboardRepresentation::decode(const dk::Decoder& decoder) {
    const auto object = decoder.keyedContainer();
    PasteboardRepresentation representation;
    representation.baseData = decodeNamedBytes(object.nestedUnkeyedContainer("baseData"));
    auto variants = object.nestedUnkeyedContainer("variantData");
    while (!variants.isAtEnd()) {
        // Language and files alternate in this array, so the language must be taken before the
        // nested container is opened.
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
    for (const auto& languageID :
         sortedKeys(variantData, [](const Localization::LanguageID& key) { return key.localeID; })) {
        variants.encode(languageID);
        encodeNamedBytes(variants.nestedUnkeyedContainer(), variantData.at(languageID));
    }
}

IconAssetStore::PasteboardRepresentation IconAssetStore::pasteboardRepresentation() const {
    const auto whole = snapshot();
    return {whole.baseData(), whole.variantData()};
}

IconAssetStore IconAssetStore::create(const PasteboardRepresentation& representation) {
    // Pasted data comes from other processes: beyond what the snapshot refuses
    // (names that could not be entries of a package), hidden names and
    // identifiers that name no language are refused too.
    for (const auto& [name, bytes] : representation.baseData) requireVisibleAssetName(name);
    for (const auto& [languageID, variants] : representation.variantData) {
        // Checked here because the identifier later becomes a folder name in the package.
        requireLocaleIdentifier(languageID);
        for (const auto& [name, bytes] : variants) requireVisibleAssetName(name);
    }
    // The snapshot's constructor makes the remaining checks, such as a base file for every
    // localized one.
    return create(IconAssetStoreSnapshot(representation.baseData, representation.variantData));
}

bool IconAssetStore::canPasteLocalizedAssets(const DKPasteboard& pasteboard) const {
    const auto types = pasteboard.types();
    if (!types) return false;
    // Tells only that the type is on offer. The data is not read, so a paste may still fail.
    return std::find(types->begin(), types->end(), localizedAssetsSlicePasteboardType) != types->end();
}

void IconAssetStore::copyLocalizedAssets(const Localization::LanguageID& languageID, DKPasteboard& pasteboard) const {
    pasteboard.clearContents();
    const auto whole = snapshot();
    const auto found = whole.variantData().find(languageID);
    // A language without variants is copied as an empty array, not left off the pasteboard.
    // Pasting it then empties the target language.
    const BaseData slice = found == whole.variantData().end() ? BaseData{} : found->second;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    {
        // The inner scope ends the encoder's life before the array is written out as text.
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
    // The loop runs over the assets held, so names found only in the slice are ignored and no
    // variant arises without its base file. The language is the caller's, so a slice copied from
    // one language can be pasted into another.
    for (auto& [name, file] : assets) {
        if (auto found = slice.find(name); found != slice.end()) {
            file.setLocalizedVariant(found->second.shared(), languageID);
        } else {
            // An asset that the slice lacks is given an empty variant: the paste replaces the
            // language's whole set and does not merge with it.
            file.setLocalizedVariant(std::optional<AssetFile::Data>(), languageID);
        }
    }
    return true;
}

} // namespace facetry
