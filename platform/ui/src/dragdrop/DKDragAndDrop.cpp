/*
 * Translates between item providers and Qt's drag and drop, in both directions. An outgoing drag
 * turns its providers into one QMimeData, runs, and reports the operation that was carried out.
 * Incoming data is turned back into providers, from the pasteboard's own payload if there is one,
 * otherwise from the URLs, images and SVG text that other applications offer.
 */
#include <DKInterface/DKDragAndDrop.h>

#include <DKInterface/DKQtPasteboard.h>

#include <DKFoundation/DKFileManager.h>

#include <QDrag>
#include <QMimeData>
#include <QUrl>

namespace {

// The order matters to DKRunDrag, which takes the first entry that is both preferred and allowed:
// copy before move before link.
constexpr std::pair<DKDragOperation, Qt::DropAction> operationActions[] = {
    {DKDragOperation::copy, Qt::CopyAction},
    {DKDragOperation::move, Qt::MoveAction},
    {DKDragOperation::link, Qt::LinkAction},
};

// How much of plain text is looked at to tell whether it is an SVG document.
constexpr qsizetype svgSniffLength = 1024;

// XML counts only if "<svg" turns up within the sniffed part; a longer prolog before it makes the
// text plain. Leading white space is allowed, but counts towards the 1024 bytes.
bool looksLikeSVG(const QByteArray& text) {
    const QByteArray start = text.left(svgSniffLength).trimmed();
    return start.startsWith("<svg") || (start.startsWith("<?xml") && start.contains("<svg"));
}

DKItemProvider::Data toData(const QByteArray& bytes) { return DKItemProvider::Data(bytes.begin(), bytes.end()); }

} // namespace

Qt::DropActions DKDropActionsFromOperations(DKDragOperation operations) {
    Qt::DropActions actions;
    for (const auto& [operation, action] : operationActions) {
        if ((operations & operation) != DKDragOperation::none) actions |= action;
    }
    return actions;
}

DKDragOperation DKOperationsFromDropActions(Qt::DropActions actions) {
    DKDragOperation operations = DKDragOperation::none;
    for (const auto& [operation, action] : operationActions) {
        if (actions.testFlag(action)) operations = operations | operation;
    }
    return operations;
}

// The caller owns the result until it hands it on, as DKRunDrag does to its QDrag.
QMimeData* DKMimeDataForItemProviders(const std::vector<DKItemProvider>& providers) {
    std::vector<DKPasteboardItem> items;
    for (const auto& provider : providers) items.push_back(provider.pasteboardItem());
    QMimeData* data = DKMimeDataForPasteboardItems(items);
    // Other applications read files by their URLs, and the contents of later
    // providers under their own types where the first did not offer them.
    QList<QUrl> urls;
    for (size_t index = 0; index < providers.size(); ++index) {
        if (const auto& location = providers[index].fileLocation()) {
            urls.append(QUrl::fromLocalFile(QString::fromStdString(*location)));
        }
        for (const auto& [type, bytes] : items[index].entries()) {
            const QString format = QString::fromStdString(type);
            // File references are left to setUrls below, and a folder entry has no bytes to offer.
            // A format already present stays, so the earlier provider wins when two offer the same
            // type.
            if (type == DKItemTypeFileURL || type == DKItemTypeFolder || data->hasFormat(format)) continue;
            data->setData(format, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        }
    }
    // Set once with the whole list, since setUrls replaces what was there: three dragged files
    // must give three URLs.
    if (!urls.isEmpty()) data->setUrls(urls);
    return data;
}

std::vector<DKItemProvider> DKItemProvidersFromMimeData(const QMimeData& data) {
    std::vector<DKItemProvider> providers;
    // The payload describes the items in full. Going on to the general formats would add the same
    // content again.
    if (auto items = DKPasteboardPayloadItems(data)) {
        for (const auto& item : *items) providers.push_back(DKItemProvider::item(item));
        return providers;
    }
    for (const QUrl& url : data.urls()) {
        // Web addresses and paths where nothing exists yield no provider.
        if (!url.isLocalFile()) continue;
        const std::string path = url.toLocalFile().toStdString();
        if (DKFileManager::directoryExists(path)) providers.push_back(DKItemProvider::folder(path));
        else if (DKFileManager::fileExists(path)) providers.push_back(DKItemProvider::file(path));
    }
    // The images offered are one image in several encodings.
    DKPasteboardItem image;
    for (const QString& format : data.formats()) {
        // SVG is handled on its own below, so it must not become one more encoding of the image.
        if (format.startsWith("image/") && format != DKItemTypeSVG) {
            image.setData(toData(data.data(format)), format.toStdString());
        }
    }
    if (!image.entries().empty()) providers.push_back(DKItemProvider::item(image));
    if (data.hasFormat(DKItemTypeSVG)) {
        providers.push_back(DKItemProvider::svgText(data.data(DKItemTypeSVG).toStdString()));
    } else if (data.hasText() && looksLikeSVG(data.text().toUtf8())) {
        providers.push_back(DKItemProvider::svgText(data.text().toStdString()));
    }
    return providers;
}

// Blocks until the drag ends. Gives none when it was cancelled or nothing accepted it, since
// Qt::IgnoreAction matches no table entry.
DKDragOperation DKRunDrag(QObject* source, const std::vector<DKItemProvider>& providers, DKDragOperation allowed,
                          DKDragOperation preferred) {
    // The drag owns itself and its data; Qt deletes both once it has ended.
    auto* drag = new QDrag(source);
    drag->setMimeData(DKMimeDataForItemProviders(providers));
    const Qt::DropActions actions = DKDropActionsFromOperations(allowed);
    Qt::DropAction preferredAction = Qt::IgnoreAction;
    // With copy and move preferred but move and link allowed, copy fails the second test and move
    // is chosen. Without a match the action stays IgnoreAction, which leaves the default to Qt.
    for (const auto& [operation, action] : operationActions) {
        if ((preferred & operation) != DKDragOperation::none && actions.testFlag(action)) {
            preferredAction = action;
            break;
        }
    }
    return DKOperationsFromDropActions(drag->exec(actions, preferredAction));
}
