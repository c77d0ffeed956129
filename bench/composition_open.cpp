// Builds compositions of 16,000 and of 64,000 layers from their snapshots, the
// two sizes interleaved, and prints the CPU-time ratio of the larger to the
// smaller: building member lists in linear time gives about 4, a list copied
// once per inserted member about 16. The allocator's reuse of freed memory makes
// single rounds noisy; the minimum shows the growth best.

#include <FacetryModel/IconCompositionSnapshot.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace facetry;

// Half the layers in one group, the other half in groups of one layer each.
IconCompositionSnapshot snapshotWithLayers(size_t layers) {
    IconCompositionSnapshot snapshot;
    IconGroupSnapshot big;
    big.layers.resize(layers / 2);
    snapshot.groups.push_back(big);
    IconGroupSnapshot single;
    single.layers.resize(1);
    snapshot.groups.insert(snapshot.groups.end(), layers / 2, single);
    return snapshot;
}

double cpuSecondsToBuild(const IconCompositionSnapshot& snapshot) {
    const std::clock_t start = std::clock();
    auto composition = makeComposition(snapshot);
    const std::clock_t end = std::clock();
    if (composition->flattenedLayers().empty()) std::printf("empty composition\n");
    return static_cast<double>(end - start) / CLOCKS_PER_SEC;
}

} // namespace

int main() {
    const auto small = snapshotWithLayers(16000);
    const auto large = snapshotWithLayers(64000);
    cpuSecondsToBuild(small); // warm-up
    cpuSecondsToBuild(large);

    std::vector<double> ratios;
    double smallBest = 1e9, largeBest = 1e9;
    for (int round = 0; round < 7; ++round) {
        const double smallTime = cpuSecondsToBuild(small);
        const double largeTime = cpuSecondsToBuild(large);
        smallBest = std::min(smallBest, smallTime);
        largeBest = std::min(largeBest, largeTime);
        ratios.push_back(largeTime / smallTime);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("build 16,000 layers: %.1f ms CPU (best)\n", smallBest * 1000);
    std::printf("build 64,000 layers: %.1f ms CPU (best)\n", largeBest * 1000);
    std::printf("64,000 / 16,000 CPU-time ratio: min %.2f, median %.2f, max %.2f\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    return 0;
}
