// The first GPU frame of a new process, cold and warm: a process opens the Vulkan device and
// draws the sample icon once, and prints the CPU time (every thread counted, a software GPU's
// too) from its start to the frame's pixels. A cold process starts with an empty cache folder;
// a warm one with the folder an earlier process left (its pipeline cache and compiled
// programs). Each round runs one cold and one warm process, in alternating order; min /
// median / max of each side and of the ratio warm / cold. Optional arguments: rounds, then the
// picture's side.

#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanFunctions.h"

#include "SampleIconShapes.h"
#include "interleaved_ratio.h"

#include <Vantrel/QXDisplayList.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The child: one frame, then its CPU seconds on the standard output.
int first_frame(uint32_t side) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (!device) {
        std::fprintf(stderr, "no Vulkan device: %s\n", QX::Vulkan::Device::unavailable_reason().c_str());
        return 2;
    }
    QXDisplayListContentsRef recorded = qxtest::record_sample_icon();
    const auto& contents = *reinterpret_cast<const QX::DisplayList::Contents*>(recorded);
    const QX::GPURender::FrameResult result = QX::GPURender::render(device, contents, {side, side, float(side) / 1024});
    const double seconds = bench::cpuSeconds();
    QXDisplayListContentsRelease(recorded);
    if (!result.on_gpu) {
        std::fprintf(stderr, "the GPU frame fell back to the CPU: %s\n", result.fallback_reason.c_str());
        return 3;
    }
    // The device writes its pipeline cache as it is pruned; the process's device is never
    // torn down, so the prune that writes it is asked for here.
    device->purge_resources();
    std::printf("%.6f\n", seconds);
    return 0;
}

// CPU seconds of the first frame of a child process over the cache folder.
std::optional<double> run_child(const std::string& self, const fs::path& cache, uint32_t side) {
    const std::string command =
        "XDG_CACHE_HOME='" + cache.string() + "' '" + self + "' --first-frame " + std::to_string(side);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return std::nullopt;
    double seconds = 0;
    const bool read = std::fscanf(child, "%lf", &seconds) == 1;
    if (::pclose(child) != 0 || !read) return std::nullopt;
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--first-frame") == 0)
        return first_frame(argc > 2 ? uint32_t(std::atoi(argv[2])) : 256);
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
    const uint32_t side = argc > 2 && std::atoi(argv[2]) > 0 ? uint32_t(std::atoi(argv[2])) : 256;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path base = fs::temp_directory_path() / ("vantrel-warm-start-" + std::to_string(::getpid()));
    const fs::path warm = base / "warm";
    fs::create_directories(warm);
    // The warm folder is filled once by a process of its own.
    if (!run_child(self, warm, side)) {
        std::printf("the first process failed; see its error output\n");
        return 1;
    }
    std::vector<double> cold_ms, warm_ms, ratio;
    for (int round = 0; round < rounds; ++round) {
        const fs::path cold = base / ("cold-" + std::to_string(round));
        fs::create_directories(cold);
        std::optional<double> c, w;
        if (round % 2 == 0) {
            c = run_child(self, cold, side);
            w = run_child(self, warm, side);
        } else {
            w = run_child(self, warm, side);
            c = run_child(self, cold, side);
        }
        fs::remove_all(cold);
        if (!c || !w) {
            std::printf("a process failed; see its error output\n");
            return 1;
        }
        cold_ms.push_back(*c * 1e3);
        warm_ms.push_back(*w * 1e3);
        ratio.push_back(*w / *c);
    }
    fs::remove_all(base);
    std::printf("first frame of the sample icon %ux%u in a new process, %d rounds (CPU ms from start)\n", side, side,
                rounds);
    bench::printValues("cold process", cold_ms);
    bench::printValues("warm process", warm_ms);
    bench::printValues("ratio warm/cold", ratio);
    return 0;
}
