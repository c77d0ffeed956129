#pragma once

// The engine values inside symbol glyph, animator and update objects.

#include <Vantrel/QXSymbolAnimator.h>

#include "symbolanimation/Presentation.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

struct QXSymbolGlyphObject {
    QX::refcounted_ptr<QX::Symbol::VectorGlyph> glyph;
    std::atomic<uint32_t> count{1};
};

struct QXSymbolAnimatorObject {
    QX::Symbol::Animator animator;
    std::atomic<uint32_t> count{1};
    std::mutex lock; // guards the observers, apart from the animator's own lock
    std::vector<std::pair<QXSymbolAnimatorObserver, void*>> observers;
    std::atomic<bool> needs_notify{false};
    // The glyph objects handed out for the glyphs set, so that the getter returns the caller's.
    std::vector<QXSymbolGlyphRef> glyphs;
};

struct QXSymbolUpdateObject {
    QXSymbolUpdateObject(QX::Symbol::Animator& animator, GXPoint position, const GXSize* size,
                         QXSymbolRenderingMode mode, uint32_t flags)
        : presentation(animator, position, size, mode, flags) {}
    QX::Symbol::Presentation presentation;
};
