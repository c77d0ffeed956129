#pragma once

// The fields path and stroke coverage messages open with: the path data (field 1) and the
// coverage's own transform (field 2, left out for none or the identity).

#include "archive/ProtobufDecoder.h"
#include "geometry/Geometry.h"

#include <Vantrel/QXPath.h>

#include <optional>

namespace QX {
class ProtobufEncoder;
}

namespace QX::Coverage {

void encode_path_fields(ProtobufEncoder& encoder, QXPath path, const AffineTransform* transform);
// The owned path of field 1; none, with the decoder's error set, when the field is not a
// nested message.
std::optional<QXPath> decode_path_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field);

} // namespace QX::Coverage
