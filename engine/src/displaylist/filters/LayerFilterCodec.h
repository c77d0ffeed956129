#pragma once

// The archive form of one layer filter: a message with one field named after the filter's
// kind, holding the filter's own message.

#include "base/ProtobufDecoder.h"

namespace QX {
class Decoder;
}

namespace QX::DisplayList {

class Contents;
class LayerFilter;

// Reads the fields of an open layer-filter message. The last filter field wins; no filter
// field gives null, and so does a filter the decoder failed on. A shader filter is read
// only by the archive's own decoder (archive), whose shared libraries it refers to.
LayerFilter* decode_layer_filter(ProtobufDecoder& decoder, Contents& contents, Decoder* archive = nullptr);

} // namespace QX::DisplayList
