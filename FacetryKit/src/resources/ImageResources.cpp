/*
 * Serves the kit's built-in SVG drawings by name and draws them into bitmaps at a size and scale
 * the caller picks. A fixed table of names becomes a shared map on the first lookup, each entry
 * pointing at a file in the bundle's Images folder. No file is read until a resource first needs
 * its drawing; the outcome, even a failed one, is then kept for good. Both the size and the image
 * come from that kept drawing, so a missing or unreadable file shows as an empty optional.
 */
#include <FacetryKit/ImageResources.h>

#include <FacetryModel/GraphicsRoutines.h>
#include <FacetryModel/SVGDocumentRoutines.h>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>

#include <GXGraphics/GXContext.h>

#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sys/stat.h>

namespace facetry {

namespace {

struct Entry {
    // Lookup key and file name in one: the SVG has to carry this name, without its extension.
    const char* name;
    // When false, image() ignores the colour it is given.
    bool isTemplate;
};

// The placeholder shows as drawn; everything else is a template in the colour of its view.
constexpr Entry entries[] = {
    {"Placeholder", false},
    {"appicongrid.square", true},
    {"appicongrid.circle", true},
    {"custom.image.blur", true},
    {"custom.image.fill", true},
    {"custom.image.mode", true},
    {"custom.image.mode.combined", true},
    {"custom.image.mode.individual", true},
    {"custom.image.replace", true},
    {"custom.image.shadow", true},
    {"custom.image.specular", true},
    {"custom.image.translucency", true},
    {"effects", true},
    {"icon.grid", true},
    {"toolbar-grid-large", true},
};

// Any function of the library finds it: its address lies in the library's code.
void locateFacetryKit() {}

// Every failure ends in a null result, so callers cannot tell a missing file from one that does
// not parse.
std::shared_ptr<const SCXOpaqueDocument> readDrawing(const std::string& path) {
    // Only a regular file of a sensible size is read: anything else under the
    // name is no drawing of ours.
    struct stat info {};
    // The mode and size mean something only once stat has succeeded, hence the order. A file of
    // exactly maximumFileSize bytes still passes.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        std::uint64_t(info.st_size) > ImageResource::maximumFileSize)
        return nullptr;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = DKFileManager::contentsOfFile(path);
    } catch (const DKError&) {
        return nullptr;
    }
    auto data = DKRef<DKDataRef>::adopt(DKDataCreate(bytes.data(), DKIndex(bytes.size())));
    SCXDocumentRef document = SCXDocumentCreateFromData(data.get(), nullptr);
    if (!document) return nullptr;
    return std::shared_ptr<const SCXOpaqueDocument>(document, [](SCXDocumentRef d) { SCXDocumentRelease(d); });
}

} // namespace

const std::vector<std::string>& ImageResource::names() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> result;
        for (const auto& entry : entries) result.emplace_back(entry.name);
        return result;
    }();
    return all;
}

// Looks the bundle up from an address in this library, so the answer does not depend on which
// program loaded it.
const dk::Bundle& ImageResource::bundle() {
    static const std::shared_ptr<dk::Bundle> found = [] {
        auto bundle = dk::Bundle::forAddress(reinterpret_cast<const void*>(&locateFacetryKit));
        if (!bundle) DK_UNREACHABLE();
        return bundle;
    }();
    return *found;
}

// The pointer stays valid for the rest of the program, since the map is never changed once built.
// It is null only for a name outside the table; a non-null result does not prove that the file
// exists.
const ImageResource* ImageResource::named(std::string_view name) {
    static const std::map<std::string, ImageResource, std::less<>> shared = [] {
        std::map<std::string, ImageResource, std::less<>> result;
        const std::string folder = bundle().resourcePath() + "/Images";
        for (const auto& entry : entries) {
            // Built in place because the once flag inside a resource can be neither copied nor
            // moved.
            result.try_emplace(entry.name, entry.name, folder, entry.isTemplate);
        }
        return result;
    }();
    const auto found = shared.find(name);
    return found == shared.end() ? nullptr : &found->second;
}

// The path reads name_, not the parameter, which has been moved from by then; this needs name_ to
// be declared before path_.
ImageResource::ImageResource(std::string name, std::string folder, bool isTemplate)
    : name_(std::move(name)), path_(std::move(folder) + "/" + name_ + ".svg"), isTemplate_(isTemplate) {}

SCXDocumentRef ImageResource::document() const {
    // Threads that arrive together wait for one read. A null result counts as loaded too, so a
    // file that appears later is not picked up.
    std::call_once(loaded_, [this] { document_ = readDrawing(path_); });
    return document_.get();
}

std::optional<GXSize> ImageResource::size() const {
    SCXDocumentRef drawing = document();
    if (!drawing) return std::nullopt;
    const GXSize canvas = svgDocumentCanvasSize(drawing);
    // Phrased as a negated test so that NaN, which fails every comparison, is rejected; infinity
    // passes the comparisons and needs isfinite.
    if (!(canvas.width > 0 && canvas.height > 0 && std::isfinite(canvas.width) && std::isfinite(canvas.height)))
        return std::nullopt;
    return canvas;
}

std::optional<GXImage> ImageResource::image(GXSize size, double scale, std::optional<GXColor> templateColor) const {
    const auto own = this->size();
    // A size implies a document, so the drawing below cannot be null.
    if (!own) return std::nullopt;
    SCXDocumentRef drawing = document();
    return renderBitmapImage(size, scale, [&](GXContext& context) {
        drawScaledToFit(context, *own, GXRect(GXPoint(0, 0), size),
                        [&](GXContext& fitted) { GXContextDrawSVGDocument(&fitted, drawing); });
        if (isTemplate_ && templateColor) {
            // Only the coverage of a template counts: colour it, keeping its alpha.
            context.setBlendMode(GXBlendMode::sourceIn);
            // sourceIn multiplies the fill by the alpha already there: a half-covered pixel filled
            // with opaque red ends as red at half alpha, and an empty pixel stays empty. The fill
            // therefore has to come after the drawing.
            context.setFillColor(*templateColor);
            context.fillRect(GXRect(GXPoint(0, 0), size));
        }
    });
}

} // namespace facetry
