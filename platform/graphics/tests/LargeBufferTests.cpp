#include <GXGraphicsInternal/LargeBuffers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The flags of the mapping that holds `address`, as /proc/self/smaps lists them
// ("hg" marks addresses advised for huge pages); empty when no mapping does.
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8);
    }
    return {};
}

} // namespace

TEST(LargeBuffers, PictureSizedBuffersAreAdvisedForHugePages) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the system has no huge pages on request";
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    // An odd size, so the heap places it where it will, and the whole of it is usable.
    const std::size_t size = 3 * hugePage + 12345;
    std::uint8_t* large = gxpixel::allocateLargeBuffer(size);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0xab, size);
    const auto firstWhole = (reinterpret_cast<std::uintptr_t>(large) + hugePage - 1) & ~(hugePage - 1);
    const std::string flags = mappingFlags(reinterpret_cast<void*>(firstWhole));
    EXPECT_NE(flags.find(" hg"), std::string::npos) << "flags:" << flags;
    std::free(large);
}
