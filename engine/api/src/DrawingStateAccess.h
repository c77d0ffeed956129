#pragma once

// What other interface files need of a drawing state handle: the builder it records into,
// with contents made when it has none.

#include <Vantrel/QXDisplayList.h>

namespace QX::DisplayList {
class Builder;
class State;
} // namespace QX::DisplayList

namespace QX {
namespace XML {
class Document;
}

DisplayList::Builder& recording_builder(QXDrawingStateRef state);
DisplayList::State& drawing_state(QXDrawingStateRef state);
// The recorder's description of the state's display list, while the recorder is installed.
XML::Document* recording_document(QXDrawingStateRef state);

} // namespace QX
