#pragma once

// The engine's clock and what it knows of the machine it runs on: the debug recorder stamps
// its frames with the monotonic clock here, and a virtual machine is told apart once.

#include <cstdint>

namespace QX {

// Ticks of the monotonic clock (nanoseconds here) in seconds.
double time_seconds(uint64_t ticks);
uint64_t current_time_ticks();
double current_time_seconds();

// Whether the process runs under a hypervisor; computed once.
bool running_in_vm();
// The answer for the text of /proc/cpuinfo: a "flags" line naming "hypervisor".
bool cpuinfo_reports_hypervisor(const char* cpuinfo);

} // namespace QX
