// Exports the asset catalog of a document with 4 groups of 8 layers, each layer showing its
// own SVG asset with French and German variants, and copies a folder holding the same asset
// bytes. Both sides write to a fresh folder of the same file system and flush every file to
// the disk, as the catalog writer does; they run interleaved after a warm-up, and the CPU
// time of each export is divided by that of the copy beside it.

#include "catalog/CatalogWriter.h"

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace facetry;
namespace fs = std::filesystem;

namespace {

constexpr int groupCount = 4;
constexpr int layersPerGroup = 8;
constexpr int warmUpRounds = 3;
constexpr int measuredRounds = 21;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// An SVG of a few kilobytes, different per asset and language.
AssetFile::Data svgBytes(int index, const std::string& language) {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\">";
    for (int i = 0; i < 60; ++i) {
        text += "<circle cx=\"" + std::to_string((i * 37 + index) % 256) + "\" cy=\"" + std::to_string((i * 53) % 256) +
                "\" r=\"" + std::to_string(4 + i % 9) + "\" fill=\"#" + (language.empty() ? "ff8800" : "0088ff") +
                "\"/>";
    }
    text += "</svg>\n";
    return AssetFile::Data(text.begin(), text.end());
}

IconComposition::Snapshot makeDocument() {
    IconAssetStore store;
    IconComposition::GroupList groups;
    int index = 0;
    for (int g = 0; g < groupCount; ++g) {
        IconComposition::LayerList layers;
        for (int l = 0; l < layersPerGroup; ++l, ++index) {
            const AssetName name("shape " + std::to_string(index) + ".svg");
            AssetFile file(svgBytes(index, ""));
            for (const std::string language : {"fr", "de"}) {
                file.setLocalizedVariant(svgBytes(index, language), Localization::LanguageID(language));
            }
            store.set(name, file);
            auto layer = IconComposition::Layer::make("Layer " + std::to_string(l));
            layer->setImageName(SpecializableProperty<std::optional<AssetName>>(std::nullopt));
            layer->modifyImageName([&](auto& image) { image.setExplicitValue(name, SpecializationSlot::base()); });
            layer->setFill(SpecializableProperty<IconFill>(
                IconFill::solid(IconColor::sRGB(index / 32.0, 0.5, 1 - index / 32.0, 1))));
            layers.push_back(layer);
        }
        groups.push_back(IconComposition::Group::make("Group " + std::to_string(g), layers));
    }
    auto composition = IconComposition::make(groups, store);
    composition->addSpecializableLanguageIDs({Localization::LanguageID("fr"), Localization::LanguageID("de")});
    return composition->snapshot();
}

// The same bytes the catalog's image sets hold, as plain files.
void writeAssetFolder(const IconComposition& composition, const fs::path& folder) {
    fs::create_directories(folder);
    int index = 0;
    for (const auto& [name, file] : composition.assetStore().assets) {
        const AssetFile::Snapshot bytes = file.snapshot();
        const fs::path set = folder / std::to_string(index++);
        fs::create_directory(set);
        std::ofstream(set / "image.svg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.baseVariantData.data()),
                   static_cast<std::streamsize>(bytes.baseVariantData.size()));
        for (const auto& [language, data] : bytes.variantData) {
            std::ofstream(set / ("image-base-" + language.localeID + ".svg"), std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
    }
}

void copyFileDurably(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    ::fsync(fd);
    ::close(fd);
}

void copyTreeDurably(const fs::path& from, const fs::path& to) {
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            copyTreeDurably(entry.path(), target);
        } else {
            copyFileDurably(entry.path(), target);
        }
    }
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

} // namespace

int main() {
    const fs::path scratch = fs::temp_directory_path() / ("catalog-export-bench-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    const fs::path exports = scratch / "exports";
    const fs::path copies = scratch / "copies";
    fs::create_directories(exports);
    fs::create_directories(copies);

    const IconComposition::Snapshot document = makeDocument();
    const fs::path assetSource = scratch / "assets";
    writeAssetFolder(*IconComposition::create(document), assetSource);

    std::vector<double> exportTimes, copyTimes, ratios;
    for (int round = 0; round < warmUpRounds + measuredRounds; ++round) {
        // Each export reads a fresh composition, since the export specialises it in place.
        auto composition = IconComposition::create(document);
        const double exportStart = cpuSeconds();
        const auto results = composition->fullySpecialize(Platform::Pocketa);
        AssetCatalog::writeAssetCatalog(*composition, "Bench.icon", results, dk::FilePath(exports.string()));
        const double exportTime = cpuSeconds() - exportStart;

        const fs::path copyTarget = copies / std::to_string(round);
        const double copyStart = cpuSeconds();
        copyTreeDurably(assetSource, copyTarget);
        const double copyTime = cpuSeconds() - copyStart;

        if (round < warmUpRounds) continue;
        exportTimes.push_back(exportTime);
        copyTimes.push_back(copyTime);
        ratios.push_back(exportTime / copyTime);
    }

    std::printf("catalog export of %d groups x %d layers, 3 variants per asset, %d rounds (CPU time)\n", groupCount,
                layersPerGroup, measuredRounds);
    std::printf("  export        median %8.3f ms\n", percentile(exportTimes, 0.5) * 1e3);
    std::printf("  copy of bytes median %8.3f ms\n", percentile(copyTimes, 0.5) * 1e3);
    std::printf("  ratio export / copy: min %.2f  median %.2f  max %.2f\n", percentile(ratios, 0),
                percentile(ratios, 0.5), percentile(ratios, 1));
    fs::remove_all(scratch);
    return 0;
}
