#pragma once

/* A counter of the instructions a process runs in user space, for the benchmarks that
 * print them beside CPU time (C and C++ alike), and, for C++, the page faults so far. */

#include <linux/perf_event.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Opens a disabled counter of process `pid` (0: the caller), or, with `fromExec`, one that
 * starts at the process's next exec and counts the threads it starts too; -1 where the
 * system has no such counter or does not allow it. */
static inline int openInstructionCounter(pid_t pid, int fromExec) {
    struct perf_event_attr attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.size = sizeof attributes;
    attributes.type = PERF_TYPE_HARDWARE;
    attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
    attributes.disabled = 1;
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;
    if (fromExec) {
        attributes.enable_on_exec = 1;
        attributes.inherit = 1;
    }
    return (int)syscall(SYS_perf_event_open, &attributes, pid, -1, -1, PERF_FLAG_FD_CLOEXEC);
}

#ifdef __cplusplus
#include <cstdint>
#include <sys/ioctl.h>
#include <sys/resource.h>

// The user-space instructions this process runs between start() and stop(), where the
// system has a counter for them.
class InstructionCounter {
public:
    InstructionCounter() : file_(openInstructionCounter(0, 0)) {}
    ~InstructionCounter() {
        if (file_ >= 0) ::close(file_);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;
    void start() {
        if (file_ < 0) return;
        ::ioctl(file_, PERF_EVENT_IOC_RESET, 0);
        ::ioctl(file_, PERF_EVENT_IOC_ENABLE, 0);
    }
    // -1 when there is no counter.
    long long stop() {
        if (file_ < 0) return -1;
        ::ioctl(file_, PERF_EVENT_IOC_DISABLE, 0);
        std::uint64_t count = 0;
        return ::read(file_, &count, sizeof count) == ssize_t(sizeof count) ? (long long)count : -1;
    }

private:
    int file_;
};

// Minor and major page faults of this process so far.
inline long pageFaultsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}
#endif
