#include <DKInterface/DKQtPasteboard.h>

#include <DKFoundation/DKPasteboardPayload.h>
#include <DKFoundation/NotificationCenter.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <span>

namespace {

QByteArray toByteArray(std::span<const std::uint8_t> data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The clipboard's bytes as an item's, without a copy: the byte array is shared, and
// nothing changes it while the item holds it.
DKPasteboardItem::Bytes sharedBytes(QByteArray bytes) {
    auto held = std::make_shared<const QByteArray>(std::move(bytes));
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(held->constData()),
                                             static_cast<size_t>(held->size()));
    return DKPasteboardItem::Bytes(std::move(held), span);
}

void postChange(const std::string& name, std::int64_t changeCount) {
    dk::NotificationCenter::defaultCenter().post(DKPasteboardDidChangeNotification, nullptr,
                                                 {{DKPasteboardNameKey, name},
                                                  {DKPasteboardChangeCountKey, changeCount}});
}

// Other applications offer plain text as "text/plain"; we read it as our
// string type, which names its encoding.
constexpr const char* plainText = "text/plain";

} // namespace

QMimeData* DKMimeDataForPasteboardItems(const std::vector<DKPasteboardItem>& items) {
    auto* mimeData = new QMimeData;
    if (items.empty()) return mimeData;
    mimeData->setData(DKPasteboardPayloadMIMEType, toByteArray(DKPasteboardEncodePayload(items)));
    for (const auto& [type, data] : items.front().entries()) {
        const QByteArray bytes = toByteArray(data.span());
        mimeData->setData(QString::fromStdString(type), bytes);
        // Both formats share the bytes.
        if (type == DKPasteboardTypeString && !items.front().hasType(plainText)) mimeData->setData(plainText, bytes);
    }
    return mimeData;
}

std::optional<std::vector<DKPasteboardItem>> DKPasteboardPayloadItems(const QMimeData& data) {
    if (!data.hasFormat(DKPasteboardPayloadMIMEType)) return std::nullopt;
    return DKPasteboardDecodePayload(sharedBytes(data.data(DKPasteboardPayloadMIMEType)));
}

std::vector<DKPasteboardItem> DKPasteboardItemsFromMimeData(const QMimeData& data) {
    // A damaged payload from elsewhere is ignored; the plain formats still count.
    if (auto items = DKPasteboardPayloadItems(data)) return std::move(*items);
    DKPasteboardItem item;
    for (const QString& format : data.formats()) {
        // Qt's private formats repeat what the public ones say.
        if (format == DKPasteboardPayloadMIMEType || format.startsWith("application/x-qt-")) continue;
        item.setBytes(sharedBytes(data.data(format)), format.toStdString());
    }
    if (!item.hasType(DKPasteboardTypeString)) {
        for (const auto& [type, data] : item.entries()) {
            if (type != plainText) continue;
            item.setBytes(data, DKPasteboardTypeString);
            break;
        }
    }
    if (item.entries().empty()) return {};
    return {std::move(item)};
}

DKQtClipboardPasteboardBackend::~DKQtClipboardPasteboardBackend() = default;

namespace {

// The clipboard belongs to the application object; without one (after it has
// gone, at exit) there is nothing to reach.
QClipboard* applicationClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

DKQtClipboardPasteboardBackend::DKQtClipboardPasteboardBackend(std::string name) : name_(std::move(name)) {
    if (QClipboard* clipboard = applicationClipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, [this] { clipboardChanged(); });
    }
}

void DKQtClipboardPasteboardBackend::setItems(std::vector<DKPasteboardItem> items) {
    QClipboard* clipboard = applicationClipboard();
    if (!clipboard) {
        fallback_.setItems(std::move(items));
        ++changeCount_;
        return;
    }
    cache_.reset();
    writing_ = true;
    // The clipboard owns the data from here on.
    clipboard->setMimeData(DKMimeDataForPasteboardItems(items));
    writing_ = false;
    ++changeCount_;
    postChange(name_, changeCount_);
}

std::vector<DKPasteboardItem> DKQtClipboardPasteboardBackend::items() const {
    QClipboard* clipboard = applicationClipboard();
    if (!clipboard) return fallback_.items();
    if (!cache_) {
        const QMimeData* data = clipboard->mimeData();
        cache_ = data ? DKPasteboardItemsFromMimeData(*data) : std::vector<DKPasteboardItem>{};
    }
    return *cache_;
}

void DKQtClipboardPasteboardBackend::clipboardChanged() {
    // Another application took the clipboard, or another writer in this process did.
    if (writing_) return;
    cache_.reset();
    ++changeCount_;
    postChange(name_, changeCount_);
}

void DKInProcessPasteboardBackend::setItems(std::vector<DKPasteboardItem> items) {
    contents_.setItems(std::move(items));
    postChange(name_, contents_.changeCount());
}

void DKInstallQtPasteboardBackends() {
    DKPasteboard::setBackendFactory([](const std::string& name) -> std::shared_ptr<DKPasteboardBackend> {
        if (name == DKPasteboardNameGeneral) return std::make_shared<DKQtClipboardPasteboardBackend>(name);
        return std::make_shared<DKInProcessPasteboardBackend>(name);
    });
}
