#include "raster/LaneWidth.h"

#include <atomic>

namespace lmf {

namespace {
std::atomic<bool> allowed{true};
} // namespace

bool eightLanes() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has && allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void allowEightLanes(bool allow) { allowed.store(allow, std::memory_order_relaxed); }

} // namespace lmf
