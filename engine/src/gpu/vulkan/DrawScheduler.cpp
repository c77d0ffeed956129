#include "gpu/vulkan/DrawScheduler.h"

#include "base/Config.h"

#include <algorithm>

namespace QX::Vulkan {

namespace {

// Windows of draws: bounded work per draw, and a short last window joins the one before.
constexpr size_t window_size = 64, last_window_limit = 80;

struct Entry {
    uint32_t index;
    int32_t key;
    uint32_t hash;
};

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
    const uint8_t reads_a = a.render_mask & 0xff, writes_a = a.render_mask >> 8;
    const uint8_t reads_b = b.render_mask & 0xff, writes_b = b.render_mask >> 8;
    return (writes_a & (reads_b | writes_b)) || (writes_b & (reads_a | writes_a));
}

std::vector<uint32_t> schedule_draws(std::span<const ScheduledDraw> draws, uint32_t passes,
                                     std::vector<int32_t>* keys) {
    std::vector<Entry> entries(draws.size());
    for (size_t i = 0; i < draws.size(); ++i) entries[i] = {uint32_t(i), int32_t(i), draws[i].hash};
    if (draws.size() >= 2 && (passes & (Scheduling::sinking | Scheduling::grouping))) {
        for (size_t start = 0; start < entries.size();) {
            const size_t left = entries.size() - start;
            const size_t count = left <= last_window_limit ? left : window_size;
            if (passes & Scheduling::sinking) sink(entries, start, count, draws);
            if (passes & Scheduling::grouping) group(entries, start, count, draws);
            start += count;
        }
    }
    std::vector<uint32_t> order(entries.size());
    if (keys) keys->resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        order[i] = entries[i].index;
        if (keys) (*keys)[i] = entries[i].key;
    }
    return order;
}

uint32_t scheduler_passes() {
    static const uint32_t passes = uint32_t(debug_int("QX_SCHEDULER").value_or(Scheduling::all)) & Scheduling::all;
    return passes;
}

int print_queue_verbosity() {
    static const int verbosity = std::max(0, debug_int("QX_PRINT_QUEUE").value_or(0));
    return verbosity;
}

std::string print_line(int32_t key, const std::string& text, bool state_change) {
    return "  [" + std::to_string(key) + text + "]" + (state_change ? " *" : "") + "\n";
}

} // namespace QX::Vulkan
