/*
 * Holds a mesh gradient as one reference-counted block, with all points first and all colours
 * behind them, plus a count of elements, a background colour and an optional transform.
 * Constructors and decode check the shape with valid_config, get the block from allocate_data,
 * fill it and finish with update_colors, which refreshes the cached opacity and depth. Edits go
 * through copy_on_write_data, since copies share the block. A mesh either owns its reference or,
 * when arena is set, leaves it to that heap's object table. Mesh colours carry no space of their
 * own and are read in the background's.
 */
#include "displaylist/fills/MeshGradient.h"

#include "archive/Archive.h"
#include "base/ObjectTable.h"
#include "base/SexpString.h"
#include "base/Vector.h"
#include "color/ColorMatrix.h"
#include "color/EnumConverters.h"
#include "displaylist/Predicate.h"
#include "displaylist/fills/FillSupport.h"
#include "displaylist/interpolation/Interpolator.h"
#include "xml/XMLDocument.h"
#include "xml/XMLValue.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace QX::Fill {

namespace {

// Grid limits count cells, not vertices, and a grid must stay below them; patches and triangles
// may reach theirs.
constexpr uint64_t max_grid_cells = 16384;
constexpr uint64_t max_triangle_grid_cells = 65536;
constexpr uint64_t max_patches = 16384;
constexpr uint64_t max_triangles = 21845;

// Indexed by the numeric value of Type, so the order must follow the enum. The null entry for none
// is not reached, because attributes tests for none first.
const char* const type_names[] = {
    nullptr, "vertex-grid", "bezier-grid", "coons-patches", "tensor-product-patches", "triangle-grid", "triangles"};

uint8_t index_of(MeshGradient::Type type) { return static_cast<uint8_t>(type); }

} // namespace

MeshGradient::Data* MeshGradient::Data::make(uint32_t payload_size) {
    // Header and payload share one malloc, so the payload's address follows from the block and a
    // single free releases both.
    void* block = std::malloc(sizeof(Data) + payload_size);
    if (!block) return nullptr;
    return new (block) Data(payload_size);
}

void MeshGradient::Data::finalize() {
    // The block came from malloc and placement new, so it is destroyed by hand and freed; a plain
    // delete would not match the allocation.
    this->~Data();
    std::free(this);
}

// count is in elements: vertices for the grids, otherwise patches or triangles. size is written
// just for grids that pass, so callers set it to zero beforehand.
bool MeshGradient::valid_config(Type& type, uint64_t count, uint64_t width, uint32_t (*size)[2]) {
    switch (type) {
    case Type::none: return true;
    case Type::vertex_grid:
    case Type::bezier_grid:
    case Type::triangle_grid: {
        // Holding both numbers to 32 bits keeps the product of cells within 64 bits and makes the
        // casts below lossless. Since width must divide a nonzero count, height is at least 1 and
        // height - 1 cannot wrap.
        constexpr uint64_t limit = std::numeric_limits<uint32_t>::max();
        if (count < 4 || width < 2 || count > limit || width > limit || count % width != 0) return false;
        const uint64_t height = count / width;
        const uint64_t cells = (width - 1) * (height - 1);
        // For 12 vertices in rows of 4, height is 3 and there are 3 * 2 = 6 cells. A vertex grid
        // of 129 by 129 has exactly 16384 cells and is refused, while 129 by 128 has 16256 and
        // passes.
        if (cells >= (type == Type::triangle_grid ? max_triangle_grid_cells : max_grid_cells)) return false;
        if (size) {
            (*size)[0] = uint32_t(width);
            (*size)[1] = uint32_t(height);
        }
        return true;
    }
    case Type::coons_patches:
    case Type::tensor_product_patches: return count >= 1 && count <= max_patches;
    case Type::triangles: return count >= 1 && count <= max_triangles;
    }
    return false;
}

MeshGradient::MeshGradient(Type type, uint64_t n, uint64_t grid_width, const float* point_values,
                           const float* color_values, const Color& background, uint32_t flags)
    : background(background), flags(static_cast<uint8_t>(flags)) {
    uint32_t size[2] = {0, 0};
    // A refused shape or a failed allocation returns before any block is attached, leaving the
    // background and flags set.
    if (!valid_config(type, n, grid_width, &size)) return;
    std::span<float2> points;
    std::span<half4> colors;
    if (!allocate_data(type, static_cast<uint32_t>(n), points, colors)) return;
    if (type == Type::vertex_grid || type == Type::bezier_grid || type == Type::triangle_grid) {
        width = size[0];
        height = size[1];
    }
    // The arrays carry no lengths: the caller must supply two floats for each point and four for
    // each colour that the type and n call for.
    for (size_t i = 0; i < points.size(); ++i) points[i] = {point_values[2 * i], point_values[2 * i + 1]};
    for (size_t i = 0; i < colors.size(); ++i) {
        const float* c = color_values + 4 * i;
        colors[i] = {half(c[0]), half(c[1]), half(c[2]), half(c[3])};
    }
    update_colors();
}

// The delegated copy takes a reference to the block, which is then handed to the heap's object
// table; with arena set, the destructor no longer releases it. The transform is copied into this
// heap because the source's may live in another one. The given space fills in for a background
// without one and does not replace an existing space.
MeshGradient::MeshGradient(const MeshGradient& source, std::optional<ColorSpace> space, Heap& heap)
    : MeshGradient(source) {
    transform = source.transform ? heap.emplace<AffineTransform>(*source.transform) : nullptr;
    if (!source.background.space) background.space = space;
    arena = &heap;
    if (data) heap.make_object_table().adopt(data);
}

// Takes over the reference that comes with a new block. With an arena the reference goes to the
// object table, which also keeps the old block; otherwise the old block is released here and may
// be freed, so its contents must have been copied before the call.
void MeshGradient::attach(Data* block) {
    if (arena) {
        arena->make_object_table().adopt(block);
    } else if (data) {
        data->release();
    }
    data = block;
}

// arena is not copied, so the new mesh counts its own reference even when the source's block
// belongs to a heap. The transform is shared by pointer and stays in the heap that made it, so
// that heap must outlive the copy.
MeshGradient::MeshGradient(const MeshGradient& other)
    : width(other.width), height(other.height), data(other.data), transform(other.transform), count(other.count),
      background(other.background), flags(other.flags), type_bits(other.type_bits), depth(other.depth) {
    if (data) data->retain();
}

MeshGradient& MeshGradient::operator=(const MeshGradient& other) {
    if (this == &other) return *this;
    // The new block is retained before the old one is released: both meshes may share a block, and
    // releasing first could free it.
    if (other.data) other.data->retain();
    if (data && !arena) data->release();
    arena = nullptr;
    width = other.width;
    height = other.height;
    data = other.data;
    transform = other.transform;
    count = other.count;
    background = other.background;
    flags = other.flags;
    type_bits = other.type_bits;
    depth = other.depth;
    return *this;
}

MeshGradient::~MeshGradient() {
    if (data && !arena) data->release();
}

std::span<const float2> MeshGradient::points() const {
    if (!data) return {};
    return {reinterpret_cast<const float2*>(data->payload()), size_t(point_count())};
}

std::span<const half4> MeshGradient::colors() const {
    if (!data) return {};
    // Colours start right after the last point, at 8 bytes for each: 9 points put the first colour
    // at byte 72.
    return {reinterpret_cast<const half4*>(data->payload() + point_count() * sizeof(float2)), size_t(color_count())};
}

bool MeshGradient::allocate_data(Type new_type, uint32_t n, std::span<float2>& points, std::span<half4>& colors) {
    const uint64_t per = points_per_elt[index_of(new_type)] + colors_per_elt[index_of(new_type)];
    // A point is two floats and a colour four halves, 8 bytes either way, so an element of 3
    // points and 3 colours takes 48. The product is formed in 64 bits so that an oversized payload
    // is caught before it is narrowed.
    const uint64_t payload = uint64_t(n) * per * 8;
    if (payload > std::numeric_limits<uint32_t>::max()) return false;
    Data* block = Data::make(static_cast<uint32_t>(payload));
    if (!block) return false;
    // Nothing in the mesh has changed up to here, so a failure leaves it as it was. The type
    // replaces just its own bits and keeps the others in type_bits. Width and height are left to
    // the caller, who must also fill both spans before the colours are read.
    attach(block);
    type_bits = static_cast<uint8_t>((type_bits & ~type_mask) | index_of(new_type));
    count = n;
    const size_t point_total = size_t(n) * points_per_elt[index_of(new_type)];
    points = {reinterpret_cast<float2*>(block->payload()), point_total};
    colors = {reinterpret_cast<half4*>(block->payload() + point_total * sizeof(float2)),
              size_t(n) * colors_per_elt[index_of(new_type)]};
    return true;
}

// Must run after each change to the colours or the background, since colours_opaque and color_info
// answer from the cached results. The opacity covers the mesh colours alone; get_alpha tests the
// background's alpha itself.
void MeshGradient::update_colors() {
    bool opaque = true;
    // The range starts inverted so that the first component sets both ends. A NaN fails both
    // comparisons and leaves the range alone, and a mesh without colours passes on infinity and
    // minus infinity.
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (const half4& c : colors()) {
        if (float(c.a) != 1) opaque = false;
        for (float v : {float(c.r), float(c.g), float(c.b)}) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    set_opaque(opaque);
    depth = max_color_depth(background.color_info().depth, required_color_depth(low, high));
}

// Call this before writing to points or colours, and write through the spans it gives, because the
// block may have moved. False means there is no block or no memory for a copy; the existing block
// is then untouched.
bool MeshGradient::copy_on_write_data(std::span<float2>& points, std::span<half4>& colors) {
    if (!data) return false;
    // A block the arena holds is shared with whatever else the arena keeps.
    if (arena || data->retain_count() != 1) {
        Data* copy = Data::make(data->payload_size());
        if (!copy) return false;
        std::memcpy(copy->payload(), data->payload(), data->payload_size());
        attach(copy);
    } else {
        // A count of one means that no other mesh holds the block. The fence keeps the writes to
        // come from moving ahead of that reading of the count.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    const size_t point_total = size_t(point_count());
    points = {reinterpret_cast<float2*>(data->payload()), point_total};
    colors = {reinterpret_cast<half4*>(data->payload() + point_total * sizeof(float2)), size_t(color_count())};
    return true;
}

void MeshGradient::concat(const AffineTransform& m, Heap& heap) {
    if (m.is_identity()) return;
    if (!transform) {
        // With row vectors the existing transform applies first and m after it: a shift by 10
        // followed by a scale of 2 takes x 0 to 20.
        transform = heap.emplace<AffineTransform>(m);
    } else {
        // The block may be shared with a copy made before; never write through it.
        transform = heap.emplace<AffineTransform>(*transform * m);
    }
}

float MeshGradient::append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) {
    set_opaque(true);
    ColorMatrix matrix;
    fn.color_matrix(matrix, background.space, background.headroom, color_flags);
    const bool premultiplied = color_flags & premultiplied_flag;
    // When asked to, the alpha factor is taken out of the matrix and returned, leaving the caller
    // to apply it; otherwise it stays in the matrix and 1 is returned.
    const float alpha_factor = (color_flags & ignore_alpha_factor) ? matrix.remove_alpha_factor(premultiplied) : 1.0f;
    const std::optional<ColorSpace> original = background.space;
    std::optional<ColorSpace> working;
    if (original) {
        working = color_flags_space(color_flags, original);
        // Clearing working when the spaces agree spares each colour a conversion that would change
        // nothing.
        if (working && *working == *original) working.reset();
    }
    std::span<float2> points;
    std::span<half4> colors;
    bool opaque = true;
    if (copy_on_write_data(points, colors)) {
        for (half4& c : colors) {
            // Each colour is read in the original space, moved to the working space if there is
            // one, and then put through the matrix. The matrix works in that space, so the
            // conversion has to come first.
            Color color = color_of(c, original);
            if (working) color.convert(*working, 0);
            c = apply_color_matrix(matrix, color.rgba(), premultiplied);
            if (float(c.a) != 1) opaque = false;
        }
    } else {
        for (const half4& c : this->colors())
            if (float(c.a) != 1) opaque = false;
    }
    set_opaque(opaque);
    // The background goes through the same steps as the mesh colours, and its space also names the
    // space in which those colours are read from now on.
    if (working) background.convert(*working, 0);
    const half4 bg = apply_color_matrix(matrix, background.rgba(), premultiplied);
    background.r = bg.r, background.g = bg.g, background.b = bg.b, background.a = bg.a;
    const float chain_headroom = fn.content_headroom();
    // The function can raise the headroom but not lower it: with a chain headroom of 2, a
    // background at 1 goes to 2 and one at 4 stays.
    if (chain_headroom > 1) background.headroom = half(std::max(float(background.headroom), chain_headroom));
    update_colors();
    return alpha_factor;
}

Mixable MeshGradient::can_mix(const MeshGradient& other) const {
    if (type() != other.type() || count != other.count || flags != other.flags) return Mixable::none;
    const Mixable m = QX::can_mix(transform, other.transform);
    // Equal transforms say nothing about the points and colours, so an answer of equal or above is
    // reported as still.
    return m >= Mixable::equal ? Mixable::still : m;
}

void MeshGradient::mix(const DisplayList::Interpolator::Op& op, const MeshGradient& other, float t, Heap& heap) {
    using DisplayList::Interpolator::Op;
    // Other kinds of operation leave the mesh as it is.
    if (op.type() == Op::blend || op.type() == Op::blend_still) mix(other, t, heap);
}

void MeshGradient::mix(const MeshGradient& other, float t, Heap& heap) {
    // When either side lacks a transform, this mesh keeps what it has, unmixed.
    if (transform && other.transform)
        transform = heap.emplace<AffineTransform>(QX::mix(*transform, *other.transform, t));
    set_opaque(true);
    std::span<float2> points;
    std::span<half4> colors;
    // Mixing reads the other's arrays at the same indexes, so both must be alike.
    if (type() == other.type() && count == other.count && copy_on_write_data(points, colors)) {
        const auto their_points = other.points();
        const auto their_colors = other.colors();
        for (size_t i = 0; i < points.size(); ++i) {
            // t runs from this mesh at 0 to the other at 1: x 10 towards 20 at 0.25 gives 12.5. If
            // both meshes shared one block, copy_on_write_data has already given this one its own,
            // so their values do not change during the loop.
            points[i].x += (their_points[i].x - points[i].x) * t;
            points[i].y += (their_points[i].y - points[i].y) * t;
        }
        bool opaque = true;
        for (size_t i = 0; i < colors.size(); ++i) {
            Color mixed = color_of(colors[i], background.space);
            mixed.mix(color_of(their_colors[i], other.background.space), 1 - t, t, ColorInterpolation::space);
            colors[i] = mixed.rgba();
            if (float(mixed.a) != 1) opaque = false;
        }
        set_opaque(opaque);
    }
    // Mixed after the loop, which reads this mesh's colours in the background's space as it was
    // before the mix.
    background.mix(other.background, 1 - t, t, ColorInterpolation::space);
    update_colors();
}

bool MeshGradient::get_alpha(float& alpha) const {
    // An alpha is reported just for a wholly opaque mesh on an opaque background; otherwise the
    // argument is left unwritten.
    if (!colors_opaque() || float(background.a) != 1) return false;
    alpha = 1;
    return true;
}

ColorInfo MeshGradient::color_info() const {
    const ColorInfo bg = background.color_info();
    return ColorInfo{depth, bg.headroom, bg.limited_headroom};
}

bool MeshGradient::matches(const DisplayList::Predicate& predicate) const { return predicate.matches_non_color(); }

namespace {

bool background_written(const Color& c) {
    return float(c.r) != 0 || float(c.g) != 0 || float(c.b) != 0 || float(c.a) != 0 || float(c.headroom) != 0 ||
           float(c.headroom_limit) != 0;
}

} // namespace

// Neither the height nor the element count is written: decode derives the count from the number of
// colours and the height from count and width. Fields at their default are left out, such as the
// width of a mesh that is not a grid.
void MeshGradient::encode(Encoder& encoder) const {
    encoder.key(1, wire_varint);
    encoder.encode_varint(index_of(type()));
    const auto p = points();
    encoder.packed_fixed32_field(2, p.data(), p.size() * 2);
    const auto c = colors();
    if (!c.empty()) {
        vector<uint64_t, 512, size_t> words;
        words.reserve(c.size());
        for (const half4& color : c) words.push_back(color_word(color));
        encoder.packed_fixed64_field(3, words.data(), words.size());
    }
    if (width != 0) {
        encoder.key(4, wire_varint);
        encoder.encode_varint(width);
    }
    if (background_written(background)) {
        encoder.key(5, wire_length_delimited);
        encoder.begin_length_delimited();
        background.encode(encoder);
        encoder.end_length_delimited();
    }
    transform_field(encoder, 6, transform);
    const uint8_t interpolation = flags & color_interpolation_mask;
    if (interpolation >= 1 && interpolation <= 3) {
        // The interpolation mode is carried by the field number: mode 2 becomes field 8, and
        // decode subtracts 6 to get it back.
        encoder.key(6 + interpolation, wire_varint);
        encoder.encode_varint(1);
    }
    if (flags & smooth_colors) {
        encoder.key(10, wire_varint);
        encoder.encode_varint(1);
    }
}

// Points and colours may arrive in any order relative to the type and width, so they are gathered
// in local lists first and checked against each other once the message ends.
void MeshGradient::decode(Decoder& decoder) {
    Color bg = color_of({}, std::nullopt);
    uint8_t decoded_type = 0;
    uint64_t decoded_width = 0;
    vector<float, 64, size_t> point_values;
    vector<half4, 16, size_t> color_values;
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            const uint64_t value = decoder.uint_field(field);
            // An unknown type becomes none, which also keeps the value a valid index into the
            // per-element tables below.
            decoded_type = value < 7 ? uint8_t(value) : 0;
            break;
        }
        // Nothing beyond what the largest valid mesh can hold is kept.
        case 2:
            // The caps are 16384 * 16 * 2 = 524288 floats here and 21845 * 3 = 65535 colours
            // below, so a long message cannot grow the lists without bound.
            if (point_values.size() < max_patches * 16 * 2) {
                point_values.push_back(decoder.float_field(field));
            } else {
                decoder.fail();
            }
            break;
        case 3:
            if (color_values.size() < max_triangles * 3) {
                color_values.push_back(decoder.color_field(field));
            } else {
                decoder.fail();
            }
            break;
        case 4: decoded_width = decoder.uint_field(field); break;
        case 5:
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                decoder.fail();
                break;
            }
            decoder.begin_message();
            bg.decode(decoder);
            decoder.end_message();
            break;
        case 6: {
            const AffineTransform* m = decoder.affine_transform_field(field);
            // concat multiplies instead of replacing, so repeated transform fields build up in the
            // order they are read.
            if (m) concat(*m, decoder.heap());
            break;
        }
        case 7:
        case 8:
        case 9: {
            const auto mode = static_cast<uint8_t>(ProtobufDecoder::field_number(field) - 6);
            // Fields 7 to 9 share the same bits, so the last one read decides; a false value
            // leaves no mode set.
            flags &= ~color_interpolation_mask;
            if (decoder.bool_field(field)) flags |= mode;
            break;
        }
        case 10:
            flags &= ~smooth_colors;
            if (decoder.bool_field(field)) flags |= smooth_colors;
            break;
        default: decoder.skip_field(field); break;
        }
    }
    background = bg;
    if (decoder.error()) return;
    Type decoded = static_cast<Type>(decoded_type);
    const uint8_t per_color = colors_per_elt[decoded_type];
    // The colours give the element count: at 4 colours for each element, 8 colours make 2
    // elements. A type without colours gives 0, so both lists must then be empty to pass the check
    // below.
    const uint64_t n = per_color ? color_values.size() / per_color : 0;
    // A message whose lists do not describe whole elements is refused rather than read
    // past its ends or trimmed.
    const uint64_t points_needed = n * points_per_elt[decoded_type] * 2;
    if (n * per_color != color_values.size() || point_values.size() != points_needed) {
        decoder.fail();
        return;
    }
    uint32_t size[2] = {0, 0};
    if (!valid_config(decoded, n, decoded_width, &size)) {
        // Whole elements in a shape that valid_config refuses are not a decoding error: no block
        // is made, and the depth is still refreshed for the background read above.
        update_colors();
        return;
    }
    std::span<float2> points;
    std::span<half4> colors;
    if (decoded == Type::none || !allocate_data(decoded, uint32_t(n), points, colors)) {
        update_colors();
        return;
    }
    // Set after the allocation has succeeded; for types that are not grids, size still holds its
    // zeros.
    width = size[0];
    height = size[1];
    for (size_t i = 0; i < points.size(); ++i) points[i] = {point_values.data()[2 * i], point_values.data()[2 * i + 1]};
    std::copy(color_values.begin(), color_values.end(), colors.begin());
    update_colors();
}

void MeshGradient::attributes(XML::Element& element) const {
    const Type t = type();
    if (t != Type::none) {
        element.set("mesh-gradient-type", std::make_shared<XML::Value::ConstantString>(type_names[index_of(t)]));
        if (t == Type::vertex_grid || t == Type::bezier_grid || t == Type::triangle_grid || t == Type::triangles)
            element.set_int("gradient-mesh-width", width);
        if ((t == Type::vertex_grid || t == Type::bezier_grid) && (flags & smooth_colors))
            element.set("gradient-smooth-color", true);
    }
    static const char* const interpolation_names[] = {nullptr, "linear", "non-linear", "perceptual"};
    const uint8_t interpolation = flags & color_interpolation_mask;
    // Mode 0 has no name and is left out, as is a value beyond the table.
    if (interpolation >= 1 && interpolation <= 3)
        element.set("color-interpolation",
                    std::make_shared<XML::Value::ConstantString>(interpolation_names[interpolation]));
    if (transform && !transform->is_identity()) {
        const AffineTransform& m = *transform;
        element.set("gradient-transform", XML::Value::AffineMatrix({m.a, m.b, m.c, m.d, m.tx, m.ty}));
    }
    if (background_written(background))
        element.set("gradient-background", std::make_shared<XML::Value::Color>(background));
    if (background.space)
        element.set("color-space", std::make_shared<XML::Value::ColorSpace>(
                                       qx_color_space(std::optional<ColorSpaceByte>(background.space->value))));
    // The positions are flattened to x, y pairs in mesh order. Both lists are set even for a mesh
    // without data, in which case they are empty.
    std::vector<double> positions;
    for (const float2& p : points()) {
        positions.push_back(p.x);
        positions.push_back(p.y);
    }
    element.set("gradient-positions", std::make_shared<XML::Value::FloatArray>(std::move(positions)));
    std::vector<std::array<float, 4>> listed;
    for (const half4& c : colors()) listed.push_back({float(c.r), float(c.g), float(c.b), float(c.a)});
    element.set("gradient-colors", std::make_shared<XML::Value::ColorArray>(std::move(listed), 0));
}

void MeshGradient::print(SexpString& sexp) const { XML::print_attributes(sexp, *this); }

} // namespace QX::Fill
