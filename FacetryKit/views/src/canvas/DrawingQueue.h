#pragma once

// Where the live pictures of the document windows are drawn: on the shared
// thread pool, a bounded number at a time. Each drawing parallelises its own
// passes already, so drawings side by side only take turns on the processors
// while each holds its working memory; a window that opens asks for all its
// pictures at once. The canvas's come first: the window shows it largest.

#include <functional>

namespace facetry {

enum class DrawingPriority { canvas, other };

// Runs `drawing` on the pool now when fewer than the bound are running, else
// once those before it (the canvas's first) are done. A drawing that finishes
// starts the next one itself, so the pool stays busy until none waits. What the
// drawings share is kept until their run is over (see holdDrawingRun).
void startDrawing(std::function<void()> drawing, DrawingPriority priority);

} // namespace facetry
