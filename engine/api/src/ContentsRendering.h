#pragma once

// Rendering contents into a 2-D context, shared by every kind of contents object.

#include <Vantrel/QXDisplayListContents.h>

namespace QX {
namespace DisplayList {
class Contents;
}
namespace XML {
class Document;
}

// Passes the contents on to a context that records into a display list, else rasterises
// them; the description document, when given, goes along into a recording that keeps one.
void render_contents(QXContext2D& context, const QXDisplayListRenderOptions* options,
                     const DisplayList::Contents& contents, const XML::Document* document);

} // namespace QX
