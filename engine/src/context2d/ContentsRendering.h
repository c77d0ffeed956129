#pragma once

// Rendering finished recordings into a 2-D context, shared by every kind of contents
// object and by display lists drawn into contexts.

#include <Vantrel/QXDisplayListContents.h>

namespace QX {
namespace DisplayList {
class Contents;
class List;
} // namespace DisplayList
namespace XML {
class Document;
}

// Passes the contents on to a context that records into a display list, else rasterises
// them; the description document, when given, goes along into a recording that keeps one.
void render_contents(QXContext2D& context, const QXDisplayListRenderOptions* options,
                     const DisplayList::Contents& contents, const XML::Document* document);

// Marks a frame of the contents' description drawn into the context, for the debug
// recorder.
void mark_context_frame(const DisplayList::Contents& contents, QXContext2D& context);

// What the list holds so far, rendered into the context and marked as a frame.
void render_list(DisplayList::List& list, QXContext2D& context, const QXDisplayListRenderOptions* options);

} // namespace QX
