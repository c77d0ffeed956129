#pragma once

// The heap of a process that does one large job and ends (a command-line export or
// upgrade), set up for that job.

#include <DKFoundation/DKFoundationExport.h>

#include <cstddef>

namespace dk {

// The heap grows `room` bytes at a time beyond what is asked of it, in memory advised to
// take huge pages: a job that fills tens of megabytes then faults them in 2 MB at a time
// instead of 4 KB, which costs a fraction of the processor time. Memory is used as
// before, only faulted in larger pieces; where the system gives no huge pages the advice
// is not taken and nothing else changes. Blocks up to `room` (at most 32 MB) come from the
// heap from then on. Call it once, before the job's memory is taken.
DK_FOUNDATION_EXPORT void growHeapInHugePages(std::size_t room);

// Advises the whole huge pages inside `size` bytes at `bytes` to be backed by huge pages
// (a large buffer first touched 4 KB at a time costs a fault a page; a 2 MB page costs one
// fault and a clear). Where the system gives none the advice is not taken.
DK_FOUNDATION_EXPORT void adviseHugePages(void* bytes, std::size_t size);

} // namespace dk
