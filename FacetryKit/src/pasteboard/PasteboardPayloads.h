#pragma once

// The JSON payloads of our pasteboard types, both ways. Written: indented, keys
// sorted, slashes escaped, one final line feed, as other processes expect them.
// Read: bytes from anywhere, so each payload is measured before it is parsed and
// one read takes in a bounded amount in all; a payload beyond the bounds is
// refused with the suite's error before any of it is decoded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <DKFoundation/DKPasteboard.h>
#include <FacetryModel/AssetStore.h>

namespace facetry::detail {

// The JSON of one group or layer, of one property set, of one drag source.
inline constexpr std::size_t maximumMemberPayloadBytes = std::size_t(4) << 20;
inline constexpr std::size_t maximumPropertySetPayloadBytes = std::size_t(1) << 20;
inline constexpr std::size_t maximumDragSourcePayloadBytes = std::size_t(4) << 10;
// The image assets carried with one item or one property set.
inline constexpr std::size_t maximumAssetsPayloadBytes = std::size_t(64) << 20;
// The assets one assets payload may list, in the base data and every language
// together: four for each of the most members one read makes.
inline constexpr std::size_t maximumAssetEntriesPerPayload = 40000;
// Everything one read takes in, and the groups and layers it may make.
inline constexpr std::size_t maximumBytesPerRead = std::size_t(256) << 20;
inline constexpr std::size_t maximumMembersPerRead = 10000;

// What one read of a pasteboard has taken in so far.
class PasteboardReadBudget {
public:
    // Throws when the payload is larger than `limit` or than what is left.
    void takeBytes(std::size_t size, std::size_t limit);
    // Throws when the read would make more members than allowed.
    void takeMembers(std::size_t count);

private:
    std::size_t bytes_ = 0;
    std::size_t members_ = 0;
};

std::string_view textOf(std::span<const std::uint8_t> data);

template <typename T>
DKPasteboardItem::Data encodedPayload(const T& value) {
    const std::string text = dk::jsonData(value, true, true);
    return DKPasteboardItem::Data(text.begin(), text.end());
}

// The store's files for those of the names it holds; the others are left out.
IconAssetStore assetsNamed(const AssetNameSet& names, const IconAssetStore& store);

// Parses a payload that has passed the budget.
inline nlohmann::json parsedPayload(std::span<const std::uint8_t> data) { return dk::parseJSONData(textOf(data)); }

// How many assets the text of an assets payload lists, as the decoder counts them (the
// pairs of the base data, of the variant data and of each language's list), counted
// without parsing: a scan of the text that builds nothing and stops once the count
// passes `limit`, so that a payload of any length costs no more than `limit` entries.
// A key spelled with escapes counts as either list. Text that is not JSON is counted
// as far as it goes and left for the parser to refuse.
std::size_t countedAssetEntries(std::string_view text, std::size_t limit);

// The store an assets payload describes, holding only the assets of `names` (every one
// without names). The payload is measured against the budget and its entries counted
// before it is parsed: more than `maximumAssetEntriesPerPayload` is refused as too
// large. An asset no name asks for has its name checked like any other, but its bytes
// are never decoded.
IconAssetStore readAssetsPayload(std::span<const std::uint8_t> data, PasteboardReadBudget& budget,
                                 const AssetNameSet* names);

} // namespace facetry::detail
