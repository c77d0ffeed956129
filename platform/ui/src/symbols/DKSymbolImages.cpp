#include <DKInterface/DKSymbolImages.h>

#include <DKInterface/DKQtConversions.h>

#include <algorithm>

namespace {

std::vector<DKSymbolImageSource>& sources() {
    static std::vector<DKSymbolImageSource> added;
    return added;
}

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
            if (std::find(result.begin(), result.end(), name) == result.end()) result.push_back(name);
        }
    }
    return result;
}

bool DKSymbolImages::hasImage(std::string_view name) { return sourceFor(name); }

std::optional<GXImage> DKSymbolImages::image(std::string_view name, const DKSymbolConfiguration& configuration) {
    const DKSymbolImageSource* source = sourceFor(name);
    if (!source || !source->draw) return std::nullopt;
    return source->draw(name, configuration);
}

std::optional<QPixmap> DKSymbolImages::pixmap(std::string_view name, const DKSymbolConfiguration& configuration) {
    const auto drawn = image(name, configuration);
    if (!drawn) return std::nullopt;
    QPixmap result = QPixmap::fromImage(DKQImageForDisplay(*drawn));
    result.setDevicePixelRatio(configuration.pixelRatio);
    return result;
}
