#pragma once

// The order a pass's draws are encoded in. Draws with the same pipeline and bindings are
// cheaper next to each other, and a draw may move past another as long as the two cannot
// see each other's work: their bounds do not overlap, or neither writes what the other
// reads or writes. Two passes over windows of draws do this: sinking moves each draw down
// to just before the first later draw it must stay ahead of, grouping moves each draw up
// to just after the last earlier draw it must stay behind, next to draws of equal state.
// Neither changes the order of two draws that must keep it, so the picture stays the same.

#include "geometry/Bounds.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace QX::Vulkan {

namespace Scheduling {
// The scheduler's passes, as the switch QX_SCHEDULER enables them.
enum : uint32_t { depth_partition = 1, sinking = 2, grouping = 4, all = 7 };
} // namespace Scheduling

// A draw as the scheduler sees it: where it draws, what it reads (low byte) and writes
// (high byte) by the resource letters of the state word (stencil 1, colour 2, layer 4,
// accumulated coverage 8, clip mask 16, depth 32), and a hash that is equal for draws of
// equal state and bindings.
struct ScheduledDraw {
    Bounds bounds;
    uint16_t render_mask = 0xffff;
    uint32_t hash = 0;
};

// Whether the order of two draws matters: their bounds overlap and one writes what the
// other reads or writes.
bool draws_conflict(const ScheduledDraw& a, const ScheduledDraw& b);

// The order to encode the draws in (their indices), by the enabled passes: sinking and
// grouping, window by window (64 draws, the last window up to 80). keys, when given,
// receives each reordered entry's key (its group; draws of one key may share state).
// Fewer than two draws, or no pass, keep their order. The depth partition needs a depth
// attachment, which these passes never have: its bit is ignored.
std::vector<uint32_t> schedule_draws(std::span<const ScheduledDraw> draws, uint32_t passes,
                                     std::vector<int32_t>* keys = nullptr);

// The switches, read once per process: QX_SCHEDULER (the passes, all unless set) and
// QX_PRINT_QUEUE (0 prints nothing, 1 the scheduled order, 2 also the order before).
uint32_t scheduler_passes();
int print_queue_verbosity();

// The hash of a draw, built field by field (FNV-style: each word mixed in and multiplied
// by the prime), finished with the state word's low half.
class DrawHash {
public:
    static constexpr uint32_t prime = 16777619u;
    void mix(uint32_t word) { h_ = (h_ ^ word) * prime; }
    // A binding: the identifier mixed in after the multiply.
    void mix_binding(uint32_t id) { h_ = id ^ (h_ * prime); }
    uint32_t finish(uint32_t state_low) const { return (h_ * prime) ^ state_low; }

private:
    uint32_t h_ = 0x050C5D1Fu;
};

// One line per draw for the queue prints: "  [key text]" and " *" where a run of equal
// state begins; text is what the caller says of the draw.
std::string print_line(int32_t key, const std::string& text, bool state_change);

} // namespace QX::Vulkan
