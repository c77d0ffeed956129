#include <DKFoundation/DKPasteboard.h>

#include <algorithm>

void DKPasteboardItem::setData(Data data, const std::string& type) {
    setData(std::make_shared<const Data>(std::move(data)), type);
}

void DKPasteboardItem::setData(SharedData data, const std::string& type) {
    if (!data) data = std::make_shared<const Data>();
    for (auto& [entryType, entryData] : entries_) {
        if (entryType == type) {
            entryData = std::move(data);
            return;
        }
    }
    entries_.emplace_back(type, std::move(data));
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

const DKPasteboardItem::Data* DKPasteboardItem::bytesForType(const std::string& type) const {
    for (const auto& [entryType, entryData] : entries_) {
        if (entryType == type) return entryData.get();
    }
    return nullptr;
}

std::optional<DKPasteboardItem::Data> DKPasteboardItem::dataForType(const std::string& type) const {
    const Data* data = bytesForType(type);
    if (!data) return std::nullopt;
    return *data;
}

std::optional<std::string> DKPasteboardItem::stringForType(const std::string& type) const {
    const Data* data = bytesForType(type);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

std::optional<std::string> DKPasteboardItem::availableType(const std::vector<std::string>& types) const {
    for (const auto& type : types) {
        if (hasType(type)) return type;
    }
    return std::nullopt;
}

bool DKPasteboardItem::operator==(const DKPasteboardItem& other) const {
    return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                      [](const auto& a, const auto& b) { return a.first == b.first && *a.second == *b.second; });
}
