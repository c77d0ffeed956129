/*
 * Passes a document down a member's subtree and takes it away again. Joining sets a member's own
 * document before its children's; leaving clears the children first, so a member still has its
 * document while its descendants lose theirs.
 */
#include <FacetryModel/FacetryDocument.h>

namespace facetry {

void FacetryDocumentMember::associateWithDocument(const std::shared_ptr<FacetryDocument>& document) {
    setDocument(document);
    for (const auto& child : children()) child->associateWithDocument(document);
}

void FacetryDocumentMember::disassociateWithDocument() {
    for (const auto& child : children()) child->disassociateWithDocument();
    setDocument(nullptr);
}

void FacetryDocumentMember::attachDocumentAssociation(const FacetryDocumentMember& to) {
    // A parent without a document leaves this member's present association as it is.
    if (auto document = to.document()) associateWithDocument(document);
}

void FacetryDocumentMember::detachDocumentAssociation(const FacetryDocumentMember&) { disassociateWithDocument(); }

} // namespace facetry
