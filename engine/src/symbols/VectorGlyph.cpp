/*
 * Turns the bytes of an SVG document into a VectorGlyph and answers questions about the glyph's
 * geometry. VectorGlyph::read checks the size, parses the document and gives a fresh glyph to
 * SymbolFileReader, which writes straight into its private fields. The reader takes the canvas and
 * the metrics from the root first, because outlines and attachment anchors are placed against the
 * alignment rectangle. It then reads the root's groups into layers, copies each into the lists of
 * the modes it names, and last turns attachment targets from file order into list order. A broken
 * rule travels up as false, and the half-filled glyph is dropped with the message handed to the
 * caller.
 */
#include "symbols/VectorGlyph.h"

#include "path/Callbacks.h"
#include "path/PlatformPath.h"

#include <DKFoundation/Base64.h>
#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKFileManager.h>
#include <GXGraphics/GXImageCodecs.h>
#include <Scalvex/SCXAttribute.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>
#include <Scalvex/SCXNode.h>
#include <Scalvex/SCXPaint.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace QX::Symbol {

// Stores the path without a retain: the count the caller held is the one the destructor gives
// back, and a retain here would leak it.
PathRef PathRef::adopt(QXPath path) {
    PathRef ref;
    ref.path_ = path;
    return ref;
}

// Null callbacks mark an empty reference, which has nothing to retain.
PathRef::PathRef(const PathRef& other) : path_(other.path_) {
    if (path_.callbacks) QX::Path::call_retain(path_);
}

// The count does not change; emptying the source keeps its destructor from releasing the path that
// moved here.
PathRef::PathRef(PathRef&& other) noexcept : path_(other.path_) { other.path_ = {nullptr, nullptr}; }

PathRef& PathRef::operator=(const PathRef& other) {
    if (this != &other) {
        // The copy takes its own reference before the move assignment drops the old one, so the
        // path survives even when both sides already hold the same one.
        PathRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PathRef& PathRef::operator=(PathRef&& other) noexcept {
    // Without this test a self-move would release the path and then clear the only handle to it.
    if (this != &other) {
        if (path_.callbacks) QX::Path::call_release(path_);
        path_ = other.path_;
        other.path_ = {nullptr, nullptr};
    }
    return *this;
}

PathRef::~PathRef() {
    if (path_.callbacks) QX::Path::call_release(path_);
}

// The file's y runs down and the result's runs up from the baseline, so the rectangle's bottom
// edge becomes its origin. With origin y 10, height 20 and baseline 25 the bottom edge is at 30,
// and the result starts at y -5 and reaches up to 15.
GXRect VectorGlyph::alignment_rect() const {
    return GXRect(alignment_.origin.x, baseline_ - (alignment_.origin.y + alignment_.size.height),
                  alignment_.size.width, alignment_.size.height);
}

// Takes the canvas to span from 0 to its height in the file's space: height 40 with the baseline
// at 30 gives an origin y of -10.
GXRect VectorGlyph::content_bounds() const {
    return GXRect(0, baseline_ - canvas_.height, canvas_.width, canvas_.height);
}

// The negated y of alignment_rect(): 10 + 20 - 25 gives 5 for a baseline five units above the
// bottom edge, and a baseline below that edge gives a negative value.
float VectorGlyph::baseline_offset() const { return float(alignment_.origin.y + alignment_.size.height - baseline_); }

// The point is kept in the file's space and converted on each call. With the rectangle at (4, 10),
// 20 by 20, a centre of (14, 18) becomes (10, 12). A file that gives no centre yields nullopt.
std::optional<GXPoint> VectorGlyph::metric_centre() const {
    if (!centre_) return std::nullopt;
    return GXPoint(centre_->x - alignment_.origin.x, alignment_.origin.y + alignment_.size.height - centre_->y);
}

// The same conversion as metric_centre(), with nullopt when the file names no anchor.
std::optional<GXPoint> VectorGlyph::rotation_anchor() const {
    if (!anchor_) return std::nullopt;
    return GXPoint(anchor_->x - alignment_.origin.x, alignment_.origin.y + alignment_.size.height - anchor_->y);
}

// Modes count from 1 and the lists from 0, so the range must be checked before the subtraction.
// The pointer leads into the glyph and lasts no longer than it does.
const std::vector<VectorGlyph::Layer>* VectorGlyph::layers(QXSymbolRenderingMode mode) const {
    if (mode < kQXSymbolRenderingModeMonochrome || mode > kQXSymbolRenderingModePalette) return nullptr;
    return &lists_[mode - 1];
}

// Reads one file into a glyph; the first rule broken ends the reading with its message.
class SymbolFileReader {
public:
    // The glyph must outlive the reader. The counters and the error are not reset, so one reader
    // serves one document.
    explicit SymbolFileReader(VectorGlyph& glyph) : glyph_(glyph) {}

    bool read(SCXDocumentRef document);
    const std::string& error() const { return error_; }

private:
    // Returns false so that callers can write "return fail(...)"; a later failure does not replace
    // the first message.
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }
    static std::optional<std::string> own_attribute(SCXNodeRef node, const char* name);
    static std::optional<std::string> inherited_attribute(SCXNodeRef node, const char* name);
    bool numbers(SCXNodeRef node, const char* name, size_t min_count, size_t max_count, bool required,
                 std::vector<double>& out);
    bool number(SCXNodeRef node, const char* name, bool required, double fallback, double& out);
    bool flag(SCXNodeRef node, const char* name, bool& out);
    bool whole_number(SCXNodeRef node, const char* name, uint32_t max, uint32_t& out);
    bool read_metrics(SCXNodeRef root);
    bool read_fill_image(SCXNodeRef group, VectorGlyph::Layer& layer);
    bool read_stroke_keyframes(SCXNodeRef group, VectorGlyph::Layer& layer);
    bool read_attachments(SCXNodeRef group, VectorGlyph::Layer& layer);
    bool read_layer(SCXNodeRef group, VectorGlyph::Layer& layer, bool sublayer, int depth);
    bool read_paint(SCXNodeRef shape, VectorGlyph::Layer& layer);
    // Walks what a layer holds; shapes and plain groups, or sublayer groups.
    bool walk_contents(SCXNodeRef node, int depth, SCXNodeRef& first_shape, std::vector<SCXNodeRef>& sublayers,
                       bool top);

    VectorGlyph& glyph_;
    std::string error_;
    // Runs over the whole file, with sublayers counted beside layers, so the bound holds however
    // they are spread.
    size_t layer_count_ = 0;
    // Shared by read() and walk_contents(); the bound of 64 * 256 = 16384 covers the whole file,
    // including nodes that are then skipped.
    size_t element_count_ = 0;
};

namespace {

// An attribute's text; empty when it has none to give.
std::optional<std::string> attribute_text(SCXAttributeRef attribute) {
    // A missing attribute gives nullopt and one without text gives an empty string. Callers rely
    // on the difference: an empty "symbol-sublayer" still marks a sublayer, which read_layer then
    // refuses for its kind.
    if (!attribute) return std::nullopt;
    DKStringRef text = SCXAttributeCopyString(attribute);
    if (!text) return std::string();
    std::string value(DKStringGetCStringPtr(text), size_t(DKStringGetByteLength(text)));
    // The string was copied for this function, so it is released once its bytes are in the result.
    DKRelease(text);
    return value;
}

} // namespace

// Serves the symbol attributes and "opacity", which are read from the group that carries them;
// read_paint looks up painting attributes with SCXNodeFindAttribute instead.
std::optional<std::string> SymbolFileReader::own_attribute(SCXNodeRef node, const char* name) {
    return attribute_text(SCXAttributeMapGetAttribute(SCXNodeGetAttributeMap(node), SCXAtomFromString(name)));
}

std::optional<std::string> SymbolFileReader::inherited_attribute(SCXNodeRef node, const char* name) {
    return attribute_text(SCXNodeFindAttribute(node, SCXAtomFromString(name)));
}

namespace {

// Splits at white space first, then at commas, and drops empty pieces: "1, 2,3" and "1,,2 3" both
// give three words, and "," gives none. Counting values is therefore left to the caller.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        // Commas separate numbers as well as spaces.
        size_t start = 0;
        for (size_t comma; (comma = word.find(',', start)) != std::string::npos; start = comma + 1) {
            if (comma > start) result.push_back(word.substr(start, comma - start));
        }
        if (start < word.size()) result.push_back(word.substr(start));
    }
    return result;
}

// The whole word as a finite number. Glyphs keep their numbers as floats, so a value beyond
// the float range overflows as surely as one beyond the double range.
std::optional<double> finite_number(const std::string& word) {
    if (word.empty() || word.size() > 64) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    // The end pointer must reach the end of the word, which refuses "12px"; strtod also accepts
    // "inf" and "nan", and the finiteness test turns those away.
    if (end != word.c_str() + word.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    if (std::fabs(value) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return value;
}

// The match is exact, case included. The caller words the message, since it knows which attribute
// held the name.
std::optional<QXSymbolRenderingMode> mode_named(const std::string& name) {
    if (name == "monochrome") return kQXSymbolRenderingModeMonochrome;
    if (name == "multicolor") return kQXSymbolRenderingModeMulticolor;
    if (name == "hierarchical") return kQXSymbolRenderingModeHierarchical;
    if (name == "palette") return kQXSymbolRenderingModePalette;
    return std::nullopt;
}

// QXColor has no separate opacity, so it is folded into alpha: alpha 0.5 at opacity 0.5 gives
// 0.25.
QXColor color_of(const SCXColor& color, double opacity) {
    return QXColor{float(color.red), float(color.green), float(color.blue), float(color.alpha * opacity)};
}

// 64-bit FNV-1a: each byte is mixed in before the multiplication, which wraps modulo 2^64. A
// collision does no harm to equals(), which compares the bytes too.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

} // namespace

// Leaves out empty when an optional attribute is absent, and callers read that as "not given".
// This is unambiguous because they pass a min_count of at least 1: an attribute that is present
// but blank fails the count, even when optional.
bool SymbolFileReader::numbers(SCXNodeRef node, const char* name, size_t min_count, size_t max_count, bool required,
                               std::vector<double>& out) {
    out.clear();
    const std::optional<std::string> text = own_attribute(node, name);
    if (!text) return required ? fail(std::string("missing attribute \"") + name + "\"") : true;
    const std::vector<std::string> items = words(*text);
    if (items.size() < min_count || items.size() > max_count) {
        return fail(std::string("attribute \"") + name + "\" has " + std::to_string(items.size()) +
                    " values, expected " +
                    (min_count == max_count ? std::to_string(min_count)
                                            : std::to_string(min_count) + " to " + std::to_string(max_count)));
    }
    for (const std::string& item : items) {
        const std::optional<double> value = finite_number(item);
        if (!value) return fail(std::string("attribute \"") + name + "\" holds \"" + item + "\", not a finite number");
        out.push_back(*value);
    }
    return true;
}

bool SymbolFileReader::number(SCXNodeRef node, const char* name, bool required, double fallback, double& out) {
    std::vector<double> values;
    if (!numbers(node, name, 1, 1, required, values)) return false;
    out = values.empty() ? fallback : values[0];
    return true;
}

// An absent attribute leaves out untouched, so the field's default stands.
bool SymbolFileReader::flag(SCXNodeRef node, const char* name, bool& out) {
    const std::optional<std::string> text = own_attribute(node, name);
    if (!text) return true;
    if (*text == "true") {
        out = true;
    } else if (*text == "false") {
        out = false;
    } else {
        return fail(std::string("attribute \"") + name + "\" is \"" + *text + "\", not true or false");
    }
    return true;
}

// The value already in out is the fallback, so an absent attribute keeps the field's default.
bool SymbolFileReader::whole_number(SCXNodeRef node, const char* name, uint32_t max, uint32_t& out) {
    double value = out;
    if (!number(node, name, false, out, value)) return false;
    // Must come before the cast, since converting a double outside the range of uint32_t is
    // undefined. With a maximum of 255, both 3.5 and 256 are refused.
    if (value < 0 || value > max || value != std::floor(value)) {
        return fail(std::string("attribute \"") + name + "\" must be a whole number from 0 to " + std::to_string(max));
    }
    out = uint32_t(value);
    return true;
}

bool SymbolFileReader::read_metrics(SCXNodeRef root) {
    std::vector<double> rect;
    if (!numbers(root, "symbol-alignment", 4, 4, true, rect)) return false;
    if (rect[2] <= 0 || rect[3] <= 0) return fail("the alignment rectangle is empty");
    // Set before the layers are read: read_layer and read_attachments shift their coordinates by
    // this rectangle.
    glyph_.alignment_ = GXRect(rect[0], rect[1], rect[2], rect[3]);
    double value = 0;
    if (!number(root, "symbol-cap-height", true, 0, value)) return false;
    if (value < 0) return fail("the cap height is negative");
    glyph_.cap_height_ = float(value);
    if (!number(root, "symbol-baseline", true, 0, value)) return false;
    glyph_.baseline_ = float(value);
    if (!number(root, "symbol-point-size", true, 0, value)) return false;
    if (value <= 0) return fail("the point size is not positive");
    glyph_.point_size_ = float(value);
    if (!number(root, "symbol-scale", false, 1, value)) return false;
    if (value <= 0) return fail("the pixel scale is not positive");
    glyph_.scale_ = float(value);
    std::vector<double> list;
    if (!numbers(root, "symbol-sizes", 1, max_symbol_sizes, false, list)) return false;
    for (double size : list) {
        if (size <= 0) return fail("an available size is not positive");
        glyph_.sizes_.push_back(float(size));
    }
    // A file that lists no sizes offers its own point size, so the list is not empty after a
    // successful read. This needs the point size to be read already.
    if (glyph_.sizes_.empty()) glyph_.sizes_.push_back(glyph_.point_size_);
    if (!numbers(root, "symbol-centre", 2, 2, false, list)) return false;
    // Stays in the file's space; metric_centre() and rotation_anchor() convert when asked.
    if (!list.empty()) glyph_.centre_ = GXPoint(list[0], list[1]);
    if (!numbers(root, "symbol-rotation-anchor", 2, 2, false, list)) return false;
    if (!list.empty()) glyph_.anchor_ = GXPoint(list[0], list[1]);
    if (const auto preferred = own_attribute(root, "symbol-preferred-mode")) {
        const auto mode = mode_named(*preferred);
        if (!mode) return fail("attribute \"symbol-preferred-mode\" names no rendering mode: \"" + *preferred + "\"");
        glyph_.preferred_mode_ = *mode;
    }
    if (const auto style = own_attribute(root, "symbol-fill-style")) {
        if (*style != "flat" && *style != "gradient")
            return fail("attribute \"symbol-fill-style\" is \"" + *style + "\", not flat or gradient");
        glyph_.fill_style_ = *style == "gradient" ? 2 : 0;
    }
    return flag(root, "symbol-reverses-groups", glyph_.reverses_groups_);
}

// An absent attribute is fine and leaves the layer without an image. Otherwise the text passes
// through the prefix, Base64, header and size checks before the decoder sees it.
bool SymbolFileReader::read_fill_image(SCXNodeRef group, VectorGlyph::Layer& layer) {
    const std::optional<std::string> text = own_attribute(group, "symbol-fill-image");
    if (!text) return true;
    static constexpr std::string_view prefix = "data:image/png;base64,";
    if (!text->starts_with(prefix)) return fail("attribute \"symbol-fill-image\" is not a data URL of a PNG image");
    const auto bytes = dk::base64Decode(std::string_view(*text).substr(prefix.size()), dk::Base64Padding::optional);
    if (!bytes) return fail("attribute \"symbol-fill-image\" does not hold Base64");
    // The header's size first: a small file may claim a huge image.
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type
    // at offset 12, then width at 16 and height at 20. The length test comes first so that the
    // later reads stay inside the buffer.
    if (bytes->size() < 24 || !std::equal(signature, signature + 8, bytes->begin()) ||
        std::string_view(reinterpret_cast<const char*>(bytes->data()) + 12, 4) != "IHDR")
        return fail("the fill image is not a PNG image");
    // PNG stores its integers with the high byte first: 00 00 04 00 is 1024. Each byte is widened
    // before its shift so that the top one does not land in a sign bit.
    auto big_endian = [&](size_t at) {
        return uint32_t((*bytes)[at]) << 24 | uint32_t((*bytes)[at + 1]) << 16 | uint32_t((*bytes)[at + 2]) << 8 |
               uint32_t((*bytes)[at + 3]);
    };
    const uint32_t width = big_endian(16), height = big_endian(20);
    if (width == 0 || height == 0 || width > max_symbol_image_side || height > max_symbol_image_side)
        return fail("the fill image is larger than " + std::to_string(max_symbol_image_side) + " pixels a side");
    // A throwing decoder becomes an ordinary refusal; an exception that passed through
    // VectorGlyph::read would skip the release of the document.
    try {
        layer.fill_image = GXImageDecodePNG(*bytes);
    } catch (...) {
        return fail("the fill image does not decode");
    }
    return true;
}

// Each keyframe is four numbers in the order of the struct's fields: flags, a figure bounded only
// by finite_number, start and end. No attribute means no keyframes.
bool SymbolFileReader::read_stroke_keyframes(SCXNodeRef group, VectorGlyph::Layer& layer) {
    std::vector<double> list;
    if (!numbers(group, "symbol-stroke-keyframes", 4, 4 * max_symbol_keyframes, false, list)) return false;
    // The count check alone lets through six numbers, and the loop below would then read past the
    // end of the list.
    if (list.size() % 4 != 0)
        return fail("attribute \"symbol-stroke-keyframes\" does not hold whole keyframes of four numbers");
    for (size_t i = 0; i < list.size(); i += 4) {
        const double flags = list[i], start = list[i + 2], end = list[i + 3];
        // The corner, cap-shape and bisecting bits; the joining bit is the engine's own.
        constexpr uint32_t allowed = kQXPathClipStrokeKeyframeCorner | kQXPathClipStrokeKeyframeCapShape |
                                     kQXPathClipStrokeKeyframeBisecting;
        // Negative and fractional flags fall out before the cast, and the cap at 1e9 keeps the
        // cast within uint32_t. A capped value is still refused, since 1e9 has bits outside the
        // mask. Flags of 3 pass and flags of 5 do not, as 5 contains 4.
        if (flags < 0 || flags != std::floor(flags) || (uint32_t(std::min(flags, 1e9)) & ~allowed))
            return fail("a stroke keyframe's flags are not 0 to 15 without 4");
        if (start < 0 || end < 0 || start >= 65536 || end >= 65536)
            return fail("a stroke keyframe's position is not from 0 to 65536");
        layer.stroke_keyframes.push_back({uint32_t(flags), float(list[i + 1]), float(start), float(end)});
    }
    return true;
}

// The text holds attachments separated by semicolons, each with seven fixed numbers (layer,
// keyframe, flags, first, second, anchor x and y) and then 1 to 16 figures.
bool SymbolFileReader::read_attachments(SCXNodeRef group, VectorGlyph::Layer& layer) {
    const std::optional<std::string> text = own_attribute(group, "symbol-attachments");
    if (!text) return true;
    const GXRect alignment = glyph_.alignment_;
    size_t start = 0;
    // Running up to and including the size lets the last piece be handled like the others. For
    // "a;b" the pieces start at 0 and 2, then start becomes 4 and the loop ends.
    while (start <= text->size()) {
        size_t end = text->find(';', start);
        if (end == std::string::npos) end = text->size();
        const std::vector<std::string> items = words(text->substr(start, end - start));
        start = end + 1;
        // Lets a trailing or doubled semicolon pass without counting as an attachment.
        if (items.empty()) continue;
        if (layer.attachments.size() >= max_symbol_attachments)
            return fail("a layer has more than " + std::to_string(max_symbol_attachments) + " attachments");
        if (items.size() < 8 || items.size() > 7 + max_symbol_attachments)
            return fail("an attachment has " + std::to_string(items.size()) + " values, expected 8 to " +
                        std::to_string(7 + max_symbol_attachments));
        std::vector<double> values;
        for (const std::string& item : items) {
            const std::optional<double> value = finite_number(item);
            if (!value) return fail("attribute \"symbol-attachments\" holds \"" + item + "\", not a finite number");
            values.push_back(*value);
        }
        auto whole = [](double v, double max) { return v >= 0 && v <= max && v == std::floor(v); };
        // Only the range is checked here, 0 to 255 for the layer. An attachment may name a layer
        // further down the file, so whether it exists is settled in read() once the layers are
        // known.
        if (!whole(values[0], double(max_symbol_layers) - 1) || !whole(values[1], 65535) ||
            !whole(values[2], VectorGlyph::Layer::Attachment::flags_mask))
            return fail("an attachment's layer, figure or flags are not whole numbers in range");
        VectorGlyph::Layer::Attachment& attachment = layer.attachments.emplace_back();
        // For now this counts layers in file order; read() replaces it with the index in each
        // mode's list.
        attachment.target = uint32_t(values[0]);
        attachment.keyframe = uint32_t(values[1]);
        attachment.flags = uint8_t(values[2]);
        attachment.first = float(values[3]);
        attachment.second = float(values[4]);
        // Moves the point from the file's space to the rectangle's bottom-left corner, y up, as
        // metric_centre() does.
        attachment.anchor =
            GXPoint(values[5] - alignment.origin.x, alignment.origin.y + alignment.size.height - values[6]);
        for (size_t i = 7; i < values.size(); ++i) {
            if (!whole(values[i], 65535)) return fail("an attachment's figure is not a whole number from 0 to 65535");
            attachment.values.push_back(float(values[i]));
        }
    }
    return true;
}

// Collects the first shape in document order and the sublayer groups. Sublayers are not entered
// here, since read_layer walks each of them itself, but plain groups are. Node types other than
// shape, group and image are passed over. The caller starts with first_shape null.
bool SymbolFileReader::walk_contents(SCXNodeRef node, int depth, SCXNodeRef& first_shape,
                                     std::vector<SCXNodeRef>& sublayers, bool top) {
    // A layer's own contents are at depth 2, so with a limit of 16 it may hold plain groups nested
    // up to 14 deep.
    if (depth > max_symbol_nesting) return fail("elements are nested too deeply");
    const size_t count = SCXNodeGetChildCount(node);
    for (size_t i = 0; i < count; ++i) {
        if (++element_count_ > 64 * max_symbol_layers) return fail("the file has too many elements");
        SCXNodeRef child = SCXNodeGetChildAtIndex(node, i);
        const SCXNodeType type = SCXNodeGetType(child);
        if (type == kSCXNodeTypeShape) {
            if (!first_shape) first_shape = child;
        } else if (type == kSCXNodeTypeGroup) {
            if (own_attribute(child, "symbol-sublayer")) {
                if (!top) return fail("a sublayer lies inside a plain group");
                sublayers.push_back(child);
                continue;
            }
            if (own_attribute(child, "symbol-modes")) return fail("a layer lies inside another layer");
            // Passing false for top is what makes a sublayer further down an error: sublayers must
            // be direct children of their layer.
            if (!walk_contents(child, depth + 1, first_shape, sublayers, false)) return false;
        } else if (type == kSCXNodeTypeImage) {
            return fail("a layer holds an image");
        }
    }
    return true;
}

// A layer has one paint, either a fill or a stroke. A missing fill counts as black and a missing
// stroke as none, so a stroked layer must turn its fill off explicitly or it is refused as both.
bool SymbolFileReader::read_paint(SCXNodeRef shape, VectorGlyph::Layer& layer) {
    SCXPaintRef fill = nullptr;
    SCXPaintRef stroke = nullptr;
    if (SCXAttributeRef attribute = SCXNodeFindAttribute(shape, SCXAtomFromString("fill")))
        SCXAttributeGetPaint(attribute, &fill);
    if (SCXAttributeRef attribute = SCXNodeFindAttribute(shape, SCXAtomFromString("stroke")))
        SCXAttributeGetPaint(attribute, &stroke);
    const uint32_t fill_type = fill ? SCXPaintGetType(fill) : kSCXPaintTypeColor; // black by default
    const uint32_t stroke_type = stroke ? SCXPaintGetType(stroke) : kSCXPaintTypeNone;
    if ((fill_type != kSCXPaintTypeNone && fill_type != kSCXPaintTypeColor) ||
        (stroke_type != kSCXPaintTypeNone && stroke_type != kSCXPaintTypeColor))
        return fail("a layer is painted with something other than a colour");
    if (fill_type != kSCXPaintTypeNone && stroke_type != kSCXPaintTypeNone)
        return fail("a layer is both filled and stroked");
    if (fill_type == kSCXPaintTypeNone && stroke_type == kSCXPaintTypeNone) return fail("a layer is not painted");
    // Without a fill attribute the Layer's default, opaque black, stands.
    if (fill) layer.fill_color = color_of(SCXPaintGetColor(fill), SCXPaintGetOpacity(fill));
    if (const auto rule = inherited_attribute(shape, "fill-rule")) layer.evenodd = *rule == "evenodd";
    // Leaves stroke_width at 0, which is how read_layer tells a filled layer from a stroked one.
    if (stroke_type == kSCXPaintTypeNone) return true;
    layer.stroke_color = color_of(SCXPaintGetColor(stroke), SCXPaintGetOpacity(stroke));
    // One unit is the width when no attribute gives another, as in SVG.
    double width = 1;
    if (SCXAttributeRef attribute = SCXNodeFindAttribute(shape, SCXAtomFromString("stroke-width")))
        SCXAttributeGetFloat(attribute, &width);
    if (!std::isfinite(width) || width <= 0 || width > 1e4) return fail("a stroke width is not a positive number");
    layer.stroke_width = float(width);
    // SVG's defaults are butt and miter, while the Layer's fields start out round, so a stroked
    // layer always has both set here. An unknown keyword also ends as butt or miter.
    const std::string cap = inherited_attribute(shape, "stroke-linecap").value_or("butt");
    layer.line_cap = cap == "round" ? kQXLineCapRound : cap == "square" ? kQXLineCapSquare : kQXLineCapButt;
    const std::string join = inherited_attribute(shape, "stroke-linejoin").value_or("miter");
    layer.line_join = join == "round" ? kQXLineJoinRound : join == "bevel" ? kQXLineJoinBevel : kQXLineJoinMiter;
    return true;
}

// Fills one layer from its group and calls itself once for each sublayer. Sublayers take only
// their kind, opacity, paint and outline from the file; other fields, such as tags and level, keep
// their defaults.
bool SymbolFileReader::read_layer(SCXNodeRef group, VectorGlyph::Layer& layer, bool sublayer, int depth) {
    if (++layer_count_ > max_symbol_layers)
        return fail("the file has more than " + std::to_string(max_symbol_layers) + " layers");
    if (depth > max_symbol_nesting) return fail("elements are nested too deeply");
    if (!sublayer) {
        if (const auto tags = own_attribute(group, "symbol-tags")) {
            layer.tags = words(*tags);
            if (layer.tags.size() > max_symbol_tags)
                return fail("a layer has more than " + std::to_string(max_symbol_tags) + " tags");
            for (const std::string& tag : layer.tags) {
                if (tag.size() > 64) return fail("a tag is longer than 64 bytes");
            }
        }
        if (!whole_number(group, "symbol-level", 255, layer.hierarchy_level)) return false;
        if (!whole_number(group, "symbol-group", 255, layer.motion_group)) return false;
        // Infinity stands for "no threshold". The attribute cannot spell it, because finite_number
        // refuses "inf".
        double threshold = INFINITY;
        if (own_attribute(group, "symbol-threshold")) {
            if (!number(group, "symbol-threshold", true, 0, threshold)) return false;
        }
        layer.value_threshold = float(threshold);
        std::vector<double> range;
        if (!numbers(group, "symbol-variable-draw", 2, 2, false, range)) return false;
        if (!range.empty()) {
            layer.variable_draw = true;
            layer.variable_offset = float(range[0]);
            layer.variable_length = float(range[1]);
        }
        if (!flag(group, "symbol-always-pulses", layer.always_pulses)) return false;
        if (!flag(group, "symbol-always-rotates", layer.always_rotates)) return false;
        if (const auto name = own_attribute(group, "symbol-color")) layer.color_name = *name;
        if (const auto gradient = own_attribute(group, "symbol-gradient")) {
            if (*gradient != "auto" && *gradient != "flat")
                return fail("attribute \"symbol-gradient\" is \"" + *gradient + "\", not auto or flat");
            layer.flat_gradient = *gradient == "flat";
        }
        if (const auto frame = own_attribute(group, "symbol-fill-frame")) {
            if (*frame != "glyph" && *frame != "layer")
                return fail("attribute \"symbol-fill-frame\" is \"" + *frame + "\", not glyph or layer");
            layer.fills_own_bounds = *frame == "layer";
        }
        if (!read_fill_image(group, layer)) return false;
    } else {
        const std::string kind = own_attribute(group, "symbol-sublayer").value_or("");
        if (kind != "layer" && kind != "eraser")
            return fail("attribute \"symbol-sublayer\" is \"" + kind + "\", not layer or eraser");
        layer.eraser = kind == "eraser";
    }
    double opacity = 1;
    if (!number(group, "opacity", false, 1, opacity)) return false;
    // Out-of-range opacity is clamped, not refused: 1.5 becomes 1 and -0.2 becomes 0.
    layer.opacity = float(std::clamp(opacity, 0.0, 1.0));

    SCXNodeRef first_shape = nullptr;
    std::vector<SCXNodeRef> sublayers;
    if (!walk_contents(group, depth + 1, first_shape, sublayers, true)) return false;
    // A layer with sublayers is only a container: it returns before the paint and outline are
    // read, so its own outline stays null.
    if (!sublayers.empty()) {
        if (sublayer) return fail("a sublayer holds sublayers");
        if (own_attribute(group, "symbol-stroke-keyframes") || own_attribute(group, "symbol-attachments"))
            return fail("a layer of sublayers has stroke keyframes or attachments");
        if (first_shape) return fail("a layer holds both shapes and sublayers");
        for (SCXNodeRef child : sublayers) {
            // The reference holds through the call, which appends to the nested layer's vectors
            // and not to this one.
            VectorGlyph::Layer& nested = layer.sublayers.emplace_back();
            if (!read_layer(child, nested, true, depth + 1)) return false;
        }
        return true;
    }
    if (!first_shape) return fail("a layer draws nothing");
    // The first shape's paint stands for the whole layer, although the outline below is made from
    // the whole group.
    if (!read_paint(first_shape, layer)) return false;
    if (!sublayer) {
        if (!read_stroke_keyframes(group, layer) || !read_attachments(group, layer)) return false;
        // Relies on read_paint having set the stroke width already.
        if (!layer.stroke_keyframes.empty() && layer.stroke_width > 0)
            return fail("a stroked layer has stroke keyframes: they draw filled outlines");
    }
    const GXRect alignment = glyph_.alignment_;
    // Puts the rectangle's top-left corner at the origin and keeps y down: with the corner at (4,
    // 10), the point (14, 18) becomes (10, 8).
    const GXAffineTransform to_glyph = GXAffineTransform::makeTranslation(-alignment.origin.x, -alignment.origin.y);
    GXPath* outline = SCXNodeCreateCompoundGXPath(group, &to_glyph);
    if (!outline) return fail("a layer draws nothing");
    // The path just made comes with a reference, which adopt keeps without adding another; the
    // GXPath it was made from is deleted afterwards.
    layer.outline = PathRef::adopt(QX::Path::make_with_gx_path(*outline));
    delete outline;
    return true;
}

bool SymbolFileReader::read(SCXDocumentRef document) {
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    if (!root) return fail("the file has no root element");
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return fail("the canvas has no size");
    glyph_.canvas_ = GXSize(width, height);
    if (!read_metrics(root)) return false;
    // Per mode, where each of the file's layers sits in the mode's list.
    static constexpr uint32_t unlisted = UINT32_MAX;
    // Each vector gets one entry per layer of the file, listed or not. If layer 0 is monochrome,
    // layer 1 palette and layer 2 both, the monochrome entries are 0, unlisted, 1 and the palette
    // entries unlisted, 0, 1.
    std::vector<uint32_t> positions[4];
    const size_t count = SCXNodeGetChildCount(root);
    for (size_t i = 0; i < count; ++i) {
        if (++element_count_ > 64 * max_symbol_layers) return fail("the file has too many elements");
        SCXNodeRef child = SCXNodeGetChildAtIndex(root, i);
        const SCXNodeType type = SCXNodeGetType(child);
        if (type == kSCXNodeTypeShape || type == kSCXNodeTypeImage) return fail("something is drawn outside a layer");
        // Other nodes are skipped and take no place in the layer numbering that attachments use.
        if (type != kSCXNodeTypeGroup) continue;
        const std::optional<std::string> modes = own_attribute(child, "symbol-modes");
        if (!modes) return fail("a layer group has no attribute \"symbol-modes\"");
        VectorGlyph::Layer layer;
        if (!read_layer(child, layer, false, 1)) return false;
        const std::vector<std::string> names = words(*modes);
        if (names.empty()) return fail("attribute \"symbol-modes\" lists no rendering mode");
        // Flags rather than a list, so a mode named twice still gets the layer once.
        bool listed[4] = {};
        for (const std::string& name : names) {
            const auto mode = mode_named(name);
            if (!mode) return fail("attribute \"symbol-modes\" names no rendering mode: \"" + name + "\"");
            listed[*mode - 1] = true;
        }
        for (int m = 0; m < 4; ++m) {
            // Taken before the push, when the list's size is the index the new copy will have.
            positions[m].push_back(listed[m] ? uint32_t(glyph_.lists_[m].size()) : unlisted);
            // Each mode needs its own copy, because attachment targets are rewritten differently
            // per list below. Copying the outline adds a reference to the same path.
            if (listed[m]) glyph_.lists_[m].push_back(layer);
        }
    }
    // The other modes' lists may be empty; this one may not.
    if (glyph_.lists_[0].empty()) return fail("no layer is listed for the monochrome mode");
    // Attachments name layers by their place in the file; each mode's list holds its own
    // layers, and an attachment to a layer a mode does not list is left out there.
    for (int m = 0; m < 4; ++m) {
        for (VectorGlyph::Layer& layer : glyph_.lists_[m]) {
            for (auto& attachment : layer.attachments) {
                // The vectors are equally long, so the bound is the number of layers in the file
                // whichever mode is being handled.
                if (attachment.target >= positions[m].size())
                    return fail("an attachment names layer " + std::to_string(attachment.target) +
                                ", which the file does not have");
                // In the example above, target 2 becomes 1 in the monochrome list, while target 1
                // becomes unlisted and is erased below.
                attachment.target = positions[m][attachment.target];
            }
            // Runs after the loop over the attachments, since erasing inside it would invalidate
            // its iterators.
            std::erase_if(layer.attachments, [](const auto& a) { return a.target == unlisted; });
        }
    }
    return true;
}

refcounted_ptr<VectorGlyph> VectorGlyph::read(std::span<const uint8_t> bytes, std::string& error) {
    error.clear();
    // Tested before the parser or the copy below spends anything on the bytes.
    if (bytes.size() > max_symbol_file_bytes) {
        error = "the file is larger than " + std::to_string(max_symbol_file_bytes / 1024) + " KiB";
        return {};
    }
    DKDataRef data = DKDataCreate(bytes.data(), DKIndex(bytes.size()));
    SCXDocumentRef document = SCXDocumentCreateFromData(data, nullptr);
    DKRelease(data);
    if (!document) {
        error = "the file does not read as SVG";
        return {};
    }
    // The glyph is held by the pointer from here on, so a refusal further down frees it on return.
    auto glyph = refcounted_ptr<VectorGlyph>::adopt(new VectorGlyph());
    // The bytes are kept whole for equals() and bytes(), not just hashed.
    glyph->bytes_.assign(bytes.begin(), bytes.end());
    glyph->hash_ = fnv1a(glyph->bytes_);
    SymbolFileReader reader(*glyph);
    const bool read = reader.read(document);
    // Released before the result is looked at, so success and refusal both pass through it.
    SCXDocumentRelease(document);
    if (!read) {
        error = reader.error();
        return {};
    }
    return glyph;
}

refcounted_ptr<VectorGlyph> VectorGlyph::read_file(const std::string& path, std::string& error) {
    // Read as anyone may have left it: a FIFO or a device file in a symbols folder must
    // neither block nor stream without end, so only a bounded regular file is taken.
    std::vector<uint8_t> bytes;
    try {
        // A failure to read the file arrives as an exception and is turned into the same null and
        // message that read() gives.
        bytes = DKFileManager::contentsOfOwnFile(path, max_symbol_file_bytes);
    } catch (const std::exception& failure) {
        error = failure.what();
        return {};
    }
    refcounted_ptr<VectorGlyph> glyph = read(bytes, error);
    if (glyph) {
        // Only glyphs read from a path get a name: "symbols/star.svg" gives "star". A path without
        // a slash is used from its start, and an ending other than ".svg" in lower case is kept.
        const size_t slash = path.find_last_of('/');
        std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (name.ends_with(".svg")) name.resize(name.size() - 4);
        glyph->name_ = name;
    }
    return glyph;
}

} // namespace QX::Symbol
