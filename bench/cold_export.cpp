// The export as users run it: one fresh staged facettool process per picture, timed whole
// (CPU of every thread of the process, wall time, minor page faults, peak resident
// memory), and beside it
//   - the floor of the same pictures (their pixels written into fresh memory, SUB-filtered
//     rows, libdeflate level 1; one thread, in this process), for one rendition of the
//     sample and for its six, at 16, 1024 and 2048 px;
//   - six processes started at once against the same six one after another;
//   - rsvg-convert drawing the SVG of a one-layer icon that the tool exports, at 16, 1024
//     and 2048 px (left out when rsvg-convert is not installed);
//   - --upgrade of a document of 10,000 layers, against a reference facettool when one is
//     given (bench/cold_export_reference.sh builds the one its figures are quoted against).
// Processes are started through bench_cold_export_runner, which reports their cost.
// Both sides of every comparison run interleaved in every round, in alternating order,
// after a warm-up; ratios are CPU time, printed as min / median / max over the rounds.
//
//   bench_cold_export [rounds [facettool [reference facettool]]]   (default 5 rounds, the staged tool)

#include <libdeflate.h>

#include "DeflateFloor.h"
#include "interleaved_ratio.h"

#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXImageCodecs.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const renditionWords[] = {"Default", "Dark", "TintedLight", "TintedDark", "ClearLight", "ClearDark"};

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What processes cost: CPU and faults summed, peak memory the largest of one process.
struct Cost {
    double cpu = 0, wall = 0;
    long faults = 0, peakKB = 0;
};

// A command started through the runner, which reports its cost on the pipe.
struct Started {
    pid_t pid;
    FILE* report;
};

std::string runner;

Started spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv{const_cast<char*>(runner.c_str())};
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (error != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        std::exit(1);
    }
    return {pid, ::fdopen(pipe[0], "r")};
}

void reap(const Started& started, Cost& cost) {
    double cpu = 0;
    long minor = 0, major = 0, peakKB = 0;
    const bool read = std::fscanf(started.report, "%lf %ld %ld %ld", &cpu, &minor, &major, &peakKB) == 4;
    std::fclose(started.report);
    int status = 0;
    if (waitpid(started.pid, &status, 0) != started.pid || !read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a process failed (status %d)\n", status);
        std::exit(1);
    }
    cost.cpu += cpu;
    cost.faults += minor + major;
    cost.peakKB = std::max(cost.peakKB, peakKB);
}

// The commands run one after another, or all started at once.
Cost runProcesses(const std::vector<std::vector<std::string>>& commands, bool atOnce) {
    Cost cost;
    const double start = wallSeconds();
    if (atOnce) {
        std::vector<Started> started;
        for (const auto& command : commands) started.push_back(spawn(command));
        for (const Started& process : started) reap(process, cost);
    } else {
        for (const auto& command : commands) reap(spawn(command), cost);
    }
    cost.wall = wallSeconds() - start;
    return cost;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Picture {
    std::vector<std::uint8_t> rgba;
    std::size_t width = 0, height = 0;
};

Picture decoded(const std::string& path) {
    const auto bytes = fileBytes(path);
    const GXImage image = GXImageDecode(bytes);
    return {image.straightRGBA8(), image.width(), image.height()};
}

double floorCPU(const std::vector<Picture>& pictures) {
    const double start = bench::cpuSeconds();
    std::size_t bytes = 0;
    for (const auto& picture : pictures)
        bytes += bench::exportFloor(picture.rgba.data(), picture.width, picture.height);
    const double cpu = bench::cpuSeconds() - start;
    if (bytes == 0) std::exit(1);
    return cpu;
}

struct Series {
    std::vector<double> ratios, cpu, wall, faults, peakMB, theirs;
    void add(const Cost& ours, double theirsCPU) {
        ratios.push_back(ours.cpu / theirsCPU);
        cpu.push_back(ours.cpu * 1e3);
        wall.push_back(ours.wall * 1e3);
        faults.push_back(double(ours.faults));
        peakMB.push_back(double(ours.peakKB) / 1024);
        theirs.push_back(theirsCPU * 1e3);
    }
};

void print(const std::string& label, const char* reference, const Series& series) {
    auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return std::array<double, 3>{values.front(), bench::medianOf(values), values.back()};
    };
    const auto ratio = spread(series.ratios);
    std::printf("%-30s / %-16s CPU ratio min %6.2f  median %6.2f  max %6.2f | CPU %8.1f ms (%s %7.1f ms)  wall %7.1f "
                "ms  faults %8.0f  peak %6.1f MB\n",
                label.c_str(), reference, ratio[0], ratio[1], ratio[2], bench::medianOf(series.cpu), reference,
                bench::medianOf(series.theirs), bench::medianOf(series.wall), bench::medianOf(series.faults),
                bench::medianOf(series.peakMB));
}

// Runs `rounds` rounds of two sides after one warm-up round, in alternating order.
template <class Ours, class Theirs>
void interleave(int rounds, Ours ours, Theirs theirs) {
    ours(false);
    theirs(false);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            ours(true);
            theirs(true);
        } else {
            theirs(true);
            ours(true);
        }
    }
}

std::optional<std::string> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string tool =
        argc > 2 ? fs::absolute(argv[2]).string()
                 : (fs::canonical("/proc/self/exe").parent_path().parent_path() / "stage/bin/facettool").string();
    runner = (fs::canonical("/proc/self/exe").parent_path() / "bench_cold_export_runner").string();
    const std::string sample = std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon";
    const fs::path work = fs::absolute("cold_export");
    fs::create_directories(work);

    auto exportCommand = [&](const std::string& document, const char* rendition, int size, const fs::path& output) {
        const std::string side = std::to_string(size);
        return std::vector<std::string>{
            tool,           document, "--export-image", "--platform", "Pocketa", "--rendition", rendition,
            "--width",      side,     "--height",       side,         "--scale", "1",           "--output-file",
            output.string()};
    };

    std::printf("%s on %s, %d rounds, %u processors\n", tool.c_str(), sample.c_str(), rounds,
                unsigned(sysconf(_SC_NPROCESSORS_ONLN)));
    for (const int size : {16, 1024, 2048}) {
        std::vector<std::vector<std::string>> six;
        std::vector<fs::path> outputs;
        for (const char* word : renditionWords) {
            outputs.push_back(work / (std::string(word) + "-" + std::to_string(size) + ".png"));
            six.push_back(exportCommand(sample, word, size, outputs.back()));
        }
        runProcesses(six, false);
        std::vector<Picture> pictures;
        for (const auto& output : outputs) pictures.push_back(decoded(output));
        const std::vector<Picture> first(pictures.begin(), pictures.begin() + 1);

        const std::string px = std::to_string(size) + " px";
        Series one, inRow, atOnce, atOnceToInRow;
        double floorOne = 0, floorSix = 0;
        interleave(
            rounds,
            [&](bool keep) {
                const Cost oneCost = runProcesses({six[0]}, false);
                const Cost rowCost = runProcesses(six, false);
                const Cost onceCost = runProcesses(six, true);
                if (!keep) return;
                one.add(oneCost, floorOne);
                inRow.add(rowCost, floorSix);
                atOnce.add(onceCost, floorSix);
                atOnceToInRow.add(onceCost, rowCost.cpu);
            },
            [&](bool) {
                floorOne = floorCPU(first);
                floorSix = floorCPU(pictures);
            });
        print("one rendition, " + px, "floor", one);
        print("six in a row, " + px, "floor", inRow);
        print("six at once, " + px, "floor", atOnce);
        print("six at once, " + px, "six in a row", atOnceToInRow);
    }

    {
        // Saving a large document: --upgrade of 10,000 layers in ten groups.
        const fs::path large = work / "Layers10000.icon";
        fs::create_directories(large / "Assets");
        fs::copy_file(fs::path(sample) / "Assets/sun.svg", large / "Assets/sun.svg",
                      fs::copy_options::overwrite_existing);
        std::ofstream json(large / "icon.json");
        json << R"({"groups": [)";
        for (int group = 0; group < 10; ++group) {
            json << (group ? "," : "") << R"({"name": "Group )" << group << R"(", "layers": [)";
            for (int layer = 0; layer < 1000; ++layer) {
                json << (layer ? "," : "") << R"({"name": "Layer )" << layer
                     << R"(", "image-name": "sun.svg", "opacity-specializations": [{"value": 0.5}, {"appearance": )"
                        R"("dark", "value": 0.25}], "position": {"translation-in-points": [)"
                     << layer % 100 << ", " << layer / 10 << R"(], "scale": 1}})";
            }
            json << "]}";
        }
        json << "]}";
        json.close();
        const std::vector<std::string> upgrade = {tool, large.string(), "--upgrade", "--output-file",
                                                  (work / "Layers10000-upgraded.icon").string()};
        if (argc > 3) {
            const std::vector<std::string> upgradeByReference = {fs::absolute(argv[3]).string(), large.string(),
                                                                 "--upgrade", "--output-file",
                                                                 (work / "Layers10000-reference.icon").string()};
            std::vector<Cost> ours, theirs;
            interleave(
                rounds,
                [&](bool keep) {
                    const Cost cost = runProcesses({upgrade}, false);
                    if (keep) ours.push_back(cost);
                },
                [&](bool keep) {
                    const Cost cost = runProcesses({upgradeByReference}, false);
                    if (keep) theirs.push_back(cost);
                });
            Series series;
            for (size_t round = 0; round < ours.size(); ++round) series.add(ours[round], theirs[round].cpu);
            print("--upgrade of 10,000 layers", "reference tool", series);
        } else {
            runProcesses({upgrade}, false);
            std::vector<double> cpu;
            for (int round = 0; round < rounds; ++round) cpu.push_back(runProcesses({upgrade}, false).cpu * 1e3);
            std::sort(cpu.begin(), cpu.end());
            std::printf("%-30s CPU min %7.1f  median %7.1f  max %7.1f ms\n", "--upgrade of 10,000 layers", cpu.front(),
                        bench::medianOf(cpu), cpu.back());
        }
    }

    const auto peer = programOnPath("rsvg-convert");
    if (!peer) {
        std::printf("rsvg-convert is not installed: the one-layer icon is not compared\n");
        return 0;
    }
    // A one-layer icon whose only layer is the sample's sun drawing.
    const fs::path icon = work / "OneLayer.icon";
    fs::create_directories(icon / "Assets");
    fs::copy_file(fs::path(sample) / "Assets/sun.svg", icon / "Assets/sun.svg", fs::copy_options::overwrite_existing);
    std::ofstream(icon / "icon.json") << R"({"groups": [{"layers": [{"name": "Sun", "image-name": "sun.svg"}]}]})";
    for (const int size : {16, 1024, 2048}) {
        const std::string side = std::to_string(size);
        const auto ours = exportCommand(icon.string(), "Default", size, work / ("OneLayer-" + side + ".png"));
        const std::vector<std::string> theirs = {*peer,
                                                 "-w",
                                                 side,
                                                 "-h",
                                                 side,
                                                 "-o",
                                                 (work / ("OneLayer-peer-" + side + ".png")).string(),
                                                 (icon / "Assets/sun.svg").string()};
        Series cpu, memory;
        Cost peerCost;
        interleave(
            rounds,
            [&](bool keep) {
                const Cost cost = runProcesses({ours}, false);
                if (!keep) return;
                cpu.add(cost, peerCost.cpu);
                Cost asMemory = cost;
                asMemory.cpu = double(cost.peakKB);
                memory.add(asMemory, double(peerCost.peakKB));
            },
            [&](bool) { peerCost = runProcesses({theirs}, false); });
        print("one-layer icon, " + side + " px", "rsvg-convert", cpu);
        std::vector<double> peakRatios = memory.ratios;
        std::sort(peakRatios.begin(), peakRatios.end());
        std::printf("%-30s / %-16s peak memory ratio min %6.2f  median %6.2f  max %6.2f (rsvg-convert %.1f MB)\n",
                    ("one-layer icon, " + side + " px").c_str(), "rsvg-convert", peakRatios.front(),
                    bench::medianOf(peakRatios), peakRatios.back(), double(peerCost.peakKB) / 1024);
    }
    std::printf("files: cold_export/\n");
    return 0;
}
