/*
 * Holds one pasteboard item as a list of type and bytes pairs, with at most one entry per type as
 * long as entries are added through setBytes, where the other setters end. Lookups walk that list
 * from the front and give null or nothing for a type that is missing. Bytes pairs a view with the
 * owner of the memory it looks at.
 */
#include <DKFoundation/DKPasteboard.h>

#include <algorithm>

DKPasteboardItem::Bytes::Bytes(Data data) {
    // The data moves to its final shared place before the view is taken, since the view points
    // into that storage and holds just as long as the owner does.
    auto held = std::make_shared<const Data>(std::move(data));
    bytes_ = std::span<const std::uint8_t>(held->data(), held->size());
    owner_ = std::move(held);
}

bool DKPasteboardItem::Bytes::operator==(const Bytes& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

void DKPasteboardItem::setData(Data data, const std::string& type) { setBytes(Bytes(std::move(data)), type); }

void DKPasteboardItem::setBytes(Bytes bytes, const std::string& type) {
    for (auto& [entryType, entryBytes] : entries_) {
        if (entryType == type) {
            // Replacing keeps the entry's place in the list, which types() and the comparison of
            // items depend on.
            entryBytes = std::move(bytes);
            return;
        }
    }
    entries_.emplace_back(type, std::move(bytes));
}

void DKPasteboardItem::setString(const std::string& string, const std::string& type) {
    setData(Data(string.begin(), string.end()), type);
}

std::vector<std::string> DKPasteboardItem::types() const {
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.first);
    return result;
}

// The pointer leads into the item's own entries, so use it before the item is changed or
// destroyed.
const DKPasteboardItem::Bytes* DKPasteboardItem::bytesForType(const std::string& type) const {
    for (const auto& [entryType, entryBytes] : entries_) {
        if (entryType == type) return &entryBytes;
    }
    return nullptr;
}

std::optional<DKPasteboardItem::Data> DKPasteboardItem::dataForType(const std::string& type) const {
    const Bytes* bytes = bytesForType(type);
    if (!bytes) return std::nullopt;
    return bytes->copy();
}

std::optional<std::string> DKPasteboardItem::stringForType(const std::string& type) const {
    const Bytes* bytes = bytesForType(type);
    if (!bytes) return std::nullopt;
    return std::string(bytes->text());
}

std::optional<std::string> DKPasteboardItem::availableType(const std::vector<std::string>& types) const {
    for (const auto& type : types) {
        if (hasType(type)) return type;
    }
    return std::nullopt;
}

// Order counts: two items with the same entries set in a different order are unequal.
bool DKPasteboardItem::operator==(const DKPasteboardItem& other) const {
    return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                      [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
}
