#pragma once

// Fork-join over a range of items: the range is split into contiguous bands, the
// bands run on a few worker threads and the caller's own, and the call returns when
// every band has run. What each item computes never depends on how the range was
// split, so results are the same whatever the number of threads.

#include <DKFoundation/DKFoundationExport.h>

#include <cstddef>
#include <functional>

namespace dk {

// Calls body(begin, end) on disjoint bands that cover 0 ..< count, in parallel when
// the work (count x workPerItem, in units of about a pixel) pays for handing bands
// over and no more than one job is in progress (see JobInProgress); on the caller's
// thread alone otherwise. A band that throws stops the bands not yet begun, and the
// first exception is rethrown here once no band is running any more.
DK_FOUNDATION_EXPORT void parallelBands(std::size_t count, std::size_t workPerItem,
                                        const std::function<void(std::size_t begin, std::size_t end)>& body);

// Whether parallelBands may hand bands to other threads (the default). A process that
// draws one picture and ends (a command-line export) turns it off: its passes are bound by
// memory, and there other threads took a fifth more processor time over them and finished
// no sooner than the caller's thread alone.
DK_FOUNDATION_EXPORT void allowBandsOnOtherThreads(bool allow);

// A job that keeps the processors busy by itself when others run beside it (one
// rendition of an export that draws several at once). While more than one is in
// progress, splitting their work into bands as well would only add the cost of
// handing the bands over, so parallelBands runs every call on its caller's thread.
class DK_FOUNDATION_EXPORT JobInProgress {
public:
    JobInProgress();
    ~JobInProgress();
    JobInProgress(const JobInProgress&) = delete;
    JobInProgress& operator=(const JobInProgress&) = delete;

    // How many jobs are in progress at this moment.
    static std::size_t count();
};

} // namespace dk
