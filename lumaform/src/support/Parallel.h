#pragma once

// Fork-join over rows: the pixel passes split their rows into contiguous bands,
// one per worker, and wait for all of them. The result never depends on the
// number of workers, so rendering stays deterministic.

#include <cstddef>
#include <functional>

namespace lmf {

// Calls body(begin, end) on disjoint bands covering 0..<count, in parallel when
// the work is large enough to pay for the threads and no other rendering is in
// progress to keep the processors busy.
void parallelBands(std::size_t count, std::size_t workPerItem,
                   const std::function<void(std::size_t begin, std::size_t end)>& body);

} // namespace lmf
