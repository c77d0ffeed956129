#pragma once

/* A counter of the instructions a process runs in user space, for bench_cold_export and
 * its runner (C and C++ alike). */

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
