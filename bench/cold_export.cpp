// The export as users run it: one fresh staged facettool process per picture, timed whole
// (CPU of every thread of the process, wall time, page faults, peak resident memory and,
// where the system has an instruction counter, the instructions it ran in user space;
// "n/a" where it has none), and beside it
//   - the floor of the same pictures (their pixels written into fresh memory, SUB-filtered
//     rows, libdeflate level 1; one thread, in this process), for one rendition of the
//     sample and for its six, at 16, 1024 and 2048 px;
//   - the same floor as whole processes (bench_cold_export_floor: start, read the
//     picture's pixels, filter, compress, write the file), as many as the tool's, started
//     the same way: what a process of the least start-up costs for the same pictures;
//   - six processes started at once against the same six one after another;
//   - the peer converter drawing the SVG of a one-layer icon that the tool exports, at 16,
//     1024 and 2048 px, for two drawings: the sample's sun, which covers about an eighth
//     of the frame, and the reference corpus's application icon, which fills it (the
//     tool's side timed alone when the peer converter is not installed);
//   - --upgrade of a document of 10,000 layers, against a reference facettool when one is
//     given (bench/cold_export_reference.sh builds the one its figures are quoted against).
// Processes are started through bench_cold_export_runner, which reports their cost.
// Both sides of every comparison run interleaved in every round, in alternating order,
// after a warm-up; ratios are CPU time, printed as min / median / max over the rounds,
// with each side's median CPU, faults, instructions and peak memory beside them.
//
//   bench_cold_export [rounds [facettool [reference facettool]]]   (default 5 rounds, the staged tool)

#include <libdeflate.h>

#include "DeflateFloor.h"
#include "cold_export_counter.h"
#include "interleaved_ratio.h"

#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXImageCodecs.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const renditionWords[] = {"Default", "Dark", "TintedLight", "TintedDark", "ClearLight", "ClearDark"};
const char* const peerLabel = "peer converter";

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What processes cost: CPU, faults and instructions summed (instructions -1 when any
// process's are not known), peak memory the largest of one process.
struct Cost {
    double cpu = 0, wall = 0;
    long faults = 0, peakKB = 0;
    long long instructions = 0;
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
    long long instructions = -1;
    const bool read =
        std::fscanf(started.report, "%lf %ld %ld %ld %lld", &cpu, &minor, &major, &peakKB, &instructions) == 5;
    std::fclose(started.report);
    int status = 0;
    if (waitpid(started.pid, &status, 0) != started.pid || !read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a process failed (status %d)\n", status);
        std::exit(1);
    }
    cost.cpu += cpu;
    cost.faults += minor + major;
    cost.peakKB = std::max(cost.peakKB, peakKB);
    cost.instructions = cost.instructions < 0 || instructions < 0 ? -1 : cost.instructions + instructions;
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

// The pictures through the floor in this process.
Cost floorInProcess(const std::vector<Picture>& pictures) {
    static InstructionCounter counter;
    Cost cost;
    const long faults = pageFaultsSoFar();
    counter.start();
    const double start = bench::cpuSeconds();
    std::size_t bytes = 0;
    for (const auto& picture : pictures)
        bytes += bench::exportFloor(picture.rgba.data(), picture.width, picture.height);
    cost.cpu = bench::cpuSeconds() - start;
    cost.instructions = counter.stop();
    cost.faults = pageFaultsSoFar() - faults;
    if (bytes == 0) std::exit(1);
    return cost;
}

// Both sides of a comparison, round by round.
struct Series {
    std::vector<double> ratios;
    std::vector<Cost> ours, theirs;
    void add(const Cost& oursCost, const Cost& theirsCost) {
        ratios.push_back(oursCost.cpu / theirsCost.cpu);
        ours.push_back(oursCost);
        theirs.push_back(theirsCost);
    }
};

std::array<double, 3> spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), bench::medianOf(values), values.back()};
}

// One side's medians: CPU, page faults, instructions (in millions, "n/a" without a
// counter) and peak memory (none for a side in this process).
std::string sideText(const std::vector<Cost>& costs, bool withPeak) {
    std::vector<double> cpu, faults, instructions, peak;
    bool counted = true;
    for (const Cost& cost : costs) {
        cpu.push_back(cost.cpu * 1e3);
        faults.push_back(double(cost.faults));
        instructions.push_back(double(cost.instructions) * 1e-6);
        peak.push_back(double(cost.peakKB) / 1024);
        counted = counted && cost.instructions >= 0;
    }
    char text[160];
    char instructionText[32] = "n/a";
    if (counted) std::snprintf(instructionText, sizeof instructionText, "%.1f M", bench::medianOf(instructions));
    if (withPeak) {
        std::snprintf(text, sizeof text, "CPU %8.1f ms  faults %7.0f  instr %9s  peak %6.1f MB", bench::medianOf(cpu),
                      bench::medianOf(faults), instructionText, bench::medianOf(peak));
    } else {
        std::snprintf(text, sizeof text, "CPU %8.1f ms  faults %7.0f  instr %9s", bench::medianOf(cpu),
                      bench::medianOf(faults), instructionText);
    }
    return text;
}

void print(const std::string& label, const char* reference, const Series& series, bool theirsIsProcess = true) {
    const auto ratio = spread(series.ratios);
    std::vector<double> wall;
    for (const Cost& cost : series.ours) wall.push_back(cost.wall * 1e3);
    std::printf("%-32s / %-22s CPU ratio min %5.2f  median %5.2f  max %5.2f | ours: %s  wall %7.1f ms | %s: %s\n",
                label.c_str(), reference, ratio[0], ratio[1], ratio[2], sideText(series.ours, true).c_str(),
                bench::medianOf(wall), reference, sideText(series.theirs, theirsIsProcess).c_str());
}

// A command with nothing to weigh it against: its own medians after one warm-up run.
void printAlone(const std::string& label, const std::vector<std::string>& command, int rounds) {
    runProcesses({command}, false);
    std::vector<Cost> costs;
    std::vector<double> cpu, wall;
    for (int round = 0; round < rounds; ++round) {
        costs.push_back(runProcesses({command}, false));
        cpu.push_back(costs.back().cpu * 1e3);
        wall.push_back(costs.back().wall * 1e3);
    }
    const auto range = spread(cpu);
    std::printf("%-32s CPU min %7.1f  median %7.1f  max %7.1f ms | %s  wall %7.1f ms\n", label.c_str(), range[0],
                range[1], range[2], sideText(costs, true).c_str(), bench::medianOf(wall));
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

// The width of an SVG file's view box, which it is drawn at in points when it names no
// width of its own; none when it has no view box.
std::optional<double> viewBoxWidth(const fs::path& svg) {
    std::ifstream file(svg);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    static const std::regex viewBox(R"(viewBox\s*=\s*["']\s*[-+.\d]+[\s,]+[-+.\d]+[\s,]+([.\d]+))");
    std::smatch match;
    if (!std::regex_search(text, match, viewBox)) return std::nullopt;
    return std::stod(match[1].str());
}

// An icon of one layer, the SVG file: at its own size, or scaled to span the icon's
// 1024-point canvas when `fillFrame`, as a real application's icon does; its group's glass
// translucent and blurred when `translucentGlass`, which then also reads what lies under it.
fs::path oneLayerIcon(const fs::path& folder, const fs::path& svg, bool fillFrame, bool translucentGlass) {
    fs::create_directories(folder / "Assets");
    fs::copy_file(svg, folder / "Assets" / svg.filename(), fs::copy_options::overwrite_existing);
    std::ofstream json(folder / "icon.json");
    json << R"({"groups": [{)";
    if (translucentGlass) json << R"("blur-material": 0.6, "translucency": {"enabled": true, "value": 0.7}, )";
    json << R"("layers": [{"name": "Drawing", "image-name": ")" << svg.filename().string() << '"';
    if (fillFrame) {
        const std::optional<double> width = viewBoxWidth(svg);
        if (!width || *width <= 0) throw std::runtime_error("no view box to scale to the frame: " + svg.string());
        json << R"(, "position": {"scale": )" << 1024 / *width << R"(, "translation-in-points": [0, 0]})";
    }
    json << "}]}]}";
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string tool =
        argc > 2 ? fs::absolute(argv[2]).string()
                 : (fs::canonical("/proc/self/exe").parent_path().parent_path() / "stage/bin/facettool").string();
    const fs::path benchFolder = fs::canonical("/proc/self/exe").parent_path();
    runner = (benchFolder / "bench_cold_export_runner").string();
    const std::string floorProgram = (benchFolder / "bench_cold_export_floor").string();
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

    std::printf("%s on %s, %d rounds, %u processors, instructions %s\n", tool.c_str(), sample.c_str(), rounds,
                unsigned(sysconf(_SC_NPROCESSORS_ONLN)),
                runProcesses({{"/bin/true"}}, false).instructions >= 0 ? "counted" : "n/a (no counter)");
    for (const int size : {16, 1024, 2048}) {
        std::vector<std::vector<std::string>> six, sixFloors;
        std::vector<fs::path> outputs;
        for (const char* word : renditionWords) {
            outputs.push_back(work / (std::string(word) + "-" + std::to_string(size) + ".png"));
            six.push_back(exportCommand(sample, word, size, outputs.back()));
        }
        runProcesses(six, false);
        std::vector<Picture> pictures;
        for (const auto& output : outputs) {
            pictures.push_back(decoded(output));
            // The floor processes read the pictures' pixels as they are in memory.
            fs::path pixels = output;
            pixels.replace_extension(".rgba");
            std::ofstream(pixels, std::ios::binary)
                .write(reinterpret_cast<const char*>(pictures.back().rgba.data()),
                       std::streamsize(pictures.back().rgba.size()));
            fs::path floorOutput = output;
            floorOutput.replace_extension(".floor.png");
            sixFloors.push_back({floorProgram, pixels.string(), std::to_string(pictures.back().width),
                                 std::to_string(pictures.back().height), floorOutput.string()});
        }
        const std::vector<Picture> first(pictures.begin(), pictures.begin() + 1);

        const std::string px = std::to_string(size) + " px";
        Series one, inRow, atOnce, atOnceToInRow, oneToProcess, inRowToProcesses, atOnceToProcesses;
        Cost floorOne, floorSix, floorProcessOne, floorProcessesInRow, floorProcessesAtOnce;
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
                atOnceToInRow.add(onceCost, rowCost);
                oneToProcess.add(oneCost, floorProcessOne);
                inRowToProcesses.add(rowCost, floorProcessesInRow);
                atOnceToProcesses.add(onceCost, floorProcessesAtOnce);
            },
            [&](bool) {
                floorOne = floorInProcess(first);
                floorSix = floorInProcess(pictures);
                floorProcessOne = runProcesses({sixFloors[0]}, false);
                floorProcessesInRow = runProcesses(sixFloors, false);
                floorProcessesAtOnce = runProcesses(sixFloors, true);
            });
        print("one rendition, " + px, "floor", one, false);
        print("six in a row, " + px, "floor", inRow, false);
        print("six at once, " + px, "floor", atOnce, false);
        print("six at once, " + px, "six in a row", atOnceToInRow);
        print("one rendition, " + px, "floor process", oneToProcess);
        print("six in a row, " + px, "six floor processes", inRowToProcesses);
        print("six at once, " + px, "six floor processes", atOnceToProcesses);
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
            Series series;
            Cost theirs;
            interleave(
                rounds,
                [&](bool keep) {
                    const Cost cost = runProcesses({upgrade}, false);
                    if (keep) series.add(cost, theirs);
                },
                [&](bool) { theirs = runProcesses({upgradeByReference}, false); });
            print("--upgrade of 10,000 layers", "reference tool", series);
        } else {
            printAlone("--upgrade of 10,000 layers", upgrade, rounds);
        }
    }

    const auto peer = programOnPath("rsvg-convert");
    if (!peer) std::printf("the peer converter is not installed: the one-layer icons are timed alone\n");
    const fs::path fullFrameSVG = fs::path(FACETRY_SHARED_DIR) / "corpus/svg-reference/resources/image.svg";
    // The sample's sun covers about an eighth of the frame; the corpus's application icon is
    // scaled to fill it, as a real application's icon does.
    const struct {
        const char* name;
        std::string stem;
        fs::path svg;
        bool fillFrame, translucentGlass;
    } drawings[] = {
        {"one-layer sun", "OneLayer", fs::path(sample) / "Assets/sun.svg", false, false},
        {"full-frame icon", "FullFrame", fullFrameSVG, true, false},
        // The same with the glass the sample's groups have: the backdrop under it is read
        // and blurred as well, the renderer's largest working set for one layer.
        {"full-frame, translucent", "FullFrameGlass", fullFrameSVG, true, true},
    };
    for (const auto& drawing : drawings) {
        const std::string& stem = drawing.stem;
        const fs::path icon =
            oneLayerIcon(work / (stem + ".icon"), drawing.svg, drawing.fillFrame, drawing.translucentGlass);
        const fs::path svg = icon / "Assets" / drawing.svg.filename();
        for (const int size : {16, 1024, 2048}) {
            const std::string side = std::to_string(size);
            const auto ours = exportCommand(icon.string(), "Default", size, work / (stem + "-" + side + ".png"));
            const std::string label = std::string(drawing.name) + ", " + side + " px";
            if (!peer) {
                printAlone(label, ours, rounds);
                continue;
            }
            const std::vector<std::string> theirs = {
                *peer, "-w", side, "-h", side, "-o", (work / (stem + "-peer-" + side + ".png")).string(), svg.string()};
            Series series;
            Cost peerCost;
            interleave(
                rounds,
                [&](bool keep) {
                    const Cost cost = runProcesses({ours}, false);
                    if (keep) series.add(cost, peerCost);
                },
                [&](bool) { peerCost = runProcesses({theirs}, false); });
            print(label, peerLabel, series);
            std::vector<double> peakRatios;
            for (std::size_t round = 0; round < series.ours.size(); ++round)
                peakRatios.push_back(double(series.ours[round].peakKB) / double(series.theirs[round].peakKB));
            const auto peak = spread(peakRatios);
            std::printf("%-32s / %-22s peak memory ratio min %5.2f  median %5.2f  max %5.2f\n", label.c_str(),
                        peerLabel, peak[0], peak[1], peak[2]);
        }
    }
    std::printf("files: cold_export/\n");
    return 0;
}
