#include "PasteboardPayloads.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONValueCoding.h>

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

const DKPasteboardItem::Data* payload(const DKPasteboardItem& item, const std::string& type) {
    for (const auto& [entryType, data] : item.entries()) {
        if (entryType == type) return &data;
    }
    return nullptr;
}

IconAssetStore assetsNamed(const AssetNameSet& names, const IconAssetStore& store) {
    IconAssetStore named;
    for (const auto& name : names) {
        if (auto file = store[name]) named.set(name, std::move(*file));
    }
    return named;
}

std::string_view textOf(const DKPasteboardItem::Data& data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

} // namespace facetry::detail
