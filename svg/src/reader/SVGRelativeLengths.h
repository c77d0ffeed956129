#pragma once

// Lengths written relative to a font size (em, ex, ch, rem) or to the viewport
// (vw, vh, vmin, vmax, and percentages of shapes, images and nested svg
// elements) become user units once the tree is read, when the inherited font
// size and the viewport are known.

#include "nodes/SVGViewBoxNode.h"

namespace scalvex {

// Resolves the lengths of one node at a time, for a walk over the tree that
// the caller drives (and may do other work in while each node is at hand).
// A node's lengths depend only on its ancestors, so the order of siblings is
// free. One instance serves the walks of the thread that made it.
class SVGRelativeLengths {
public:
    // Deeper nodes keep their lengths as written.
    static constexpr int kMaxDepth = 1024;

    // What a node's lengths are resolved against, set by its ancestors.
    struct Context {
        double fontSize = 16;
        double rootFontSize = 16;
        GXSize viewport;
    };

    SVGRelativeLengths();

    // Resolves the root's own lengths and returns the context of what it
    // holds. Its font size, written relative (em, rem, a percentage, a
    // keyword), is of the initial size.
    Context resolveRoot(SVGRootNode* root) const;
    // Resolves the node's own lengths in the context of its parent and returns
    // the context of what it holds.
    Context resolve(SVGNode* node, Context context) const;

private:
    class ThreadMemory;
    // The thread's, found once rather than for every node.
    ThreadMemory* memory_;
};

} // namespace scalvex
