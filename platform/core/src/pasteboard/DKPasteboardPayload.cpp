/*
 * Packs a list of pasteboard items into one run of bytes and unpacks it again. The signature comes
 * first, then the number of items; each item is its entry count followed by its entries, and each
 * entry is a type and its data, both preceded by their length. Decoding reads strictly from front
 * to back and gives nothing at all, rather than a partial list, when the signature differs, a
 * count or length exceeds what is left, or bytes remain at the end.
 */
#include <DKFoundation/DKPasteboardPayload.h>

#include <string_view>

namespace {

constexpr std::string_view signature = "DKPasteboardItems1";

// Writes eight bytes, lowest first, whatever the machine's own byte order: 258 becomes 2, 1 and
// six zeros.
void appendNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    appendNumber(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads from the front of the remaining bytes; every read fails once the
// payload runs short.
class Reader {
public:
    // Keeps the start of the whole payload, signature included, because bytes() reports offsets
    // from there and the decoder slices the whole payload with them.
    Reader(std::span<const std::uint8_t> payload, size_t from) : start_(payload.data()), rest_(payload.subspan(from)) {}

    std::optional<std::uint64_t> number() {
        if (rest_.size() < 8) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t(rest_[static_cast<size_t>(i)]) << (8 * i);
        rest_ = rest_.subspan(8);
        return value;
    }
    // The offset of the bytes in the payload and their length.
    std::optional<std::pair<size_t, size_t>> bytes() {
        const auto length = number();
        // Compared as 64-bit numbers before the cast, so the length fits size_t and the subspan
        // below stays in range.
        if (!length || *length > rest_.size()) return std::nullopt;
        const std::pair<size_t, size_t> result{size_t(rest_.data() - start_), static_cast<size_t>(*length)};
        rest_ = rest_.subspan(static_cast<size_t>(*length));
        return result;
    }
    // A count of things that each take at least minimumSize bytes, so an absurd
    // count is refused before anything is reserved for it.
    std::optional<std::uint64_t> count(size_t minimumSize) {
        const auto value = number();
        // Dividing the remaining size cannot overflow, as multiplying the count could. With 40
        // bytes left and a minimum of 16, a count of 2 passes and 3 is refused.
        if (!value || *value > rest_.size() / minimumSize) return std::nullopt;
        return value;
    }
    bool atEnd() const { return rest_.empty(); }

private:
    const std::uint8_t* start_;
    std::span<const std::uint8_t> rest_;
};

} // namespace

// An empty list takes 26 bytes: 18 of signature and 8 of count. An item with one entry of a
// one-letter type and three data bytes adds 8 + 8 + 1 + 8 + 3 = 28.
std::vector<std::uint8_t> DKPasteboardEncodePayload(const std::vector<DKPasteboardItem>& items) {
    std::vector<std::uint8_t> out(signature.begin(), signature.end());
    appendNumber(out, items.size());
    for (const auto& item : items) {
        appendNumber(out, item.entries().size());
        for (const auto& [type, data] : item.entries()) {
            appendBytes(out, std::span(reinterpret_cast<const std::uint8_t*>(type.data()), type.size()));
            appendBytes(out, data.span());
        }
    }
    return out;
}

std::optional<std::vector<DKPasteboardItem>> DKPasteboardDecodePayload(const DKPasteboardItem::Bytes& payload) {
    if (payload.size() < signature.size() || payload.text().substr(0, signature.size()) != signature) {
        return std::nullopt;
    }
    Reader reader(payload.span(), signature.size());
    // An item is at least its entry count; an entry at least its two lengths.
    const auto itemCount = reader.count(8);
    if (!itemCount) return std::nullopt;
    std::vector<DKPasteboardItem> items;
    items.reserve(static_cast<size_t>(*itemCount));
    for (std::uint64_t i = 0; i < *itemCount; ++i) {
        const auto entryCount = reader.count(16);
        if (!entryCount) return std::nullopt;
        DKPasteboardItem item;
        for (std::uint64_t e = 0; e < *entryCount; ++e) {
            const auto type = reader.bytes();
            if (!type) return std::nullopt;
            const auto data = reader.bytes();
            if (!data) return std::nullopt;
            // A type repeated within an item replaces the earlier data, as setBytes does, so the
            // item may end up with fewer entries than its count says.
            item.setBytes(payload.slice(data->first, data->second),
                          std::string(payload.text().substr(type->first, type->second)));
        }
        items.push_back(std::move(item));
    }
    if (!reader.atEnd()) return std::nullopt;
    return items;
}

std::optional<std::vector<DKPasteboardItem>> DKPasteboardDecodePayload(std::span<const std::uint8_t> payload) {
    // A span owns nothing, so its bytes are first copied into a Bytes that does.
    return DKPasteboardDecodePayload(DKPasteboardItem::Bytes(DKPasteboardItem::Data(payload.begin(), payload.end())));
}
