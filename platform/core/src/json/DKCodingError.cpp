/*
 * Builds the errors the JSON coders throw and takes them apart again. makeCodingError puts the
 * path and the bare description into the user info under their own keys, and the readers look
 * there, giving an empty result for another domain or a missing entry.
 */
#include "DKFoundation/DKCodingError.h"

namespace dk {

// An index follows in brackets without a dot: key items, index 2, key name gives items[2].name.
std::string describeCodingPath(const CodingPath& path) {
    std::string text;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            text += "[" + std::to_string(*key.intValue) + "]";
        } else {
            if (!text.empty()) text += ".";
            text += key.stringValue;
        }
    }
    return text;
}

DKError makeCodingError(DKCodingErrorCode code, CodingPath path, std::string debugDescription) {
    std::string description = debugDescription;
    // The path is rendered here, before the initializer below moves it away.
    if (!path.empty()) description += " (at “" + describeCodingPath(path) + "”)";
    return DKError(DKCodingErrorDomain, code,
                   {{DKLocalizedDescriptionKey, std::move(description)},
                    {DKCodingPathErrorKey, std::move(path)},
                    {DKDebugDescriptionErrorKey, std::move(debugDescription)}});
}

std::optional<DKCodingErrorCode> codingErrorCode(const DKError& error) {
    if (error.domain() != DKCodingErrorDomain) return std::nullopt;
    return DKCodingErrorCode(error.code());
}

CodingPath codingPath(const DKError& error) {
    if (error.domain() != DKCodingErrorDomain) return {};
    auto it = error.userInfo().find(DKCodingPathErrorKey);
    if (it == error.userInfo().end()) return {};
    // The pointer form of any_cast yields null for another stored type instead of throwing.
    if (const auto* path = std::any_cast<CodingPath>(&it->second)) return *path;
    return {};
}

std::string codingDebugDescription(const DKError& error) {
    if (error.domain() != DKCodingErrorDomain) return {};
    auto it = error.userInfo().find(DKDebugDescriptionErrorKey);
    if (it == error.userInfo().end()) return {};
    if (const auto* text = std::any_cast<std::string>(&it->second)) return *text;
    return {};
}

} // namespace dk
