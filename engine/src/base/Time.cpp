/*
 * Reads the monotonic clock as one nanosecond count, converts it to seconds, and searches
 * processor information for the hypervisor flag.
 */
#include "base/Time.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace QX {

double time_seconds(uint64_t ticks) {
    // The monotonic clock counts nanoseconds: its time base is 1/1.
    static const double factor = 1 * 1e-9 / 1;
    return static_cast<double>(ticks) * factor;
}

uint64_t current_time_ticks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, which is then done in 64 unsigned bits.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

double current_time_seconds() { return time_seconds(current_time_ticks()); }

bool cpuinfo_reports_hypervisor(const char* cpuinfo) {
    std::istringstream lines(cpuinfo ? cpuinfo : "");
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        // A line without a colon yields an empty rest and so no words.
        std::istringstream words(line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
        std::string word;
        while (words >> word) {
            // Whole words are compared, so a longer flag containing this text does not count.
            if (word == "hypervisor") return true;
        }
    }
    return false;
}

bool running_in_vm() {
    static const bool inVM = [] {
        std::ifstream in("/proc/cpuinfo");
        // An unreadable file counts as no virtual machine, and that answer is kept too.
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        return cpuinfo_reports_hypervisor(text.str().c_str());
    }();
    return inVM;
}

} // namespace QX
