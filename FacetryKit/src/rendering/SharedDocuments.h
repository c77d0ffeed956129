#pragma once

// Documents read from equal bytes in the same way are one document to the
// renderer. An export draws several renditions side by side, each from its own
// reading of the composition; handing the renderer the same document for the same
// asset lets those renditions draw each element once between them.

#include <memory>

#include <FacetryModel/AssetFile.h>

namespace facetry {

// The document already handed out for these bytes read this way while it is still
// in use, else `document` itself, which is remembered for the next asker.
DKRef<SCXDocumentRef> sharedDocument(DKRef<SCXDocumentRef> document,
                                     const std::shared_ptr<const AssetFile::Data>& bytes,
                                     const AssetFile::VariantResolvedContext& reading);

} // namespace facetry
