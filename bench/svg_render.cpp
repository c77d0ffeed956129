// Renders every reference SVG at 1024 x 1024 with Scalvex and with librsvg, and
// prints how long Scalvex takes relative to it (below 1 means Scalvex is faster).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <GXGraphics/GXContext.h>
#include <Scalvex/SCXDraw.h>
#include <Scalvex/Scalvex.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 1024;

std::vector<fs::path> referenceCases() {
    std::vector<fs::path> cases;
    fs::path root = fs::path(FACETRY_SHARED_DIR) / "corpus/svg-reference/tests";
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".svg") cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    return cases;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Documents {
    std::vector<SCXDocumentRef> scalvex;
    std::vector<RsvgHandle*> reference;

    Documents() {
        for (const fs::path& path : referenceCases()) {
            std::vector<uint8_t> bytes = readFile(path);
            DKDataRef data = DKDataCreate(bytes.data(), static_cast<DKIndex>(bytes.size()));
            if (SCXDocumentRef document = SCXDocumentCreateFromData(data, nullptr)) scalvex.push_back(document);
            DKRelease(data);
            GError* error = nullptr;
            if (RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error)) reference.push_back(handle);
            if (error) g_error_free(error);
        }
    }
};

Documents& documents() {
    static Documents shared;
    return shared;
}

void BM_ScalvexRenderSuite(benchmark::State& state) {
    const Documents& docs = documents();
    for (auto _ : state) {
        for (SCXDocumentRef document : docs.scalvex) {
            std::unique_ptr<GXContext> context = GXContext::makeBitmap(kSide, kSide, GXColorSpace::sRGB());
            double width = 0, height = 0;
            SCXDocumentGetCanvasSize(document, &width, &height);
            if (width > 0 && height > 0) context->scaleCTM(kSide / width, kSide / height);
            GXContextDrawSVGDocument(context.get(), document);
            benchmark::DoNotOptimize(context->data());
        }
    }
    state.counters["documents"] = static_cast<double>(docs.scalvex.size());
}

void BM_ReferenceRenderSuite(benchmark::State& state) {
    const Documents& docs = documents();
    for (auto _ : state) {
        for (RsvgHandle* handle : docs.reference) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
            cairo_t* cr = cairo_create(surface);
            RsvgRectangle viewport{0, 0, kSide, kSide};
            GError* error = nullptr;
            rsvg_handle_render_document(handle, cr, &viewport, &error);
            if (error) g_error_free(error);
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    }
    state.counters["documents"] = static_cast<double>(docs.reference.size());
}

BENCHMARK(BM_ScalvexRenderSuite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReferenceRenderSuite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Names carry their arguments ("/min_time:2.000"): keep the function's name.
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.times.find("BM_ScalvexRenderSuite");
    auto theirs = reporter.times.find("BM_ReferenceRenderSuite");
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0) {
        std::printf("Scalvex / librsvg time ratio: %.3f (%s)\n", ours->second / theirs->second,
                    ours->second < theirs->second ? "Scalvex is faster" : "Scalvex is slower");
    }
    benchmark::Shutdown();
    return 0;
}
