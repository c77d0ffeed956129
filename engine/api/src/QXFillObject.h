#pragma once

// The fill object behind QXFillRef: one fill and the arena of its side data (gradient
// stops, transforms, the image it keeps alive).

#include "base/Heap.h"
#include "displaylist/fills/FillData.h"

struct QXFillObject {
    alignas(16) char inline_block[64];
    QX::Heap heap{inline_block, sizeof inline_block, 0};
    QX::FillData data;
    float headroom = 0; // the last value given to the headroom setter

    QXFillObject() = default;
    QXFillObject(const QXFillObject&) = delete;
    QXFillObject& operator=(const QXFillObject&) = delete;
    ~QXFillObject() { data.data = std::monostate(); }

    // Drops the side data of the current fill and starts the arena again.
    void reset() {
        data.data = std::monostate();
        heap.reset(inline_block, sizeof inline_block);
    }
};
