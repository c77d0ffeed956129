// The persistent and textual forms of a path: the archive message, the compact path text
// of the XML description and the multi-line debug description.

#include "path/Encoding.h"

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "geometry/Geometry.h"
#include "path/Callbacks.h"
#include "path/Elements.h"
#include "path/Storage.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

using namespace QX;
using namespace QX::Path;

namespace {

// The path message's fields.
enum PathField : uint32_t {
    // Read but not written here. Decoding masks these codes down to the kind, so their elements
    // take float values and no record.
    field_kinds = 1, // element codes carrying only a kind
    // The values of successive elements run together in one list, without separators;
    // argument_count tells the reader where one element's share ends.
    field_floats = 2,
    field_codes = 3,
    // One per element whose code has code_record set, in element order; the order is the sole link
    // between a record and its element.
    field_record = 4,
    field_doubles = 5,
};
// An element code: its kind, whether its values are doubles, whether it has a record.
enum : uint8_t { code_kind_mask = 0x1f, code_checked_kind_mask = 0x3f, code_doubles = 1u << 6, code_record = 1u << 7 };
// Values beyond this magnitude are written as doubles, to keep more than float precision.
constexpr double float_value_limit = 32767;

// The records an element can carry, by the field of the record message that holds each.
enum RecordType : uint32_t {
    // Zero doubles as "no record", which lets write_element test the type as a condition. The
    // other values are used directly as field numbers when writing and reading.
    record_none = 0,
    record_transform = 1,
    record_stroke = 2,
    record_boolean = 3,
    record_clip_stroke = 4,
};
// These numbers are stored in archives, so changing one makes existing strokes read wrongly.
enum StrokeField : uint32_t { stroke_cap = 1, stroke_join = 2, stroke_dashes = 3 };
enum BooleanField : uint32_t { boolean_operation = 1, boolean_even_odd = 2 };
enum ClipStrokeField : uint32_t {
    clip_cap = 1,
    clip_no_remove = 2,
    clip_inverse = 3,
    clip_no_extend = 4,
    clip_keyframe = 5,
    clip_no_end_caps = 6,
    clip_remove_other_subpaths = 7,
};
enum KeyframeField : uint32_t {
    keyframe_value = 1,
    keyframe_start = 2,
    keyframe_end = 3,
    keyframe_corner = 4,
    keyframe_cap_shape = 5,
    keyframe_bisecting = 6,
};

// The clip-stroke flags and the keyframe flags the message keeps, each with its field.
constexpr std::pair<ClipStrokeField, uint32_t> clip_flag_fields[] = {
    {clip_no_remove, kQXPathClipStrokeNoRemove},
    {clip_inverse, kQXPathClipStrokeInverse},
    {clip_no_extend, kQXPathClipStrokeNoExtend},
    {clip_no_end_caps, kQXPathClipStrokeNoEndCaps},
    {clip_remove_other_subpaths, kQXPathClipStrokeRemoveOtherSubpaths},
};
// Kept in ascending field order, because write_record emits the flags in the order of this list.
constexpr std::pair<KeyframeField, uint32_t> keyframe_flag_fields[] = {
    {keyframe_corner, kQXPathClipStrokeKeyframeCorner},
    {keyframe_cap_shape, kQXPathClipStrokeKeyframeCapShape},
    {keyframe_bisecting, kQXPathClipStrokeKeyframeBisecting},
};

// A null pointer counts as identity. The cast is unconditional, so callers must first know that
// the kind carries a transform.
bool non_identity(const void* info) {
    return info && !(*static_cast<const GXAffineTransform*>(info) == GXAffineTransform::identity());
}

// The record an element is written with: none when its extra data holds only defaults.
RecordType record_field(uint32_t kind, const void* info) {
    // The defaults tested below must match the initial values in DecodedRecord, since a field left
    // out on writing is read back as that initial value.
    if (!info) return record_none;
    switch (kind) {
    case kQXPathElementPushStroke: {
        const auto* s = static_cast<const QXPathStrokeTransform*>(info);
        return s->cap != kQXLineCapButt || s->join != kQXLineJoinMiter || s->dashCount != 0 ? record_stroke
                                                                                            : record_none;
    }
    case kQXPathElementPushBool: {
        const auto* b = static_cast<const QXPathBooleanTransform*>(info);
        return b->operation != kQXPathBooleanNormalize || b->evenOdd ? record_boolean : record_none;
    }
    case kQXPathElementPushClipStroke: {
        const auto* c = static_cast<const QXPathClipStrokeTransform*>(info);
        // The default cap here is round, where an ordinary stroke's is butt.
        return c->flags != 0 || c->cap != kQXLineCapRound || c->keyframeCount != 0 ? record_clip_stroke : record_none;
    }
    // carries_transform has to be tested first: it keeps non_identity from reading some other kind
    // of extra data as a transform.
    default: return carries_transform(kind) && non_identity(info) ? record_transform : record_none;
    }
}

// A flag that is not set takes no space: its absence is read back as false.
void flag_field(ProtobufEncoder& e, uint32_t field, bool set) {
    if (!set) return;
    e.key(field, wire_varint);
    e.encode_varint(1);
}

void varint_field(ProtobufEncoder& e, uint32_t field, uint64_t value) {
    e.key(field, wire_varint);
    e.encode_varint(value);
}

// Wraps the data in two messages: the outer one is the record field of the path, the inner one's
// field number tells the record's type. Both are closed at the end, whichever case ran.
void write_record(ProtobufEncoder& e, RecordType type, const void* info) {
    e.key(field_record, wire_length_delimited);
    e.begin_length_delimited();
    e.key(type, wire_length_delimited);
    e.begin_length_delimited();
    switch (type) {
    case record_transform: {
        const auto& t = *static_cast<const GXAffineTransform*>(info);
        AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty}.encode(e);
        break;
    }
    case record_stroke: {
        const auto& s = *static_cast<const QXPathStrokeTransform*>(info);
        // Default values are left out, so a round-capped, mitered, undashed stroke holds just its
        // cap field.
        if (s.cap != kQXLineCapButt) varint_field(e, stroke_cap, s.cap);
        if (s.join != kQXLineJoinMiter) varint_field(e, stroke_join, s.join);
        // Dash lengths are narrowed to floats here, whatever their size; the switch to doubles for
        // large values applies to element values alone.
        std::vector<float> dashes(s.dashes, s.dashes + s.dashCount);
        e.packed_fixed32_field(stroke_dashes, dashes.data(), dashes.size());
        break;
    }
    case record_boolean: {
        const auto& b = *static_cast<const QXPathBooleanTransform*>(info);
        if (b.operation != kQXPathBooleanNormalize) varint_field(e, boolean_operation, b.operation);
        flag_field(e, boolean_even_odd, b.evenOdd != 0);
        break;
    }
    case record_clip_stroke: {
        const auto& c = *static_cast<const QXPathClipStrokeTransform*>(info);
        if (c.cap != kQXLineCapRound) varint_field(e, clip_cap, c.cap);
        // The position of the keyframes depends on this list being in field order and containing
        // clip_no_end_caps. Without that entry the keyframes would not be written at all.
        for (const auto& [field, bit] : clip_flag_fields) {
            // Fields go in number order: the keyframes come between the flags.
            if (field == clip_no_end_caps) {
                for (uint64_t i = 0; i < c.keyframeCount; ++i) {
                    const QXPathClipStrokeKeyframe& k = c.keyframes[i];
                    e.key(clip_keyframe, wire_length_delimited);
                    e.begin_length_delimited();
                    if (k.value != 0) e.float_field(keyframe_value, k.value);
                    if (k.start != 0) e.float_field(keyframe_start, k.start);
                    if (k.end != 0) e.float_field(keyframe_end, k.end);
                    for (const auto& [keyframe_field, keyframe_bit] : keyframe_flag_fields) {
                        flag_field(e, keyframe_field, k.flags & keyframe_bit);
                    }
                    e.end_length_delimited();
                }
            }
            flag_field(e, field, c.flags & bit);
        }
        break;
    }
    case record_none: break;
    }
    e.end_length_delimited();
    e.end_length_delimited();
}

// Collects what has to be written as whole lists after the walk. Records are not collected: they
// go straight to the encoder as elements are met.
struct Writer {
    ProtobufEncoder& encoder;
    std::vector<uint8_t> codes;
    std::vector<float> floats;
    std::vector<double> doubles;
};

// Turns one element into a code byte plus values in one of two lists. For example, lineto 3 4
// gives code 0x01 and two floats, lineto 40000 1 gives 0x41 and two doubles, and a push stroke
// with a round cap gives 0x93 (kind 19 with code_record) when its values are small.
bool write_element(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& w = *static_cast<Writer*>(context);
    uint8_t code = static_cast<uint8_t>(kind);
    if (const RecordType type = record_field(kind, info)) {
        write_record(w.encoder, type, info);
        code |= code_record;
    }
    const uint8_t n = argument_count(kind);
    bool wide = false;
    // One wide value sends the whole element to the doubles, because the code has a single bit for
    // all its values. NaN needs its own test, as comparing it with the limit is false; infinities
    // exceed the limit.
    for (int i = 0; i < n; ++i) wide = wide || std::isnan(values[i]) || std::fabs(values[i]) > float_value_limit;
    if (wide) {
        code |= code_doubles;
        w.doubles.insert(w.doubles.end(), values, values + n);
    } else {
        // Values within the limit are rounded to float precision, so 0.1 does not come back as
        // exactly the same double.
        for (int i = 0; i < n; ++i) w.floats.push_back(static_cast<float>(values[i]));
    }
    w.codes.push_back(code);
    return true;
}

} // namespace

void QXPathEncode(QXPath path, ProtobufEncoder& encoder) {
    // An empty path adds no fields, and decoding a message without fields yields a path with no
    // elements.
    if (path.callbacks == &empty_path_callbacks) return;
    Writer writer{encoder, {}, {}, {}};
    // By the time this returns, the records are already in the encoder, ahead of the codes that
    // refer to them. Decoding therefore gathers the whole message before matching them up.
    call_apply(path, &writer, write_element);
    if (!writer.codes.empty()) {
        encoder.key(field_codes, wire_length_delimited);
        encoder.encode_data(writer.codes.data(), writer.codes.size());
    }
    encoder.packed_fixed32_field(field_floats, writer.floats.data(), writer.floats.size());
    encoder.packed_fixed64_field(field_doubles, writer.doubles.data(), writer.doubles.size());
}

namespace {

// Owns everything one record needs, including the arrays that the public structures merely point
// to. The initial values stand for fields the writer left out.
struct DecodedRecord {
    RecordType type = record_none; // the first record recognised
    GXAffineTransform transform;
    QXPathStrokeTransform stroke{kQXLineCapButt, kQXLineJoinMiter, 0, nullptr};
    std::vector<double> dashes;
    QXPathBooleanTransform boolean{kQXPathBooleanNormalize, 0};
    QXPathClipStrokeTransform clip{0, kQXLineCapRound, 0, nullptr};
    std::vector<QXPathClipStrokeKeyframe> keyframes;

    // Returns the extra data in the form append_element takes, or null when no type was
    // recognised. The result points into this object, so it must not outlive it.
    const void* info() {
        switch (type) {
        case record_transform: return &transform;
        case record_stroke:
            // The array pointers are set at this late point because records are moved into and
            // within a vector while the message is being read.
            stroke.dashCount = dashes.size();
            stroke.dashes = dashes.data();
            return &stroke;
        case record_boolean: return &boolean;
        case record_clip_stroke:
            clip.keyframeCount = keyframes.size();
            clip.keyframes = keyframes.data();
            return &clip;
        case record_none: break;
        }
        return nullptr;
    }
};

// Reads the fields of the nested message the decoder is positioned at into fn.
template <typename F>
void read_message(ProtobufDecoder& d, ProtobufDecoder::Field field, F fn) {
    // A field of another wire type is passed over without an error, leaving the caller's target at
    // its initial values.
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        d.skip_field(field);
        return;
    }
    d.begin_message();
    while (const auto f = d.next_field()) fn(f);
    d.end_message();
}

// Sets bit in flags when field is a set flag of the list.
template <typename Field, size_t N>
bool read_flag(ProtobufDecoder& d, ProtobufDecoder::Field f, const std::pair<Field, uint32_t> (&fields)[N],
               uint32_t& flags) {
    // The return value says whether the field was consumed, not whether the flag is set. A caller
    // that skipped the field after a true result would lose its place in the message.
    for (const auto& [field, bit] : fields) {
        if (ProtobufDecoder::field_number(f) != field) continue;
        // Flags are only ever added: a later false for the same field does not clear an earlier
        // true.
        if (d.bool_field(f)) flags |= bit;
        return true;
    }
    return false;
}

void read_keyframe(ProtobufDecoder& d, ProtobufDecoder::Field field, QXPathClipStrokeKeyframe& k) {
    read_message(d, field, [&](ProtobufDecoder::Field f) {
        switch (ProtobufDecoder::field_number(f)) {
        case keyframe_value: k.value = d.float_field(f); break;
        case keyframe_start: k.start = d.float_field(f); break;
        case keyframe_end: k.end = d.float_field(f); break;
        default:
            if (!read_flag(d, f, keyframe_flag_fields, k.flags)) d.skip_field(f);
        }
    });
}

// A cap, join or operation outside its enumeration keeps the default.
template <typename T>
void read_enumerated(ProtobufDecoder& d, ProtobufDecoder::Field f, uint64_t count, T& value) {
    // The comparison uses the full 64-bit number, before the narrowing cast, so a huge value
    // cannot wrap round into a valid one.
    const uint64_t read = d.uint_field(f);
    if (read < count) value = static_cast<T>(read);
}

// Reads one record message. The result may still have type record_none, and it keeps its place in
// the list so that later records stay aligned with their elements.
DecodedRecord read_record(ProtobufDecoder& d, ProtobufDecoder::Field field) {
    DecodedRecord r;
    read_message(d, field, [&](ProtobufDecoder::Field f) {
        const uint32_t number = ProtobufDecoder::field_number(f);
        const bool known = number >= record_transform && number <= record_clip_stroke;
        // The first recognised type wins: in a record holding a transform and then a stroke, the
        // stroke is skipped. A repeated field of the same type is read into the same structure, so
        // a second stroke message adds its dashes to those of the first.
        if (!known || (r.type != record_none && r.type != number)) {
            d.skip_field(f);
            return;
        }
        // Stricter than for unknown fields: a known record type with the wrong wire type makes the
        // whole path fail at the error test in Storage::decode.
        if (ProtobufDecoder::wire_type(f) != wire_length_delimited) {
            d.data_field(f); // marks the reader failed
            return;
        }
        // Set before the contents are read, so an empty stroke message still counts as a stroke
        // with default settings.
        r.type = static_cast<RecordType>(number);
        switch (r.type) {
        case record_transform: {
            // AffineTransform reads its own fields, so the message is opened and closed by hand
            // here instead of through read_message.
            d.begin_message();
            AffineTransform t;
            t.decode(d);
            d.end_message();
            r.transform = {t.a, t.b, t.c, t.d, t.tx, t.ty};
            break;
        }
        case record_stroke:
            read_message(d, f, [&](ProtobufDecoder::Field g) {
                switch (ProtobufDecoder::field_number(g)) {
                case stroke_cap: read_enumerated(d, g, kQXLineCapCount, r.stroke.cap); break;
                case stroke_join: read_enumerated(d, g, kQXLineJoinCount, r.stroke.join); break;
                // Takes one dash per visit, in the order stored, and widens it to the double the
                // stroke structure points to.
                case stroke_dashes: r.dashes.push_back(d.float_field(g)); break;
                default: d.skip_field(g);
                }
            });
            break;
        case record_boolean:
            read_message(d, f, [&](ProtobufDecoder::Field g) {
                switch (ProtobufDecoder::field_number(g)) {
                case boolean_operation: read_enumerated(d, g, kQXPathBooleanOperationCount, r.boolean.operation); break;
                case boolean_even_odd: r.boolean.evenOdd = d.bool_field(g) ? 1 : 0; break;
                default: d.skip_field(g);
                }
            });
            break;
        case record_clip_stroke:
            read_message(d, f, [&](ProtobufDecoder::Field g) {
                switch (ProtobufDecoder::field_number(g)) {
                case clip_cap: read_enumerated(d, g, kQXLineCapCount, r.clip.cap); break;
                case clip_keyframe:
                    // The new keyframe starts with its values and flags at zero, matching the zero
                    // fields that write_record omits.
                    r.keyframes.emplace_back();
                    read_keyframe(d, g, r.keyframes.back());
                    break;
                default:
                    if (!read_flag(d, g, clip_flag_fields, r.clip.flags)) d.skip_field(g);
                }
            });
            break;
        case record_none: break;
        }
    });
    return r;
}

// Blocks nest no deeper than this in an archived path: far deeper than any drawing nests
// them, while every open block holds a transform stage of its own as the path is walked.
constexpr uint32_t max_decoded_nesting = 256;

// The record type a code of this kind must be paired with when code_record is set. For kinds
// giving record_none, the pairing succeeds just with a record in which no type was recognised, and
// the element then gets null extra data.
RecordType record_type_for(uint32_t kind) {
    switch (kind) {
    case kQXPathElementPushStroke: return record_stroke;
    case kQXPathElementPushBool: return record_boolean;
    case kQXPathElementPushClipStroke: return record_clip_stroke;
    case kQXPathElementClose:
    case kQXPathElementPop:
    case kQXPathElementPushCut:
    case kQXPathElementPushDilateGlyph:
    case kQXPathElementPushOffset: return record_none;
    default: return record_transform;
    }
}

} // namespace

// Works in three steps: gather the fields in whatever order they come, check all codes against the
// gathered lists, then append. A message that fails in the first two steps leaves the storage as
// it was.
bool Storage::decode(ProtobufDecoder& d) {
    std::vector<uint8_t> codes;
    std::vector<double> floats, doubles;
    std::vector<DecodedRecord> records;
    while (const auto field = d.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case field_kinds:
        case field_codes: {
            const DataRange data = d.data_field(field);
            // Assigning replaces codes read earlier, so if several code fields occur, the last one
            // counts.
            codes.assign(data.bytes, data.bytes + data.length);
            if (ProtobufDecoder::field_number(field) == field_kinds) {
                // Clears the three upper bits, which keeps stray bits from being taken for the
                // doubles and record marks: 0x83 becomes 3, a plain cubeto.
                for (uint8_t& c : codes) c &= code_kind_mask;
            }
            break;
        }
        // Floats are widened on reading so that both lists have the same type and the append loop
        // can choose either by reference.
        case field_floats: floats.push_back(d.float_field(field)); break;
        case field_doubles: doubles.push_back(d.double_field(field)); break;
        case field_record: records.push_back(read_record(d, field)); break;
        default: d.skip_field(field);
        }
    }
    if (d.error()) return false;

    // Check every code before appending anything.
    size_t next_record = 0, float_count = 0, double_count = 0;
    uint32_t depth = 0;
    for (uint8_t code : codes) {
        // Bit 5 is kept in the kind on purpose: 0x23 gives 35, which the next test rejects, where
        // the narrower mask would have let it pass as cubeto.
        const uint32_t kind = code & code_checked_kind_mask;
        if (kind >= kQXPathElementCount) return false;
        if (code & code_record) {
            // Records are taken strictly in turn, so one that is missing or of the wrong type
            // fails the path. Records left over at the end are ignored.
            if (next_record >= records.size() || records[next_record].type != record_type_for(kind)) return false;
            ++next_record;
        }
        size_t& used = (code & code_doubles) ? double_count : float_count;
        used += argument_count(kind);
        // Guarantees that the append loop can read an element's values without running past the
        // list. Surplus values are not an error.
        if (used > ((code & code_doubles) ? doubles.size() : floats.size())) return false;
        // A pop with no open block fails at once, so the unsigned counter's wrap below zero is
        // never used.
        if (kind == kQXPathElementPop && depth-- == 0) return false;
        // Nesting of 256 blocks is accepted; the 257th open push is refused.
        if (is_push(kind) && ++depth > max_decoded_nesting) return false;
    }
    // Each push needs its pop before the codes end.
    if (depth != 0) return false;

    // The second pass restarts the counters and must consume records and values exactly as the
    // check did, or the bounds proved there no longer hold.
    next_record = float_count = double_count = 0;
    for (uint8_t code : codes) {
        const uint32_t kind = code & code_checked_kind_mask;
        const std::vector<double>& list = (code & code_doubles) ? doubles : floats;
        size_t& used = (code & code_doubles) ? double_count : float_count;
        // Points into the records vector, which is no longer changed and outlives the append call.
        const void* info = (code & code_record) ? records[next_record++].info() : nullptr;
        append_element(kind, list.data() + used, info);
        used += argument_count(kind);
    }
    return true;
}

QXPath QXPathDecode(ProtobufDecoder& decoder) {
    auto* object = new Object;
    if (!object->storage().decode(decoder)) {
        // Nothing else holds the new object yet, so a failed decode has to release it here or it
        // would leak.
        object->release();
        return QXPathNull;
    }
    return make_path(object);
}

// Text forms.
namespace {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which can exceed the buffer, so
    // the count is capped at the 255 characters actually stored. A negative result, meaning a
    // formatting error, appends nothing.
    if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Indexed by kind. The null entry is push bool, whose token depends on its operation and fill rule
// and comes from boolean_token.
const char* const tokens[element_kind_count] = {"m",  "l",  "q",     "c",  "h",  "r",  "R",  "e", "rr",
                                                "rc", "rR", "rC",    "ar", "a",  "ac", "ap", "]", "[m",
                                                "[c", "[s", nullptr, "|",  "[d", "[o", "[k"};

// Capitals mark the even-odd rule: a union is "[u", or "[U" with even-odd. Missing data or an
// unknown operation falls back to a plain normalize.
const char* boolean_token(const QXPathBooleanTransform* b) {
    static const char* const lower[] = {"[n", "[i", "[u", "[r", "[x", "[li", "[lr"};
    static const char* const upper[] = {"[N", "[I", "[U", "[R", "[X", "[lI", "[lR"};
    if (!b || b->operation >= kQXPathBooleanOperationCount) return "[n";
    return b->evenOdd ? upper[b->operation] : lower[b->operation];
}

// The text form's flags.
enum : uint32_t { text_rounded = 1u << 1, text_hexadecimal = 1u << 2 };
// Rounded values are multiples of this.
constexpr double text_rounding_step = 1.0 / 32;
// A stroke's miter limit is left out of the text at this, its usual value.
constexpr double usual_miter_limit = 10;

// A keyframe's flags as the text marks them.
const char* keyframe_mark(const QXPathClipStrokeKeyframe& k, uint32_t bit) {
    // Gives an empty string for a flag that is not set, so callers can pass each result straight
    // to a %s.
    if (!(k.flags & bit)) return "";
    switch (bit) {
    case kQXPathClipStrokeKeyframeCorner: return "^";
    case kQXPathClipStrokeKeyframeCapShape: return "*";
    default: return "|";
    }
}

// cap_name returns null for an unknown cap, which may be neither appended to a string nor printed
// with %s.
const char* cap_or_unknown(QXLineCap cap) { return cap < kQXLineCapCount ? cap_name(cap) : "unknown"; }

struct TextWriter {
    std::string& out;
    uint32_t flags;

    void number(double v) {
        // For example, 0.1 / (1/32) is 3.2, which rounds to 3 and gives 0.09375. The step is a
        // power of two, so dividing and multiplying by it adds no error of its own for ordinary
        // values.
        if (flags & text_rounded) v = std::round(v / text_rounding_step) * text_rounding_step;
        // %g keeps six significant digits, so 1234567 is written as 1.23457e+06; %a writes the
        // double exactly.
        appendf(out, (flags & text_hexadecimal) ? "%a" : "%g", v);
    }
    void space() {
        // Separates from whatever the string already holds, including text the caller put there,
        // and avoids a leading blank in an empty one.
        if (!out.empty()) out += ' ';
    }
};

// Writes operands before the operator: first the extra data, then the values, then the token. A
// moveto 1 2 with a translation by 10 becomes "1 0 0 1 10 0 t 1 2 m".
bool describe_element(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& w = *static_cast<TextWriter*>(context);
    const char* token = kind < element_kind_count ? tokens[kind] : "";
    int count = argument_count(kind);
    if (info && carries_transform(kind) && non_identity(info)) {
        const auto& t = *static_cast<const GXAffineTransform*>(info);
        w.space();
        for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) {
            w.number(v);
            w.out += ' ';
        }
        w.out += 't';
    } else if (kind == kQXPathElementPushStroke && info) {
        const auto& s = *static_cast<const QXPathStrokeTransform*>(info);
        // With a cap or join outside its enumeration, the whole braced group is left out, dashes
        // included, since neither name may be null below.
        if (s.cap < kQXLineCapCount && s.join < kQXLineJoinCount) {
            w.space();
            w.out += "{s ";
            w.out += cap_name(s.cap);
            w.out += ' ';
            w.out += join_name(s.join);
            for (uint64_t i = 0; i < s.dashCount; ++i) {
                w.out += ' ';
                w.number(s.dashes[i]);
            }
            w.out += '}';
        }
    } else if (kind == kQXPathElementPushClipStroke && info) {
        const auto& c = *static_cast<const QXPathClipStrokeTransform*>(info);
        w.out += "{k ";
        w.out += cap_or_unknown(c.cap);
        // The order of this list is the order of the flag names in the text.
        static const std::pair<uint32_t, const char*> names[] = {{kQXPathClipStrokeInverse, " inverse"},
                                                                 {kQXPathClipStrokeNoExtend, " no-extend"},
                                                                 {kQXPathClipStrokeNoRemove, " no-remove"},
                                                                 {kQXPathClipStrokeNoEndCaps, " no-end-caps"},
                                                                 {kQXPathClipStrokeRemoveOtherSubpaths,
                                                                  " remove-other-subpaths"}};
        for (const auto& [bit, name] : names) {
            if (c.flags & bit) w.out += name;
        }
        for (uint64_t i = 0; i < c.keyframeCount; ++i) {
            const auto& k = c.keyframes[i];
            // A corner keyframe of value 0.5 from 0 to 1 comes out as "^0.5:0,1"; the marks for
            // flags not set print as nothing.
            appendf(w.out, " %s%s%s%g:%g,%g", keyframe_mark(k, kQXPathClipStrokeKeyframeCorner),
                    keyframe_mark(k, kQXPathClipStrokeKeyframeCapShape),
                    keyframe_mark(k, kQXPathClipStrokeKeyframeBisecting), k.value, k.start, k.end);
        }
        w.out += '}';
    }
    // Must come before the token is appended, because the table's entry for push bool is null.
    if (kind == kQXPathElementPushBool) token = boolean_token(static_cast<const QXPathBooleanTransform*>(info));
    if (kind == kQXPathElementPushStroke) {
        // The phase, then the miter limit, are left out at their defaults.
        if (!info || values[2] == 0) {
            // The miter limit can go only when the phase has gone too, as values are told apart by
            // position. So 2 10 0 is written "2 [s", 2 4 0 as "2 4 [s", and 2 10 3 with dashes
            // keeps all three values.
            count = 2;
            if (values[1] == usual_miter_limit) count = 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        w.space();
        w.number(values[i]);
    }
    // The closing bracket follows the previous token directly, as in "5 5 l]".
    if (kind != kQXPathElementPop) w.space();
    w.out += token;
    return true;
}

} // namespace

void QXPathXMLDescription(QXPath path, std::string& text, uint32_t flags) {
    TextWriter writer{text, flags};
    call_apply(path, &writer, describe_element);
}

namespace {

// Unlike the path text, this prints each value, including a stroke's default miter limit and
// phase, and the values come after the name.
bool debug_element(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& out = *static_cast<std::string*>(context);
    out += "\n  ";
    out += element_name(kind);
    for (int i = 0; i < argument_count(kind); ++i) appendf(out, " %g", values[i]);
    // From here on the extra data may be read without further null tests.
    if (!info) return true;
    if (kind == kQXPathElementPushStroke) {
        const auto& s = *static_cast<const QXPathStrokeTransform*>(info);
        // Names are looked up only for values inside the enumerations, because %s must not be
        // given a null pointer.
        appendf(out, " %s %s [", cap_or_unknown(s.cap), s.join < kQXLineJoinCount ? join_name(s.join) : "unknown");
        for (uint64_t i = 0; i < s.dashCount; ++i) appendf(out, "%s%g", i == 0 ? "" : ", ", s.dashes[i]);
        out += ']';
    } else if (kind == kQXPathElementPushBool) {
        const auto& b = *static_cast<const QXPathBooleanTransform*>(info);
        appendf(out, " %s, %s", b.operation < kQXPathBooleanOperationCount ? boolean_name(b.operation) : "unknown",
                b.evenOdd ? "even-odd" : "non-zero");
    } else if (kind == kQXPathElementPushClipStroke) {
        const auto& c = *static_cast<const QXPathClipStrokeTransform*>(info);
        appendf(out, " %s [", cap_or_unknown(c.cap));
        for (uint64_t i = 0; i < c.keyframeCount; ++i) {
            const auto& k = c.keyframes[i];
            appendf(out, "%s%s%s%s%g:%g,%g", i == 0 ? "" : ", ", keyframe_mark(k, kQXPathClipStrokeKeyframeCorner),
                    keyframe_mark(k, kQXPathClipStrokeKeyframeCapShape),
                    keyframe_mark(k, kQXPathClipStrokeKeyframeBisecting), k.value, k.start, k.end);
        }
        out += ']';
    } else if (carries_transform(kind)) {
        // An identity transform is printed too, which shows that the element does carry extra
        // data.
        const auto& t = *static_cast<const GXAffineTransform*>(info);
        appendf(out, " affine(%g %g; %g %g; %g %g)", t.a, t.b, t.c, t.d, t.tx, t.ty);
    }
    return true;
}

} // namespace

std::string QXPathDebugDescription(QXPath path) {
    std::string text = "QXPath:";
    // Each element starts its own line, so the text ends without a line break until one is added
    // below. A single moveto at the origin gives "QXPath:" and then an indented "moveto 0 0".
    call_apply(path, &text, debug_element);
    text += '\n';
    return text;
}
