#include "DocumentScene.h"

#include <DKFoundation/DKURL.h>

namespace facetry {

std::string DocumentScene::displayName(const std::optional<std::string>& filePath) {
    if (!filePath) return untitledDisplayName;
    const std::string name = DKURL::fileURL(*filePath).lastPathComponent();
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace facetry
