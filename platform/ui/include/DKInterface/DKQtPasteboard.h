#pragma once

// DKPasteboard's backends under the desktop: the general pasteboard lives on the
// system clipboard, named ones stay in this process. Every item travels in one
// payload of our own, so several items of several types come back as they were
// written; the first item's types are offered plainly beside it for other
// applications. Each change, whether made here or by another application on the
// clipboard, raises the change count and posts DKPasteboardDidChangeNotification
// on dk::NotificationCenter::defaultCenter().

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/DKPasteboard.h>

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QClipboard;
class QMimeData;

// Posted after every change of a pasteboard's contents; its user information
// holds the pasteboard's name (std::string) and new change count (std::int64_t)
// under the keys below.
inline constexpr const char* DKPasteboardDidChangeNotification = "DKPasteboardDidChangeNotification";
inline constexpr const char* DKPasteboardNameKey = "name";
inline constexpr const char* DKPasteboardChangeCountKey = "changeCount";

// The MIME type of the payload that carries all items at once.
inline constexpr const char* DKPasteboardPayloadMIMEType = "application/x-dkpasteboard-items";

// The items as clipboard data: the payload, and the first item's types plainly.
// The caller owns the result.
DK_INTERFACE_EXPORT QMimeData* DKMimeDataForPasteboardItems(const std::vector<DKPasteboardItem>& items);
// The items of clipboard data: those of a whole payload when there is one, else
// one item of every format offered (none for no format).
DK_INTERFACE_EXPORT std::vector<DKPasteboardItem> DKPasteboardItemsFromMimeData(const QMimeData& data);
// The items of the data's payload; none when it has none or it is damaged.
DK_INTERFACE_EXPORT std::optional<std::vector<DKPasteboardItem>> DKPasteboardPayloadItems(const QMimeData& data);

// The general pasteboard on the system clipboard, used on the thread of the
// QGuiApplication, which must exist when the backend is made.
class DK_INTERFACE_EXPORT DKQtClipboardPasteboardBackend final : public QObject, public DKPasteboardBackend {
public:
    explicit DKQtClipboardPasteboardBackend(std::string name = DKPasteboardNameGeneral);
    ~DKQtClipboardPasteboardBackend() override;

    void setItems(std::vector<DKPasteboardItem> items) override;
    std::vector<DKPasteboardItem> items() const override;
    std::int64_t changeCount() const override { return changeCount_; }

private:
    void clipboardChanged();

    std::string name_;
    std::int64_t changeCount_ = 0;
    // Set while this backend writes, so its own write counts once.
    bool writing_ = false;
    // What the clipboard held when last read: every query reads all items, and
    // another application's data may come over the wire in many formats. Any
    // change of the clipboard drops it.
    mutable std::optional<std::vector<DKPasteboardItem>> cache_;
    // Holds what is written while no application object exists (at exit).
    DKInMemoryPasteboardBackend fallback_;
};

// A named pasteboard kept in this process, announcing its changes as the
// clipboard's backend does.
class DK_INTERFACE_EXPORT DKInProcessPasteboardBackend final : public DKPasteboardBackend {
public:
    explicit DKInProcessPasteboardBackend(std::string name) : name_(std::move(name)) {}

    void setItems(std::vector<DKPasteboardItem> items) override;
    std::vector<DKPasteboardItem> items() const override { return contents_.items(); }
    std::int64_t changeCount() const override { return contents_.changeCount(); }

private:
    std::string name_;
    DKInMemoryPasteboardBackend contents_;
};

// Makes every pasteboard name met from now on use the backends above; the
// application calls it at start-up, before anything touches a pasteboard.
DK_INTERFACE_EXPORT void DKInstallQtPasteboardBackends();
