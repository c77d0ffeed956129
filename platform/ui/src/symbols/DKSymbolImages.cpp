/*
 * Finds a symbol name among the registered sources and has the source draw it, as an image or as a
 * Qt pixmap. Sources are searched in the order they were added, so the first to list a name
 * answers for it. Pixmap requests look through earlier results before they draw.
 */
#include <DKInterface/DKSymbolImages.h>

#include <DKInterface/DKQtConversions.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<DKSymbolImageSource>& sources() {
    static std::vector<DKSymbolImageSource> added;
    return added;
}

// The pointer leads into the vector, so it must not be held across a call that adds a source.
const DKSymbolImageSource* sourceFor(std::string_view name) {
    for (const auto& source : sources()) {
        if (std::find(source.names.begin(), source.names.end(), name) != source.names.end()) return &source;
    }
    return nullptr;
}

} // namespace

void DKSymbolImages::addSource(DKSymbolImageSource source) { sources().push_back(std::move(source)); }

std::vector<std::string> DKSymbolImages::names() {
    std::vector<std::string> result;
    for (const auto& source : sources()) {
        for (const auto& name : source.names) {
            // A name that two sources list appears once, at its first place.
            if (std::find(result.begin(), result.end(), name) == result.end()) result.push_back(name);
        }
    }
    return result;
}

bool DKSymbolImages::hasImage(std::string_view name) { return sourceFor(name); }

std::optional<GXImage> DKSymbolImages::image(std::string_view name, const DKSymbolConfiguration& configuration) {
    const DKSymbolImageSource* source = sourceFor(name);
    // A source without a draw function gives no image, even though hasImage says yes to its names.
    if (!source || !source->draw) return std::nullopt;
    return source->draw(name, configuration);
}

std::optional<QPixmap> DKSymbolImages::pixmap(std::string_view name, const DKSymbolConfiguration& configuration) {
    // Views built anew (an inspector for each selection) ask for the same few images
    // again and again: the ones drawn are kept. A name keeps its drawing, as sources
    // added later never draw a name an earlier one draws. Pixmaps live on the main thread.
    struct Kept {
        std::string name;
        DKSymbolConfiguration configuration;
        QPixmap pixmap;
    };
    static std::vector<Kept> kept;
    constexpr std::size_t keptImages = 256;
    // A configuration field that alters the drawing must be compared here, or a pixmap made for
    // another value would be returned.
    const auto same = [&](const Kept& entry) {
        const DKSymbolConfiguration& c = entry.configuration;
        return entry.name == name && c.pointSize == configuration.pointSize &&
               c.pixelRatio == configuration.pixelRatio && c.primary == configuration.primary &&
               c.secondary == configuration.secondary;
    };
    if (const auto found = std::find_if(kept.begin(), kept.end(), same); found != kept.end()) return found->pixmap;
    const auto drawn = image(name, configuration);
    // Failures are not kept, so a source added later can still supply the name.
    if (!drawn) return std::nullopt;
    QPixmap result = QPixmap::fromImage(DKQImageForDisplay(*drawn));
    result.setDevicePixelRatio(configuration.pixelRatio);
    // The entry added first goes, however recently it was used, since a hit does not move it.
    if (kept.size() == keptImages) kept.erase(kept.begin());
    kept.push_back({std::string(name), configuration, result});
    return result;
}
