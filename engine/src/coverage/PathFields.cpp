#include "coverage/PathFields.h"

#include "archive/ProtobufEncoder.h"
#include "path/Encoding.h"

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

} // namespace QX::Coverage
