#pragma once

// The order a pass's draws are encoded in. Draws with the same pipeline and bindings are
// cheaper next to each other, and a draw may move past another as long as the two cannot
// see each other's work: their bounds do not overlap, or neither writes what the other
// reads or writes. Two passes over windows of draws do this: sinking moves each draw down
// to just before the first later draw it must stay ahead of, grouping moves each draw up
// to just after the last earlier draw it must stay behind, next to draws of equal state.
// Neither changes the order of two draws that must keep it, so the picture stays the same.
// In a pass with a depth target a third pass goes first: the depth partition draws the
// opaque draws first, front to back, writing their depth, and tests every other draw
// against it, so that the GPU skips what a later opaque draw covers.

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
    // The depth state the draw is encoded with (DepthState): 0 no test, 1 tested, 2
    // tested and written. The depth partition changes it, with the render mask.
    uint8_t depth_state = 0;
    // A client's own drawing: the depth partition leaves it in place and does not let
    // draws cross it.
    bool client = false;
    // Set by the depth partition on the draws it made depth-writing and moved ahead.
    bool moved = false;
};

// The depth states of draws: no test (compare always, no writes), tested (greater or
// equal, no writes), tested and written.
namespace DepthState {
enum : uint8_t { none = 0, tested = 1, writing = 2 };
}

// Whether the order of two draws matters: their bounds overlap and one writes what the
// other reads or writes.
bool draws_conflict(const ScheduledDraw& a, const ScheduledDraw& b);

// The order to encode the draws in (their indices), by the enabled passes: sinking and
// grouping, window by window (64 draws, the last window up to 80). keys, when given,
// receives each reordered entry's key (its group; draws of one key may share state).
// Fewer than two draws, or no pass, keep their order. The depth partition needs a depth
// attachment, which these passes do not know of: its bit is ignored.
std::vector<uint32_t> schedule_draws(std::span<const ScheduledDraw> draws, uint32_t passes,
                                     std::vector<int32_t>* keys = nullptr);

// The depth partition, per segment of draws up to each client draw (which stays where it
// is): a draw that reads nothing and writes only the colour target becomes depth-writing
// (it reads the depth, writes the depth and the colour; moved is set), every other draw
// without a depth state becomes depth-tested (it reads the depth as well). In each segment
// the depth-writing draws come first in reverse order (front to back), then the others in
// their order. The order it gives, and in keys each entry's key: its index, negated for a
// depth-writing draw. The picture stays the same when every draw lies at least as deep as
// the draws recorded before it, and deeper than every draw before it that it covers.
std::vector<uint32_t> partition_by_depth(std::span<ScheduledDraw> draws, std::vector<int32_t>* keys = nullptr);

// Everything the scheduler does to a pass's draws: the depth partition when the passes
// enable it and the pass has a depth attachment (changing the draws as above), then
// sinking and grouping over the partitioned order. partitioned, when given, receives the
// order and keys after the partition (empty when it did not run), for the queue prints.
struct PartitionedOrder {
    std::vector<uint32_t> order;
    std::vector<int32_t> keys;
};
std::vector<uint32_t> schedule_draws(std::span<ScheduledDraw> draws, uint32_t passes, bool has_depth,
                                     std::vector<int32_t>* keys, PartitionedOrder* partitioned = nullptr);

// The switches, read once per process: QX_SCHEDULER (the passes; unless set, as
// default_scheduler_passes gives them for the device of the first pass that asks) and
// QX_PRINT_QUEUE (0 prints nothing, 1 the scheduled order, 2 also the order before).
uint32_t scheduler_passes(bool memoryless);
// The passes without the switch: all of them, but sinking on a device with memoryless
// attachments, whose draws are cheap to keep in their order.
uint32_t default_scheduler_passes(bool memoryless);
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
