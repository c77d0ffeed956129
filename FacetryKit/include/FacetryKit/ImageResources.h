#pragma once

// The named images FacetryKit carries in its own resources ("Images/<name>.svg"
// in its bundle): the inspectors' property images, the toolbar's grid and
// effects images, the canvas grids and the language sheet's placeholder. Each
// is a vector drawing read once, on first use, and drawn at whatever size and
// scale a view asks for. Most are templates: only their coverage counts, and
// they are drawn in the colour the view gives.

#include <FacetryKit/FacetryKitExport.h>

#include <DKFoundation/Bundle.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <Scalvex/SCXBase.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facetry {

class FACETRY_KIT_EXPORT ImageResource {
public:
    // A drawing larger than this is no image of ours; it is not read.
    static constexpr std::size_t maximumFileSize = 1024 * 1024;

    // Every name the interface uses.
    static const std::vector<std::string>& names();
    // The shared resource of one of those names in FacetryKit's bundle, made on
    // first use; none for any other name.
    static const ImageResource* named(std::string_view name);
    // The bundle that holds FacetryKit's code, found once.
    static const dk::Bundle& bundle();

    // The resource `name` read from "<folder>/<name>.svg".
    ImageResource(std::string name, std::string folder, bool isTemplate);

    const std::string& name() const { return name_; }
    bool isTemplate() const { return isTemplate_; }
    // The drawing's own size in points; none when its file is missing, too
    // large or no SVG drawing.
    std::optional<GXSize> size() const;
    // The drawing fitted into `size` points, centred with its aspect ratio kept,
    // at `scale` pixels per point. Given a colour, a template's marks take it and
    // keep their coverage; a drawing that is no template keeps its own colours.
    // None without a drawing or when no raster of that size can be made.
    std::optional<GXImage> image(GXSize size, double scale, std::optional<GXColor> templateColor = std::nullopt) const;

private:
    SCXDocumentRef document() const;

    std::string name_;
    std::string path_;
    bool isTemplate_;
    mutable std::once_flag loaded_;
    mutable std::shared_ptr<const SCXOpaqueDocument> document_;
};

} // namespace facetry
