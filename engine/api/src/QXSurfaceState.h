#pragma once

// What a QXSurface keeps between updates: its bitmap, the recording it last drew and the
// last item of it drawn (so a list that only grew draws just its new items), and the pixels
// still to be drawn again.

#include <Vantrel/QXSurface.h>

#include "base/Refcount.h"
#include "displaylist/Contents.h"
#include "geometry/Bounds.h"

#include <GXGraphics/GXContext.h>

#include <memory>

struct QXSurface::State {
    std::unique_ptr<::GXContext> bitmap;
    QX::refcounted_ptr<QX::DisplayList::Contents> contents;
    const void* last_item = nullptr;
    QX::Bounds dirty;
};
