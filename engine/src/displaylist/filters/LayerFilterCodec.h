#pragma once

// The archive form of one layer filter: a message with one field named after the filter's
// kind, holding the filter's own message.

#include "base/ProtobufDecoder.h"

#include <functional>

namespace QX {
class Decoder;
}

namespace QX::DisplayList {

class Contents;
class Item;
class LayerFilter;

// Reads the fields of an open layer-filter message. The last filter field wins; no filter
// field gives null, and so does a filter the decoder failed on. A shader filter is read
// only by the archive's own decoder (archive), whose shared libraries it refers to; a
// variable blur only with read_item, which reads its mask's item message.
LayerFilter* decode_layer_filter(ProtobufDecoder& decoder, Contents& contents, Decoder* archive = nullptr,
                                 const std::function<Item*(ProtobufDecoder::Field)>* read_item = nullptr);

} // namespace QX::DisplayList
