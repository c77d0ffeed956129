#include <DKFoundation/DKPasteboard.h>

#include <algorithm>

void DKPasteboardItem::setData(Data data, const std::string& type) {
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

std::optional<DKPasteboardItem::Data> DKPasteboardItem::dataForType(const std::string& type) const {
    for (const auto& [entryType, entryData] : entries_) {
        if (entryType == type) return entryData;
    }
    return std::nullopt;
}

std::optional<std::string> DKPasteboardItem::stringForType(const std::string& type) const {
    auto data = dataForType(type);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

std::optional<std::string> DKPasteboardItem::availableType(const std::vector<std::string>& types) const {
    for (const auto& type : types) {
        if (hasType(type)) return type;
    }
    return std::nullopt;
}
