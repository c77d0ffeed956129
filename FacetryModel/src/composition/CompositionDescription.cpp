#include <FacetryModel/IconComposition.h>

#include <DKFoundation/DKPasteboard.h>
#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {

std::string IconComposition::description() const { return snapshotOf(*this).manifestDescription(); }

void IconComposition::copyManifestDescription() const {
    // The text is made before the pasteboard is cleared, so a failure to make it
    // leaves what the user had copied.
    const std::string text = description();
    const auto pasteboard = DKPasteboard::general();
    pasteboard->clearContents();
    pasteboard->setString(text, DKPasteboardTypeString);
}

} // namespace facetry
