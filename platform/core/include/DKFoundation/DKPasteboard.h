#pragma once

// Pasteboards: the general one, named ones and ones with a unique name, each
// holding a list of items; an item offers its contents in several types at once
// (types are plain strings). Every change of contents raises the
// change count.
//
// Where the contents live is the business of a backend. The in-memory backend
// serves headless code and tests; the desktop layer installs a factory whose
// backend reaches the system clipboard, carrying all items as one payload
// (DKPasteboardPayload.h), so several items travel together.

#include <DKFoundation/DKFoundationExport.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Types of the common kinds of contents: MIME types, as the desktop's clipboard
// names them. A file URL item holds one URL.
inline constexpr const char* DKPasteboardTypeString = "text/plain;charset=utf-8";
inline constexpr const char* DKPasteboardTypeFileURL = "text/uri-list";
inline constexpr const char* DKPasteboardTypePNG = "image/png";

// The name of the general pasteboard.
inline constexpr const char* DKPasteboardNameGeneral = "DKPasteboardNameGeneral";

// An item's bytes are never changed once set, so copies of an item (and the item
// lists that backends hand out on every read) share them instead of copying them.
// Whoever made the bytes may keep holding them: a backend hands out the bytes the
// clipboard gave it, or a slice of the payload they came in, without a copy.
class DK_FOUNDATION_EXPORT DKPasteboardItem {
public:
    using Data = std::vector<std::uint8_t>;

    // Immutable bytes and what keeps them alive.
    class DK_FOUNDATION_EXPORT Bytes {
    public:
        Bytes() = default;
        // Takes the vector in.
        explicit Bytes(Data data);
        // Bytes that `owner` keeps alive and unchanged.
        Bytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
            : owner_(std::move(owner)), bytes_(bytes) {}

        const std::uint8_t* data() const { return bytes_.data(); }
        std::size_t size() const { return bytes_.size(); }
        bool empty() const { return bytes_.empty(); }
        const std::uint8_t* begin() const { return bytes_.data(); }
        const std::uint8_t* end() const { return bytes_.data() + bytes_.size(); }
        std::span<const std::uint8_t> span() const { return bytes_; }
        std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
        // Of the bytes from `offset`, `count` at most, sharing them.
        Bytes slice(std::size_t offset, std::size_t count) const {
            return {owner_, bytes_.subspan(offset, std::min(count, bytes_.size() - offset))};
        }
        Data copy() const { return Data(begin(), end()); }

        bool operator==(const Bytes& other) const;

    private:
        std::shared_ptr<const void> owner_;
        std::span<const std::uint8_t> bytes_;
    };

    // Offers the bytes for the type, replacing what the item held for it.
    void setData(Data data, const std::string& type);
    void setBytes(Bytes bytes, const std::string& type);
    void setString(const std::string& string, const std::string& type);

    // In the order they were first set.
    std::vector<std::string> types() const;
    bool hasType(const std::string& type) const { return bytesForType(type) != nullptr; }
    // The bytes for the type as the item holds them, without a copy: valid while the
    // item lives and is not changed; null when the item does not offer the type.
    const Bytes* bytesForType(const std::string& type) const;
    // A copy of the bytes for the type.
    std::optional<Data> dataForType(const std::string& type) const;
    std::optional<std::string> stringForType(const std::string& type) const;
    // The first of the given types that the item offers, compared exactly.
    std::optional<std::string> availableType(const std::vector<std::string>& types) const;

    const std::vector<std::pair<std::string, Bytes>>& entries() const { return entries_; }

    // Items are equal when they offer the same bytes for the same types, in the same order.
    bool operator==(const DKPasteboardItem& other) const;

private:
    std::vector<std::pair<std::string, Bytes>> entries_;
};

// Where a pasteboard's contents are kept.
class DK_FOUNDATION_EXPORT DKPasteboardBackend {
public:
    virtual ~DKPasteboardBackend() = default;
    // Replaces the contents and raises the change count.
    virtual void setItems(std::vector<DKPasteboardItem> items) = 0;
    virtual std::vector<DKPasteboardItem> items() const = 0;
    virtual std::int64_t changeCount() const = 0;
};

// Keeps the items in memory as they were written; reading hands out items that
// share their bytes.
class DK_FOUNDATION_EXPORT DKInMemoryPasteboardBackend final : public DKPasteboardBackend {
public:
    void setItems(std::vector<DKPasteboardItem> items) override;
    std::vector<DKPasteboardItem> items() const override { return items_; }
    std::int64_t changeCount() const override { return changeCount_; }

private:
    std::vector<DKPasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

class DK_FOUNDATION_EXPORT DKPasteboard {
public:
    using Data = DKPasteboardItem::Data;
    using BackendFactory = std::function<std::shared_ptr<DKPasteboardBackend>(const std::string& name)>;

    // Pasteboards of one name share their contents for the life of the process
    // (or until released).
    static std::shared_ptr<DKPasteboard> general();
    static std::shared_ptr<DKPasteboard> named(const std::string& name);
    static std::shared_ptr<DKPasteboard> withUniqueName();
    // The factory makes the backend of every pasteboard name met from now on;
    // none restores the in-memory backend.
    static void setBackendFactory(BackendFactory factory);

    const std::string& name() const { return name_; }
    std::int64_t changeCount() const { return backend_->changeCount(); }

    // Empties the pasteboard; returns the new change count.
    std::int64_t clearContents();
    // Appends the items to what the pasteboard holds.
    void writeItems(const std::vector<DKPasteboardItem>& items);
    // Offers the bytes for the type on the first item, making one when there is
    // none.
    void setData(Data data, const std::string& type);
    void setString(const std::string& string, const std::string& type);

    // None when the pasteboard holds no item.
    std::optional<std::vector<DKPasteboardItem>> pasteboardItems() const;
    // Every type of every item, each once, in order of first appearance; none
    // when the pasteboard holds no item.
    std::optional<std::vector<std::string>> types() const;
    // The first item's bytes that are of the type.
    std::optional<Data> dataForType(const std::string& type) const;
    std::optional<std::string> stringForType(const std::string& type) const;
    // The first of the given types that some item offers.
    std::optional<std::string> availableType(const std::vector<std::string>& types) const;

    // Forgets the contents of this name.
    void releaseGlobally();

    DKPasteboard(std::string name, std::shared_ptr<DKPasteboardBackend> backend)
        : name_(std::move(name)), backend_(std::move(backend)) {}

private:
    std::string name_;
    std::shared_ptr<DKPasteboardBackend> backend_;
};
