#pragma once

#include <string>

#include <DKFoundation/DKBase.h>

#include "Scalvex/Scalvex.h"
#include "capi/Handles.h"
#include "document/SVGDocument.h"

namespace scalvex::test {

// Takes over a reference the C interface returned with one retain.
template <typename Ref>
DKRef<Ref> adopt(Ref ref) {
    return DKRef<Ref>::adopt(ref);
}

// Reads SVG text through the public entry; the document is released with the guard.
inline DKRef<SCXDocumentRef> readDocument(const std::string& text, DKDictionaryRef options = nullptr) {
    DKRef<DKDataRef> data = DKRef<DKDataRef>::adopt(
        DKDataCreate(reinterpret_cast<const uint8_t*>(text.data()), static_cast<DKIndex>(text.size())));
    return DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(data.get(), options));
}

inline SVGRootNode* rootOf(const DKRef<SCXDocumentRef>& document) {
    auto* object = ObjectFromRef<SVGDocument>(document.get());
    return object ? object->rootNode() : nullptr;
}

inline std::string svg(const std::string& body, const std::string& rootAttributes = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + rootAttributes +
           ">" + body + "</svg>";
}

} // namespace scalvex::test
