#pragma once

// The fields path and stroke coverage share: the path data (field 1) and the coverage's own
// transform (field 2, left out for none or the identity), archived and mixed alike.

#include "base/ProtobufDecoder.h"
#include "geometry/Geometry.h"

#include <Vantrel/QXPath.h>

#include <optional>

namespace QX {
class Heap;
class ProtobufEncoder;
} // namespace QX

namespace QX::Coverage {

void encode_path_fields(ProtobufEncoder& encoder, QXPath path, const AffineTransform* transform);
// The owned path of field 1; none, with the decoder's error set, when the field is not a
// nested message.
std::optional<QXPath> decode_path_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field);

// Moves the path and its own transform a fraction t of the way to the other's; a, b and c
// place the first's, the other's and the result's coverage.
void mix_path_fields(Heap& heap, QXPath& path, const AffineTransform*& transform, QXPath other_path,
                     const AffineTransform* other_transform, float t, const AffineTransform& a,
                     const AffineTransform& b, const AffineTransform& c);

} // namespace QX::Coverage
