/*
 * Turns an open layer-filter message into one filter object in the contents' heap. The loop
 * dispatches on each field's number, decodes the nested message into a local filter value, then
 * moves that value into a GenericFilter on the heap. Errors are not returned from the steps: they
 * collect in the decoder, and the end of the loop checks them once and gives up the filter. The
 * mask reader and the archive decoder are handed only to the two kinds of filter that need them.
 */
#include "displaylist/filters/LayerFilterCodec.h"

#include "archive/Archive.h"
#include "displaylist/Contents.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/CustomFilter.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"

namespace QX::DisplayList {

namespace {

// A field that is not length-delimited fails the decoder and gives null. A failure inside the
// nested message still yields an object here, which decode_layer_filter drops at its end.
template <typename F>
LayerFilter* read_filter(ProtobufDecoder& decoder, Contents& contents, ProtobufDecoder::Field field) {
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        decoder.fail();
        return nullptr;
    }
    F filter;
    decoder.begin_message();
    filter.decode(decoder, contents.heap);
    decoder.end_message();
    return contents.heap.emplace<GenericFilter<F>>(std::move(filter));
}

} // namespace

LayerFilter* decode_layer_filter(ProtobufDecoder& decoder, Contents& contents, Decoder* archive,
                                 const std::function<Item*(ProtobufDecoder::Field)>* read_item) {
    LayerFilter* filter = nullptr;
    // Only the destructor runs on the displaced filter, as its memory belongs to the contents'
    // heap. With two filter fields the first is destroyed and the second returned.
    const auto replace = [&](LayerFilter* read) {
        if (filter) filter->~LayerFilter();
        filter = read;
    };
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case Filter::ColorMatrix::archive_field:
            replace(read_filter<Filter::ColorMatrix>(decoder, contents, field));
            break;
        case Filter::LuminanceCurve::archive_field:
            replace(read_filter<Filter::LuminanceCurve>(decoder, contents, field));
            break;
        // Spelled out instead of using read_filter because this decode also takes read_item,
        // needed for the mask.
        case Filter::GaussianBlur::archive_field: {
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.fail();
                break;
            }
            Filter::GaussianBlur blur;
            decoder.begin_message();
            blur.decode(decoder, contents.heap, read_item);
            decoder.end_message();
            replace(contents.heap.emplace<GenericFilter<Filter::GaussianBlur>>(std::move(blur)));
            break;
        }
        case Filter::RGBACurves::archive_field:
            replace(read_filter<Filter::RGBACurves>(decoder, contents, field));
            break;
        case Filter::Distance::archive_field: replace(read_filter<Filter::Distance>(decoder, contents, field)); break;
        case Filter::Custom::archive_field:
            // The nested message is read through archive while the loop goes on reading through
            // decoder, so both must be the same object for the position to stay in step.
            if (!archive || archive != &decoder || ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                decoder.fail();
                break;
            }
            replace([&] {
                Filter::Custom filter;
                archive->message_field(field, [&] { filter.decode(*archive); });
                return contents.heap.emplace<GenericFilter<Filter::Custom>>(std::move(filter));
            }());
            break;
        default: decoder.skip_field(field); break;
        }
    }
    // Covers a half-read filter as well as a good one read before a later field failed.
    if (decoder.error()) replace(nullptr);
    return filter;
}

} // namespace QX::DisplayList
