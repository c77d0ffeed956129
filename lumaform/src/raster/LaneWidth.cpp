/*
 * Eight lanes are used only where the processor has them and an atomic switch, on at first, allows
 * it.
 */
#include "raster/LaneWidth.h"

#include <GXGraphicsInternal/EightLanes.h>

#include <atomic>

namespace lmf {

namespace {
std::atomic<bool> allowed{true};
} // namespace

bool eightLanes() { return gxpixel::processorHasEightLanes() && allowed.load(std::memory_order_relaxed); }

void allowEightLanes(bool allow) { allowed.store(allow, std::memory_order_relaxed); }

} // namespace lmf
