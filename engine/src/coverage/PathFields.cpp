/*
 * Writes, reads and blends the path data and transform that several coverage kinds share, as
 * protobuf fields 1 and 2. Field 2 is written and mixed here, but only field 1 has a reader here.
 */
#include "coverage/PathFields.h"

#include "base/ProtobufEncoder.h"
#include "geometry/PlatformGeometry.h"
#include "path/Callbacks.h"
#include "path/Encoding.h"
#include "path/Queries.h"

namespace QX::Coverage {

void encode_path_fields(ProtobufEncoder& encoder, QXPath path, const AffineTransform* transform) {
    encoder.key(1, wire_length_delimited);
    encoder.begin_length_delimited();
    QXPathEncode(path, encoder);
    encoder.end_length_delimited();
    if (transform && !transform->is_identity()) {
        encoder.key(2, wire_length_delimited);
        encoder.begin_length_delimited();
        transform->encode(encoder);
        encoder.end_length_delimited();
    }
}

std::optional<QXPath> decode_path_field(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    // The bad field is skipped before failing, so the decoder isn't left in the middle of it.
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        decoder.skip_field(field);
        decoder.fail();
        return std::nullopt;
    }
    decoder.begin_message();
    const QXPath decoded = QXPathDecode(decoder);
    decoder.end_message();
    return decoded;
}

void mix_path_fields(Heap& heap, QXPath& path, const AffineTransform*& transform, QXPath other_path,
                     const AffineTransform* other_transform, float t, const AffineTransform& a,
                     const AffineTransform& b, const AffineTransform& c) {
    // T1 and T2 need the transforms as they were, so they come before QX::mix, which updates
    // transform in place; T3 then uses the mixed one.
    const AffineTransform T1 = transform ? a * *transform : a;
    const AffineTransform T2 = other_transform ? b * *other_transform : b;
    QX::mix(heap, transform, other_transform, t);
    const AffineTransform T3 = transform ? c * *transform : c;
    const GXAffineTransform g1 = to_gx(T1), g2 = to_gx(T2), g3 = to_gx(T3);
    // Reads the old path, so it must run before the release; path then holds the new one.
    const QXPath mixed = QXPathMix(path, other_path, t, &g1, &g2, &g3);
    ::QX::Path::call_release(path);
    path = mixed;
}

} // namespace QX::Coverage
