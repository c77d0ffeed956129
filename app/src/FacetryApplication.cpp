#include "FacetryApplication.h"

#include "IconDocument.h"

namespace facetry {

FacetryApplication::FacetryApplication(DKUserDefaults& defaults)
    : controller_([] { return IconDocument::make(); }, defaults) {}

size_t FacetryApplication::launch(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        controller_.newDocument();
    } else {
        controller_.openDocuments(paths);
    }
    return controller_.documents().size();
}

} // namespace facetry
