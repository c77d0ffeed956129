#include "PasteboardPayloads.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryModel/AssetPasteboards.h>

namespace facetry::detail {

namespace {

[[noreturn]] void refuseAsTooLarge() {
    throw DKError::make("The contents of the pasteboard are too large to paste.",
                        "They hold more data, or more groups and layers, than one paste takes in.");
}

} // namespace

void PasteboardReadBudget::takeBytes(std::size_t size, std::size_t limit) {
    if (size > limit || size > maximumBytesPerRead - bytes_) refuseAsTooLarge();
    bytes_ += size;
}

void PasteboardReadBudget::takeMembers(std::size_t count) {
    if (count > maximumMembersPerRead - members_) refuseAsTooLarge();
    members_ += count;
}

IconAssetStore assetsNamed(const AssetNameSet& names, const IconAssetStore& store) {
    IconAssetStore named;
    for (const auto& name : names) {
        if (auto file = store[name]) named.set(name, std::move(*file));
    }
    return named;
}

IconAssetStore readAssetsPayload(const DKPasteboardItem::Data& data, PasteboardReadBudget& budget,
                                 const AssetNameSet* names) {
    budget.takeBytes(data.size(), maximumAssetsPayloadBytes);
    nlohmann::json json = parsedPayload(data);
    std::size_t entries = 0;
    const auto count = [&](const nlohmann::json& list) {
        entries += list.size() / 2;
        if (entries > maximumAssetEntriesPerPayload) refuseAsTooLarge();
    };
    // [name, Base64, name, Base64, ...]; what is not of that shape is left for the decoder to refuse.
    const auto prune = [&](nlohmann::json& list) {
        if (!list.is_array()) return;
        count(list);
        if (!names) return;
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            if (list[i].is_string() && !names->contains(AssetName(list[i].get<std::string>()))) list[i + 1] = "";
        }
    };
    if (json.is_object()) {
        if (const auto base = json.find("baseData"); base != json.end()) prune(*base);
        if (const auto variants = json.find("variantData"); variants != json.end() && variants->is_array()) {
            count(*variants);
            for (std::size_t i = 1; i < variants->size(); i += 2) prune((*variants)[i]);
        }
    }
    IconAssetStore store = IconAssetStore::create(dk::decodeJSONValue<IconAssetStore::PasteboardRepresentation>(json));
    return names ? assetsNamed(*names, store) : store;
}

std::string_view textOf(const DKPasteboardItem::Data& data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

} // namespace facetry::detail
