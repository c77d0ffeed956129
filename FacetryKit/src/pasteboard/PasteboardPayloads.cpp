/*
 * Reads the assets payloads of the pasteboard within fixed bounds. readAssetsPayload charges the
 * bytes to the budget, scans the raw text for the number of asset entries, and only then parses,
 * strips the data of assets that were not asked for, and decodes the result into a store. The
 * budget object lives through a whole read, so its totals grow from payload to payload, and a
 * request that does not fit throws before it is charged.
 */
#include "PasteboardPayloads.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryModel/AssetPasteboards.h>

#include <vector>

namespace facetry::detail {

namespace {

[[noreturn]] void refuseAsTooLarge() {
    throw DKError::make("The contents of the pasteboard are too large to paste.",
                        "They hold more data, or more groups and layers, than one paste takes in.");
}

} // namespace

void PasteboardReadBudget::takeBytes(std::size_t size, std::size_t limit) {
    // Subtracting from the maximum cannot wrap, since bytes_ never exceeds it, while bytes_ + size
    // could overflow. With 200 MiB taken, a payload of 56 MiB still fits and one byte more does
    // not.
    if (size > limit || size > maximumBytesPerRead - bytes_) refuseAsTooLarge();
    bytes_ += size;
}

void PasteboardReadBudget::takeMembers(std::size_t count) {
    // With 9,998 members made, a group of one layer still fits; a group of two layers counts 3 and
    // is refused.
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

std::size_t countedAssetEntries(std::string_view text, std::size_t limit) {
    // What a container's elements are: pairs of a list, the variant data's languages and
    // their lists, or nothing counted.
    enum class Role { top, pairs, languages, other };
    struct Container {
        bool isArray;
        Role role;
        std::size_t elements = 0;
    };
    std::vector<Container> open;
    std::size_t pairs = 0;
    // Set at each top-level key and used when the array after it opens; the two happen in separate
    // turns of the loop.
    Role keyRole = Role::other;
    bool expectingKey = false;
    // Counts a value starting in the innermost container; false once past the limit.
    const auto counted = [&] {
        if (open.empty() || !open.back().isArray || open.back().role == Role::other) return true;
        // The second element of a pair is what counts: ["a", "x", "b", "y"] gives 2. For ["en",
        // ["a", "x"]] under the variant data, the inner list completes one pair and "x" another,
        // also 2.
        return ++open.back().elements % 2 != 0 || ++pairs <= limit;
    };
    // Each of these characters has its own branch in the loop, so the skip over a number or
    // literal moves at least one character.
    const auto delimits = [](char c) {
        return c == ',' || c == ']' || c == '}' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++p;
        } else if (c == ':') {
            expectingKey = false;
            ++p;
        } else if (c == ',') {
            expectingKey = !open.empty() && !open.back().isArray;
            ++p;
        } else if (c == '[' || c == '{') {
            if (!counted()) return pairs;
            Role role = Role::other;
            if (open.empty()) {
                // Only an object at the top is read as assets; anything else the decoder refuses.
                if (c != '{') return pairs;
                role = Role::top;
            } else if (c == '[' && open.back().role == Role::top) {
                role = keyRole;
            } else if (c == '[' && open.back().role == Role::languages) {
                role = Role::pairs;
            }
            // Deeper than this the parser refuses the text anyway.
            if (open.size() == dk::maximumJSONNestingDepth) return pairs;
            open.push_back({c == '[', role});
            expectingKey = c == '{';
            ++p;
        } else if (c == ']' || c == '}') {
            if (open.empty()) return pairs;
            open.pop_back();
            expectingKey = false;
            ++p;
        } else if (c == '"') {
            const std::size_t start = ++p;
            bool escaped = false;
            while (p < text.size() && text[p] != '"') {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string.
                if (text[p] == '\\') {
                    escaped = true;
                    ++p;
                }
                ++p;
            }
            if (p >= text.size()) return pairs;
            const std::string_view string = text.substr(start, p - start);
            ++p;
            if (expectingKey && !open.empty() && !open.back().isArray) {
                if (open.back().role == Role::top) {
                    // An escaped key is not decoded here. It takes the languages role because that
                    // role counts a flat list's pairs and inner lists as well, so neither kind of
                    // payload is undercounted.
                    keyRole = escaped                   ? Role::languages
                              : string == "baseData"    ? Role::pairs
                              : string == "variantData" ? Role::languages
                                                        : Role::other;
                }
            } else if (!counted()) {
                return pairs;
            }
        } else {
            // A number or a literal.
            if (!counted()) return pairs;
            while (p < text.size() && !delimits(text[p])) ++p;
        }
    }
    return pairs;
}

IconAssetStore readAssetsPayload(std::span<const std::uint8_t> data, PasteboardReadBudget& budget,
                                 const AssetNameSet* names) {
    budget.takeBytes(data.size(), maximumAssetsPayloadBytes);
    if (countedAssetEntries(textOf(data), maximumAssetEntriesPerPayload) > maximumAssetEntriesPerPayload) {
        refuseAsTooLarge();
    }
    nlohmann::json json = parsedPayload(data);
    // [name, Base64, name, Base64, ...]; what is not of that shape is left for the decoder to refuse.
    const auto prune = [&](nlohmann::json& list) {
        if (!names || !list.is_array()) return;
        // A trailing name without data is left alone: with 5 elements the pairs start at 0 and 2.
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            if (list[i].is_string() && !names->contains(AssetName(list[i].get<std::string>()))) list[i + 1] = "";
        }
    };
    if (json.is_object()) {
        if (const auto base = json.find("baseData"); base != json.end()) prune(*base);
        if (const auto variants = json.find("variantData"); variants != json.end() && variants->is_array()) {
            // The variant data alternates language and list, so the lists are at 1, 3 and so on.
            for (std::size_t i = 1; i < variants->size(); i += 2) prune((*variants)[i]);
        }
    }
    IconAssetStore store = IconAssetStore::create(dk::decodeJSONValue<IconAssetStore::PasteboardRepresentation>(json));
    // Pruned entries still have their names in the decoded store; assetsNamed leaves them out.
    return names ? assetsNamed(*names, store) : store;
}

std::string_view textOf(std::span<const std::uint8_t> data) {
    return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

} // namespace facetry::detail
