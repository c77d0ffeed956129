#pragma once

// Generic differences of two lists under an equality of pairs: a longest common
// subsequence by the greedy forward search of the edit graph (cost grows with the number
// of edits, not the product of the lengths), and the plain common prefix and suffix.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace QX {

// What a difference hands back, in list order.
struct DiffSink {
    virtual void matched(uint32_t a, uint32_t b) = 0;
    virtual void deleted(uint32_t a) = 0;
    virtual void inserted(uint32_t b) = 0;

protected:
    ~DiffSink() = default;
};

inline constexpr uint32_t lcs_max_length = 32768;
// Snake records one search may keep; past it the search gives up rather than grow without
// bound on lists that differ almost everywhere.
inline constexpr size_t lcs_max_nodes = size_t(1) << 21;

// Matches a[0..n) with b[0..m) with at most d_limit edits. Returns false, having emitted
// nothing, when more edits are needed, the longer list (less the common suffix) is too long
// or the search would need too much memory. matched_inside is set when a pair outside the
// common prefix and suffix was matched.
template <typename Equal>
bool lcs_diff(uint32_t n, uint32_t m, uint32_t d_limit, Equal&& equal, DiffSink& sink, bool& matched_inside) {
    matched_inside = false;
    uint32_t prefix = 0;
    while (prefix < n && prefix < m && equal(prefix, prefix)) ++prefix;
    uint32_t suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && equal(n - 1 - suffix, m - 1 - suffix)) ++suffix;
    const uint32_t N = n - prefix - suffix, M = m - prefix - suffix;
    if (std::max(n, m) - suffix >= lcs_max_length) return false;

    // One snake per (edit count, diagonal): where it starts and the one it continues.
    struct Node {
        int32_t prev;
        uint32_t x, y; // end of the snake
        uint32_t from_x, from_y;
    };
    std::vector<Node> nodes;
    const int64_t max_d = std::min<int64_t>(d_limit, int64_t(N) + M);
    const int64_t offset = max_d + 1;
    std::vector<int32_t> furthest, node_at;
    int32_t end = -1;
    if (N == 0 || M == 0) {
        if (uint64_t(N) + M > d_limit) return false;
    } else {
        try {
            furthest.assign(size_t(2 * offset + 1), -1);
            node_at.assign(size_t(2 * offset + 1), -1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        auto eq = [&](uint32_t x, uint32_t y) { return equal(prefix + x, prefix + y); };
        for (int64_t d = 0; d <= max_d && end < 0; ++d) {
            for (int64_t k = -d; k <= d; k += 2) {
                // The furthest point of the two neighbouring diagonals that one more edit
                // keeps inside the graph; neither means the diagonal is out of reach.
                int64_t x = -1, from_k = 0;
                if (k > -d && furthest[offset + k - 1] >= 0 && furthest[offset + k - 1] + 1 <= int64_t(N)) {
                    x = furthest[offset + k - 1] + 1;
                    from_k = k - 1;
                }
                if (k < d && furthest[offset + k + 1] >= 0 && furthest[offset + k + 1] - k <= int64_t(M) &&
                    furthest[offset + k + 1] >= x) {
                    x = furthest[offset + k + 1];
                    from_k = k + 1;
                }
                if (d == 0) x = 0, from_k = 1;
                int64_t y = x - k;
                if (x < 0 || y < 0 || y > int64_t(M)) {
                    furthest[offset + k] = -1;
                    continue;
                }
                const uint32_t sx = uint32_t(x), sy = uint32_t(y);
                while (x < N && y < M && eq(uint32_t(x), uint32_t(y))) ++x, ++y;
                if (nodes.size() >= lcs_max_nodes) return false;
                nodes.push_back(Node{d == 0 ? -1 : node_at[offset + from_k], uint32_t(x), uint32_t(y), sx, sy});
                furthest[offset + k] = int32_t(x);
                node_at[offset + k] = int32_t(nodes.size() - 1);
                if (x >= N && y >= M) {
                    end = int32_t(nodes.size() - 1);
                    break;
                }
            }
        }
        if (end < 0) return false;
    }

    for (uint32_t i = 0; i < prefix; ++i) sink.matched(i, i);
    if (N == 0 || M == 0) {
        for (uint32_t i = 0; i < N; ++i) sink.deleted(prefix + i);
        for (uint32_t j = 0; j < M; ++j) sink.inserted(prefix + j);
    } else {
        std::vector<int32_t> path;
        for (int32_t i = end; i >= 0; i = nodes[i].prev) path.push_back(i);
        uint32_t x = 0, y = 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const Node& node = nodes[*it];
            // The edit that led into the snake, then the snake's diagonal.
            if (node.from_x > x) sink.deleted(prefix + x);
            if (node.from_y > y) sink.inserted(prefix + y);
            for (uint32_t i = 0; i < node.x - node.from_x; ++i) {
                sink.matched(prefix + node.from_x + i, prefix + node.from_y + i);
                matched_inside = true;
            }
            x = node.x;
            y = node.y;
        }
    }
    for (uint32_t i = 0; i < suffix; ++i) sink.matched(n - suffix + i, m - suffix + i);
    return true;
}

} // namespace QX
