// The persistent and textual forms of a path: the archive message, the compact path text
// of the XML description and the multi-line debug description.

#include "path/Encoding.h"

#include "archive/ProtobufDecoder.h"
#include "archive/ProtobufEncoder.h"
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

enum : uint8_t { code_doubles = 1u << 6, code_record = 1u << 7 };

bool non_identity(const void* info) {
    return info && !(*static_cast<const GXAffineTransform*>(info) == GXAffineTransform::identity());
}

// Which record an element is written with: 0 none, else the record field number.
int record_field(uint32_t kind, const void* info) {
    if (!info) return 0;
    if (kind == 19) {
        const auto* s = static_cast<const QXPathStrokeTransform*>(info);
        return s->cap != 0 || s->join != 0 || s->dashCount != 0 ? 2 : 0;
    }
    if (kind == 20) {
        const auto* b = static_cast<const QXPathBooleanTransform*>(info);
        return b->operation != 0 || b->evenOdd ? 3 : 0;
    }
    if (kind == 24) {
        const auto* c = static_cast<const QXPathClipStrokeTransform*>(info);
        return c->flags != 0 || c->cap != 1 || c->keyframeCount != 0 ? 4 : 0;
    }
    return carries_transform(kind) && non_identity(info) ? 1 : 0;
}

void flag_field(ProtobufEncoder& e, uint32_t field, bool set) {
    if (!set) return;
    e.key(field, wire_varint);
    e.encode_varint(1);
}

void write_record(ProtobufEncoder& e, int field, const void* info) {
    e.key(4, wire_length_delimited);
    e.begin_length_delimited();
    e.key(field, wire_length_delimited);
    e.begin_length_delimited();
    switch (field) {
    case 1: {
        const auto& t = *static_cast<const GXAffineTransform*>(info);
        AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty}.encode(e);
        break;
    }
    case 2: {
        const auto& s = *static_cast<const QXPathStrokeTransform*>(info);
        if (s.cap != 0) {
            e.key(1, wire_varint);
            e.encode_varint(s.cap);
        }
        if (s.join != 0) {
            e.key(2, wire_varint);
            e.encode_varint(s.join);
        }
        std::vector<float> dashes(s.dashes, s.dashes + s.dashCount);
        e.packed_fixed32_field(3, dashes.data(), dashes.size());
        break;
    }
    case 3: {
        const auto& b = *static_cast<const QXPathBooleanTransform*>(info);
        if (b.operation != 0) {
            e.key(1, wire_varint);
            e.encode_varint(b.operation);
        }
        flag_field(e, 2, b.evenOdd != 0);
        break;
    }
    default: {
        const auto& c = *static_cast<const QXPathClipStrokeTransform*>(info);
        if (c.cap != 1) {
            e.key(1, wire_varint);
            e.encode_varint(c.cap);
        }
        flag_field(e, 2, c.flags & 4);
        flag_field(e, 3, c.flags & 1);
        flag_field(e, 4, c.flags & 2);
        for (uint64_t i = 0; i < c.keyframeCount; ++i) {
            const QXPathClipStrokeKeyframe& k = c.keyframes[i];
            e.key(5, wire_length_delimited);
            e.begin_length_delimited();
            const float values[3] = {k.value, k.start, k.end};
            for (uint32_t f = 0; f < 3; ++f) {
                if (values[f] != 0) e.float_field(f + 1, values[f]);
            }
            flag_field(e, 4, k.flags & 1);
            flag_field(e, 5, k.flags & 2);
            flag_field(e, 6, k.flags & 8);
            e.end_length_delimited();
        }
        flag_field(e, 6, c.flags & 8);
        flag_field(e, 7, c.flags & 16);
        break;
    }
    }
    e.end_length_delimited();
    e.end_length_delimited();
}

struct Writer {
    ProtobufEncoder& encoder;
    std::vector<uint8_t> codes;
    std::vector<float> floats;
    std::vector<double> doubles;
};

bool write_element(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& w = *static_cast<Writer*>(context);
    uint8_t code = static_cast<uint8_t>(kind);
    if (const int field = record_field(kind, info)) {
        write_record(w.encoder, field, info);
        code |= code_record;
    }
    const uint8_t n = argument_count(kind);
    bool wide = false;
    for (int i = 0; i < n; ++i) wide = wide || std::isnan(values[i]) || std::fabs(values[i]) > 32767;
    if (wide) {
        code |= code_doubles;
        w.doubles.insert(w.doubles.end(), values, values + n);
    } else {
        for (int i = 0; i < n; ++i) w.floats.push_back(static_cast<float>(values[i]));
    }
    w.codes.push_back(code);
    return true;
}

} // namespace

void QXPathEncode(QXPath path, ProtobufEncoder& encoder) {
    if (path.callbacks == &empty_path_callbacks) return;
    Writer writer{encoder, {}, {}, {}};
    call_apply(path, &writer, write_element);
    if (!writer.codes.empty()) {
        encoder.key(3, wire_length_delimited);
        encoder.encode_data(writer.codes.data(), writer.codes.size());
    }
    encoder.packed_fixed32_field(2, writer.floats.data(), writer.floats.size());
    encoder.packed_fixed64_field(5, writer.doubles.data(), writer.doubles.size());
}

namespace {

struct DecodedRecord {
    int type = 0; // 0 nothing recognised, 1 transform, 2 stroke, 3 boolean, 4 clip stroke
    GXAffineTransform transform;
    QXPathStrokeTransform stroke{0, 0, 0, nullptr};
    std::vector<double> dashes;
    QXPathBooleanTransform boolean{0, 0};
    QXPathClipStrokeTransform clip{0, 1, 0, nullptr};
    std::vector<QXPathClipStrokeKeyframe> keyframes;

    const void* info() {
        switch (type) {
        case 1: return &transform;
        case 2:
            stroke.dashCount = dashes.size();
            stroke.dashes = dashes.data();
            return &stroke;
        case 3: return &boolean;
        case 4:
            clip.keyframeCount = keyframes.size();
            clip.keyframes = keyframes.data();
            return &clip;
        default: return nullptr;
        }
    }
};

// Reads the fields of the nested message the decoder is positioned at into fn.
template <typename F>
void read_message(ProtobufDecoder& d, ProtobufDecoder::Field field, F fn) {
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        d.skip_field(field);
        return;
    }
    d.begin_message();
    while (const auto f = d.next_field()) fn(f);
    d.end_message();
}

void read_keyframe(ProtobufDecoder& d, ProtobufDecoder::Field field, QXPathClipStrokeKeyframe& k) {
    read_message(d, field, [&](ProtobufDecoder::Field f) {
        switch (ProtobufDecoder::field_number(f)) {
        case 1: k.value = d.float_field(f); break;
        case 2: k.start = d.float_field(f); break;
        case 3: k.end = d.float_field(f); break;
        case 4:
            if (d.bool_field(f)) k.flags |= 1;
            break;
        case 5:
            if (d.bool_field(f)) k.flags |= 2;
            break;
        case 6:
            if (d.bool_field(f)) k.flags |= 8;
            break;
        default: d.skip_field(f);
        }
    });
}

DecodedRecord read_record(ProtobufDecoder& d, ProtobufDecoder::Field field) {
    DecodedRecord r;
    read_message(d, field, [&](ProtobufDecoder::Field f) {
        const uint32_t number = ProtobufDecoder::field_number(f);
        if (number < 1 || number > 4 || (r.type != 0 && r.type != static_cast<int>(number))) {
            d.skip_field(f);
            return;
        }
        if (ProtobufDecoder::wire_type(f) != wire_length_delimited) {
            d.data_field(f); // marks the reader failed
            return;
        }
        r.type = static_cast<int>(number);
        switch (number) {
        case 1: {
            d.begin_message();
            AffineTransform t;
            t.decode(d);
            d.end_message();
            r.transform = {t.a, t.b, t.c, t.d, t.tx, t.ty};
            break;
        }
        case 2:
            read_message(d, f, [&](ProtobufDecoder::Field g) {
                switch (ProtobufDecoder::field_number(g)) {
                case 1: {
                    const uint64_t cap = d.uint_field(g);
                    if (cap < 7) r.stroke.cap = static_cast<uint32_t>(cap);
                    break;
                }
                case 2: {
                    const uint64_t join = d.uint_field(g);
                    if (join < 3) r.stroke.join = static_cast<uint32_t>(join);
                    break;
                }
                case 3: r.dashes.push_back(d.float_field(g)); break;
                default: d.skip_field(g);
                }
            });
            break;
        case 3:
            read_message(d, f, [&](ProtobufDecoder::Field g) {
                switch (ProtobufDecoder::field_number(g)) {
                case 1: {
                    const uint64_t op = d.uint_field(g);
                    if (op < 7) r.boolean.operation = static_cast<uint8_t>(op);
                    break;
                }
                case 2: r.boolean.evenOdd = d.bool_field(g) ? 1 : 0; break;
                default: d.skip_field(g);
                }
            });
            break;
        default:
            read_message(d, f, [&](ProtobufDecoder::Field g) {
                const auto flag = [&](uint32_t bit) {
                    if (d.bool_field(g)) r.clip.flags |= bit;
                };
                switch (ProtobufDecoder::field_number(g)) {
                case 1: {
                    const uint64_t cap = d.uint_field(g);
                    if (cap < 7) r.clip.cap = static_cast<uint32_t>(cap);
                    break;
                }
                case 2: flag(4); break;
                case 3: flag(1); break;
                case 4: flag(2); break;
                case 5:
                    r.keyframes.emplace_back();
                    read_keyframe(d, g, r.keyframes.back());
                    break;
                case 6: flag(8); break;
                case 7: flag(16); break;
                default: d.skip_field(g);
                }
            });
            break;
        }
    });
    return r;
}

// Blocks nest no deeper than this in an archived path: far deeper than any drawing nests
// them, while every open block holds a transform stage of its own as the path is walked.
constexpr uint32_t max_decoded_nesting = 256;

int record_type_for(uint32_t kind) {
    if (kind == 19) return 2;
    if (kind == 20) return 3;
    if (kind == 24) return 4;
    if (kind == 4 || kind == 16 || kind == 18 || kind == 22 || kind == 23) return 0;
    return 1;
}

} // namespace

bool Storage::decode(ProtobufDecoder& d) {
    std::vector<uint8_t> codes;
    std::vector<double> floats, doubles;
    std::vector<DecodedRecord> records;
    while (const auto field = d.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
        case 3: {
            const DataRange data = d.data_field(field);
            codes.assign(data.bytes, data.bytes + data.length);
            if (ProtobufDecoder::field_number(field) == 1) {
                for (uint8_t& c : codes) c &= 0x1f;
            }
            break;
        }
        case 2: floats.push_back(d.float_field(field)); break;
        case 5: doubles.push_back(d.double_field(field)); break;
        case 4: records.push_back(read_record(d, field)); break;
        default: d.skip_field(field);
        }
    }
    if (d.error()) return false;

    // Check every code before appending anything.
    size_t next_record = 0, float_count = 0, double_count = 0;
    uint32_t depth = 0;
    for (uint8_t code : codes) {
        const uint32_t kind = code & 0x3f;
        if (kind > 24) return false;
        if (code & code_record) {
            if (next_record >= records.size() || records[next_record].type != record_type_for(kind)) return false;
            ++next_record;
        }
        size_t& used = (code & code_doubles) ? double_count : float_count;
        used += argument_count(kind);
        if (used > ((code & code_doubles) ? doubles.size() : floats.size())) return false;
        if (kind == kQXPathElementPop && depth-- == 0) return false;
        if (is_push(kind) && ++depth > max_decoded_nesting) return false;
    }
    if (depth != 0) return false;

    next_record = float_count = double_count = 0;
    for (uint8_t code : codes) {
        const uint32_t kind = code & 0x3f;
        const std::vector<double>& list = (code & code_doubles) ? doubles : floats;
        size_t& used = (code & code_doubles) ? double_count : float_count;
        const void* info = (code & code_record) ? records[next_record++].info() : nullptr;
        append_element(kind, list.data() + used, info);
        used += argument_count(kind);
    }
    return true;
}

QXPath QXPathDecode(ProtobufDecoder& decoder) {
    auto* object = new Object;
    if (!object->storage().decode(decoder)) {
        object->release();
        return QXPathNull;
    }
    return make_path(object);
}

extern "C" QXData QXPathCopyData(QXPath path) {
    ProtobufEncoder encoder;
    QXPathEncode(path, encoder);
    auto bytes = encoder.take_data();
    if (!bytes || bytes->size == 0) return QXData{nullptr, 0};
    return QXData{bytes->bytes.release(), bytes->size};
}

extern "C" void QXDataRelease(QXData data) { std::free(data.bytes); }

extern "C" QXPath QXPathMakeWithData(const uint8_t* bytes, size_t length) {
    static const uint8_t nothing = 0;
    ProtobufDecoder decoder(bytes ? bytes : &nothing, (bytes ? bytes : &nothing) + (bytes ? length : 0));
    return QXPathDecode(decoder);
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
    if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

const char* const tokens[element_kind_count] = {"m",  "l",  "q",     "c",  "h",  "r",  "R",  "e", "rr",
                                                "rc", "rR", "rC",    "ar", "a",  "ac", "ap", "]", "[m",
                                                "[c", "[s", nullptr, "|",  "[d", "[o", "[k"};

const char* boolean_token(const QXPathBooleanTransform* b) {
    static const char* const lower[] = {"[n", "[i", "[u", "[r", "[x", "[li", "[lr"};
    static const char* const upper[] = {"[N", "[I", "[U", "[R", "[X", "[lI", "[lR"};
    if (!b || b->operation > 6) return "[n";
    return b->evenOdd ? upper[b->operation] : lower[b->operation];
}

struct TextWriter {
    std::string& out;
    uint32_t flags;

    void number(double v) {
        if (flags & 2) v = std::round(v * 32) * 0.03125;
        appendf(out, (flags & 4) ? "%a" : "%g", v);
    }
    void space() {
        if (!out.empty()) out += ' ';
    }
};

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
    } else if (kind == 19 && info) {
        const auto& s = *static_cast<const QXPathStrokeTransform*>(info);
        if (s.cap < 7 && s.join < 3) {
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
    } else if (kind == 24 && info) {
        const auto& c = *static_cast<const QXPathClipStrokeTransform*>(info);
        w.out += "{k ";
        w.out += c.cap < 7 ? cap_name(c.cap) : "unknown";
        static const std::pair<uint32_t, const char*> names[] = {
            {1, " inverse"}, {2, " no-extend"}, {4, " no-remove"}, {8, " no-end-caps"}, {16, " remove-other-subpaths"}};
        for (const auto& [bit, name] : names) {
            if (c.flags & bit) w.out += name;
        }
        for (uint64_t i = 0; i < c.keyframeCount; ++i) {
            const auto& k = c.keyframes[i];
            appendf(w.out, " %s%s%s%g:%g,%g", (k.flags & 1) ? "^" : "", (k.flags & 2) ? "*" : "",
                    (k.flags & 8) ? "|" : "", k.value, k.start, k.end);
        }
        w.out += '}';
    }
    if (kind == 20) token = boolean_token(static_cast<const QXPathBooleanTransform*>(info));
    if (kind == 19) {
        // The phase, then the miter limit, are left out at their defaults.
        if (!info || values[2] == 0) {
            count = 2;
            if (values[1] == 10) count = 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        w.space();
        w.number(values[i]);
    }
    if (kind != 16) w.space();
    w.out += token;
    return true;
}

} // namespace

void QXPathXMLDescription(QXPath path, std::string& text, uint32_t flags) {
    TextWriter writer{text, flags};
    call_apply(path, &writer, describe_element);
}

namespace {

bool debug_element(void* context, QXPathElement kind, const double* values, const void* info) {
    auto& out = *static_cast<std::string*>(context);
    out += "\n  ";
    out += element_name(kind);
    for (int i = 0; i < argument_count(kind); ++i) appendf(out, " %g", values[i]);
    if (!info) return true;
    if (kind == 19) {
        const auto& s = *static_cast<const QXPathStrokeTransform*>(info);
        appendf(out, " %s %s [", s.cap < 7 ? cap_name(s.cap) : "unknown", s.join < 3 ? join_name(s.join) : "unknown");
        for (uint64_t i = 0; i < s.dashCount; ++i) appendf(out, "%s%g", i == 0 ? "" : ", ", s.dashes[i]);
        out += ']';
    } else if (kind == 20) {
        const auto& b = *static_cast<const QXPathBooleanTransform*>(info);
        appendf(out, " %s, %s", b.operation < 7 ? boolean_name(b.operation) : "unknown",
                b.evenOdd ? "even-odd" : "non-zero");
    } else if (kind == 24) {
        const auto& c = *static_cast<const QXPathClipStrokeTransform*>(info);
        appendf(out, " %s [", c.cap < 7 ? cap_name(c.cap) : "unknown");
        for (uint64_t i = 0; i < c.keyframeCount; ++i) {
            const auto& k = c.keyframes[i];
            appendf(out, "%s%s%s%s%g:%g,%g", i == 0 ? "" : ", ", (k.flags & 1) ? "^" : "", (k.flags & 2) ? "*" : "",
                    (k.flags & 8) ? "|" : "", k.value, k.start, k.end);
        }
        out += ']';
    } else if (carries_transform(kind)) {
        const auto& t = *static_cast<const GXAffineTransform*>(info);
        appendf(out, " affine(%g %g; %g %g; %g %g)", t.a, t.b, t.c, t.d, t.tx, t.ty);
    }
    return true;
}

} // namespace

extern "C" char* QXPathCopyDebugDescription(QXPath path) {
    std::string text = "QXPath:";
    call_apply(path, &text, debug_element);
    text += '\n';
    return strdup(text.c_str());
}
