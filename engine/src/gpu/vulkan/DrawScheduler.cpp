/*
 * Works out an encoding order by shuffling small entries of index, key and hash, while the draws
 * themselves stay in place. The depth partition, when it runs, goes first, because it rewrites the
 * render masks that the conflict test reads. Each window of entries is then sunk and grouped, and
 * the indices are read out. After either of these passes the keys of a window ascend and draws of
 * one key do not conflict, which is why both passes can stop at the first conflict they meet.
 */
#include "gpu/vulkan/DrawScheduler.h"

#include "base/Config.h"

#include <algorithm>

namespace QX::Vulkan {

namespace {

// Windows of draws: bounded work per draw, and a short last window joins the one before.
constexpr size_t window_size = 64, last_window_limit = 80;

// The index points into the caller's draws and survives every move; the key is rewritten by each
// pass.
struct Entry {
    uint32_t index;
    int32_t key;
    uint32_t hash;
};

// Draws that only share an edge do not overlap. The sums are made in 64 bits so that bounds near
// the integer limits cannot wrap.
bool overlaps(const Bounds& a, const Bounds& b) {
    return int64_t(a.x) < b.far_x() && int64_t(b.x) < a.far_x() && int64_t(a.y) < int64_t(b.y) + b.height &&
           int64_t(b.y) < int64_t(a.y) + a.height;
}

// Each draw moves down to just before the first later draw it conflicts with, or to the
// window's end.
void sink(std::vector<Entry>& entries, size_t start, size_t count, std::span<const ScheduledDraw> draws) {
    const int32_t last_key = int32_t(start + count - 1);
    entries[start + count - 1].key = last_key;
    for (size_t i = start + count - 1; i-- > start;) {
        const Entry moving = entries[i];
        int32_t key = last_key;
        // Keys ascend from here on, so the first conflict has the smallest key of all conflicting
        // draws, and one less stays ahead of them all. With three draws where only 0 and 2
        // conflict, the keys become 1, 2, 2.
        for (size_t j = i + 1; j < start + count; ++j)
            if (draws_conflict(draws[moving.index], draws[entries[j].index])) {
                key = entries[j].key - 1;
                break;
            }
        size_t to = i;
        while (to + 1 < start + count && entries[to + 1].key < key) {
            entries[to] = entries[to + 1];
            ++to;
        }
        entries[to] = {moving.index, key, moving.hash};
    }
}

// Each draw moves up to just after the nearest earlier draw it conflicts with, or to the
// window's start; among draws of its key it goes after those of a larger or equal hash,
// so that draws of equal state end up next to each other.
void group(std::vector<Entry>& entries, size_t start, size_t count, std::span<const ScheduledDraw> draws) {
    entries[start].key = int32_t(start);
    for (size_t i = start + 1; i < start + count; ++i) {
        const Entry moving = entries[i];
        int32_t key = int32_t(start);
        // Searching backwards meets the conflicting draw with the largest key first, so one more
        // than its key lies behind every conflict.
        for (size_t j = i; j-- > start;)
            if (draws_conflict(draws[moving.index], draws[entries[j].index])) {
                key = entries[j].key + 1;
                break;
            }
        size_t to = i;
        while (to > start && entries[to - 1].key > key) {
            entries[to] = entries[to - 1];
            --to;
        }
        // Equal hashes stop the move, which keeps such draws in their order. Hashes 5, 9, 5
        // without conflicts end as 9, 5, 5.
        while (to > start && entries[to - 1].key == key && entries[to - 1].hash < moving.hash) {
            entries[to] = entries[to - 1];
            --to;
        }
        entries[to] = {moving.index, key, moving.hash};
    }
}

} // namespace

bool draws_conflict(const ScheduledDraw& a, const ScheduledDraw& b) {
    if (!overlaps(a.bounds, b.bounds)) return false;
    // Two draws that only read the same resource may swap; a write on either side holds the order.
    const uint8_t reads_a = a.render_mask & 0xff, writes_a = a.render_mask >> 8;
    const uint8_t reads_b = b.render_mask & 0xff, writes_b = b.render_mask >> 8;
    return (writes_a & (reads_b | writes_b)) || (writes_b & (reads_a | writes_a));
}

namespace {

void run_windows(std::vector<Entry>& entries, std::span<const ScheduledDraw> draws, uint32_t passes) {
    if (entries.size() < 2 || !(passes & (Scheduling::sinking | Scheduling::grouping))) return;
    for (size_t start = 0; start < entries.size();) {
        const size_t left = entries.size() - start;
        // 80 draws make one window, 81 make 64 and 17. No draw leaves its window.
        const size_t count = left <= last_window_limit ? left : window_size;
        if (passes & Scheduling::sinking) sink(entries, start, count, draws);
        if (passes & Scheduling::grouping) group(entries, start, count, draws);
        start += count;
    }
}

std::vector<uint32_t> write_back(const std::vector<Entry>& entries, std::vector<int32_t>* keys) {
    std::vector<uint32_t> order(entries.size());
    if (keys) keys->resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        order[i] = entries[i].index;
        if (keys) (*keys)[i] = entries[i].key;
    }
    return order;
}

// Reads (low byte) and writes (high byte) of the resource letters.
constexpr uint16_t color_only = uint16_t(2) << 8, reads_depth = 32, writes_depth_and_color = (32 | 2) << 8;

std::vector<Entry> partition(std::span<ScheduledDraw> draws) {
    std::vector<Entry> entries;
    entries.reserve(draws.size());
    size_t segment = 0;
    // Opaque draws 0 and 2 around another draw 1 give the order 2, 0, 1 with keys -2, 0, 1.
    auto close = [&](size_t end) {
        // The depth-writing draws of the segment front to back, then the rest in order.
        for (size_t i = end; i-- > segment;)
            if (draws[i].moved) entries.push_back({uint32_t(i), -int32_t(i), draws[i].hash});
        for (size_t i = segment; i < end; ++i)
            if (!draws[i].moved) entries.push_back({uint32_t(i), int32_t(i), draws[i].hash});
    };
    for (size_t i = 0; i < draws.size(); ++i) {
        ScheduledDraw& draw = draws[i];
        draw.moved = false;
        if (draw.client) {
            close(i);
            entries.push_back({uint32_t(i), int32_t(i), draw.hash});
            segment = i + 1;
            continue;
        }
        // The new mask makes overlapping depth-writing draws conflict with each other and with the
        // tested draws, so the later passes keep the front-to-back order where it matters.
        if (draw.render_mask == color_only) {
            draw.render_mask = reads_depth | writes_depth_and_color;
            draw.depth_state = DepthState::writing;
            draw.moved = true;
        } else if (draw.depth_state == DepthState::none) {
            draw.render_mask |= reads_depth;
            draw.depth_state = DepthState::tested;
        }
    }
    close(draws.size());
    return entries;
}

} // namespace

std::vector<uint32_t> schedule_draws(std::span<const ScheduledDraw> draws, uint32_t passes,
                                     std::vector<int32_t>* keys) {
    std::vector<Entry> entries(draws.size());
    for (size_t i = 0; i < draws.size(); ++i) entries[i] = {uint32_t(i), int32_t(i), draws[i].hash};
    run_windows(entries, draws, passes);
    return write_back(entries, keys);
}

std::vector<uint32_t> partition_by_depth(std::span<ScheduledDraw> draws, std::vector<int32_t>* keys) {
    return write_back(partition(draws), keys);
}

std::vector<uint32_t> schedule_draws(std::span<ScheduledDraw> draws, uint32_t passes, bool has_depth,
                                     std::vector<int32_t>* keys, PartitionedOrder* partitioned) {
    if (partitioned) *partitioned = {};
    if (draws.size() < 2 || !has_depth || !(passes & Scheduling::depth_partition))
        return schedule_draws(std::span<const ScheduledDraw>(draws), passes, keys);
    std::vector<Entry> entries = partition(draws);
    // Copied out before the windows run, since they reorder these entries and replace their keys.
    if (partitioned) partitioned->order = write_back(entries, &partitioned->keys);
    run_windows(entries, draws, passes);
    return write_back(entries, keys);
}

uint32_t default_scheduler_passes(bool memoryless) {
    return memoryless ? Scheduling::all & ~uint32_t(Scheduling::sinking) : uint32_t(Scheduling::all);
}

uint32_t scheduler_passes(bool memoryless) {
    // Evaluated on the first call only; later calls get the same passes whatever they give for
    // memoryless. Bits beyond the three passes are dropped, so 9 counts as 1.
    static const uint32_t passes = uint32_t(debug_int("QX_SCHEDULER").value_or(default_scheduler_passes(memoryless))) &
                                   Scheduling::all;
    return passes;
}

int print_queue_verbosity() {
    static const int verbosity = std::max(0, debug_int("QX_PRINT_QUEUE").value_or(0));
    return verbosity;
}

// The text follows the key directly and brings its own separator: key 3 with " a" prints as "[3
// a]".
std::string print_line(int32_t key, const std::string& text, bool state_change) {
    return "  [" + std::to_string(key) + text + "]" + (state_change ? " *" : "") + "\n";
}

} // namespace QX::Vulkan
