// Exports the asset catalog of a document of 1,000 layers (10 groups of 100), each layer
// showing its own SVG asset in its own colour, and writes a plain folder holding the same
// asset bytes beside it, made as durable as the catalog: one flush of the file system once the
// folder is complete, then the rename into place. The two run interleaved after a warm-up; each
// round reports CPU and wall time of both, and the number of flushes to disk the export asked
// for (fsync, fdatasync, syncfs and sync, counted by wrapping the C library's calls).
//
//     bench_catalog_export [rounds]

#include "LargeComposition.h"
#include "catalog/CatalogWriter.h"

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace facetry;
namespace fs = std::filesystem;

namespace {

long syncCalls = 0;

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// The libraries call these through the dynamic linker, which finds the program's own first.
extern "C" int fsync(int fd) {
    ++syncCalls;
    static const auto real = realFunction<int (*)(int)>("fsync");
    return real(fd);
}
extern "C" int fdatasync(int fd) {
    ++syncCalls;
    static const auto real = realFunction<int (*)(int)>("fdatasync");
    return real(fd);
}
extern "C" int syncfs(int fd) {
    ++syncCalls;
    static const auto real = realFunction<int (*)(int)>("syncfs");
    return real(fd);
}
extern "C" void sync() {
    ++syncCalls;
    static const auto real = realFunction<void (*)()>("sync");
    real();
}

namespace {

struct Clocks {
    double cpu = 0, wall = 0;
    static Clocks now() {
        timespec cpu{}, wall{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        clock_gettime(CLOCK_MONOTONIC, &wall);
        return {double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9, double(wall.tv_sec) + double(wall.tv_nsec) * 1e-9};
    }
    Clocks operator-(const Clocks& other) const { return {cpu - other.cpu, wall - other.wall}; }
};

void writeFile(const fs::path& path, const AssetFile::Data& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::perror("write");
    if (fd >= 0) ::close(fd);
}

// The asset bytes as plain files, one folder per asset, flushed once and renamed into place.
void writeAssetFolder(const IconComposition& composition, const fs::path& target) {
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp");
    fs::create_directory(temporary);
    int index = 0;
    for (const auto& [name, file] : composition.assetStore().assets) {
        const fs::path set = temporary / std::to_string(index++);
        fs::create_directory(set);
        writeFile(set / "image.svg", file.snapshot().baseVariantData);
    }
    const int folder = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(folder);
    ::close(folder);
    fs::rename(temporary, target);
    const int parent = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(parent);
    ::close(parent);
}

struct Spread {
    double min, median, max;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void printSpread(const char* label, const std::vector<double>& values, double scale, const char* unit) {
    const Spread spread = spreadOf(values);
    std::printf("  %-34s min %9.3f  median %9.3f  max %9.3f %s\n", label, spread.min * scale, spread.median * scale,
                spread.max * scale, unit);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 5;
    const fs::path scratch = fs::temp_directory_path() / ("catalog-export-bench-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    const fs::path exports = scratch / "exports";
    const fs::path copies = scratch / "copies";
    fs::create_directories(exports);
    fs::create_directories(copies);

    const IconComposition::Snapshot document = bench::largeComposition(false);
    std::vector<double> exportCPU, exportWall, copyCPU, copyWall, cpuRatios, wallRatios, syncs;
    // Round 0 warms the caches and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        Clocks exportTime, copyTime;
        long exportSyncs = 0;
        const auto exportOnce = [&] {
            // Each export reads a fresh composition, since the export specialises it in place.
            auto composition = IconComposition::create(document);
            const long before = syncCalls;
            const Clocks start = Clocks::now();
            const auto results = composition->fullySpecialize(Platform::Pocketa);
            AssetCatalog::writeAssetCatalog(*composition, "Bench.icon", results, dk::FilePath(exports.string()));
            exportTime = Clocks::now() - start;
            exportSyncs = syncCalls - before;
        };
        const auto copyOnce = [&] {
            auto composition = IconComposition::create(document);
            const Clocks start = Clocks::now();
            writeAssetFolder(*composition, copies / std::to_string(round));
            copyTime = Clocks::now() - start;
        };
        if (round % 2 == 0) {
            exportOnce();
            copyOnce();
        } else {
            copyOnce();
            exportOnce();
        }
        if (round == 0) continue;
        exportCPU.push_back(exportTime.cpu);
        exportWall.push_back(exportTime.wall);
        copyCPU.push_back(copyTime.cpu);
        copyWall.push_back(copyTime.wall);
        cpuRatios.push_back(exportTime.cpu / copyTime.cpu);
        wallRatios.push_back(exportTime.wall / copyTime.wall);
        syncs.push_back(double(exportSyncs));
    }

    std::printf("catalog export of %d groups x %d layers, one SVG asset and one colour per layer, %d rounds\n",
                bench::kLargeGroupCount, bench::kLargeLayersPerGroup, rounds);
    printSpread("export CPU", exportCPU, 1e3, "ms");
    printSpread("export wall", exportWall, 1e3, "ms");
    printSpread("export flushes to disk", syncs, 1, "calls");
    printSpread("durable copy of the bytes CPU", copyCPU, 1e3, "ms");
    printSpread("durable copy of the bytes wall", copyWall, 1e3, "ms");
    printSpread("ratio export / copy, CPU", cpuRatios, 1, "");
    printSpread("ratio export / copy, wall", wallRatios, 1, "");
    fs::remove_all(scratch);
    return 0;
}
