// A heap grown in huge pages: the job's blocks land in memory the system may back with
// 2 MB pages, and the heap hands them out as before.

#include <gtest/gtest.h>

#include <DKFoundation/ProcessHeap.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether the system backs memory advised for huge pages with them.
bool systemGivesHugePagesOnAdvice() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return text.find("[always]") != std::string::npos || text.find("[madvise]") != std::string::npos;
}

// What the line `field` of the mapping holding `address` says in /proc/self/smaps, after
// the field's name; empty where there is no such mapping or line.
std::string smapsFieldAround(const void* address, const std::string& field) {
    std::ifstream smaps("/proc/self/smaps");
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2) {
            inside = begin <= where && where < end;
        } else if (inside && line.rfind(field + ":", 0) == 0) {
            return line.substr(field.size() + 1);
        }
    }
    return {};
}

// Kilobytes of the mapping holding `address` that are backed by huge pages.
long hugePageKilobytesAround(const void* address) {
    return std::atol(smapsFieldAround(address, "AnonHugePages").c_str());
}

// Whether the mapping holding `address` is advised for huge pages: what the heap asks of
// the system, whether or not the system has pages to spare at that moment.
bool advisedForHugePages(const void* address) {
    return (smapsFieldAround(address, "VmFlags") + " ").find(" hg ") != std::string::npos;
}

// Whether `address` lies in the process's heap, the memory the C library's allocator grows
// with brk (an allocator of a sanitizer's takes its blocks elsewhere).
bool inTheHeap(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && begin <= where && where < end) {
            return line.find("[heap]") != std::string::npos;
        }
    }
    return false;
}

// Whether memory advised for huge pages gets them here and now: a mapping of its own,
// advised and touched.
bool adviceGivesHugePagesNow() {
    constexpr std::size_t size = std::size_t(8) << 20;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    ::madvise(mapping, size, MADV_HUGEPAGE);
    std::memset(mapping, 1, size);
    const bool given = hugePageKilobytesAround(static_cast<char*>(mapping) + size / 2) > 0;
    ::munmap(mapping, size);
    return given;
}

// Runs `body` in a child process (the heap's settings last for the process) and returns
// its exit status.
template <typename Body>
int inChildProcess(Body body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessHeap, BlocksOfTheJobLieInMemoryAdvisedForHugePagesAndHoldTheirBytes) {
    if (!systemGivesHugePagesOnAdvice()) GTEST_SKIP() << "this system gives no huge pages on advice";
    enum : int { ok = 0, lostBytes = 1, notAdvised = 2, systemGivesNone = 3, notFromTheHeap = 4 };
    const int status = inChildProcess([] {
        if (!adviceGivesHugePagesNow()) return int(systemGivesNone);
        // Even a small block comes from elsewhere under a sanitizer's allocator.
        if (void* small = std::malloc(64); !inTheHeap(small)) return int(notFromTheHeap);
        dk::growHeapInHugePages(std::size_t(64) << 20);
        // A frame of 16 MB, below the size that gets a mapping of its own.
        constexpr std::size_t size = std::size_t(16) << 20;
        auto* frame = static_cast<unsigned char*>(std::malloc(size));
        for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<unsigned char>(i * 7);
        for (std::size_t i = 0; i < size; ++i) {
            if (frame[i] != static_cast<unsigned char>(i * 7)) return int(lostBytes);
        }
        const long huge = hugePageKilobytesAround(frame + size / 2);
        const bool advised = advisedForHugePages(frame + size / 2);
        std::free(frame);
        if (huge > 0) return int(ok);
        // Whether the system backs advised memory at a given moment is its own affair
        // (huge pages run short on a busy machine); the heap's part is the advice.
        return advised ? int(ok) : int(notAdvised);
    });
    if (status == systemGivesNone) GTEST_SKIP() << "the system gave no huge page to memory advised for them";
    if (status == notFromTheHeap) GTEST_SKIP() << "this process's allocator takes no blocks from the heap";
    EXPECT_EQ(status, ok);
}

} // namespace
