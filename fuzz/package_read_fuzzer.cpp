// Feeds arbitrary bytes to the package reader as the "icon.json" of a package that
// also holds a few assets, builds the document from what it reads, and writes it
// back, the way opening and saving a document does.

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileWrapper.h>

#include <cstddef>
#include <cstdint>

namespace {

DKFileWrapperPtr file(std::string_view text) {
    return DKFileWrapper::regularFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Assets the manifest may name: a small SVG, bytes that are no image, and a French variant.
DKFileWrapperPtr assetsFolder() {
    const char* svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";
    return DKFileWrapper::directory({
        {"a.svg", file(svg)},
        {"b.png", file("not an image")},
        {"fr.lproj", DKFileWrapper::directory({{"a.svg", file(svg)}})},
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const DKFileWrapperPtr assets = assetsFolder();
    const auto package = DKFileWrapper::directory({
        {"icon.json", DKFileWrapper::regularFile(std::vector<std::uint8_t>(bytes, bytes + size))},
        {"Assets", assets},
    });
    try {
        const auto composition = facetry::createFromFileWrapper<facetry::IconComposition>(*package);
        const auto written = facetry::snapshotOf(*composition).serialize();
        (void)facetry::IconCompositionSnapshot::fromSerialization(*written);
    } catch (const DKError&) {
    }
    return 0;
}
