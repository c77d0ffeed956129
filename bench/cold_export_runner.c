/* Runs one command with its standard output sent to /dev/null, waits for it and prints
 * what it cost on one line: CPU seconds (user and system), minor and major page faults,
 * peak resident kilobytes, and the instructions it ran in user space (every thread of
 * it, counted from its exec), or -1 where the system offers no instruction counter (a
 * virtual machine without one, or a kernel that does not allow it). bench_cold_export
 * starts its processes through this small program because a process's peak memory
 * starts from its parent's when it is forked: from the benchmark itself it would be the
 * benchmark's. */

#define _GNU_SOURCE /* pipe2 */

#include "cold_export_counter.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s command [argument ...]\n", argv[0]);
        return 2;
    }
    /* The child waits until its counter is set up, then runs the command. */
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) < 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    close(go[0]);
    const int counter = openInstructionCounter(pid, 1);
    close(go[1]);
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    long long instructions = -1;
    uint64_t counted = 0;
    if (counter >= 0 && read(counter, &counted, sizeof counted) == (ssize_t)sizeof counted)
        instructions = (long long)counted;
    printf("%.6f %ld %ld %ld %lld\n",
           (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6,
           usage.ru_minflt, usage.ru_majflt, usage.ru_maxrss, instructions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
