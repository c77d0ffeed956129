#pragma once

// Drag and drop over Qt: what a drag may do with its items, the drag's data
// made from item providers, and the providers a drop hands over. Drags made
// here carry every provider in one payload of our own, so several items of
// several types arrive as they left; drops from other applications give a
// provider for each local file or folder, one for the images offered and one
// for SVG text. Remote URLs are left alone: a drop never reaches the network.

#include <DKInterface/DKInterfaceExport.h>

#include <DKInterface/DKItemProvider.h>

#include <Qt>

#include <vector>

class QMimeData;
class QObject;

// What may happen to dragged items; a set of operations is their bitwise or.
enum class DKDragOperation : unsigned {
    none = 0,
    copy = 1u << 0,
    link = 1u << 1,
    move = 1u << 4,
};

constexpr DKDragOperation operator|(DKDragOperation a, DKDragOperation b) {
    return static_cast<DKDragOperation>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr DKDragOperation operator&(DKDragOperation a, DKDragOperation b) {
    return static_cast<DKDragOperation>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}

DK_INTERFACE_EXPORT Qt::DropActions DKDropActionsFromOperations(DKDragOperation operations);
DK_INTERFACE_EXPORT DKDragOperation DKOperationsFromDropActions(Qt::DropActions actions);

// The caller owns the result.
DK_INTERFACE_EXPORT QMimeData* DKMimeDataForItemProviders(const std::vector<DKItemProvider>& providers);
DK_INTERFACE_EXPORT std::vector<DKItemProvider> DKItemProvidersFromMimeData(const QMimeData& data);

// Runs a drag of the providers from `source` until it ends; returns what the
// drop did (none when nothing accepted it).
DK_INTERFACE_EXPORT DKDragOperation DKRunDrag(QObject* source, const std::vector<DKItemProvider>& providers,
                                              DKDragOperation allowed, DKDragOperation preferred);
