/*
 * Joins a processor check, made once and kept, with a process-wide switch that starts on.
 */
#include <GXGraphicsInternal/EightLanes.h>

#include "raster/ProcessorFeatures.h"

#include <atomic>

namespace gxpixel {

namespace {
std::atomic<bool> eightLanesAllowed{true};
}

bool processorHasEightLanes() {
    static const bool has = gxProcessorHasAVX2() != 0;
    return has;
}

bool eightLanesInUse() { return processorHasEightLanes() && eightLanesAllowed.load(std::memory_order_relaxed); }

// Allowing cannot turn the steps on without AVX2, and a GradientSpanPainter already constructed
// keeps its choice.
void allowEightLanes(bool allow) { eightLanesAllowed.store(allow, std::memory_order_relaxed); }

} // namespace gxpixel
