#include <FacetryKit/ExportImageCommand.h>

#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/ParallelBands.h>
#include <DKFoundation/ProcessHeap.h>
#include <FacetryKit/ExportableImage.h>
#include <Lumaform/KeptMemory.h>

namespace facetry {

namespace {

// From this many pixels (16 MB a picture) on, the heap grows in huge pages: the few
// megabytes they round the process's memory up by are then a small share of it, and the
// thousands of faults they save a large share of its processor time.
constexpr double kPixelsWorthHugePages = 2048.0 * 2048.0;

// What the renderer and the encoder hold at most while they work on a picture of this
// many pixels, at four bytes a pixel: the picture, its layers' planes and the file.
constexpr double kWorkingBytesPerPixel = 16;

} // namespace

ToolCommand::ExportImage::ExportImage(Arguments arguments) : ToolCommand(std::move(arguments)) {}

ToolCommand::Arguments::Grammar ToolCommand::ExportImage::argumentGrammar() {
    Arguments::Grammar grammar;
    for (const char* name : {"platform", "rendition", "width", "height", "scale", "light-angle", "tint-color",
                             "tint-strength", "mitigated", "output-file"}) {
        grammar.emplace(name, Arguments::ArgumentKind::value);
    }
    return grammar;
}

ImageExportRequest ToolCommand::ExportImage::request() const {
    ImageExportRequest request;
    // The words are checked as they are read, so that a wrong platform is reported before
    // a missing rendition and a wrong rendition before a missing size.
    request.platform = arguments.requiredArgument("platform");
    Platform::requiredPlatform(request.platform);
    request.rendition = arguments.requiredArgument("rendition");
    imageExportRendition(request.rendition);
    request.width = arguments.requiredDouble("width");
    request.height = arguments.requiredDouble("height");
    request.scale = arguments.requiredInteger("scale");
    request.lightAngle = arguments.optionalDouble("light-angle");
    request.tintColor = arguments.optionalDouble("tint-color");
    request.tintStrength = arguments.optionalDouble("tint-strength");
    request.mitigated = arguments.optionalBoolean("mitigated");
    return request;
}

void ToolCommand::ExportImage::run() {
    const auto composition = arguments.readInputIcon();
    const RenderingConfiguration configuration = imageExportConfiguration(request(), composition->supportedPlatforms());
    const dk::FilePath outputPath = arguments.requiredOutputFilePath();
    const GXSize pixels = configuration.pixelSize();
    if (const double count = pixels.width * pixels.height; count >= kPixelsWorthHugePages) {
        dk::growHeapInHugePages(std::size_t(count * kWorkingBytesPerPixel));
    }
    // The process draws and encodes this one picture: the renderer's working memory goes
    // back to the heap as each step ends, where later passes, the encoder and the file it
    // puts together find it instead of fresh pages (the encoder codes a block of rows at a
    // time and keeps nothing), and its passes run on this thread alone.
    lmf::keepPixelMemoryForLaterRenderings(false);
    dk::allowBandsOnOtherThreads(false);
    GXImage picture = ExportableImage(composition, configuration).render();
    overwrite(outputPath, *DKFileWrapper::regularFile(ExportableImage::pngRepresentation(std::move(picture))),
              /*creatingIntermediateDirectories=*/true);
}

FACETRY_REGISTER_TOOL_COMMAND(ToolCommand::ExportImage, "FacettoolExportImageCommand");

} // namespace facetry
